"""A lost input and its return: tarkad on the board with group 0 at 1920 x 1080p30
and groups 1-3 without signal or outputs (one live encode), and a "nosig.yuv" of
four flat quadrants. Unplugging input 0 keeps stream 0's frames coming with the
no-signal picture in them and restarts the stalled capture after 8 s and every
20 s; plugging it back at another format is reported, stored and restarts the
group once, and the stream is live again at the new size. Live encoding: the
pictures themselves are under test."""

import os
import re
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import counters  # noqa: E402
import h264_pictures  # noqa: E402
import tarkad  # noqa: E402

PIC_W, PIC_H = 1280, 720
# (Y, U, V) of the quadrants top-left, top-right, bottom-left, bottom-right: distinct
# values, and U and V far enough apart that swapped chroma fails the check.
QUADS = [(60, 90, 170), (120, 170, 90), (180, 60, 140), (220, 140, 60)]
TOL = 6
SMALL = 16  # decoded pictures are averaged down to SMALL x SMALL
BEFORE, AFTER = (1920, 1080), (1280, 720)  # the input's format before the unplug and after the replug
CAPTURE = "vi.%d.made" % counters.capture(0)


def nosig_yuv():
    """Planar 4:2:0: the Y plane, then U, then V."""
    def plane(w, h, comp):
        top = bytes([QUADS[0][comp]]) * (w // 2) + bytes([QUADS[1][comp]]) * (w // 2)
        bottom = bytes([QUADS[2][comp]]) * (w // 2) + bytes([QUADS[3][comp]]) * (w // 2)
        return top * (h // 2) + bottom * (h // 2)
    return plane(PIC_W, PIC_H, 0) + plane(PIC_W // 2, PIC_H // 2, 1) + plane(PIC_W // 2, PIC_H // 2, 2)


def config():
    off = ["http_ts", "http_flv", "http_private", "rtsp", "http_jpg", "http_mjpg"]
    lines = []
    for g in (1, 2, 3):
        for s in range(4):
            lines += ["g%d_s%d_%s_enable:0" % (g, s, o) for o in off]
    for s in (1, 2, 3):
        lines += ["g0_s%d_%s_enable:0" % (s, o) for o in ("http_jpg", "http_mjpg")]
    return "\n".join(lines) + "\n"


def decode(path):
    """Every frame of the file: (byte position, (w, h), SMALL x SMALL yuv444p bytes)."""
    run = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "info", "-f", "h264", "-i", path,
                          "-vf", "showinfo,scale=%d:%d:flags=area" % (SMALL, SMALL), "-fps_mode", "passthrough",
                          "-f", "rawvideo", "-pix_fmt", "yuv444p", "-"], capture_output=True, timeout=240)
    size = SMALL * SMALL * 3
    pics = [run.stdout[i:i + size] for i in range(0, len(run.stdout) - size + 1, size)]
    infos = re.findall(rb"\] n: *\d+ .*? pos: *(\d+) .*? s:(\d+)x(\d+)", run.stderr)
    assert len(infos) == len(pics), (len(infos), len(pics), run.stderr[-2000:])
    return [(int(p), (int(w), int(h)), pic) for (p, w, h), pic in zip(infos, pics)]


def quadrant_means(pic):
    """Mean (Y, U, V) of each quadrant's inner part, away from the edges and the seams."""
    n = SMALL * SMALL
    half = SMALL // 2
    out = []
    for qy in (0, 1):
        for qx in (0, 1):
            means = []
            for c in range(3):
                vals = [pic[c * n + y * SMALL + x]
                        for y in range(qy * half + 2, qy * half + half - 2)
                        for x in range(qx * half + 2, qx * half + half - 2)]
                means.append(sum(vals) / len(vals))
            out.append(means)
    return out


def is_nosig(pic):
    return all(abs(got[c] - want[c]) <= TOL for got, want in zip(quadrant_means(pic), QUADS) for c in range(3))


class FileGrowth:
    """Samples a file's size in the background, with the time and the timer passes
    of tarkad so far, so each frame's arrival can be read afterwards from its byte
    position."""

    def __init__(self, path, passes):
        self.path = path
        self.passes = passes
        self.samples = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                size = os.path.getsize(self.path)
            except FileNotFoundError:
                size = 0
            self.samples.append((time.monotonic(), self.passes(), size))
            self._stop.wait(0.1)

    def stop(self):
        self._stop.set()
        self._thread.join(5)

    def arrival(self, pos):
        """Time and timer passes of the first sample that held byte `pos`."""
        for t, passes, size in self.samples:
            if size > pos:
                return t, passes
        return None, None


class NoSignalAndReplug(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        board = {"video_replay": 0,
                 "input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30}
        for g in (1, 2, 3):
            board["input%d.signal" % g] = 0
        cls.app = app = tarkad.Tarkad("nosig_replug", board=board,
                                      files={"/tarka/tarka.ini": config(), "/tmp/frame_sink/.keep": "",
                                             "/tmp/nosig.yuv": nosig_yuv()})
        try:
            app.wait_for(r"^http:554$", timeout=30)
            app.wait_for(r"^vi:30 -> venc:30, bitrate:", timeout=30)
            cls.path = app.frame_sink(0)
            cls.growth = FileGrowth(cls.path, cls.timer_passes)
            cls.pictures = h264_pictures.Reader(cls.path)
            cls.wait_pictures(BEFORE, 30, 900)
            cls.resets_before = app.count(r"Request Reset Group")

            cls.t_unplug, cls.fed_unplug = time.monotonic(), cls.timer_passes()
            app.set_board({"input0.signal": 0})
            app.wait_for(r"^RestartVi 0$", timeout=40)
            cls.fed_restart1 = cls.timer_passes()
            app.wait_for(r"^RestartVi 0$", timeout=40, count=2)
            cls.fed_restart2 = cls.timer_passes()
            cls.resets_before += app.count(r"Request Reset Group")

            cls.t_replug, cls.fed_replug = time.monotonic(), cls.timer_passes()
            app.set_board({"input0.signal": 1, "input0.width": AFTER[0], "input0.height": AFTER[1],
                           "input0.fps": 50})
            cls.wait_pictures(AFTER, 60, 1500)
        finally:
            app.stop()
            with open(os.path.join(app.root, "tarkad.log"), "w") as f:
                f.write("\n".join(app.lines) + "\n")
            if hasattr(cls, "growth"):
                cls.growth.stop()
        # (arrival time, timer passes at arrival, size, picture)
        cls.frames = [cls.growth.arrival(pos) + (wh, pic) for pos, wh, pic in decode(cls.path)]

    @classmethod
    def timer_passes(cls):
        """The timer's once-a-second passes so far: each feeds the watchdog once. A
        loaded machine stretches the passes, not their number."""
        return cls.app.counters().get("watchdog.0.fed", 0)

    @classmethod
    def wait_pictures(cls, size, n, made):
        """Waits until stream 0's frame sink holds n more pictures of `size`, while
        the board's capture of input 0 makes at most `made` pictures: a bound in
        pictures the board produced, however slow the machine. The encoder's
        counters then tell where the pictures stopped."""
        def reading():
            c = cls.app.counters()
            return c.get(CAPTURE, 0), {k: c.get("venc.%d.%s" % (counters.encoder(0, 0), k), 0)
                                       for k in ("encoded", "dropped")}
        cls.pictures.update()
        first = cls.pictures.count(size)
        made0, venc0 = reading()
        hang = time.monotonic() + 150  # only a board that stops making pictures
        while True:
            cls.pictures.update()
            if cls.pictures.count(size) >= first + n:
                return
            now, venc = reading()
            if now - made0 > made or time.monotonic() > hang:
                sizes = {}
                for s in cls.pictures.sizes:
                    sizes[s] = sizes.get(s, 0) + 1
                raise AssertionError(
                    "%d of %d pictures of %dx%d in the frame sink while the board's capture made %d; "
                    "meanwhile the encoder wrote %d frames into its ring and dropped %d (a full ring: the "
                    "stream loop does not read); the sink holds %s; output:\n%s"
                    % (cls.pictures.count(size) - first, n, size[0], size[1], now - made0,
                       venc["encoded"] - venc0["encoded"], venc["dropped"] - venc0["dropped"], sizes,
                       "\n".join(cls.app.lines[-40:])))
            time.sleep(0.2)

    def between(self, t0, t1):
        return [f for f in self.frames if f[0] is not None and t0 <= f[0] < t1]

    def test_nosig_file_matches_own_check_and_swapped_chroma_fails(self):
        # The fixture itself: the file read back the way the check reads pictures.
        raw = nosig_yuv()
        n = SMALL * SMALL
        y, u, v = raw[:PIC_W * PIC_H], raw[PIC_W * PIC_H:PIC_W * PIC_H * 5 // 4], raw[PIC_W * PIC_H * 5 // 4:]

        def small(plane, w, h):
            return bytes(plane[(r * h // SMALL) * w + c * w // SMALL] for r in range(SMALL) for c in range(SMALL))
        pic = small(y, PIC_W, PIC_H) + small(u, PIC_W // 2, PIC_H // 2) + small(v, PIC_W // 2, PIC_H // 2)
        self.assertTrue(is_nosig(pic))
        self.assertFalse(is_nosig(pic[:n] + pic[2 * n:] + pic[n:2 * n]))

    def test_no_reset_request_before_the_replug(self):
        self.assertEqual(self.resets_before, 0)

    def test_unplugged_frames_keep_coming_and_show_the_picture_within_4_seconds(self):
        # Seconds as the timer counts them: it switches the picture on and off.
        self.assertEqual(self.app.count(r"get venc stream time out"), 0)
        before = self.between(0, self.t_unplug)
        self.assertGreater(len(before), 0)
        self.assertFalse(is_nosig(before[-1][3]), "live picture before the unplug: %s" % quadrant_means(before[-1][3]))
        unplugged = self.between(self.t_unplug, self.t_replug)
        shown = [f for f in unplugged if is_nosig(f[3])]
        self.assertTrue(shown, "no frame with the no-signal picture; last: %s"
                        % (quadrant_means(unplugged[-1][3]) if unplugged else None))
        self.assertLessEqual(shown[0][1] - self.fed_unplug, 4)
        self.assertTrue(is_nosig(unplugged[-1][3]), quadrant_means(unplugged[-1][3]))
        # Kept coming through both capture restarts.
        passes = [self.fed_unplug] + [f[1] for f in unplugged] + [self.fed_replug]
        gap = max(b - a for a, b in zip(passes, passes[1:]))
        self.assertLessEqual(gap, 3)

    def test_stalled_capture_restarts_after_8_seconds_and_20_later(self):
        # Seconds as the timer counts them; a reading may lag its event by a pass or two.
        self.assertGreater(self.fed_unplug, 0)
        self.assertIn(self.fed_restart1 - self.fed_unplug, range(7, 11))
        self.assertIn(self.fed_restart2 - self.fed_restart1, range(18, 23))

    def test_replug_restarts_group_once_and_stream_is_live_at_new_size(self):
        self.assertGreaterEqual(self.app.count(r"^0\.v:1280x720p@50 a:48000$"), 1)
        self.assertEqual(self.app.count(r"^Request Reset Group 0$"), 1)
        self.assertEqual(self.app.count(r"^Request Reset Group"), 1)
        self.assertEqual(self.app.count(r"^Restart Group 0$"), 1)
        later = [f for f in self.frames if f[2] == AFTER]
        self.assertGreaterEqual(len(later), 30)
        self.assertGreaterEqual(later[0][0], self.t_replug)
        self.assertEqual(self.frames[-1][2], AFTER)
        for _, _, _, pic in later[-30:]:
            self.assertFalse(is_nosig(pic), quadrant_means(pic))


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
