"""WS-Discovery and LAN discovery on the running tarkad, over lo in the test's
own namespace: a multicast Probe gets exactly three identical ProbeMatches;
Hello, Bye, a datagram without "uuid:", an oversized id and an oversized
datagram get none. A struct client's kind-100 record earns two identical
kind-101 datagrams, one to it and one to 255.255.255.255 (the destination the
kernel reports for each);
refused kind-102 records change nothing, a valid one saves the settings and
reboots the board once, after which the reply carries the new address."""

import os
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

tarkad.isolate()
# The broadcast copy needs a route on lo, else it fails with ENETUNREACH.
subprocess.run(["ip", "route", "add", "255.255.255.255", "dev", "lo", "src", "127.0.0.1"], check=True)

GROUP, WSD_PORT, LAN_PORT = "239.255.255.250", 3702, 34462
MAC = bytes.fromhex("021a2b3c4d5e")
RECORD = "<11I6s134x"
IP_PKTINFO = 8  # <netinet/in.h>


def wait_until(pred, timeout=30.0, what=""):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def udp_bound(port_hex):
    with open("/proc/net/udp") as f:
        return any(line.split()[1].endswith(":" + port_hex) for line in f.readlines()[1:])


def probe(msg_id, element="d:Probe", pad=0):
    text = ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"'
            ' xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing"'
            ' xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"><s:Header><a:MessageID>%s</a:MessageID>'
            '</s:Header><s:Body><%s/></s:Body></s:Envelope>' % (msg_id, element))
    return (text + " " * pad).encode()


def record(kind, number=0, ip=0, mask=0, new=(0, 0, 0), mac=MAC):
    return struct.pack(RECORD, kind, number, 0, ip, mask, 0, new[0], new[1], new[2], 0, 0, mac)


class Discovery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad("discovery", board={"virtual_reboot": 1, "video_replay": 1,
                                                    **{"input%d.signal" % g: 0 for g in range(4)}},
                                files={"/tarka/tarka.ini": "ip:127.0.0.1\r\nnetmask:255.0.0.0\r\ngateway:0.0.0.0\r\n"
                                       "mac:02:1A:2B:3C:4D:5E\r\n"})
        cls.app.wait_for(r"^http:80$")
        wait_until(lambda: udp_bound("0E76") and udp_bound("869E"), what="the discovery ports")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_1_probe_matches(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
        s.bind(("127.0.0.1", 0))
        s.settimeout(10)

        def replies_to(msg_id, n):
            out = []
            while len(out) < n:
                data = s.recv(8192)
                if ("<wsa:RelatesTo>uuid:%s</wsa:RelatesTo>" % msg_id).encode() in data:
                    out.append(data)
                else:
                    self.fail("an answer to another datagram: %r" % data[:300])
            return out

        # The group is joined once the socket is up: the first probe may find no member yet.
        s.sendto(probe("urn:uuid:1234"), (GROUP, WSD_PORT))
        got = replies_to("1234", 3)
        self.assertEqual(len(set(got)), 1)
        text = got[0].decode()
        self.assertIn("<wsa:Address>urn:uuid:99e68065-39b6-cd88-b8ea-021a2b3c4d5e</wsa:Address>", text)
        self.assertIn("<wsdd:XAddrs>http://127.0.0.1/onvif/device_service</wsdd:XAddrs>", text)
        r = subprocess.run(["xmllint", "--noout", "-"], input=got[0])
        self.assertEqual(r.returncode, 0)

        for datagram in (probe("uuid:h", "d:Hello"), probe("uuid:b", "d:Bye"), probe("urn:x:1"),
                         probe("uuid:" + "z" * 257), probe("uuid:big", pad=4096)):
            s.sendto(datagram, (GROUP, WSD_PORT))
        # Served in order: the next answers are the last probe's, none came before.
        s.sendto(probe("uuid:last", "Probe xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""),
                 (GROUP, WSD_PORT))
        self.assertEqual(len(replies_to("last", 3)), 3)
        s.close()

    def test_2_lan_records(self):
        c = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        c.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        c.bind(("0.0.0.0", 0))
        c.settimeout(10)
        port = c.getsockname()[1]
        me = dict(number=0, ip=0x7F000001, mask=0xFF000000)

        # The destination address of each datagram, as the kernel received it.
        c.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)

        def recv_with_destination():
            data, anc, _, _ = c.recvmsg(4096, 256)
            info = [d for level, kind, d in anc if level == socket.IPPROTO_IP and kind == IP_PKTINFO][0]
            return data, socket.inet_ntoa(info[8:12])

        c.sendto(record(100), ("127.0.0.1", LAN_PORT))
        (a, to_a), (b, to_b) = recv_with_destination(), recv_with_destination()
        self.assertEqual(a, b)
        self.assertEqual(len(a), 184)
        self.assertEqual(sorted([to_a, to_b]), ["127.0.0.1", "255.255.255.255"])
        f = struct.unpack(RECORD, a)
        self.assertEqual(f[:5], (101, 0, 300, 0x7F000001, 0xFF000000))
        self.assertEqual(f[11], MAC)
        self.assertEqual(a[12:16], bytes([1, 0, 0, 127]))
        c.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 0)

        refused = [
            record(102, new=(0x0A090807, 0xFFFF0000, 0), mac=MAC[:5] + b"\x5f", **me),
            record(102, new=(0x0A090807, 0xFFFF0000, 0), number=1, ip=me["ip"], mask=me["mask"]),
            record(102, new=(0x0A090807, 0xFF00FF00, 0), **me),
            record(102, new=(0x0A09FFFF, 0xFFFF0000, 0), **me),
            record(102, new=(0x7F000001, 0xFF000000, 0), **me),
            record(102, new=(0x0A090807, 0xFFFF0000, 0), **me)[:183],
            record(102, new=(0x0A090807, 0xFFFF0000, 0), **me) + b"\0",
        ]
        for r in refused:
            c.sendto(r, ("127.0.0.1", LAN_PORT))
        # Served in order: once this is answered, the refused ones were looked at.
        c.sendto(record(100), ("127.0.0.1", LAN_PORT))
        for copy in range(2):
            self.assertEqual(struct.unpack(RECORD, c.recv(4096))[3], 0x7F000001)
        self.assertEqual([x for x in self.app.commands() if x.startswith("reboot")], [])

        c.sendto(record(102, new=(0x0A090807, 0xFFFF0000, 0), **me), ("127.0.0.1", LAN_PORT))
        self.app.wait_for(r"^new ip:10\.9\.8\.7 mask:255\.255\.0\.0 gw:0\.0\.0\.0$")
        self.app.wait_for(r"vboard: virtual reboot 1", timeout=30)
        self.assertIn(b"ip:10.9.8.7", self.app.read("/tarka/tarka.ini"))
        # Until the program runs again nothing answers; then a record earns both copies, with the new
        # address. The program that is being replaced still holds the port until it is: it may
        # answer a record with the new address already and be gone before its second copy, so
        # records go out until one is answered twice.
        c.settimeout(0.5)
        copies = []
        end = time.monotonic() + 60
        while len(copies) < 2 and time.monotonic() < end:
            if not copies:
                c.sendto(record(100), ("127.0.0.1", LAN_PORT))
            try:
                copies.append(c.recv(4096))
            except socket.timeout:
                copies = []
                continue
            self.assertEqual(struct.unpack(RECORD, copies[-1])[3:5], (0x0A090807, 0xFFFF0000))
        self.assertEqual(len(copies), 2, "no record was answered twice after the restart")
        self.assertEqual(copies[0], copies[1])
        self.assertEqual([x for x in self.app.commands() if x.startswith("reboot")], ["reboot -f -d 2 &"])
        c.close()


if __name__ == "__main__":
    unittest.main()
