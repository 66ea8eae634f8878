"""Joining a live HTTP stream between key frames: a client of /0.ts gets its
first picture at a key frame with its parameter sets (SPS, PPS) ahead of it, so a decoder
never meets a picture it cannot decode; /0.flv clients likewise."""

import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import stream_clients  # noqa: E402
import tarkad  # noqa: E402

JOINS = 20
# Joins spread over this many seconds: more than a GOP of the replayed loop,
# so they land at every point of it.
SPREAD_S = 4.0


def first_video_pes(port, path, timeout=30):
    """(saw a PAT before it, the first video PES) of a fresh client."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n")
    data = b""
    end = time.time() + timeout
    while b"\r\n\r\n" not in data and time.time() < end:
        data += s.recv(65536)
    data = data.split(b"\r\n\r\n", 1)[1]
    pat, pes, pes_pid, at = False, None, None, 0
    while time.time() < end:
        while at + 188 <= len(data):
            p = data[at:at + 188]
            at += 188
            pid = (p[1] & 0x1f) << 8 | p[2]
            unit_start = p[1] & 0x40
            body = p[5 + p[4]:] if p[3] & 0x20 else p[4:]
            if pid == 0 and unit_start:
                pat = True
            if unit_start and body.startswith(b"\x00\x00\x01\xe0"):
                if pes is not None:
                    s.close()
                    return pat, pes
                pes, pes_pid = body, pid
            elif pes is not None and pid == pes_pid:
                pes += body
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    return pat, pes


def decode_errors(url):
    r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", url, "-map", "0:v", "-t", "3", "-f", "null", "-"],
                       capture_output=True, text=True, timeout=90)
    return r.returncode, r.stderr.strip()


class TsJoin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tarkad.isolate()
        cls.app = tarkad.Tarkad("ts-join")
        cls.app.wait_for(r"^http:80$")
        # A first full client makes sure the stream runs before the joins.
        pat, pes = first_video_pes(8086, "/0.ts", timeout=60)
        assert pes is not None, "no video on /0.ts"

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def joins(self, check):
        return stream_clients.at_random_moments(JOINS, SPREAD_S, check)

    def test_first_ts_picture_is_a_key_frame_after_a_pat(self):
        for i, (pat, pes) in enumerate(self.joins(lambda: first_video_pes(8086, "/0.ts"))):
            self.assertIsNotNone(pes, "join %d: no video" % i)
            self.assertTrue(pat, "join %d: no PAT before the first picture" % i)
            self.assertTrue(stream_clients.has_idr(pes), "join %d: the first picture is no key frame" % i)
            self.assertTrue(stream_clients.param_sets_before_idr(pes), "join %d: no SPS and PPS ahead of it" % i)

    def test_ffmpeg_decodes_every_ts_join_without_error(self):
        for i, (code, err) in enumerate(self.joins(lambda: decode_errors("http://127.0.0.1:8086/0.ts"))):
            self.assertEqual((code, err), (0, ""), "join %d" % i)

    def test_ffmpeg_decodes_every_flv_join_without_error(self):
        for i, (code, err) in enumerate(self.joins(lambda: decode_errors("http://127.0.0.1:8086/0.flv"))):
            self.assertEqual((code, err), (0, ""), "join %d" % i)


if __name__ == "__main__":
    unittest.main()
