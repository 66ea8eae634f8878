"""Joining a live stream between key frames, over every output a client joins:
RTSP with H.264 over TCP, RTSP with a TS payload, and the SRT listener (the
HTTP-TS join has ts_join_test). Each client starts at a key frame with the parameter sets
ahead of it, so ffmpeg decodes it from its first picture without a single
error. Joins land at random moments spread over more than a GOP of the
replayed loop, overlapping one another."""

import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import stream_clients  # noqa: E402
import tarkad  # noqa: E402

tarkad.isolate()

JOINS = 8
SPREAD_S = 4.0
RTSP_URL = "rtsp://127.0.0.1:8554/0"
SRT_URL = "srt://127.0.0.1:9000?mode=caller"


def described():
    """The media lines of stream 0's RTSP description, empty when none yet."""
    try:
        with socket.create_connection(("127.0.0.1", 8554), timeout=5) as s:
            s.sendall(b"DESCRIBE rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n")
            s.settimeout(3)
            data = b""
            while b"\r\n\r\n" not in data or b"m=" not in data:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
    except OSError:
        return ""
    return "\n".join(re.findall(r"^m=.*$", data.decode("utf-8", "replace"), re.M))


def decode(url, seconds=2):
    """(exit code, error text, pictures decoded) of ffmpeg decoding the URL's
    video from its first picture on."""
    args = ["ffmpeg", "-nostdin", "-v", "error"]
    if url.startswith("rtsp:"):
        args += ["-rtsp_transport", "tcp"]
    args += ["-i", url, "-map", "0:v", "-t", str(seconds), "-f", "null", "-progress", "pipe:1", "-"]
    try:
        r = subprocess.run(args, capture_output=True, text=True, timeout=90)
    except subprocess.TimeoutExpired:
        return None, "ffmpeg did not finish in 90 s", 0
    frames = [int(x) for x in re.findall(r"^frame=(\d+)$", r.stdout, re.M)]
    return r.returncode, r.stderr.strip(), frames[-1] if frames else 0


def unit_types(payload):
    """The H.264 unit types an RTP payload carries, and whether its first one
    is the start of a unit (not a fragment's continuation)."""
    kind = payload[0] & 0x1F
    if kind == 24:  # STAP-A: a 16-bit size ahead of each unit
        types, at = [], 1
        while at + 2 < len(payload):
            n = payload[at] << 8 | payload[at + 1]
            if n == 0:
                break
            types.append(payload[at + 2] & 0x1F)
            at += 2 + n
        return types, True
    if kind == 28:  # FU-A: the type in the fragment header, its start bit
        return [payload[1] & 0x1F], bool(payload[1] & 0x80)
    return [kind], True


def first_video_units(seconds=10):
    """The units a fresh RTSP client (video over TCP) gets, in order, up to and
    including its first slice: ([types], whether its first packet began a
    unit), or None when no slice came within `seconds`."""
    sock, _, pending = stream_clients.rtsp_play(8554, "0", ["RTP/AVP/TCP;unicast;interleaved=0-1"])
    with sock:
        types, began = [], None
        end = time.monotonic() + seconds
        while True:
            while len(pending) >= 4 and len(pending) >= 4 + (pending[2] << 8 | pending[3]):
                channel, length = pending[1], pending[2] << 8 | pending[3]
                packet, pending = pending[4:4 + length], pending[4 + length:]
                if channel != 0 or len(packet) <= 12:
                    continue  # channel 1: the track's sender reports
                header = 12 + 4 * (packet[0] & 0x0F)
                got, starts = unit_types(packet[header:])
                began = starts if began is None else began
                types += got
                if any(1 <= t <= 5 for t in got):
                    return types, began
            left = end - time.monotonic()
            if left <= 0:
                return None
            sock.settimeout(left)
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                return None
            pending += chunk


def start(name, config):
    """A tarkad whose stream 0 has its video described over RTSP."""
    app = tarkad.Tarkad(name, files={"/tarka/tarka.ini": config})
    app.wait_for(r"^http:554$")
    # The description has its video once the RTP muxers have taken a key
    # frame; on a loaded machine that can take a while. The bound only
    # catches a hang.
    end = time.monotonic() + 90
    while "m=video" not in described():
        if time.monotonic() > end:
            app.stop()
            raise AssertionError("stream 0 never described its video")
        time.sleep(0.2)
    return app


class Joins(unittest.TestCase):
    def check(self, url):
        results = stream_clients.at_random_moments(JOINS, SPREAD_S, lambda: decode(url))
        print("%s: pictures decoded per join %s" % (url, [r[2] for r in results]), file=sys.stderr)
        for i, (code, err, frames) in enumerate(results):
            with self.subTest(join=i):
                self.assertEqual((code, err), (0, ""), "join %d of %s" % (i, url))
                self.assertGreater(frames, 0, "join %d of %s decoded no picture" % (i, url))


class RtpAndSrtJoins(Joins):
    @classmethod
    def setUpClass(cls):
        cls.app = start("join-rtp-srt", "g0_s0_srt_enable:1\ng0_s0_srt_port:9000\n")
        cls.app.wait_for(r"^srt_server is ready at port: 9000$", timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_rtsp_h264_over_tcp(self):
        self.check(RTSP_URL)

    def test_rtsp_h264_starts_at_a_key_picture(self):
        # ffmpeg drops the pictures ahead of the first key picture without a
        # word when the description carries the parameter sets, so the units
        # themselves are read: what a player gets first must be the parameter
        # sets and then an IDR slice.
        results = stream_clients.at_random_moments(JOINS, SPREAD_S, first_video_units)
        print("first units per join %s" % [r[0] if r else None for r in results], file=sys.stderr)
        for i, r in enumerate(results):
            with self.subTest(join=i):
                self.assertIsNotNone(r, "join %d got no slice" % i)
                types, began = r
                self.assertTrue(began, "join %d began inside a unit: %s" % (i, types))
                self.assertEqual(types[-1], 5, "join %d began at a slice of type %d: %s" % (i, types[-1], types))
                self.assertLessEqual({7, 8}, set(types), "join %d: no SPS and PPS ahead of the IDR: %s" % (i, types))

    def test_srt_listener(self):
        self.check(SRT_URL)


class TsOverRtspJoins(Joins):
    @classmethod
    def setUpClass(cls):
        cls.app = start("join-rtsp-ts", "ts_over_rtsp:1\n")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_rtsp_with_ts_payload(self):
        self.check(RTSP_URL)


if __name__ == "__main__":
    unittest.main()
