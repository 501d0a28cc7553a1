#!/usr/bin/python3
"""The monitor's window as a screen reader reads it, through the accessibility bus.

Starts a virtual X server, a private D-Bus session bus and at-spi-bus-launcher (with the
accessibility bus and its registry) in a temporary folder, runs talvex-monitor on them,
sends it status datagrams from loopback and reads its tree through AT-SPI with pyatspi,
as Orca does. Keys are typed through the bus's own device event controller. Everything
it starts is stopped at the end.

Usage: window_accessibility.py --monitor PATH [--dump FILE]
  --dump FILE  only write the tree as the bus lists it after one datagram, and exit
Exit status 77 when Xvfb, dbus-daemon, at-spi-bus-launcher or pyatspi are missing, 1
where CI=true.
"""

import argparse
import importlib.util
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import testsupport
from testsupport import wait_for

STATUS_PORT = 26585
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# How long the window waits before it tells a screen reader of a graph's new description.
ANNOUNCEMENT_SECONDS = 10
# A router's beat, with the end of that wait well between two of its datagrams.
DATAGRAM_SECONDS = 0.8

options = None  # the command line, read by main()
desktop = None  # the Desktop of this run, made by main()
pyatspi = None  # imported once the session bus is there: the library reads it on import
Atspi = None


def status_datagram(rx_rate=184320, tx_rate=20480, rssi=-65, noise=-92, uptime=90061,
                    volumes=None):
    """A status datagram built field by field at the wire offsets, apart from the
    program's own encoder. volumes: the six byte counters, total, unbilled and session,
    each sent then received."""
    d = bytearray(149)
    struct.pack_into(">HIc", d, 0, 0x0201, 5120, b"2")
    d[8:8 + 6] = b"nobody"
    d[25:25 + 9] = b"verbunden"
    struct.pack_into(">I", d, 42, uptime)
    volumes = volumes or [20180 << 20, 257652 << 20, 100 << 20, 200 << 20, 3 << 20, 7 << 20]
    struct.pack_into(">6Q", d, 46, *volumes)
    struct.pack_into(">II", d, 94, tx_rate, rx_rate)
    d[102:102 + 8] = b"Heimnetz"
    d[135:141] = bytes([0x02, 0x11, 0x22, 0x33, 0x44, 0x55])
    struct.pack_into(">BbbB", d, 141, 6, rssi, noise, 108)   # channel, dBm, dBm, 54 Mbit/s
    d[145:149] = bytes([198, 51, 100, 7])
    return bytes(d)


def send(datagram):
    testsupport.send(datagram, STATUS_PORT)


class Desktop:
    """Xvfb, a session bus and the accessibility bus, as a desktop session has them."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="talvex-a11y-")
        os.chmod(self.folder, 0o700)
        self.processes = []
        try:
            self.display = self._start_xvfb()
            self.bus = self._start_session_bus()
            self.environment = dict(os.environ, DISPLAY=self.display,
                                    DBUS_SESSION_BUS_ADDRESS=self.bus,
                                    XDG_RUNTIME_DIR=self.folder, HOME=self.folder)
            self.environment.pop("QT_QPA_PLATFORM", None)
            self.environment.pop("AT_SPI_BUS_ADDRESS", None)
            self._start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
            os.environ.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus,
                              XDG_RUNTIME_DIR=self.folder)
            os.environ.pop("AT_SPI_BUS_ADDRESS", None)
            wait_for(self._accessibility_bus_is_up, what="the accessibility bus")
        except BaseException:
            self.stop()
            raise

    def _start(self, argv, **kwargs):
        process = subprocess.Popen(argv, env=getattr(self, "environment", None), **kwargs)
        self.processes.append(process)
        return process

    def _start_xvfb(self):
        # The server picks a free display number and writes it to the pipe.
        read_end, write_end = os.pipe()
        self._start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                     "-screen", "0", "1280x1024x24"], pass_fds=[write_end],
                    stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        return ":" + number.decode().strip()

    def _start_session_bus(self):
        config = os.path.join(self.folder, "session.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={self.folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        bus = self._start(["dbus-daemon", "--config-file", config, "--nofork",
                           "--print-address=1"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        return address

    def _accessibility_bus_is_up(self):
        reply = subprocess.run(["dbus-send", "--session", "--print-reply",
                                "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], env=self.environment,
                               capture_output=True, text=True)
        return reply.returncode == 0 and "unix:" in reply.stdout

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process.stdout:
                process.stdout.close()
        self.processes.clear()
        shutil.rmtree(self.folder, ignore_errors=True)


class Monitor:
    """talvex-monitor on the desktop, and its application object on the bus."""

    def __init__(self):
        # Qt exposes itself on the bus only to a session that asks for it.
        self.process = subprocess.Popen(
            [options.monitor], env=dict(desktop.environment,
                                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
        self.app = wait_for(self._find, what="the monitor on the accessibility bus")
        self.frame = wait_for(lambda: self.find(pyatspi.ROLE_FRAME, self.app),
                              what="the monitor's window")
        wait_for(lambda: self.frame.getState().contains(pyatspi.STATE_SHOWING),
                 what="the window to show")

    def _find(self):
        root = pyatspi.Registry.getDesktop(0)
        for i in range(root.childCount):
            app = root.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:  # an application that left while we looked
                continue
        return None

    def find(self, role, root=None, name=None):
        def matches(a):
            return a.getRole() == role and (name is None or a.name == name)
        return pyatspi.findDescendant(root or self.frame, matches)

    def find_all(self, role, root=None):
        return pyatspi.findAllDescendants(root or self.frame, lambda a: a.getRole() == role)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=10)


def text_of(accessible):
    """What a screen reader reads as the object's text: its text interface, else its
    name."""
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return accessible.name
    return text.getText(0, text.characterCount)


def fresh(accessible):
    """The object with its cached name, description and states dropped, as they are now."""
    accessible.clear_cache()
    return accessible


def box(monitor, title):
    return monitor.find(pyatspi.ROLE_PANEL, name=title)


def labels_in_order(panel):
    """(name, text) of every label of a box, in the order the bus lists them."""
    pairs = []
    for i in range(panel.childCount):
        child = fresh(panel.getChildAtIndex(i))
        if child.getRole() == pyatspi.ROLE_LABEL:
            pairs.append((child.name, text_of(child)))
    return pairs


def mebibytes(byte_count):
    return f"{byte_count >> 20} MiB"


ESCAPE = 0xff1b  # X keysyms; a letter's is its character code


def press(key, modifiers=0):
    """A key typed through the bus's device event controller (and so through XTest), with
    modifiers held down while it is pressed."""
    keysym = ord(key) if isinstance(key, str) else key

    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.LOCKMODIFIERS)
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.UNLOCKMODIFIERS)
    time.sleep(0.3)


ALT = 1 << 3  # Mod1, where X keeps Alt


def dump_tree(accessible, out, depth=0):
    """The tree as the bus lists it: role, name, text where it differs from the name,
    description, the states that matter to reading, relations."""
    accessible = fresh(accessible)
    line = f"{'  ' * depth}[{accessible.getRoleName()}] {accessible.name!r}"
    text = text_of(accessible)
    if text != accessible.name:
        line += f" text={text!r}"
    if accessible.description:
        line += f" description={accessible.description!r}"
    states = accessible.getState()
    if not states.contains(pyatspi.STATE_SHOWING):
        line += " (not showing)"
    if states.contains(pyatspi.STATE_FOCUSED):
        line += " (focused)"
    for relation in accessible.getRelationSet():
        kind = relation.getRelationType().value_nick
        targets = [relation.getTarget(i).name for i in range(relation.getNTargets())]
        line += f" {kind}={targets}"
    out.write(line + "\n")
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            dump_tree(child, out, depth + 1)


class WindowAccessibility(unittest.TestCase):

    def setUp(self):
        self.monitor = Monitor()
        # Whichever monitor the test left running.
        self.addCleanup(lambda: self.monitor.stop())

    def send_and_wait(self, datagram, uptime_text):
        send(datagram)
        wait_for(lambda: (uptime_text in [text for _, text in
                                          labels_in_order(box(self.monitor, "Übersicht"))]),
                 what=f"the uptime {uptime_text}")

    def chart(self, name):
        chart = self.monitor.find(pyatspi.ROLE_CHART, name=name)
        self.assertIsNotNone(chart, f"no chart named {name}")
        return fresh(chart)

    def test_values_are_named_after_their_captions_in_grid_order(self):
        volumes = [20180 << 20, 257652 << 20, 100 << 20, 200 << 20, 3 << 20, 7 << 20]
        self.send_and_wait(status_datagram(volumes=volumes), "1 Tage, 01:01:01")

        expected_volume = [("Gesendet", "Gesendet"), ("Empfangen", "Empfangen"),
                           ("Summe", "Summe")]
        for row, (sent, received) in zip(["Gesamt", "Abzurechnen", "Sitzung"],
                                         zip(volumes[0::2], volumes[1::2])):
            expected_volume += [(row, row),
                                (f"{row}, Gesendet", mebibytes(sent)),
                                (f"{row}, Empfangen", mebibytes(received)),
                                (f"{row}, Summe", mebibytes(sent + received))]
        self.assertEqual(labels_in_order(box(self.monitor, "Datenvolumen")), expected_volume)

        overview = [("Benutzer", "nobody"), ("Status", "verbunden"), ("SSID", "Heimnetz"),
                    ("BSSID", "02:11:22:33:44:55"), ("Kanal", "6"),
                    ("Datenrate", "54 MBit/s"), ("Signal", "-65 dBm"),
                    ("Rauschen", "-92 dBm"), ("SNR", "27 dBm"),
                    ("Externe IP", "198.51.100.7"), ("Laufzeit", "1 Tage, 01:01:01"),
                    ("Firmware", "5120"), ("Hardware", "WRT54G >=V2")]
        expected_overview = []
        for caption, value in overview:
            expected_overview += [(caption, caption), (caption, value)]
        self.assertEqual(labels_in_order(box(self.monitor, "Übersicht")), expected_overview)

        # The separator lines follow the labels: flat review, which reads by position,
        # would split a row at a line listed between its labels.
        for title in ["Datenvolumen", "Übersicht"]:
            panel = box(self.monitor, title)
            roles = [panel.getChildAtIndex(i).getRole() for i in range(panel.childCount)]
            self.assertEqual(roles, sorted(roles, key=lambda r: r != pyatspi.ROLE_LABEL), title)

    def test_a_screen_reader_reviews_the_values_word_by_word(self):
        """Flat review walks every label's text by lines and then by words."""
        self.send_and_wait(status_datagram(), "1 Tage, 01:01:01")
        labels = self.monitor.find_all(pyatspi.ROLE_LABEL, box(self.monitor, "Übersicht"))
        self.assertEqual(len(labels), 26)
        for label in labels:
            text = label.queryText()
            whole = text.getText(0, text.characterCount)
            self.assertEqual(tuple(text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_LINE_START)),
                             (whole, 0, len(whole)), label.name)
            words, offset = [], 0
            while offset < len(whole):
                word, start, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_WORD_START)
                self.assertEqual((start, word), (offset, whole[start:end]), label.name)
                words.append(word)
                offset = end
            if whole == "1 Tage, 01:01:01":
                self.assertEqual(words, ["1 ", "Tage, ", "01:01:01"])
            if whole == "-65 dBm":
                self.assertEqual(words, ["-65 ", "dBm"])

    def test_values_read_as_dashes_before_the_first_datagram(self):
        values = [pair for pair in labels_in_order(box(self.monitor, "Übersicht"))
                  if pair[0] != pair[1]]
        self.assertEqual([text for _, text in values], ["-"] * 13)
        self.assertEqual(values[1][0], "Status")

    def test_graphs_are_charts_that_describe_their_newest_value(self):
        fixed = {"Download": "Skala 0 bis 400 KiByte/s, letzte 60 s",
                 "Upload": "Skala 0 bis 400 KiByte/s, letzte 60 s",
                 "Signal-Rausch-Verhältnis": "Skala 0 bis 30 dBm, letzte 120 s"}
        for name, scale in fixed.items():
            self.assertEqual(self.chart(name).description, f"Noch kein Wert, {scale}")

        self.send_and_wait(status_datagram(rx_rate=184320, tx_rate=20480, rssi=-65,
                                           noise=-92), "1 Tage, 01:01:01")
        newest = {"Download": "180 KiByte/s", "Upload": "20 KiByte/s",
                  "Signal-Rausch-Verhältnis": "27 dBm"}
        for name, scale in fixed.items():
            self.assertEqual(self.chart(name).description, f"{newest[name]}, {scale}")

        # The next datagram, read at once: the description is made when it is read.
        self.send_and_wait(status_datagram(rx_rate=307200, tx_rate=1024, rssi=-80,
                                           noise=-90, uptime=90062), "1 Tage, 01:01:02")
        self.assertEqual(self.chart("Download").description,
                         "300 KiByte/s, Skala 0 bis 400 KiByte/s, letzte 60 s")
        self.assertEqual(self.chart("Upload").description,
                         "1 KiByte/s, Skala 0 bis 400 KiByte/s, letzte 60 s")
        self.assertEqual(self.chart("Signal-Rausch-Verhältnis").description,
                         "10 dBm, Skala 0 bis 30 dBm, letzte 120 s")

    def test_hidden_snr_graph_is_not_showing(self):
        snr = self.chart("Signal-Rausch-Verhältnis")
        self.assertFalse(snr.getState().contains(pyatspi.STATE_SHOWING))
        self.assertFalse(snr.getState().contains(pyatspi.STATE_VISIBLE))
        for name in ["Download", "Upload"]:
            self.assertTrue(self.chart(name).getState().contains(pyatspi.STATE_SHOWING))
        self.assertEqual([c.name for c in self.monitor.find_all(pyatspi.ROLE_CHART)],
                         ["Download", "Upload", "Signal-Rausch-Verhältnis"])

    def test_description_changes_are_announced_seldom(self):
        """A caching screen reader learns of a new description from an event; one per
        datagram would keep it busy every second. A router sends here every
        DATAGRAM_SECONDS, and every datagram changes every graph's newest value: each
        graph must tell of its first one, then of the first one past each interval,
        and of none between."""
        announced = []  # (chart, description, index of the newest datagram sent)
        sent = []  # the datagrams' values as each graph describes them

        def record(event):
            # The event carries no text of its own: the chart is asked while it is new.
            if event.source.getRole() == pyatspi.ROLE_CHART:
                chart = fresh(event.source)
                announced.append((chart.name, chart.description, len(sent) - 1))

        pyatspi.Registry.registerEventListener(
            record, "object:property-change:accessible-description")
        self.addCleanup(pyatspi.Registry.deregisterEventListener, record,
                        "object:property-change:accessible-description")
        # The window hears of the new listener from the registry.
        pump(1.0)

        rates = "Skala 0 bis 400 KiByte/s, letzte 60 s"
        # The first datagram past an interval that began at one announced.
        step = int(ANNOUNCEMENT_SECONDS / DATAGRAM_SECONDS) + 1
        count = 2 * step + 2
        start = time.monotonic()
        for i in range(count):
            send(status_datagram(rx_rate=10240 * (i + 1), tx_rate=1024 * (i + 1),
                                 rssi=-60 - i % 20, uptime=90061 + i))
            sent.append({"Download": f"{10 * (i + 1)} KiByte/s, {rates}",
                         "Upload": f"{i + 1} KiByte/s, {rates}",
                         "Signal-Rausch-Verhältnis":
                             f"{32 - i % 20} dBm, Skala 0 bis 30 dBm, letzte 120 s"})
            # On a fixed beat, so that the intervals' ends fall between two datagrams.
            pump(start + (i + 1) * DATAGRAM_SECONDS - time.monotonic())

        expected = list(range(0, count, step))
        for name in ["Download", "Upload", "Signal-Rausch-Verhältnis"]:
            mine = [(text, index) for chart, text, index in announced if chart == name]
            self.assertEqual([index for _, index in mine], expected, (name, announced))
            self.assertEqual([text for text, _ in mine],
                             [sent[index][name] for index in expected], name)

    def test_port_message_is_read_from_the_status_bar(self):
        status_bar = self.monitor.find(pyatspi.ROLE_STATUS_BAR)
        self.assertEqual([c for c in self.monitor.find_all(pyatspi.ROLE_LABEL, status_bar)],
                         [])
        self.monitor.stop()

        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", STATUS_PORT))
        self.monitor = Monitor()
        status_bar = self.monitor.find(pyatspi.ROLE_STATUS_BAR)
        messages = self.monitor.find_all(pyatspi.ROLE_LABEL, status_bar)
        self.assertEqual(len(messages), 1)
        message = fresh(messages[0])
        self.assertRegex(message.name, f"^UDP-Port {STATUS_PORT} nicht verfügbar: .+")
        self.assertTrue(message.getState().contains(pyatspi.STATE_SHOWING))
        values = [pair for pair in labels_in_order(box(self.monitor, "Übersicht"))
                  if pair[0] != pair[1]]
        self.assertEqual({text for _, text in values}, {"-"})

    def test_every_menu_action_by_its_mnemonic(self):
        self.focus_window()
        view = self.monitor.find(pyatspi.ROLE_PANEL, name="Übersicht")
        snr = self.chart("Signal-Rausch-Verhältnis")

        self.choose("a", "SNR-Graph anzeigen", "g")
        wait_for(lambda: fresh(snr).getState().contains(pyatspi.STATE_SHOWING),
                 what="the SNR graph after Alt+A, G")
        self.assertTrue(self.item("SNR-Graph anzeigen").getState().contains(
            pyatspi.STATE_CHECKED))

        self.choose("a", "Status anzeigen", "s")
        wait_for(lambda: not fresh(view).getState().contains(pyatspi.STATE_SHOWING),
                 what="the status boxes to hide after Alt+A, S")
        self.assertFalse(self.item("Status anzeigen").getState().contains(
            pyatspi.STATE_CHECKED))
        self.choose("a", "Status anzeigen", "s")
        wait_for(lambda: fresh(view).getState().contains(pyatspi.STATE_SHOWING),
                 what="the status boxes to show again")

        # The scale a graph's description reads is the one its axis shows.
        self.choose("a", "Automatische Skalierung", "a")
        wait_for(lambda: self.item("Automatische Skalierung").getState().contains(
            pyatspi.STATE_CHECKED), what="automatic scaling after Alt+A, A")
        self.send_and_wait(status_datagram(rx_rate=184320, tx_rate=20480), "1 Tage, 01:01:01")
        self.assertEqual(self.chart("Download").description,
                         "180 KiByte/s, Skala 0 bis 180 KiByte/s, letzte 60 s")
        self.assertEqual(self.chart("Upload").description,
                         "20 KiByte/s, Skala 0 bis 20 KiByte/s, letzte 60 s")
        self.choose("a", "Automatische Skalierung", "a")
        wait_for(lambda: not self.item("Automatische Skalierung").getState().contains(
            pyatspi.STATE_CHECKED), what="fixed scales after Alt+A, A again")
        self.assertEqual(self.chart("Download").description,
                         "180 KiByte/s, Skala 0 bis 400 KiByte/s, letzte 60 s")

        self.choose("d", "Beenden", ESCAPE)
        wait_for(lambda: not self.item("Beenden").getState().contains(pyatspi.STATE_SHOWING),
                 what="Escape to close the menu")

        self.choose("h", "Über...", "b")
        dialog = wait_for(lambda: self.monitor.find(pyatspi.ROLE_DIALOG, self.monitor.app),
                          what="the About dialog after Alt+H, B")
        button = self.monitor.find(pyatspi.ROLE_PUSH_BUTTON, dialog)
        self.assertEqual(button.name, "Schließen")
        wait_for(lambda: fresh(button).getState().contains(pyatspi.STATE_FOCUSED),
                 what="the focus on the dialog's button")
        press(ESCAPE)
        wait_for(lambda: self.monitor.find(pyatspi.ROLE_DIALOG, self.monitor.app) is None,
                 what="Escape to close the About dialog")

        self.focus_window()
        self.choose("d", "Beenden", "b")
        self.assertEqual(self.monitor.process.wait(timeout=10), 0)

    def item(self, name):
        item = self.monitor.find(pyatspi.ROLE_MENU_ITEM, name=name)
        self.assertIsNotNone(item, f"no menu item {name}")
        return fresh(item)

    def choose(self, menu_key, item, item_key):
        """Opens a menu by its mnemonic and, once the item shows, takes it by its own."""
        press(menu_key, ALT)
        wait_for(lambda: self.item(item).getState().contains(pyatspi.STATE_SHOWING),
                 what=f"{item} to show after Alt+{menu_key}")
        press(item_key)

    def focus_window(self):
        # Without a window manager nothing gives the window the keyboard.
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(self.monitor.process.pid), "--name",
                                 "^Talvex Router Monitor$"], env=desktop.environment,
                                capture_output=True, text=True, timeout=15,
                                check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=desktop.environment,
                       check=True, timeout=15)
        wait_for(lambda: fresh(self.monitor.frame).getState().contains(pyatspi.STATE_ACTIVE),
                 what="the window to take the keyboard")


def pump(seconds):
    """Lets pyatspi deliver events for a while."""
    from gi.repository import GLib
    if seconds <= 0:
        return
    GLib.timeout_add(int(seconds * 1000), Atspi.event_quit)
    Atspi.event_main()


def missing_tools():
    missing = [tool for tool in ["Xvfb", "dbus-daemon", "dbus-send", "xdotool"]
               if not shutil.which(tool)]
    if not os.access(LAUNCHER, os.X_OK):
        missing.append(LAUNCHER)
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("pyatspi")
    return missing


def main():
    global options, desktop, pyatspi, Atspi
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--monitor", required=True)
    parser.add_argument("--dump", help="write the tree after one datagram to this file")
    options, rest = parser.parse_known_args()
    missing = missing_tools()
    if missing:
        return testsupport.missing_prerequisite(", ".join(missing))

    desktop = Desktop()
    try:
        import pyatspi as imported
        from gi.repository import Atspi as atspi
        pyatspi, Atspi = imported, atspi
        if options.dump:
            monitor = Monitor()
            try:
                send(status_datagram())
                wait_for(lambda: "1 Tage, 01:01:01" in [
                    t for _, t in labels_in_order(box(monitor, "Übersicht"))],
                    what="the datagram")
                with open(options.dump, "w", encoding="utf-8") as out:
                    dump_tree(monitor.app, out)
            finally:
                monitor.stop()
            return 0
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        return 0 if program.result.wasSuccessful() else 1
    finally:
        desktop.stop()


if __name__ == "__main__":
    sys.exit(main())
