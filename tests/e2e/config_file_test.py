"""tarkad starts from a hand-written configuration and honours it; a corrupt file
falls back to the defaults key by key.

After start-up the configuration store has rewritten "/tarka/tarka.ini" (every
key, "mac:" last) and both copies under "/tmp/web/" (the same text without
"mac:"); the persistent file is only read."""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

HAND_WRITTEN = (
    "; written by hand on the bench\r\n"
    "hostname:studio-cam-07\r\n"
    "http_port:8080\r\n"
    "udp_ttl:32\r\n"
    "time_zone:-5\r\n"
    "html_password:s3cret!\r\n"
    "g1_s2_venc_bitrate:4500\r\n"
    "g0_s0_osd0_txt:Hello: world\r\n"
    "wifi_hostap_essid:bench-ap\r\n"
    "g4_apn:internet.example\r\n"
    "#hostname:commented-out\r\n"
    "udp_ttl:99\r\n"
    "mac:00:08:08:aa:bb:cc"
)
PERSISTENT = "hostname:from-persistent\nlanguage:english\n"


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=3):
            return True
    except OSError:
        return False


class HandWrittenConfig(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad(
            "config_file",
            board={"wlan0.mac": "02:00:00:00:00:01", "ttyUSB0": 1},
            files={"/tarka/tarka.ini": HAND_WRITTEN, "/tarka/tarka_persistent.ini": PERSISTENT})
        cls.app.wait_for(r"^http:554$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_rewritten_files_carry_the_hand_written_values(self):
        main = self.app.read("/tarka/tarka.ini").decode()
        lines = main.split("\n")[:-1]
        self.assertEqual(len(lines), 1486)  # WiFi and modem present on this board
        for want in ["hostname:studio-cam-07", "http_port:8080", "udp_ttl:32", "time_zone:-5",
                     "html_password:s3cret!", "g1_s2_venc_bitrate:4500", "g0_s0_osd0_txt:Hello: world",
                     "wifi_hostap_essid:bench-ap", "g4_apn:internet.example", "language:english"]:
            self.assertIn(want, lines)
        self.assertEqual(lines[-1], "mac:00:08:08:aa:bb:cc")
        copy = self.app.read("/tmp/web/tarka.ini").decode()
        self.assertEqual(copy, self.app.read("/tmp/web/tarka_persistent.ini").decode())
        self.assertEqual(copy + "mac:00:08:08:aa:bb:cc\n", main)
        self.assertEqual(self.app.read("/tarka/tarka_persistent.ini").decode(), PERSISTENT)

    def test_web_server_listens_on_the_configured_port(self):
        self.assertTrue(accepts(8080))
        self.assertFalse(accepts(8086))


class CorruptConfig(unittest.TestCase):
    def test_falls_back_key_by_key(self):
        junk = b"\x00\xff\xfehostname:\x01\n\xff\xff\xff\nhttp_port:80x\nrtsp_port:9554\n" + os.urandom(64).replace(b"\n", b"")
        app = tarkad.Tarkad("config_corrupt", files={"/tarka/tarka.ini": junk})
        try:
            app.wait_for(r"^http:554$")
            lines = app.read("/tarka/tarka.ini").decode("utf-8", "replace").split("\n")[:-1]
            self.assertEqual(len(lines), 1457)
            self.assertIn("hostname:encoder", lines)
            self.assertIn("http_port:8086", lines)
            self.assertIn("rtsp_port:9554", lines)
            self.assertEqual(lines[-1], "mac:00:08:08:0a:1b:66")
            self.assertTrue(accepts(8086))
            self.assertTrue(accepts(9554))
        finally:
            app.stop()


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
