"""The overlay in the encoded pictures: tarkad on the board with flat grey
inputs (only the overlay shows), logos, a text box, a scrolling text and a time
display configured in tarka.ini. ffmpeg decodes the board's frame sink files
(one per encoder channel) and an RTSP stream. Live encoding: the pictures themselves are under test."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

W, H = 1280, 720
LOGO0 = (256, 128)   # stream 0, multiples of 16
LOGO1 = (640, 320)   # stream 1
TEXT = (768, 256)    # stream 0, white on a black box
SCROLL_Y = 560
TIME = (64, 64)      # stream 4


def config():
    lines = ["g0_s1_rtsp_enable:1"]
    off = ["http_ts", "http_flv", "http_private", "rtsp", "http_jpg", "http_mjpg"]
    for g in (2, 3):
        for s in range(4):
            lines += ["g%d_s%d_%s_enable:0" % (g, s, o) for o in off]
    for g, s in ((0, 2), (0, 3), (1, 1), (1, 2), (1, 3)):
        lines += ["g%d_s%d_%s_enable:0" % (g, s, o) for o in ("http_jpg", "http_mjpg")]

    def item(g, s, k, **kv):
        kv.setdefault("enable", 1)
        return ["g%d_s%d_osd%d_%s:%s" % (g, s, k, key, v) for key, v in kv.items()]
    lines += item(0, 0, 0, type=10, x=4, y=SCROLL_Y, font_size=24, color=0, bcolor=16777215,
                  txt="Scrolling overlay text")
    lines += item(0, 0, 1, type=1, x=LOGO0[0], y=LOGO0[1], bmp="/tmp/red.bmp")
    lines += item(0, 0, 2, type=0, x=TEXT[0], y=TEXT[1], font_size=24, color=16777215, bcolor=0, txt="Box")
    lines += item(0, 1, 0, type=1, x=LOGO1[0], y=LOGO1[1], bmp="/tmp/red.bmp")
    lines += item(1, 0, 0, type=11, x=TIME[0], y=TIME[1], font_size=20, color=16777215, bcolor=0)
    return "\n".join(lines) + "\n"


def raw_frames(args, w, h, planes="gray"):
    """Frames of w x h (gray: 1 byte a pixel, yuv444p: 3 planes) that ffmpeg gives for args."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error"] + args +
                         ["-f", "rawvideo", "-pix_fmt", planes, "-"], capture_output=True, timeout=120)
    size = w * h * (3 if planes == "yuv444p" else 1)
    data = out.stdout
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def crop_of(path, x, y, w, h, planes="gray", extra=()):
    return raw_frames(["-f", "h264", "-i", path] + list(extra) + ["-vf", "crop=%d:%d:%d:%d" % (w, h, x, y)],
                      w, h, planes)


def mean(v):
    return sum(v) / len(v)


class Overlay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = os.path.join(tarkad.work_dir(), "fixtures")
        os.makedirs(work, exist_ok=True)
        logo = os.path.join(work, "red.bmp")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x32",
                        "-frames:v", "1", "-pix_fmt", "bgr24", logo], check=True, timeout=60)
        with open(logo, "rb") as f:
            logo_bytes = f.read()
        # The logo's own colour, as the same conversion reads it.
        cls.logo_yuv = [mean(p) for p in
                        (lambda b: (b[:2048], b[2048:4096], b[4096:]))(
                            raw_frames(["-i", logo], 64, 32, "yuv444p")[0])]
        with open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb") as f:
            font = f.read()
        board = {"video_replay": 0}
        for g in range(4):
            board.update({"input%d.signal" % g: 1 if g < 2 else 0, "input%d.width" % g: W,
                          "input%d.height" % g: H, "input%d.fps" % g: 30, "input%d.pattern" % g: "flat"})
        cls.app = tarkad.Tarkad("osd_overlay", board=board,
                                files={"/tarka/tarka.ini": config(), "/tmp/frame_sink/.keep": "",
                                       "/tmp/red.bmp": logo_bytes, "/tmp/font.ttf": font})
        cls.app.wait_for(r"^http:554$", timeout=30)
        cls.app.wait_for(r"^bmp /tmp/red.bmp:64 x 32$", timeout=30)
        # Stream 4 (encoder channel 8) has sent its parameter sets, so the RTSP
        # description carries the video.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and cls.app.counters().get("venc.8.encoded", 0) < 30:
            time.sleep(0.3)
        # Time: stream 4 over RTSP/TCP for 6 s, the box's frames with their times.
        tx, ty = TIME
        cls.time_run = subprocess.run(
            ["ffmpeg", "-nostdin", "-loglevel", "info", "-rtsp_transport", "tcp", "-i", "rtsp://127.0.0.1/4",
             "-t", "6", "-vf", "crop=320:16:%d:%d,showinfo" % (tx, ty + 8), "-fps_mode", "passthrough",
             "-f", "rawvideo",
             "-pix_fmt", "gray", "-"], capture_output=True, timeout=60)
        # Enough frames of stream 0 (encoder channel 12) for 100 scrolling pairs.
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and cls.app.counters().get("venc.12.encoded", 0) < 150:
            time.sleep(0.3)
        cls.app.stop()

    def region_ok(self, path, box, want, tol, what):
        x, y, w, h = box
        f = crop_of(path, x, y, w, h, "yuv444p")[-1]
        n = w * h
        got = [mean(f[:n]), mean(f[n:2 * n]), mean(f[2 * n:])]
        for c in range(3):
            self.assertLessEqual(abs(got[c] - want[c]), tol, "%s: %s against %s" % (what, got, want))

    def flat_ok(self, path, box, what):
        x, y, w, h = box
        f = crop_of(path, x, y, w, h, "yuv444p")[-1]
        worst = max(abs(v - 128) for v in f)
        self.assertLessEqual(worst, 4, "%s: a value %d off grey" % (what, worst))

    def test_logos_at_their_place_and_nothing_around(self):
        for stream, (x, y) in ((0, LOGO0), (1, LOGO1)):
            with self.subTest(stream=stream):
                path = self.app.frame_sink(stream)
                self.region_ok(path, (x + 8, y + 8, 48, 16), self.logo_yuv, 8, "logo")
                # The ring 8 px outside, side by side.
                self.flat_ok(path, (x - 16, y - 16, 96, 8), "above")
                self.flat_ok(path, (x - 16, y + 40, 96, 8), "below")
                self.flat_ok(path, (x - 16, y, 8, 32), "left")
                self.flat_ok(path, (x + 72, y, 8, 32), "right")
        self.flat_ok(self.app.frame_sink(1), (0, 0, 256, 128), "stream 1 away from the logo")

    def test_text_box_darker_and_nothing_outside(self):
        path = self.app.frame_sink(0)
        x, y = TEXT
        f = crop_of(path, x, y, 32, 16)[-1]
        self.assertLess(mean(f), 100)
        self.flat_ok(path, (x - 32, y - 32, 128, 16), "above the text")
        self.flat_ok(path, (0, 320, 640, 128), "stream 0 away from the items")

    def test_scrolling_moves_four_pixels_a_frame(self):
        path = self.app.frame_sink(0)
        band = crop_of(path, 0, SCROLL_Y + 4, W, 16)
        self.assertGreaterEqual(len(band), 101)
        profiles = [[sum(f[r * W + c] for r in range(0, 16, 2)) for c in range(W)] for f in band]
        shifts = []
        for a, b in zip(profiles, profiles[1:]):
            # b(c) = a(c + d): the text moves left by d.
            cols = range(0, W - 16, 2)
            best = min(range(0, 13), key=lambda d: sum(abs(b[c] - a[c + d]) for c in cols))
            err = sum(abs(b[c] - a[c + best]) for c in cols) / len(cols)
            if err < 40:  # else the pair crosses the wrap
                shifts.append(best)
        self.assertGreaterEqual(len(shifts), 100)
        shifts = shifts[-100:]
        self.assertAlmostEqual(mean(shifts), 4.0, delta=0.5, msg=str(shifts))

    def test_time_box_changes_once_a_second(self):
        run = self.time_run
        size = 320 * 16
        frames = [run.stdout[i:i + size] for i in range(0, len(run.stdout) - size + 1, size)]
        times = [float(t) for t in re.findall(rb"\] n: *\d+ pts: *\d+ pts_time:([0-9.]+)", run.stderr)]
        self.assertGreaterEqual(len(frames), 60, run.stderr[-2000:])
        # Frames filtered after the 6 s end are shown but not written.
        self.assertGreaterEqual(len(times), len(frames))
        times = times[:len(frames)]
        self.assertLess(mean(frames[-1]), 100, "no dark time box")
        changes = 0
        for a, b in zip(frames, frames[1:]):
            changes += sum(1 for p, q in zip(a, b) if abs(p - q) > 48) >= 10
        spanned = times[-1] - times[0]
        self.assertLessEqual(abs(changes - spanned), 1.0, "%d changes in %.2f s" % (changes, spanned))


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
