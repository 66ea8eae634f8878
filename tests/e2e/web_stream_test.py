"""Streams of a running tarkad over HTTP: ffprobe decodes stream 0's MPEG-TS URI
(the board's encoders feed it through the frame distribution), and a snapshot
of a stream whose codec is not MJPEG answers with an empty picture."""

import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402


class WebStreams(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tarkad.isolate()
        cls.app = tarkad.Tarkad("web-streams")
        cls.app.wait_for(r"^http:80$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_ffprobe_decodes_the_ts_uri(self):
        r = subprocess.run(["timeout", "30", "ffprobe", "-v", "quiet", "-select_streams", "v",
                            "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
                            "http://127.0.0.1:8086/0.ts"], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr[-500:])
        self.assertIn(b"h264,1920,1080", r.stdout)
        self.assertGreaterEqual(self.app.count(r"^request_ts:0$"), 1)

    def test_snapshot_of_a_non_mjpeg_stream_is_empty(self):
        with socket.create_connection(("127.0.0.1", 8086), timeout=5) as s:
            s.sendall(b"GET /0.jpg HTTP/1.1\r\nHost: x\r\n\r\n")
            s.settimeout(5)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        self.assertEqual(data, b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: image/jpeg\r\n"
                               b"Cache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nServer: Tarka\r\n\r\n")


if __name__ == "__main__":
    unittest.main()
