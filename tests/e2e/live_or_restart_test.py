"""Setting changes of a running tarkad that take effect live and those that
restart the input group (or, for the input's own settings, the whole
pipeline), seen in the stream itself: ffprobe reads /0.ts and the
checks use its packet time stamps (stream time, not wall time), so a loaded
machine only makes the reads slower. Groups 1-3 have no signal. TS over RTSP,
switched on from the web, takes effect at the next pipeline build: stream 0's
RTSP description then offers only the TS track, and ffmpeg plays it."""

import os
import re
import socket
import statistics
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

TS = "http://127.0.0.1:8086/0.ts"
# Bounds a read of a stream that never comes; a live one ends on its own
# once ffprobe has read the asked span of stream time.
PROBE_LIMIT = "60"
CHANGE_WAIT_S = 30.0


def curl(target):
    r = subprocess.run(["curl", "-sS", "--max-time", "15", "--digest", "-u", "admin:trelk", "-g",
                        "http://127.0.0.1" + target], capture_output=True)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def video_packets(seconds):
    """(time stamp, bytes) of the video packets in `seconds` of stream time."""
    r = subprocess.run(["timeout", PROBE_LIMIT, "ffprobe", "-v", "error", "-select_streams", "v:0",
                        "-read_intervals", "%%+%d" % seconds, "-show_entries", "packet=pts_time,size",
                        "-of", "csv=p=0", TS], capture_output=True)
    out = []
    for line in r.stdout.decode().splitlines():
        fields = line.split(",")
        if len(fields) >= 2 and fields[0] not in ("", "N/A"):
            out.append((float(fields[0]), int(fields[1])))
    return sorted(out)


def rate_and_spacing(packets):
    """Bytes per stream second and the median spacing of the pictures (ms)."""
    times = [t for t, _ in packets]
    span = times[-1] - times[0]
    spacing = statistics.median(b - a for a, b in zip(times, times[1:]))
    return sum(size for _, size in packets[:-1]) / span, spacing * 1000.0


def describe():
    """Stream 0's RTSP description (the SDP body; "" when the answer has none)."""
    with socket.create_connection(("127.0.0.1", 554), timeout=5) as s:
        s.sendall(b"DESCRIBE rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n")
        s.settimeout(5)
        data = b""
        while True:
            head, sep, body = data.partition(b"\r\n\r\n")
            m = re.search(rb"Content-Length: (\d+)", head)
            if sep and len(body) >= (int(m.group(1)) if m else 0):
                return body.decode()
            chunk = s.recv(4096)
            if not chunk:
                return ""
            data += chunk


def media_lines(sdp):
    return re.findall(r"^m=[^\r\n]*", sdp, re.M)


def play_rtsp(seconds):
    """ffmpeg decodes `seconds` of stream 0 over RTSP (interleaved in the TCP
    connection): exit code, its messages and the pictures it decoded."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-rtsp_transport", "tcp",
                          "-i", "rtsp://127.0.0.1:554/0", "-t", str(seconds), "-f", "null", "-"],
                         capture_output=True, text=True, timeout=seconds + 60)
    frames = [int(x) for x in re.findall(r"frame= *(\d+)", out.stderr)]
    return out.returncode, out.stderr, frames[-1] if frames else 0


def video_format():
    r = subprocess.run(["timeout", PROBE_LIMIT, "ffprobe", "-v", "quiet", "-select_streams", "v:0",
                        "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", TS],
                       capture_output=True)
    # A stream can be listed once per program it is in: the first line.
    lines = [l for l in r.stdout.decode().splitlines() if l]
    return lines[0] if lines else ""


class LiveOrRestart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        board = {"input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
        cls.app = tarkad.Tarkad("live-or-restart", board=board)
        cls.app.wait_for(r"^http:80$")
        cls.app.wait_for(r"^http:554$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def wait_for_format(self, expected):
        end = time.monotonic() + CHANGE_WAIT_S
        seen = video_format()
        while seen != expected and time.monotonic() < end:
            seen = video_format()
        self.assertEqual(seen, expected)

    def test_rate_change_is_live_codec_change_restarts(self):
        before = video_packets(4)
        self.assertGreater(len(before), 60, before[:5])
        bytes_before, spacing_before = rate_and_spacing(before)
        self.assertAlmostEqual(spacing_before, 33.3, delta=3)

        self.assertEqual(curl("/set_output?input=0&output=0&venc_bitrate=12000&venc_framerate=10"),
                         (0, "succeed"))
        # A new reader starts at the next key frame, which follows the change.
        after = video_packets(6)
        self.assertGreater(len(after), 20, after[:5])
        bytes_after, spacing_after = rate_and_spacing(after)
        self.assertAlmostEqual(spacing_after, 100.0, delta=5)
        self.assertGreater(bytes_after, 2 * bytes_before)
        self.assertEqual(self.app.count(r"Request Reset Group"), 0)

        self.assertEqual(curl("/set_output?input=0&output=0&venc_codec=265"), (0, "succeed"))
        self.app.wait_for(r"^Request Reset Group 0$")
        self.wait_for_format("hevc,1920,1080")
        self.assertEqual(self.app.count(r"^Request Reset Group [123]$"), 0)

    def test_rotation_rebuilds_the_pipeline(self):
        # /set_input ends the stream loop: the pipeline is built again with the
        # input turned, so stream 0 comes back in portrait, then in landscape.
        codec = video_format().split(",")[0]
        self.assertIn(codec, ("h264", "hevc"))
        self.assertEqual(curl("/set_input?input=0&rotate=1"), (0, "succeed"))
        self.wait_for_format(codec + ",1080,1920")
        self.assertEqual(curl("/set_input?input=0&rotate=0"), (0, "succeed"))
        self.wait_for_format(codec + ",1920,1080")
        self.assertIsNone(self.app.proc.poll(), "tarkad ended")

    def wait_for_media(self, accept):
        """Polls stream 0's description until its media lines satisfy `accept`:
        a description appears once the rebuilt muxer has taken its first key
        frame, which a loaded machine can delay. The bound only catches a hang."""
        end = time.monotonic() + CHANGE_WAIT_S
        lines = media_lines(describe())
        while not accept(lines) and time.monotonic() < end:
            time.sleep(0.2)
            lines = media_lines(describe())
        self.assertTrue(accept(lines), lines)
        return lines

    def test_ts_over_rtsp_from_the_web_takes_effect_at_the_rebuild(self):
        ts_line = "m=video 9400 RTP/AVP 33"
        elementary = self.wait_for_media(lambda lines: any(l.startswith("m=video ") for l in lines))
        self.assertNotIn(ts_line, elementary)

        # Saved, but nothing is rebuilt for it: the running description stays.
        self.assertEqual(curl("/set_sys?ts_over_rtsp=1"), (0, "succeed"))
        self.assertIn("ts_over_rtsp:1", self.app.read("/tarka/tarka.ini").decode().splitlines())
        self.assertEqual(media_lines(describe()), elementary)

        # /set_input ends the stream loop; the rebuilt pipeline sends TS over RTP.
        self.assertEqual(curl("/set_input?input=0"), (0, "succeed"))
        self.wait_for_media(lambda lines: lines == [ts_line])
        sdp = describe()
        self.assertEqual(re.findall(r"^a=control:track\d", sdp, re.M), ["a=control:track1"])
        self.assertNotRegex(sdp, r"H264|H265|a=rtpmap:(?!33 )")
        code, err, frames = play_rtsp(4)
        self.assertEqual(code, 0, err[-2000:])
        self.assertRegex(err, r"Input #0, rtsp")
        self.assertRegex(err, r"Stream #0:\d+: Video: (h264|hevc)")
        self.assertGreater(frames, 30, err[-2000:])
        self.assertNotRegex(err, r"error while decoding|concealing")

        # And back: the TS track is no longer offered once the elementary
        # video muxer has described itself again.
        self.assertEqual(curl("/set_sys?ts_over_rtsp=0"), (0, "succeed"))
        self.assertEqual(curl("/set_input?input=0"), (0, "succeed"))
        self.wait_for_media(lambda lines: ts_line not in lines and any(l.startswith("m=video ") for l in lines))
        self.assertIsNone(self.app.proc.poll(), "tarkad ended")


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
