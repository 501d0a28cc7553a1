"""What the Python test scripts share: datagrams sent over loopback and waiting for a
condition."""

import os
import socket
import struct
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


def fleet_address(n, first=(127, 30, 0, 1)):
    """The nth router of a simulated fleet, from 127.30.0.1 on."""
    value = int.from_bytes(bytes(first), "big") + n
    return socket.inet_ntoa(value.to_bytes(4, "big"))


# Linux's number for it, which Python's socket module does not name.
IP_PKTINFO = 8


def send_from_many(datagrams, port):
    """Sends each (source, datagram) through one socket that names each one's loopback
    source address (IP_PKTINFO), so that thousands of routers need no socket each."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
        for source, datagram in datagrams:
            info = struct.pack("=I4s4s", 0, socket.inet_aton(source), bytes(4))
            udp.sendmsg([datagram], [(socket.IPPROTO_IP, IP_PKTINFO, info)],
                       0, ("127.0.0.1", port))
