#!/usr/bin/python3
"""The routers page in headless chromium at fleets of 64, 1,000 and 5,000 routers.

For each fleet: starts talvex-exporter on loopback ports of its own, has every router
send once a second from an address of its own, opens the page and measures for 20 s:
the time to the first data on screen (first contentful paint: the exporter writes the
data into the page), the main thread's long tasks (PerformanceObserver "longtask"),
the bytes fetched per refresh, and the exporter's resident memory at the end.

Usage: routerspage_bench.py --exporter PATH --ports tests/testports.h
                            [--fleets 64,1000,5000] [--screenshots DIR]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
import testsupport  # noqa: E402
from routerspage_browser import Browser, status_datagram, test_ports  # noqa: E402

WATCH_S = 20
# Targets at the router bound.
FIRST_DATA_MS = 1000
LONGEST_TASK_MS = 200
LONG_TASK_SHARE = 0.10
REFRESH_BYTES = 400 * 1024

OBSERVER = """
    window.longTasks = [];
    new PerformanceObserver((list) => {
        for (const entry of list.getEntries())
            window.longTasks.push([entry.startTime, entry.duration]);
    }).observe({ type: "longtask", buffered: true });
"""


def fleet_datagrams(count):
    """One datagram for each router; every seventh not connected, SNRs across the grades."""
    return [(testsupport.fleet_address(n),
             status_datagram(f"Fleet-{n:04}", -58 - n % 29, -90, 2000 + n, 700 + n,
                             state="getrennt" if n % 7 == 3 else "verbunden"))
            for n in range(count)]


class Fleet(threading.Thread):
    """Every router sends once a second until stopped."""

    def __init__(self, count, port):
        super().__init__(daemon=True)
        self.datagrams = fleet_datagrams(count)
        self.port = port
        self.running = True

    def run(self):
        while self.running:
            began = time.monotonic()
            testsupport.send_from_many(self.datagrams, self.port)
            time.sleep(max(0.0, 1.0 - (time.monotonic() - began)))


def resident_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))


def measure(options, ports, count):
    exporter = subprocess.Popen(
        [options.exporter, "--port", str(ports["RoutersPageBenchUdp"]), "--max-routers",
         str(max(count, 64)), "--web.listen-address",
         f"127.0.0.1:{ports['RoutersPageBenchHttp']}"], stderr=subprocess.PIPE, text=True)
    for line in exporter.stderr:
        if "serving /metrics" in line:
            break
    fleet = Fleet(count, ports["RoutersPageBenchUdp"])
    fleet.start()
    base = f"http://127.0.0.1:{ports['RoutersPageBenchHttp']}"
    browser = None
    try:
        testsupport.wait_for(lambda: f"talvex_exporter_routers {count}" in
                             get(base + "/metrics"), timeout=30,
                             what=f"{count} routers held")
        with tempfile.TemporaryDirectory(prefix="talvex-routersbench-") as profile:
            browser = Browser(profile)
            browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                           {"source": OBSERVER})
            browser.driver.set_page_load_timeout(120)
            browser.open(base + "/", 1280, 900)
            time.sleep(WATCH_S)
            figures = browser.run("""
                const paint = performance.getEntriesByName("first-contentful-paint")[0];
                const api = performance.getEntriesByType("resource")
                    .filter((e) => e.name.includes("/api/routers"));
                const lists = api.filter((e) => !e.name.includes("address=")).length;
                return { firstData: paint ? paint.startTime : null,
                         tasks: window.longTasks,
                         apiBytes: api.reduce((sum, e) => sum + e.transferSize, 0),
                         apiBodyBytes: api.reduce((sum, e) => sum + e.decodedBodySize, 0),
                         refreshes: lists,
                         watched: performance.now() };""")
            if options.screenshots:
                browser.screenshot(f"{options.screenshots}/routers-{count}.png", whole=False)
        figures["rss_kib"] = resident_kib(exporter.pid)
        return figures
    finally:
        if browser:
            browser.quit()
        fleet.running = False
        fleet.join()
        exporter.terminate()
        exporter.wait(timeout=10)


def get(url):
    with urllib.request.urlopen(url, timeout=30) as response:
        return response.read().decode()


def target(what, met):
    print(f"target {what}: {'met' if met else 'MISSED'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exporter", required=True)
    parser.add_argument("--ports", required=True)
    parser.add_argument("--fleets", default="64,1000,5000")
    parser.add_argument("--screenshots")
    options = parser.parse_args()
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        print("skipped: chromium or chromedriver is missing")
        return 0
    ports = test_ports(options.ports)
    print(f"{'routers':>8} {'first data ms':>14} {'long tasks':>10} {'sum ms':>8} "
          f"{'longest ms':>10} {'at ms':>7} {'KB/refresh':>10} {'unzipped':>9} {'RSS MiB':>8}")
    for count in [int(n) for n in options.fleets.split(",")]:
        f = measure(options, ports, count)
        tasks = [duration for _, duration in f["tasks"]]
        # When the longest began: at the page's load, or at a refresh.
        longest_at = max(f["tasks"], key=lambda task: task[1], default=[0, 0])[0]
        # On the wire (gzip) and unzipped; the bytes of the page itself are not in it.
        per_refresh = f["apiBytes"] / max(1, f["refreshes"])
        unzipped = f["apiBodyBytes"] / max(1, f["refreshes"])
        first = f["firstData"]
        print(f"{count:>8} {first if first is None else round(first):>14} {len(tasks):>10} "
              f"{round(sum(tasks)):>8} {round(max(tasks, default=0)):>10} {round(longest_at):>7} "
              f"{per_refresh / 1024:>10.1f} {unzipped / 1024:>9.1f} {f['rss_kib'] / 1024:>8.1f}",
              flush=True)
        if count == 5000:
            target("first data within 1 s at 5,000 routers",
                   first is not None and first <= FIRST_DATA_MS)
            target("no long task over 200 ms at 5,000 routers",
                   max(tasks, default=0) <= LONGEST_TASK_MS)
            target("under 10 % of the time in long tasks at 5,000 routers",
                   sum(tasks) < LONG_TASK_SHARE * f["watched"])
            target("at most 400 KB per refresh at 5,000 routers", per_refresh <= REFRESH_BYTES)
    return 0


if __name__ == "__main__":
    sys.exit(main())
