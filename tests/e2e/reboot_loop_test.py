"""A start-up that can never succeed reboots, and the board's loop guard ends it.

Port 554 is held before tarkad starts, so the RTSP server cannot listen: every
start prints "start manager failed" and requests one reboot; the virtual reboot
re-executes tarkad, and after `reboot_guard_count` quick reboots the guard ends
the process with its message."""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

GUARD = 2


class RebootLoop(unittest.TestCase):
    def test_guard_ends_the_loop(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        holder.bind(("0.0.0.0", 554))
        holder.listen(1)
        app = tarkad.Tarkad("reboot_loop", board={
            "virtual_reboot": 1,
            "reboot_guard_count": GUARD,
            "reboot_guard_seconds": 120,
        })
        try:
            code = app.wait_exit(60)
        finally:
            app.stop()
            holder.close()
        out = "\n".join(app.lines)
        starts = GUARD + 1
        self.assertEqual(code, 75, out)
        self.assertIn("vboard: reboot loop: %d reboots within 120 s, board stopped" % starts, out)
        self.assertEqual(app.count(r"^start manager failed$"), starts, out)
        # Each start ran its start-up: the clock was set once per start.
        cmds = app.commands()
        self.assertEqual(cmds.count("date -s 2018.03.22-22:22:22"), starts)
        # One reboot request per start, with the helper's lines before it, in order.
        reboot_soon = ["killall udhcpd", "killall hostapd", "killall wpa_supplicant",
                       "rm /tmp/wlan0_dhcp_ip", "sync", "ls /", "reboot -f -d 2 &"]
        self.assertEqual(cmds.count("reboot -f -d 2 &"), starts, cmds)
        i = cmds.index("killall udhcpd")
        self.assertEqual(cmds[i:i + len(reboot_soon)], reboot_soon)
        for n in range(1, starts):
            self.assertIn("vboard: virtual reboot %d" % n, out)
        self.assertNotIn("vboard: virtual reboot %d" % starts, out)
        # The web server came up at every start (the RTSP failure does not stop start-up).
        self.assertEqual(app.count(r"^http:80$"), starts, out)


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
