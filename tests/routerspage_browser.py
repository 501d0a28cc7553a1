#!/usr/bin/python3
"""The exporter's routers page in a real browser.

Starts talvex-exporter on loopback ports of its own, feeds it from two simulated routers
(127.0.0.2 and 127.0.0.3) and from a hand-built one whose SSID is markup, and opens its
page in Debian's chromium, headless, through chromedriver. Everything runs in a temporary
folder and is stopped at the end.

Usage: routerspage_browser.py --exporter PATH --sim PATH --ports tests/testports.h
                              [--screenshots DIR]
Exit status 77 when chromium, chromedriver or the Python modules are missing, 1 where
CI=true.
"""

import argparse
import base64
import json
import math
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

import testsupport
from testsupport import wait_for

try:
    import html5lib
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError as missing:
    sys.exit(testsupport.missing_prerequisite(missing))

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
HOSTILE_SSID = "<script>alert(1)</script>"
PHONE = (390, 844)
DESKTOP = (1280, 900)

options = None  # the command line, read by main()


def test_ports(header):
    """The ports table of the tests, as name: port."""
    with open(header, encoding="utf-8") as table:
        return {name: int(port) for name, port in
                re.findall(r"(\w+)\s*=\s*(\d+)\s*;", table.read())}


def status_datagram(ssid, rssi, noise, rx_rate, tx_rate, state="verbunden", uptime=90061):
    """A status datagram built field by field at the wire offsets, apart from the
    program's own encoder."""
    d = bytearray(149)
    struct.pack_into(">HIc", d, 0, 0x0201, 7, b"2")
    d[8:8 + 6] = b"nobody"                                  # the login name
    encoded_state = state.encode("latin-1")[:16]
    d[25:25 + len(encoded_state)] = encoded_state
    struct.pack_into(">I", d, 42, uptime)
    struct.pack_into(">II", d, 94, tx_rate, rx_rate)
    encoded_ssid = ssid.encode("latin-1")[:32]
    d[102:102 + len(encoded_ssid)] = encoded_ssid
    d[135:141] = bytes([0x02, 0x11, 0x22, 0x33, 0x44, 0x55])
    struct.pack_into(">BbbB", d, 141, 6, rssi, noise, 108)   # channel, dBm, dBm, 500 kbit/s
    d[145:149] = bytes([198, 51, 100, 7])
    return bytes(d)


def send(source, port, datagram):
    testsupport.send(datagram, port, source)


# The window's texts, written here independently of the exporter's code.
def kib_per_second(rate):
    return f"{rate / 1024:.1f} KiByte/s"


def link_rate(kbit):
    return f"{kbit / 1000:g} MBit/s"


def uptime(seconds):
    days = seconds // 86400
    unit = "day" if days == 1 else "days"
    return (f"{days} {unit}, {seconds // 3600 % 24:02}:{seconds // 60 % 60:02}:"
            f"{seconds % 60:02}")


def expected_texts(router):
    """What a card must show for a router of the JSON document."""
    return {
        "address": router["address"],
        "ssid": router["ssid"],
        "connection": "connected" if router["connected"] else "not connected",
        "state": router["state"],
        "channel": str(router["channel"]),
        "link_rate": link_rate(router["link_rate_kbit_per_second"]),
        "signal": f"{router['signal_dbm']} dBm",
        "noise": f"{router['noise_dbm']} dBm",
        "snr": f"{router['signal_dbm'] - router['noise_dbm']} dB",
        "download": kib_per_second(router["download_bytes_per_second"]),
        "upload": kib_per_second(router["upload_bytes_per_second"]),
        "uptime": uptime(router["uptime_seconds"]),
        "bssid": router["bssid"],
        "public_ip": router["public_ip"],
    }


def snr_grade(snr):
    return "good" if snr >= 15 else "fair" if snr >= 8 else "poor"


class Exporter:
    """A talvex-exporter on loopback ports of its own."""

    def __init__(self, udp_port, http_port, max_routers=64):
        self.udp_port = udp_port
        self.base = f"http://127.0.0.1:{http_port}"
        # The datagrams sent to it from each address, whatever order the tests run in.
        self.sent = {}
        self.process = subprocess.Popen(
            [options.exporter, "--port", str(udp_port), "--web.listen-address",
             f"127.0.0.1:{http_port}", "--max-routers", str(max_routers)],
            stderr=subprocess.PIPE, text=True)
        # Its start line, after any note on what the system grants it.
        said = ""
        for line in self.process.stderr:
            said += line
            if "serving /metrics" in line:
                return
        self.process.wait()
        raise RuntimeError(f"exporter did not start: {said}")

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=10) as response:
            return response.headers, response.read()

    def document(self):
        return json.loads(self.get("/api/routers")[1])

    def summary(self):
        return json.loads(self.get("/api/routers?only=summary")[1])["summary"]

    def metrics(self):
        samples = {}
        for line in self.get("/metrics")[1].decode().split("\n"):
            if line and not line.startswith("#"):
                series, value = line.rsplit(" ", 1)
                samples[series] = value
        return samples

    def simulate(self, source, scenario, seed, count=20):
        subprocess.run([options.sim, "--port", str(self.udp_port), "--source", source,
                        "--scenario", scenario, "--count", str(count), "--seed", str(seed),
                        "--interval", "2"], check=True, capture_output=True, timeout=30)
        self.sent[source] = self.sent.get(source, 0) + count

    def send(self, source, datagram):
        send(source, self.udp_port, datagram)
        self.sent[source] = self.sent.get(source, 0) + 1

    def hold(self, datagrams):
        """Sends each (source, datagram) until the exporter holds a router for every one:
        thousands at once can overflow a stock receive queue, and a datagram sent again
        only refreshes its router."""
        for _ in range(10):
            testsupport.send_from_many(datagrams, self.udp_port)
            try:
                wait_for(lambda: self.summary()["routers"] == len(datagrams), timeout=5,
                         what="the fleet held")
                return
            except AssertionError:
                pass
        raise AssertionError(f"{len(datagrams)} routers sent, {self.summary()['routers']} held")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stderr.close()


class Browser:
    """Headless chromium driven by chromedriver, with a profile folder of its own. It
    records every alert and content security violation of the pages it opens."""

    RECORDER = """
        window.problems = [];
        window.alert = (text) => window.problems.push("alert: " + text);
        document.addEventListener("securitypolicyviolation",
            (e) => window.problems.push("policy: " + e.violatedDirective + " " + e.blockedURI));
        window.addEventListener("error", (e) => window.problems.push("error: " + e.message));
    """

    def __init__(self, profile):
        chrome = webdriver.ChromeOptions()
        chrome.binary_location = CHROMIUM
        # Without the networking flags chromium's own connections to the outside are
        # refused on a closed network and show up as errors.
        for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={profile}"]:
            chrome.add_argument(flag)
        chrome.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=chrome)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                    {"source": self.RECORDER})

    def open(self, url, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1,
            "mobile": width < 600})
        self.driver.get(url)
        wait_for(lambda: self.run("return document.readyState") == "complete",
                 what="the page to load")

    def run(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def errors(self):
        """Console messages at error level and the recorded problems."""
        logged = [entry["message"] for entry in self.driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        return logged + (self.run("return window.problems") or [])

    def cards(self):
        """Every router card on the page: its address, data attributes, texts, graphs."""
        return self.run("""
            return Array.from(document.querySelectorAll(".routers > article")).map((card) => ({
                router: card.dataset.router,
                connected: card.dataset.connected,
                grade: card.dataset.grade,
                texts: Object.fromEntries(Array.from(card.querySelectorAll("[data-text]"))
                    .map((e) => [e.dataset.text, e.textContent])),
                graphs: Object.fromEntries(Array.from(card.querySelectorAll("figure"))
                    .map((f) => [f.dataset.graph,
                                 f.querySelector("polyline").getAttribute("points")])),
                scripts: card.querySelectorAll("script").length,
            }));""")

    def screenshot(self, path, dark=False, whole=True):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
            {"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": whole})
        with open(path, "wb") as png:
            png.write(base64.b64decode(shot["data"]))

    def quit(self):
        self.driver.quit()


class PageInBrowser(unittest.TestCase):
    """An exporter, a browser and the folder they use, set up by each test class, and the
    routers page opened in the browser. Each is let go of even when setting up the class
    fails after it was made: an exporter left running would hold the test's output open."""

    @classmethod
    def start(cls, prefix, udp_port, http_port, **exporter_options):
        cls.folder = tempfile.TemporaryDirectory(prefix=prefix)
        cls.addClassCleanup(cls.folder.cleanup)
        cls.exporter = Exporter(udp_port, http_port, **exporter_options)
        cls.addClassCleanup(cls.exporter.stop)

    @classmethod
    def open_browser(cls):
        cls.browser = Browser(cls.folder.name + "/profile")
        cls.addClassCleanup(cls.browser.quit)

    def open_page(self, size=DESKTOP):
        self.browser.open(self.exporter.base + "/", *size)
        self.assertEqual(self.browser.errors(), [])


class RoutersPageInBrowser(PageInBrowser):

    @classmethod
    def setUpClass(cls):
        ports = test_ports(options.ports)
        cls.start("talvex-routerspage-", ports["RoutersPageUdp"], ports["RoutersPageHttp"])
        cls.exporter.simulate("127.0.0.2", "normal", 21)
        cls.exporter.simulate("127.0.0.3", "weak", 22)
        wait_for(lambda: cls.exporter.document()["datagrams"]["accepted"] == 40,
                 what="the simulators' 40 datagrams")
        cls.open_browser()

    def card(self, address):
        matching = [c for c in self.browser.cards() if c["router"] == address]
        self.assertEqual(len(matching), 1, f"one card for {address}")
        return matching[0]

    def assertCardShows(self, card, router):
        expected = expected_texts(router)
        shown = {key: card["texts"][key] for key in expected}
        self.assertEqual(shown, expected)
        self.assertRegex(card["texts"]["last_seen"], r"^\d+ (s|min|h) ago$")
        self.assertEqual(card["connected"], "true" if router["connected"] else "false")
        self.assertEqual(card["grade"], snr_grade(router["snr_db"]))
        history = router["history"]
        # One point per sample (a single sample is given twice, drawn as a dot).
        self.assertEqual(len(set(card["graphs"]["snr"].split())), len(history["snr_db"]))
        self.assertEqual(len(set(card["graphs"]["download"].split())),
                         len(history["download_bytes_per_second"]))

    def test_page_and_document_parse_strictly(self):
        ssid = "ctl\x01\x1b\x7f\x85 & \"q\" <b> a\\b\\"
        self.exporter.send("127.0.0.9", status_datagram(ssid, -70, -90, 100, 50))
        router = wait_for(lambda: next((r for r in self.exporter.document()["routers"]
                                        if r["address"] == "127.0.0.9"), None),
                          what="the router with the hostile SSID")
        self.assertEqual(router["ssid"], ssid)
        headers, page = self.exporter.get("/")
        html5lib.HTMLParser(strict=True).parse(page)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        for path in ["/", "/api/routers", "/routers.js", "/routers.css", "/favicon.svg"]:
            self.assertIn("default-src 'self'", self.exporter.get(path)[0]
                          ["Content-Security-Policy"], path)
        # Strict: no NaN or Infinity, and nothing after the document.
        json.loads(self.exporter.get("/api/routers")[1],
                   parse_constant=lambda name: self.fail(f"{name} in the document"))
        self.assertNotIn(b"nobody", page)
        self.assertNotIn(b"nobody", self.exporter.get("/api/routers")[1])

    def test_shows_both_simulated_routers_with_their_values(self):
        self.open_page()
        document = self.exporter.document()
        metrics = self.exporter.metrics()
        for address in ["127.0.0.2", "127.0.0.3"]:
            router = next(r for r in document["routers"] if r["address"] == address)
            # The document against /metrics, which the other tests check against what
            # the simulator sent.
            label = f'{{router="{address}"}}'
            self.assertEqual(str(router["snr_db"]), metrics["talvex_router_snr_db" + label])
            self.assertEqual(str(router["uptime_seconds"]),
                             metrics["talvex_router_uptime_seconds" + label])
            self.assertEqual(str(router["download_bytes_per_second"]),
                             metrics["talvex_router_receive_bytes_per_second" + label])
            self.assertEqual(metrics[f'talvex_router_public_address_info{{router="{address}",'
                                     f'address="{router["public_ip"]}"}}'], "1")
            self.assertEqual(len(router["history"]["snr_db"]), self.exporter.sent[address])
            self.assertEqual(router["history"]["snr_db"][-1], router["snr_db"])
            self.assertCardShows(self.card(address), router)
        # The page may have been written, or have fetched the document, up to a second
        # before the document above: it shows the same count once it has updated.
        accepted = str(document["datagrams"]["accepted"])
        wait_for(lambda: self.browser.run("return document.querySelector('.exporter "
                                          "[data-text=accepted]').textContent") == accepted,
                 what=f"the page's count of accepted datagrams at {accepted}")

    def test_updates_without_reloading(self):
        self.open_page()
        self.browser.run("window.notReloaded = true")
        before = self.card("127.0.0.2")
        self.exporter.simulate("127.0.0.2", "normal", 23, count=5)
        self.exporter.send("127.0.0.5",
                           status_datagram("Newcomer", -88, -90, 4096, 2048, state="getrennt"))
        wait_for(lambda: any(c["router"] == "127.0.0.5" for c in self.browser.cards()),
                 what="the new router's card")
        wait_for(lambda: self.card("127.0.0.2")["graphs"] != before["graphs"],
                 what="the graphs to move")
        self.assertTrue(self.browser.run("return window.notReloaded === true"))
        document = self.exporter.document()
        for router in document["routers"]:
            if router["address"] in ("127.0.0.2", "127.0.0.5"):
                wait_for(lambda: self.card(router["address"])["texts"]["uptime"]
                         == uptime(router["uptime_seconds"]), what="the new uptime")
                self.assertCardShows(self.card(router["address"]), router)
        newcomer = self.card("127.0.0.5")
        self.assertEqual(newcomer["texts"]["connection"], "not connected")
        self.assertEqual(newcomer["grade"], "poor")
        self.assertEqual(self.browser.errors(), [])

    def assertHostileCardIsText(self, how):
        card = self.card("127.0.0.4")
        self.assertEqual(card["texts"]["ssid"], HOSTILE_SSID, how)
        self.assertEqual(card["scripts"], 0, how)
        self.assertEqual(self.browser.errors(), [], how)

    def test_markup_in_an_ssid_stays_text(self):
        self.open_page()
        # Arrives while the page is open: the script builds its card.
        self.exporter.send("127.0.0.4", status_datagram(HOSTILE_SSID, -60, -90, 300000, 20000))
        wait_for(lambda: any(c["router"] == "127.0.0.4" for c in self.browser.cards()),
                 what="the hostile router's card")
        self.assertHostileCardIsText("built by the script")
        self.open_page()
        self.assertHostileCardIsText("written by the exporter")

    def test_fits_a_phone_and_a_desktop(self):
        # Two more routers with full histories, one of them down.
        before = self.exporter.document()["datagrams"]["accepted"]
        for i in range(121):
            wave = math.sin(i / 9)
            self.exporter.send("127.0.0.6", status_datagram(
                "Talvex-Office", -62 + round(9 * wave), -91, 60000 + round(40000 * wave),
                9000 + 3 * i * i, uptime=200000 + i))
            self.exporter.send("127.0.0.7", status_datagram(
                "Talvex-Garden", -86 + round(3 * wave), -92, 800 + round(600 * wave), 300,
                state="getrennt", uptime=4000 + i))
        wait_for(lambda: self.exporter.document()["datagrams"]["accepted"] == before + 242,
                 what="the pictured routers' datagrams")
        for size in [PHONE, DESKTOP]:
            self.open_page(size)
            overflow = self.browser.run(
                "return document.documentElement.scrollWidth - window.innerWidth")
            self.assertLessEqual(overflow, 0, f"wider than {size[0]} px")
            if options.screenshots:
                name = "phone" if size == PHONE else "desktop"
                self.browser.screenshot(f"{options.screenshots}/routers-{name}.png")
                self.browser.screenshot(f"{options.screenshots}/routers-{name}-dark.png",
                                        dark=True)


class FleetPageInBrowser(PageInBrowser):
    """The page at the router bound: 5,000 routers, every seventh not connected."""

    ROUTERS = 5000

    @classmethod
    def setUpClass(cls):
        ports = test_ports(options.ports)
        cls.start("talvex-fleetpage-", ports["RoutersFleetUdp"], ports["RoutersFleetHttp"],
                  max_routers=cls.ROUTERS)
        cls.fleet = []
        for n in range(cls.ROUTERS):
            connected = n % 7 != 3
            snr = 3 + n % 25
            cls.fleet.append((testsupport.fleet_address(n), f"Fleet-{n:04}", connected, snr))
        cls.exporter.hold([(address, status_datagram(ssid, -90 + snr, -90, 1000, 500,
                                                     state="verbunden" if connected
                                                     else "getrennt"))
                           for address, ssid, connected, snr in cls.fleet])
        cls.open_browser()

    def rows(self):
        return self.browser.run("""
            return Array.from(document.querySelectorAll("table.fleet tbody tr")).map((row) =>
                Object.fromEntries(Array.from(row.querySelectorAll("[data-text]"))
                    .map((e) => [e.dataset.text, e.textContent])));""")

    def shown_summary(self):
        return self.browser.run("""
            return Object.fromEntries(Array.from(document.querySelectorAll(
                ".summary [data-text]")).map((e) => [e.dataset.text, e.textContent]));""")

    def set_filter(self, name, value):
        self.browser.run("""
            const field = document.querySelector("form.filters").elements[arguments[0]];
            field.value = arguments[1];
            field.dispatchEvent(new Event(field.tagName === "SELECT" ? "change" : "input",
                                          { bubbles: true }));""", name, value)

    def test_summary_counts_exactly(self):
        self.open_page()
        connected = sum(1 for r in self.fleet if r[2])
        grades = [snr_grade(r[3]) for r in self.fleet]
        expected = {
            "fleet_routers": str(self.ROUTERS),
            "fleet_connected": str(connected),
            "fleet_not_connected": str(self.ROUTERS - connected),
            "fleet_good": str(grades.count("good")),
            "fleet_fair": str(grades.count("fair")),
            "fleet_poor": str(grades.count("poor")),
        }
        shown = self.shown_summary()
        self.assertEqual({key: shown[key] for key in expected}, expected)
        self.assertRegex(shown["fleet_oldest"], r"^\d+ (s|min) ago$")
        # The first screen holds one screenful of lines and a few cards, not the fleet.
        self.assertEqual(len(self.rows()), 50)
        self.assertLessEqual(len(self.browser.cards()), 6)

    def test_worst_first_and_sorted_by_a_column(self):
        self.open_page()
        rows = self.rows()
        self.assertEqual(rows[0]["connection"], "not connected")
        lowest = min(r[3] for r in self.fleet if not r[2])
        self.assertEqual(rows[0]["snr"], f"{lowest} dB")
        self.browser.run("document.querySelector('th[data-sort=snr] button').click()")
        wait_for(lambda: self.browser.run(
            "return document.querySelector('th[data-sort=snr]').getAttribute('aria-sort')")
            == "ascending", what="the SNR column sorted")
        self.browser.run("document.querySelector('th[data-sort=snr] button').click()")
        wait_for(lambda: self.rows()[0]["snr"] == f"{max(r[3] for r in self.fleet)} dB",
                 what="the highest SNR first")
        self.assertEqual(self.browser.run(
            "return document.querySelector('th[data-sort=snr]').getAttribute('aria-sort')"),
            "descending")
        self.assertIsNone(self.browser.run(
            "return document.querySelector('th[data-sort=worst]').getAttribute('aria-sort')"))
        self.assertEqual(self.browser.errors(), [])

    def test_search_and_filter_find_a_router(self):
        self.open_page()
        address, ssid, connected, snr = self.fleet[4321]
        self.set_filter("search", ssid)
        wait_for(lambda: [r["address"] for r in self.rows()] == [address],
                 what=f"{ssid} alone")
        self.set_filter("search", address)
        wait_for(lambda: address in [r["address"] for r in self.rows()],
                 what=f"{address} by its address")
        self.set_filter("search", "")
        self.set_filter("state", "not_connected")
        self.set_filter("grade", snr_grade(snr))
        wanted = sorted((r for r in self.fleet if not r[2] and snr_grade(r[3]) == snr_grade(snr)),
                        key=lambda r: (r[3], socket_order(r[0])))
        wait_for(lambda: [r["address"] for r in self.rows()] == [r[0] for r in wanted[:50]],
                 what="the not connected routers of the grade, worst first")
        self.assertEqual(self.browser.errors(), [])

    def test_api_refuses_a_bad_argument_with_a_line(self):
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.exporter.get("/api/routers?limit=100000")
        self.assertEqual(refused.exception.code, 400)
        self.assertEqual(refused.exception.read(),
                         b"400 bad request: limit must be a whole number from 1 to 200, "
                         b"not '100000'\n")


def socket_order(address):
    return tuple(int(part) for part in address.split("."))


def main():
    global options
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exporter", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--ports", required=True)
    parser.add_argument("--screenshots", help="save the page's pictures to this folder")
    options, rest = parser.parse_known_args()
    if not CHROMIUM or not CHROMEDRIVER:
        return testsupport.missing_prerequisite("chromium or chromedriver")
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
