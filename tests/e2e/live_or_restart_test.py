"""Setting changes of a running tarkad that take effect live and those that
restart the input group (or, for the input's own settings, the whole
pipeline), seen in the stream itself: ffprobe reads /0.ts and the
checks use its packet time stamps (stream time, not wall time), so a loaded
machine only makes the reads slower. Groups 1-3 have no signal."""

import os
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


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
