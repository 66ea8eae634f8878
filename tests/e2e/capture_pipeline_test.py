"""tarkad builds the pipeline of all four input groups from the settings and the
stream loop hands every encoded frame on: with RTSP enabled on every stream and a
signal on every input, all sixteen streams encode, and each stream's frames (the
board's frame sink files, one per encoder channel) decode with ffprobe at the
configured codec, size and rate."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

# Defaults switch outputs on for stream 0 only; streams 1-3 need an output too.
CONFIG = "".join("g%d_s%d_rtsp_enable:1\n" % (g, s) for g in range(4) for s in range(1, 4))
SIZES = {0: (1920, 1080), 1: (1280, 720), 2: (640, 360), 3: (640, 360)}


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-f", "h264", "-select_streams", "v:0", "-count_frames",
                          "-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_read_frames",
                          "-of", "json", path], capture_output=True, text=True, timeout=60)
    return json.loads(out.stdout)["streams"][0]


class SixteenStreams(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        board = {}
        for g in range(4):
            board.update({"input%d.signal" % g: 1, "input%d.width" % g: 1920, "input%d.height" % g: 1080,
                          "input%d.fps" % g: 30})
        cls.app = tarkad.Tarkad("capture_pipeline", board=board,
                                files={"/tarka/tarka.ini": CONFIG, "/tmp/frame_sink/.keep": ""})
        cls.app.wait_for(r"^http:554$")
        # Sixteen encoders started, then frames until every stream's file holds
        # some (a loaded machine captures slower; the wait is bounded).
        cls.app.wait_for(r"^vi:30 -> venc:30, bitrate:", timeout=30, count=16)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            sizes = [os.path.getsize(cls.app.frame_sink(n)) if os.path.exists(cls.app.frame_sink(n)) else 0
                     for n in range(16)]
            if min(sizes) >= 400000:
                break
            time.sleep(0.5)
        cls.app.stop()

    def test_all_groups_built_and_no_loop_ended(self):
        self.assertEqual(self.app.count(r"^BlkTotalSize:1037Mbyte$"), 1)
        self.assertEqual(self.app.count(r"^get venc stream time out"), 0)
        self.assertEqual(self.app.count(r"save stream failed"), 0)

    def test_every_stream_decodes_at_its_size_and_rate(self):
        for stream in range(16):
            with self.subTest(stream=stream):
                path = self.app.frame_sink(stream)
                self.assertTrue(os.path.exists(path), path)
                info = probe(path)
                self.assertEqual(info["codec_name"], "h264")
                self.assertEqual((info["width"], info["height"]), SIZES[stream % 4])
                self.assertEqual(info["r_frame_rate"], "30/1")
                # At least a key-frame interval's worth reached the outputs.
                self.assertGreaterEqual(int(info["nb_read_frames"]), 30)


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
