"""onvif-tools from a second host: a namespace of the test's own joined to the
test's by a veth pair (10.99.0.1 here, 10.99.0.2 there). onvif-util finds the
device by WS-Discovery, logs in with the device's clock, reads the RTSP
address (which ffprobe plays from the other side), sets the time as UTC and
reboots the device through the command seam."""

import datetime
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

import requests  # noqa: E402

tarkad.isolate()


def wait_until(pred, timeout=30.0, what=""):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def link_up(name, pid=None):
    cmd = ["ip", "-o", "link", "show", name]
    if pid:
        cmd = ["nsenter", "-t", str(pid), "-n"] + cmd
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    return "LOWER_UP" in out and ",UP" in out


def group_joined_on(ifname):
    with open("/proc/net/igmp") as f:
        text = f.read()
    # "<index>\t<name>: ..." then the groups of that interface, one a line.
    block = re.search(r"^\d+\s+%s\s*:.*?(?=^\d+\s|\Z)" % ifname, text, re.S | re.M)
    return bool(block) and "FAFFFFEF" in block.group(0)


class OnvifTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The other host: a namespace held by a sleeping process of ours.
        cls.holder = subprocess.Popen(["unshare", "-n", "sleep", "600"])
        cls.pid = cls.holder.pid
        wait_until(lambda: os.readlink("/proc/%d/ns/net" % cls.pid) != os.readlink("/proc/self/ns/net"),
                   what="the second namespace")
        other = ["nsenter", "-t", str(cls.pid), "-n"]
        for cmd in (["ip", "link", "add", "va", "type", "veth", "peer", "name", "vb", "netns", str(cls.pid)],
                    ["ip", "addr", "add", "10.99.0.1/24", "dev", "va"],
                    ["ip", "link", "set", "va", "up", "multicast", "on"],
                    ["ip", "route", "replace", "224.0.0.0/4", "dev", "va", "src", "10.99.0.1"],
                    other + ["ip", "link", "set", "lo", "up"],
                    other + ["ip", "addr", "add", "10.99.0.2/24", "dev", "vb"],
                    other + ["ip", "link", "set", "vb", "up", "multicast", "on"],
                    other + ["ip", "route", "replace", "224.0.0.0/4", "dev", "vb", "src", "10.99.0.2"]):
            subprocess.run(cmd, check=True)
        cls.other = other
        cls.app = tarkad.Tarkad("onvif_tools", board={"video_replay": 1, "input0.signal": 1, "input0.width": 1920,
                                                      "input0.height": 1080, "input0.fps": 30, "input1.signal": 0,
                                                      "input2.signal": 0, "input3.signal": 0},
                                files={"/tarka/tarka.ini": "ip:10.99.0.1\r\nnetmask:255.255.255.0\r\n"})
        cls.app.wait_for(r"^http:80$")
        wait_until(lambda: link_up("va") and link_up("vb", cls.pid), what="both links")
        wait_until(lambda: group_joined_on("va"), what="the discovery group on va")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.holder.kill()
        cls.holder.wait()

    def test_discovery_login_rtsp_time_and_reboot(self):
        found = subprocess.run(self.other + ["onvif-util", "-a"], capture_output=True, text=True, timeout=30)
        # Each of the three identical answers is listed ("10.99.0.1 REdarado(REdarado)").
        self.assertRegex(found.stdout, r"(?m)^10\.99\.0\.1 .*\(REdarado\)$", found.stderr)

        # onvif-util signs every request with the clock offset it read at login: a
        # sync_time that moves the device clock by more than the five minutes a
        # token may be off would make its next request stale. Bring the board
        # clock near the host's first, as a user with the web password would.
        now = datetime.datetime.now(datetime.timezone.utc)
        body = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body><SetSystemDateAndTime>'
                '<DateTimeType>Manual</DateTimeType><UTCDateTime><Date><Year>%d</Year><Month>%d</Month><Day>%d</Day>'
                '</Date><Time><Hour>%d</Hour><Minute>%d</Minute><Second>%d</Second></Time></UTCDateTime>'
                '</SetSystemDateAndTime></s:Body></s:Envelope>'
                % (now.year, now.month, now.day, now.hour, now.minute, now.second))
        set_clock = requests.post("http://127.0.0.1/onvif/device_service", data=body, timeout=10,
                                  auth=requests.auth.HTTPDigestAuth("admin", "trelk"))
        self.assertEqual(set_clock.status_code, 200)
        before = len(self.app.commands())

        session = subprocess.Popen(self.other + ["onvif-util", "-u", "admin", "-p", "trelk", "10.99.0.1"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        out = ""
        try:
            for line in ("get rtsp", "sync_time", "reboot", "yes", "quit"):
                session.stdin.write(line + "\n")
                session.stdin.flush()
                time.sleep(0.5)  # the tool reads its prompt a line at a time
            host_utc = datetime.datetime.now(datetime.timezone.utc)
            out = session.communicate(timeout=30)[0]
        except subprocess.TimeoutExpired:
            session.kill()
            out = session.communicate()[0]
            self.fail("onvif-util did not end:\n" + out)
        self.assertIn("rtsp://10.99.0.1/0", out)
        probe = subprocess.run(self.other + ["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams",
                                             "v:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                             "rtsp://10.99.0.1/0"], capture_output=True, text=True, timeout=60)
        self.assertEqual(probe.stdout.strip(), "h264", probe.stderr)

        cmds = self.app.commands()[before:]
        dates = [c for c in cmds if c.startswith("date -u -s ")]
        self.assertEqual(len(dates), 1, cmds)
        set_to = datetime.datetime.strptime(dates[0][len("date -u -s "):], "%Y.%m.%d-%H:%M:%S").replace(
            tzinfo=datetime.timezone.utc)
        self.assertLess(abs((set_to - host_utc).total_seconds()), 5)
        self.assertIn("reboot -f -d 6 &", cmds[cmds.index(dates[0]):], out)


if __name__ == "__main__":
    unittest.main()
