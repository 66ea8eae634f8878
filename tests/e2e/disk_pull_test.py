"""Pulling the board's USB disk mid-recording: the file written so far still
decodes, the disk is unmounted and the SD card mounted read-only in its place.
Every wait ends on a line of tarkad's output or a change of the mount table."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402
from recording_test import decode_errors, disk_files, key_times, set_time, wait_mount  # noqa: E402


class PullingTheDisk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad("recording-pull", board={"usb_disk": "vfat", "sd_disk": "exfat"},
                                files={"/tarka/tarka.ini": "file_split_time:60\n"})
        cls.app.wait_for(r"^http:80$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_pull_mid_recording(self):
        app = self.app
        wait_mount(app, r"^/dev/sda1 /tmp/disk vfat ro ")
        self.assertEqual(set_time("file_record=1"), "succeed")
        line = app.wait_for(r"^begin record /tmp/disk/", timeout=20)[0]
        name = line.rsplit("/", 1)[1]
        host = os.path.join(app.root, ".board", "disks", "usb", name)
        # A few key frames on the disk first.
        end = time.monotonic() + 30
        while time.monotonic() < end and len(key_times(host)) < 2:
            time.sleep(0.2)
        app.set_board({"usb_disk.plugged": 0})
        app.wait_for(r"^remove 1$", timeout=15)
        wait_mount(app, r"^/dev/mmcblk0p1 /tmp/disk exfat ro ")
        self.assertFalse(os.path.exists(app.path("/dev/sda")))
        rc, err = decode_errors([host])
        self.assertEqual(rc, 0, err)
        self.assertGreaterEqual(len(key_times(host)), 2)
        # Recording is off: nothing lands on the card.
        self.assertEqual(disk_files(app, "sd") if os.path.isdir(os.path.join(app.root, ".board", "disks", "sd"))
                         else [], [])


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
