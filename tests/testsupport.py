"""What the Python test scripts share: datagrams sent over loopback and waiting for a
condition."""

import os
import socket
import time

# CTest's exit status for a skipped test.
SKIPPED = 77


def send(datagram, port, source="127.0.0.1"):
    """Sends one datagram to 127.0.0.1:port from the given loopback address."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
        udp.bind((source, 0))
        udp.sendto(datagram, ("127.0.0.1", port))


def wait_for(condition, timeout=15.0, what="condition"):
    """The first true value of condition(), asked ten times a second."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def missing_prerequisite(what):
    """The exit status for a test that lacks `what`: a skip on a developer's machine, a
    failure where CI=true, since scripts/install-deps --test installs everything."""
    print(f"missing: {what} (scripts/install-deps --test installs it)")
    return 1 if os.environ.get("CI") == "true" else SKIPPED
