"""Wired DHCP on a running tarkad: with dhcp_enable:1 the start-up runs the board's
udhcpc, and the lease it writes is applied on the next five-second check as
the address, the default route and the name servers; a lease that the board
then changes is applied the same way. Checked as the board's command record,
its "/etc/resolv.conf" and the /get_status document (xmllint)."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

CONFIG = "ip:10.1.2.3\nnetmask:255.255.255.0\ngateway:10.1.2.1\ndhcp_enable:1\n"
LEASE = {"eth0.lease.ip": "10.0.0.5", "eth0.lease.mask": "255.255.255.0",
         "eth0.lease.route": "10.0.0.1", "eth0.lease.dns": "10.0.0.2,10.0.0.3"}
WAIT_S = 15.0


def reroute(gateway):
    return ["route del default gw 0.0.0.0 dev eth0", "route del default gw 0.0.0.0 dev usb0",
            "route del default gw 0.0.0.0 dev wlan0", "route add default gw %s dev eth0" % gateway]


class DhcpLease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad("dhcp-lease", board=LEASE, files={"/tarka/tarka.ini": CONFIG})
        cls.app.wait_for(r"^http:80$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def wait_for_commands(self, expected, after):
        """Waits until `expected` stands, contiguous, in the record past index `after`; returns its index."""
        end = time.monotonic() + WAIT_S
        while True:
            lines = self.app.commands()
            for i in range(after, len(lines) - len(expected) + 1):
                if lines[i:i + len(expected)] == expected:
                    return i
            if time.monotonic() > end:
                self.fail("no %r after line %d in:\n%s" % (expected, after, "\n".join(lines[after:])))
            time.sleep(0.1)

    def resolv(self):
        try:
            return self.app.read("/etc/resolv.conf").decode()
        except FileNotFoundError:
            return ""

    def wait_for_resolv(self, text):
        end = time.monotonic() + WAIT_S
        while self.resolv() != text:
            if time.monotonic() > end:
                self.fail("resolv.conf %r, expected %r" % (self.resolv(), text))
            time.sleep(0.1)

    def status(self, xpath):
        r = subprocess.run(["curl", "-sS", "--max-time", "15", "--digest", "-u", "admin:trelk",
                            "http://127.0.0.1/get_status"], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(subprocess.run(["xmllint", "--noout", "-"], input=r.stdout).returncode, 0)
        q = subprocess.run(["xmllint", "--xpath", "string(%s)" % xpath, "-"], input=r.stdout, capture_output=True)
        text = q.stdout.decode()
        return text[:-1] if text.endswith("\n") else text  # xmllint ends its answer with a line feed

    def test_lease_applied_and_followed(self):
        start = self.wait_for_commands(["ifconfig eth0 10.1.2.3 netmask 255.255.255.0"], 0)
        client = self.wait_for_commands(["udhcpc -i eth0 -s /tmp/udhcpc.script -p /tmp/pid_eth0 &"], start)
        applied = self.wait_for_commands(["ifconfig eth0 10.0.0.5 netmask 255.255.255.0"] + reroute("10.0.0.1"),
                                         client)
        self.wait_for_resolv("nameserver 10.0.0.2\nnameserver 10.0.0.3\n")
        self.assertEqual(self.status("/status/lan_dhcp/ip"), "10.0.0.5\n")
        self.assertEqual(self.status("/status/lan_dhcp/route"), "10.0.0.1\n")
        self.assertEqual(self.status("/status/vi[@id='0']/venc[@id='0']/rtsp_url0"), "rtsp://10.0.0.5/0")

        # The board hands the running client another lease.
        self.app.set_board({"eth0.lease.ip": "10.0.0.6", "eth0.lease.route": "10.0.0.254",
                            "eth0.lease.dns": "10.0.0.9"})
        self.wait_for_commands(["ifconfig eth0 10.0.0.6 netmask 255.255.255.0"] + reroute("10.0.0.254"),
                               applied + 1)
        self.wait_for_resolv("nameserver 10.0.0.9\n")
        self.assertEqual(self.status("/status/vi[@id='0']/venc[@id='0']/rtsp_url0"), "rtsp://10.0.0.6/0")
        # One client all along: the lease change is the client's, not a restart of it.
        self.assertEqual(sum(1 for l in self.app.commands() if l.startswith("udhcpc ")), 1)


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
