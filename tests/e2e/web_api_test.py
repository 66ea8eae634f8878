"""The web server of a running tarkad, driven with curl and raw sockets.

curl is the oracle for Basic and Digest; xmllint for every XML page. The board
root holds the web folder's fixtures, a recording under /tmp/disk and the main
configuration, whose stream 0 TS URI is set to "/get_sys" (an API path)."""

import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

BASE = "http://127.0.0.1:8086"
API = ["/reboot", "/reset", "/get_version", "/get_sys", "/set_sys", "/get_adv", "/set_adv", "/get_input",
       "/set_input", "/get_output", "/set_output", "/get_osd", "/set_osd", "/get_status", "/get_wifi",
       "/set_time", "/set_misc", "/up_progress", "/threads", "/"]
XML_PAGES = ["/get_sys", "/get_adv", "/get_input?input=1", "/get_output?input=2&output=1",
             "/get_osd?input=0&enc_chn=3&osd_chn=2", "/get_version", "/get_status", "/get_wifi", "/threads"]


def curl(*args):
    r = subprocess.run(["curl", "-sS", "--max-time", "10", "-o", "-", "-w", "\n%{http_code}"] + list(args),
                       capture_output=True)
    body, _, code = r.stdout.rpartition(b"\n")
    return int(code or 0), body


def raw(request, read_until_close=False, timeout=5):
    with socket.create_connection(("127.0.0.1", 8086), timeout=timeout) as s:
        s.sendall(request)
        data = b""
        s.settimeout(timeout)
        # A stream route never ends: stop reading after the time-out in total.
        deadline = time.time() + timeout
        try:
            while time.time() < deadline:
                chunk = s.recv(65536)
                if not chunk:
                    return data, True
                data += chunk
                if not read_until_close and b"\r\n\r\n" in data:
                    head, _, rest = data.partition(b"\r\n\r\n")
                    m = re.search(rb"Content-Length: (\d+)", head)
                    # A stream's header announces no length: its bytes never end.
                    if not m or len(rest) >= int(m.group(1)):
                        return data, False
        except socket.timeout:
            return data, False
        return data, False


class WebApi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tarkad.isolate()
        # No input has a signal, so the stream routes carry no data here.
        cls.app = tarkad.Tarkad("web", board={"input%d.signal" % g: 0 for g in range(4)}, files={
            "/tarka/tarka.ini": "g0_s0_http_ts_uri:/get_sys\r\n",
            "/tmp/web/index.html": "<html>start</html>",
            "/tmp/web/app.js": "var x = 1;",
            "/tmp/disk/x.ts": "RECORDING",
        })
        cls.app.wait_for(r"^http:80$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_digest_get_sys_is_well_formed_xml(self):
        code, body = curl("--digest", "-u", "admin:trelk", BASE + "/get_sys")
        self.assertEqual(code, 200)
        r = subprocess.run(["xmllint", "--noout", "-"], input=body)
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"<sys>\r\n", body)

    def test_every_xml_page_is_well_formed(self):
        for page in XML_PAGES:
            code, body = curl("-u", "admin:trelk", BASE + page)
            self.assertEqual(code, 200, page)
            self.assertEqual(subprocess.run(["xmllint", "--noout", "-"], input=body).returncode, 0, page)

    def test_credentials_by_every_means(self):
        cases = [
            (["-u", "admin:trelk"], 200),
            (["--digest", "-u", "admin:trelk"], 200),
            ([BASE + "/get_version?user=admin&pass=trelk"], 200),
            (["-u", "admin:wrong"], 401),
            (["--digest", "-u", "admin:wrong"], 401),
            ([BASE + "/get_version?user=admin&pass=wrong"], 401),
            ([], 401),
        ]
        for args, want in cases:
            urls = [a for a in args if a.startswith("http")]
            code, _ = curl(*(args if urls else args + [BASE + "/get_version"]))
            self.assertEqual(code, want, args)

    def test_401_carries_a_fresh_digest_challenge(self):
        first, _ = raw(b"GET /get_sys HTTP/1.1\r\nHost: x\r\n\r\n")
        second, _ = raw(b"GET /get_sys HTTP/1.1\r\nHost: x\r\n\r\n")
        pattern = (rb'^HTTP/1\.1 401 UNAUTHORIZED\r\nServer: tarka\r\nWWW-Authenticate: Digest qop="auth", '
                   rb'realm="kivra", nonce="([0-9a-f]{32})"\r\nContent-Type: text/html\r\nContent-Length: 0\r\n'
                   rb'Connection: keep-alive\r\n\r\n$')
        m1, m2 = re.match(pattern, first), re.match(pattern, second)
        self.assertTrue(m1, first)
        self.assertTrue(m2, second)
        self.assertNotEqual(m1.group(1), m2.group(1))

    def test_route_walk_without_credentials(self):
        for path in API:
            code, _ = curl(BASE + path)
            self.assertEqual(code, 401, path)
        # Open: ONVIF and the stream routes (headers only; the streams carry no
        # data here).
        code, body = curl("-X", "POST", "--data-binary", "", BASE + "/onvif/device_service")
        self.assertEqual((code, body), (200, b'<?xml version="1.0" encoding="UTF-8"?>\r\n'))
        for path in ["/0.jpg", "/5.jpg"]:
            self.assertEqual(curl(BASE + path)[0], 200, path)
        for path in ["/1.ts", "/0.flv", "/0.mjpg", "/0.pte"]:
            head, _ = raw(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode())
            self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), path)
        # The stream URI equal to "/get_sys" does not open it.
        self.assertEqual(curl(BASE + "/get_sys")[0], 401)

    def test_configuration_copy_needs_credentials(self):
        self.assertEqual(curl(BASE + "/tarka.ini")[0], 401)
        code, body = curl("-u", "admin:trelk", BASE + "/tarka.ini")
        self.assertEqual(code, 200)
        self.assertIn(b"html_password:trelk", body)

    def test_paths_never_leave_the_web_folder(self):
        self.assertEqual(curl("--path-as-is", BASE + "/../disk/x.ts")[0], 404)
        self.assertEqual(curl("--path-as-is", "-u", "admin:trelk", BASE + "/../../tarka/tarka.ini")[0], 404)
        self.assertEqual(curl(BASE + "/app.js"), (200, b"var x = 1;"))

    def test_bad_requests_are_answered_and_closed(self):
        cases = [
            (b"a" * (20 * 1024), b"HTTP/1.1 431 "),
            (b"POST /set_sys HTTP/1.1\r\nHost: x\r\nContent-Length: 4294967295\r\n\r\n", b"HTTP/1.1 413 "),
            (b"GARBAGE\r\n\r\n", b"HTTP/1.1 400 "),
        ]
        for request, status in cases:
            data, closed = raw(request, read_until_close=True)
            self.assertTrue(data.startswith(status), data)
            self.assertIn(b"Connection: close\r\n", data)
            self.assertTrue(closed, request[:20])

    def test_pipelined_requests_and_the_edge_start_page(self):
        data, _ = raw(b"GET /app.js HTTP/1.1\r\nHost: x\r\n\r\nGET /get_version?user=admin&pass=trelk HTTP/1.1\r\n"
                      b"Host: x\r\n\r\n", read_until_close=False, timeout=2)
        time.sleep(0.3)
        self.assertIn(b"var x = 1;", data)
        data, _ = raw(b"GET / HTTP/1.1\r\nHost: x\r\nUser-Agent: Mozilla/5.0 Edge/18\r\n\r\n")
        self.assertTrue(data.endswith(b"<html>start</html>"), data)

    def test_upload_without_credentials_is_refused(self):
        path = os.path.join(self.app.root, "logo1.bmp")
        with open(path, "wb") as f:
            f.write(b"BM" + b"\0" * 64)
        code, _ = curl("-F", "upgrade=@" + path, BASE + "/upload?id=5")
        self.assertEqual(code, 401)
        code, body = curl("-u", "admin:trelk", BASE + "/up_progress?id=5")
        self.assertEqual((code, body), (200, b"0"))
        self.assertFalse(os.path.exists(os.path.join(self.app.root, "tmp", "logo1.bmp")))
        # With credentials the upload is taken; the 66-byte file is no 24-bit bitmap.
        code, body = curl("-u", "admin:trelk", "-F", "upgrade=@" + path, BASE + "/upload?id=6")
        self.assertEqual((code, body), (200, b"." * 10240))
        # Refused before the last dot went out: no wait.
        code, body = curl("-u", "admin:trelk", BASE + "/up_progress?id=6")
        self.assertEqual((code, body), (200, b"-1"))

    def test_zz_reboot_replies_before_the_reboot(self):
        code, body = curl("-u", "admin:trelk", BASE + "/reboot")
        self.assertEqual((code, body), (200, b"succeed"))
        self.assertIn("reboot -f -d 6 &", self.app.commands())


if __name__ == "__main__":
    unittest.main()
