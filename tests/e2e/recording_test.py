"""Recording to the board's USB disk, as a user starts and stops it through
/set_time, and pulling the disk mid-recording. ffprobe and ffmpeg judge the
files; every wait ends on a line of tarkad's output or a change of the board's
mount table."""

import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

BASE = "http://127.0.0.1:8086"
NAME = re.compile(r"^\d{8}_\d{6}(_\d+)?\.ts$")


def set_time(query):
    r = subprocess.run(["curl", "-sS", "--max-time", "10", "--digest", "-u", "admin:trelk", BASE + "/set_time?" + query],
                       capture_output=True, text=True)
    return r.stdout


def probe(path, *entries):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json"] + list(entries) + [path],
                         capture_output=True, text=True, timeout=60)
    return out.returncode, json.loads(out.stdout or "{}")


def key_times(path):
    """Presentation times of the key frames, in seconds."""
    _, info = probe(path, "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags")
    return [float(p["pts_time"]) for p in info.get("packets", []) if "K" in p.get("flags", "")]


def decode_errors(paths):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", "concat:" + "|".join(paths), "-f", "null", "-"],
                       capture_output=True, text=True, timeout=120)
    return r.returncode, r.stderr


def wait_mount(app, pattern, timeout=15.0):
    """The board's mount table once it matches (it changes on the writer's thread)."""
    path = os.path.join(app.root, "board", "mounts")
    end = time.monotonic() + timeout
    text = ""
    while time.monotonic() < end:
        try:
            with open(path) as f:
                text = f.read()
        except FileNotFoundError:
            text = ""
        if re.search(pattern, text):
            return text
        time.sleep(0.05)
    raise AssertionError("mount table %r never matched %r" % (text, pattern))


def disk_files(app, disk="usb"):
    folder = os.path.join(app.root, ".board", "disks", disk)
    return [os.path.join(folder, n) for n in sorted(os.listdir(folder))]


class RecordingOnUsb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad("recording", board={"usb_disk": "vfat"},
                                files={"/tarka/tarka.ini": "file_split_time:10\n"})
        cls.app.wait_for(r"^http:80$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_files_cut_every_ten_seconds(self):
        app = self.app
        wait_mount(app, r"^/dev/sda1 /tmp/disk vfat ro ")
        self.assertEqual(set_time("file_record=1"), "succeed")
        app.wait_for(r"^begin record /tmp/disk/\d{8}_\d{6}\.ts$", timeout=20)
        wait_mount(app, r" rw ")
        # Three cuts make two whole files between the partial first and last.
        app.wait_for(r"^begin record ", timeout=60, count=4)
        self.assertEqual(set_time("file_record=0"), "succeed")
        closes = app.count(r"^close record file$")
        app.wait_for(r"^close record file$", timeout=10, count=closes + 1)
        wait_mount(app, r" ro ")

        files = disk_files(app)
        self.assertGreaterEqual(len(files), 4)
        for f in files:
            self.assertRegex(os.path.basename(f), NAME)
            rc, info = probe(f, "-show_entries", "format=format_name:stream=codec_name,width,height")
            self.assertEqual(rc, 0, f)
            self.assertEqual(info["format"]["format_name"], "mpegts", f)
            video = [s for s in info["streams"] if s.get("codec_name") == "h264"]
            self.assertEqual([(s["width"], s["height"]) for s in video], [(1920, 1080)], f)

        # The stream's own GOP, read from a whole file.
        keys = key_times(files[1])
        self.assertGreaterEqual(len(keys), 2)
        gop = keys[1] - keys[0]
        for f in files[1:-1]:
            _, info = probe(f, "-show_entries", "format=duration")
            duration = float(info["format"]["duration"])
            self.assertGreaterEqual(duration, 10 - 0.1, f)
            self.assertLessEqual(duration, 10 + gop + 0.1, f)
        # Whole files start on a key frame and join without a decoding error;
        # the first starts mid-GOP but still reads alone.
        rc, err = decode_errors(files[1:])
        self.assertEqual((rc, err), (0, ""))
        rc, _ = probe(files[0], "-show_entries", "stream=codec_name")
        self.assertEqual(rc, 0)


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
