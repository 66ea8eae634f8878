"""The 4G modem end to end: tarkad on a board with the modem plugged in (two ptys
answered by the board's model), no input signal and an APN in the settings.
Start-up's commands, the status document's 4G values, a dropped link, an
unplugged and replugged modem, and a modem that never answers."""

import os
import re
import subprocess
import sys
import time
import unittest
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

BOARD = dict({"input%d.signal" % g: 0 for g in range(4)}, ttyUSB0=1, **{"usb0.mac": "02:00:00:00:4a:01"})
INI = "g4_apn:cmnet\r\n"
DHCP = "udhcpc -i usb0 -s /tmp/udhcpc.script -p /tmp/pid_usb0 &"


def curl(target):
    r = subprocess.run(["curl", "-sS", "--max-time", "15", "--digest", "-u", "admin:trelk", "-g",
                        "http://127.0.0.1" + target], capture_output=True)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def g4_status():
    rc, doc = curl("/get_status")
    if rc != 0:
        return {}
    g4 = ElementTree.fromstring(doc).find("g4")
    return {e.tag: e.text or "" for e in g4} if g4 is not None else {}


def wait_until(check, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = check()
        if got:
            return got
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def in_order(record, wanted):
    """Index after the last of `wanted` when they appear in this order, else -1."""
    i = 0
    for w in wanted:
        while i < len(record) and record[i] != w:
            i += 1
        if i == len(record):
            return -1
        i += 1
    return i


def thread_ticks(pid, name):
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "comm")) as f:
                if f.read().strip() != name:
                    continue
            with open(os.path.join(task, tid, "stat")) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        except (FileNotFoundError, ProcessLookupError):
            continue
    return None


class Modem(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad("modem", board=BOARD, files={"/tarka/tarka.ini": INI})
        cls.app.wait_for(r"^imei:861234567890128$", timeout=20)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_1_start_up_commands_in_order(self):
        wanted = ["ttyUSB0: AT+GSN"] + ["ttyUSB2: AT+CGDCONT=%d,\"IP\",\"cmnet\"" % i for i in range(3)] + \
                 ["ttyUSB0: AT^NDISDUP=1,1", "ifconfig usb0 up", DHCP]
        wait_until(lambda: in_order(self.app.commands(), wanted) >= 0, 20, "start-up commands: %s" % wanted)

    def test_2_status_values(self):
        first = wait_until(lambda: (lambda s: s if s.get("status") == "1" and s.get("mode") else None)(g4_status()),
                           30, "the 4G link up in the status document")
        self.assertEqual(first["dev_exist"], "1")
        self.assertEqual(first["imei"], "861234567890128")
        self.assertEqual(first["mode"], "\"LTE\"")
        self.assertEqual(first["strength"], "60")
        start = int(first["online_time"])
        wait_until(lambda: int(g4_status().get("online_time", "0")) > start, 15, "the online time to grow")

    def test_3_link_down_redials(self):
        base = len(self.app.commands())
        self.app.set_board({"modem.link": 0})
        try:
            wait_until(lambda: in_order(self.app.commands()[base:],
                                        ["ttyUSB0: AT^NDISSTATQRY?", "ttyUSB0: AT^NDISDUP=1,1", DHCP]) >= 0,
                       30, "a redial and a DHCP restart")
            wait_until(lambda: g4_status().get("status") == "0" and g4_status().get("online_time") == "0", 15,
                       "status 0")
        finally:
            self.app.set_board({"modem.link": 1})

    def test_5_unplugged_reader_backs_off(self):
        pid = self.app.pid
        self.app.set_board({"ttyUSB0": 0})
        self.app.wait_for(r"^tty: /dev/ttyUSB0 lost", timeout=30)
        before = thread_ticks(pid, "tty_read")
        self.assertIsNotNone(before)
        t0 = time.monotonic()
        time.sleep(10)  # the measuring window itself
        after = thread_ticks(pid, "tty_read")
        window = time.monotonic() - t0
        hz = os.sysconf("SC_CLK_TCK")
        self.assertGreaterEqual(window, 10)
        self.assertLess((after - before) / hz, 0.2)
        base = len(self.app.commands())
        self.app.set_board({"ttyUSB0": 1})
        self.app.wait_for(r"^tty: /dev/ttyUSB0 reopened", timeout=30)
        # The timer's next queries reach the modem again.
        wait_until(lambda: any(c.startswith("ttyUSB0: AT^") for c in self.app.commands()[base:]), 30,
                   "a query on the replugged line")


class SilentModem(unittest.TestCase):
    def test_4_start_goes_on(self):
        app = tarkad.Tarkad("modem-silent", board=dict(BOARD, **{"modem.silent": 1}),
                            files={"/tarka/tarka.ini": INI})
        try:
            app.wait_for(r"^imei:$", timeout=20)
            # The dial still goes out and the stream loop runs (no signal: its 5-s time-out).
            app.wait_for(r"\]-401: get venc stream time out, exit thread$", timeout=40)
            self.assertGreaterEqual(in_order(app.commands(), ["ttyUSB0: AT+GSN", "ttyUSB0: AT^NDISDUP=1,1",
                                                              "ifconfig usb0 up", DHCP]), 0)
        finally:
            app.stop()


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main(verbosity=2)
