"""Uploads to a running tarkad, as the web page sends them: curl with Digest
and -F, raw sockets where curl would not send the bytes under test. Fixtures
are made by ffmpeg at test time; Python's struct reads the BMPs it stores.
Every wait ends on an event: the job's progress, a line of tarkad's output."""

import os
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

BASE = "http://127.0.0.1:8086"
REPLY_HEAD = (b"HTTP/1.1 200 OK\r\nContent-Length: 10240\r\nContent-Type: text/html\r\n"
              b"Access-Control-Allow-Origin: *\r\n\r\n")
REBOOT_SOON = ["killall udhcpd", "killall hostapd", "killall wpa_supplicant", "rm /tmp/wlan0_dhcp_ip", "sync", "ls /",
               "reboot -f -d 2 &"]


def curl(*args):
    r = subprocess.run(["curl", "-sS", "--max-time", "20", "-o", "-", "-w", "\n%{http_code}"] + list(args),
                       capture_output=True)
    body, _, code = r.stdout.rpartition(b"\n")
    return int(code or 0), body


def upload(path, session, filename=None, auth=True):
    field = "upgrade=@" + path + (";filename=" + filename if filename else "")
    creds = ["--digest", "-u", "admin:trelk"] if auth else []
    return curl(*(creds + ["-F", field, BASE + "/upload?id=" + session]))


def progress(session):
    _, body = curl("--digest", "-u", "admin:trelk", BASE + "/up_progress?id=" + session)
    return body.decode()


def settled(session, timeout=20):
    """The job's final progress: "1" or "-1" (the writer ends with one of them)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        p = progress(session)
        if p in ("1", "-1"):
            return p
        time.sleep(0.05)
    return progress(session)


def raw(request, timeout=10):
    """Sends the bytes and reads until the server closes or goes quiet."""
    with socket.create_connection(("127.0.0.1", 8086), timeout=timeout) as s:
        s.sendall(request)
        data = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return data, True
                data += chunk
                if data.startswith(REPLY_HEAD) and len(data) >= len(REPLY_HEAD) + 10240:
                    return data, False
        except socket.timeout:
            return data, False


def multipart_request(session, filename, data, length=None):
    body = (b"--XyZ\r\nContent-Disposition: form-data; name=\"upgrade\"; filename=\"" + filename + b"\"\r\n"
            b"Content-Type: application/octet-stream\r\n\r\n" + data + b"\r\n--XyZ--\r\n")
    head = ("POST /upload?id=%s HTTP/1.1\r\nHost: x\r\nAuthorization: Basic YWRtaW46dHJlbGs=\r\n"
            "Content-Length: %d\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n\r\n"
            % (session, len(body) if length is None else length)).encode()
    return head + body


def bmp_size(data):
    return struct.unpack("<ii", data[18:26])


class Uploads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tarkad.isolate()
        cls.app = tarkad.Tarkad("upload", board={"input%d.signal" % g: 0 for g in range(4)})
        cls.app.wait_for(r"^http:80$")
        cls.dir = tarkad.scratch_dir("upload-")
        cls.fixtures = {}
        for name, size, fmt in [("logo1.bmp", "800x600", "bgr24"), ("p800.png", "800x600", "rgb24"),
                                ("p801.png", "801x600", "rgb24"), ("p8.png", "8x8", "rgb24"),
                                ("s8.bmp", "8x8", "bgr24")]:
            path = os.path.join(cls.dir, name)
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size,
                            "-frames:v", "1", "-pix_fmt", fmt, path], check=True)
            cls.fixtures[name] = path
        big = os.path.join(cls.dir, "big.png")
        with open(big, "wb") as f:
            f.write(open(cls.fixtures["p800.png"], "rb").read().ljust(1536001, b"\0"))
        cls.fixtures["big.png"] = big

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def exists(self, device_path):
        return os.path.exists(self.app.path(device_path))

    def test_bmp_logo_is_stored_byte_identical(self):
        code, body = upload(self.fixtures["logo1.bmp"], "b1")
        self.assertEqual((code, body), (200, b"." * 10240))
        self.assertEqual(settled("b1"), "1")
        r = subprocess.run(["cmp", self.fixtures["logo1.bmp"], self.app.path("/tmp/logo1.bmp")])
        self.assertEqual(r.returncode, 0)

    def test_png_logos_are_converted_within_the_limits(self):
        # (session, fixture, name sent, progress, where the BMP must be, where it must not)
        rows = [("p1", "p800.png", "logo2.png", "1", "/tarka/logo2.bmp", "/tmp/logo2.bmp"),
                ("p2", "p801.png", "logo3.png", "-1", "/tmp/logo3.bmp", "/tarka/logo3.bmp"),
                ("p3", "big.png", "logo4.png", "-1", None, "/tmp/logo4.png")]
        for session, fixture, name, want, there, absent in rows:
            code, body = upload(self.fixtures[fixture], session, name)
            self.assertEqual((code, len(body)), (200, 10240), session)
            self.assertEqual(settled(session), want, session)
            if there:
                self.assertTrue(self.exists(there), session)
            self.assertFalse(self.exists(absent), session)
        self.assertEqual(bmp_size(self.app.read("/tarka/logo2.bmp")), (800, 600))
        self.assertTrue(self.exists("/tmp/logo3.png"))

    def test_names_and_edge_cases(self):
        rows = [("e1", "logo1.bmp", "C:\\x\\logo9.bmp", "1", "/tmp/logo9.bmp"),
                ("e2", "p8.png", "up_v2.bin", "1", "/tmp/up.rar"),
                ("e3", "p8.png", "update.rar", "1", "/tmp/up.rar"),
                ("e4", "p8.png", "up.txt", "-1", None),
                ("e5", "p8.png", "logo (1).png", "1", "/tarka/logo (1).bmp"),
                ("e6", "p8.png", "logo$(reboot).png", "1", "/tarka/logo$(reboot).bmp")]
        for session, fixture, name, want, there in rows:
            code, _ = upload(self.fixtures[fixture], session, name)
            self.assertEqual(code, 200, session)
            self.assertEqual(settled(session), want, session)
            if there:
                self.assertTrue(self.exists(there), session)
        self.assertFalse(self.exists("/tmp/up.txt"))
        cmds = self.app.commands()
        self.assertIn("/tmp/png2bmp /tmp/logo$(reboot).png /tmp/logo$(reboot).bmp", cmds)
        self.assertIn("mv /tmp/logo$(reboot).bmp /tarka/logo$(reboot).bmp", cmds)
        self.assertFalse([c for c in cmds if c.startswith("reboot")])
        self.assertEqual(progress("never-used"), "0")

    def test_refused_bodies_get_a_status_and_close(self):
        # Content-Length 0 would never complete: 400, then EOF.
        data, closed = raw(multipart_request("z1", b"logo1.bmp", b"BM", length=0))
        self.assertTrue(data.startswith(b"HTTP/1.1 400 "), data)
        self.assertIn(b"Connection: close\r\n", data)
        self.assertTrue(closed)
        # Only a header announcing 64 MiB + 1: 413, then EOF, before any body byte.
        head = multipart_request("z2", b"logo1.bmp", b"", length=64 * 1024 * 1024 + 1)
        data, closed = raw(head[:head.index(b"\r\n\r\n") + 4])
        self.assertTrue(data.startswith(b"HTTP/1.1 413 "), data)
        self.assertIn(b"Connection: close\r\n", data)
        self.assertTrue(closed)
        self.assertEqual(progress("z1"), "0")
        self.assertEqual(progress("z2"), "0")

    def test_names_with_a_quote_or_a_control_character_are_refused(self):
        png = open(self.fixtures["p8.png"], "rb").read()
        for session, name in [("q1", b"logo5.png\"x.png"), ("q2", b"logo6\x01.png")]:
            data, _ = raw(multipart_request(session, name, png))
            self.assertEqual(data, REPLY_HEAD + b"." * 10240, session)
            self.assertEqual(settled(session), "-1", session)
        for path in ["/tmp/logo5.png", "/tmp/logo6\x01.png", "/tarka/logo5.bmp"]:
            self.assertFalse(self.exists(path), path)

    def test_without_credentials_nothing_is_written(self):
        code, _ = upload(self.fixtures["logo1.bmp"], "n1", "logo7.bmp", auth=False)
        self.assertEqual(code, 401)
        self.assertEqual(progress("n1"), "0")
        self.assertFalse(self.exists("/tmp/logo7.bmp"))

    def test_second_upload_while_the_first_is_still_written_is_refused(self):
        # A slow medium (each write of the job waits) keeps the first job in its
        # writes; the second upload names the same file and must not touch it.
        first, second = self.fixtures["logo1.bmp"], self.fixtures["s8.bmp"]
        self.app.set_board({"/tmp/logo8.bmp.write_delay_ms": 300})
        try:
            self.assertEqual(upload(first, "d1", "logo8.bmp"), (200, b"." * 10240))
            # /up_progress reads the progress / 100: between one half and one while written.
            writing = lambda: 0.5 < float(progress("d1")) < 1
            end = time.monotonic() + 20
            while not writing() and time.monotonic() < end:
                time.sleep(0.05)
            self.assertTrue(writing(), progress("d1"))
            self.assertEqual(upload(second, "d2", "logo8.bmp")[0], 200)
            self.assertEqual(progress("d2"), "-1")
            self.app.wait_for(r"^upload d2 refused")
            self.assertTrue(writing(), progress("d1"))
        finally:
            self.app.set_board({"/tmp/logo8.bmp.write_delay_ms": 0})
        self.assertEqual(settled("d1"), "1")
        self.assertEqual(subprocess.run(["cmp", first, self.app.path("/tmp/logo8.bmp")]).returncode, 0)
        self.assertEqual(progress("d2"), "-1")
        # Once it ended, the next upload is taken.
        self.assertEqual(upload(self.fixtures["p8.png"], "d3", "logo8.png")[0], 200)
        self.assertEqual(settled("d3"), "1")

    def test_update_package_runs_only_when_unrar_succeeds(self):
        pkg = os.path.join(self.dir, "uk.rar")
        with open(pkg, "wb") as f:
            f.write(b"Rar!\x1a\x07\x00" + bytes(100))
        update = ["/tarka/unrar x -o+ /tmp/uk.rar /tmp/", "chmod 777 /tmp/*", "sh /tmp/uk.txt"] + REBOOT_SOON

        def job_lines(before):
            # From the job's unrar on; lines of other threads of tarkad are left out.
            lines = self.app.commands()[before:]
            start = lines.index(update[0]) if update[0] in lines else len(lines)
            return [l for l in lines[start:] if l in update]

        self.app.set_board({"unrar.status": 1})
        before = len(self.app.commands())
        self.assertEqual(upload(pkg, "k1")[0], 200)
        self.assertEqual(settled("k1"), "-1")
        self.app.wait_for(r"^ret == 1$")
        self.assertEqual(job_lines(before), update[:1])

        self.app.set_board({"unrar.status": 0, "unrar.script": "echo hello"})
        before = len(self.app.commands())
        self.assertEqual(upload(pkg, "k2")[0], 200)
        self.assertEqual(settled("k2"), "1")
        self.app.wait_for(r"^ret == 0$")
        self.assertEqual(job_lines(before), update)
        self.assertEqual(self.app.read("/tmp/uk.txt"), b"echo hello")


if __name__ == "__main__":
    unittest.main()
