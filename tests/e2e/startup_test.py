"""tarkad comes up on the virtual board: start-up runs, its threads are named,
both servers accept connections, and the media loop keeps rebuilding without
spinning the CPU."""

import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402


class StartUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Trap scripts first on PATH: any program really run would leave a marker.
        work = os.path.join(tarkad.work_dir(), "traps")
        cls.traps, cls.markers = os.path.join(work, "bin"), os.path.join(work, "markers")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(cls.traps)
        os.makedirs(cls.markers)
        for prog in ("reboot", "sync", "killall", "ls", "rm", "date", "remserial", "sh"):
            path = os.path.join(cls.traps, prog)
            with open(path, "w") as f:
                f.write("#!/bin/bash\necho \"$0 $*\" > '%s/%s'\n" % (cls.markers, prog))
            os.chmod(path, 0o755)
        env = {"PATH": cls.traps + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        # No input has a signal: no encoder delivers, so every stream loop ends on
        # its 5-second time-out and the pipeline is built again.
        board = {"input%d.signal" % g: 0 for g in range(4)}
        cls.app = tarkad.Tarkad("startup", board=board, env=env)
        cls.app.wait_for(r"^http:554$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_threads_are_named(self):
        names = self.app.thread_names()
        # The main thread renamed the process itself.
        # (read by pid: tids wrap, so the lowest need not be the main thread's)
        with open("/proc/%d/comm" % self.app.pid) as f:
            self.assertEqual(f.read().strip(), "main")
        for n in ["timer", "accept0_80", "accept1_8086", "mt2st_80", "accept0_554", "accept1_8554", "mt2st_554"]:
            self.assertIn(n, names)
        # The web server starts before the RTSP server.
        self.assertLess(names.index("accept0_80"), names.index("accept0_554"))
        # The JPEG decoder's threads start with a JPEG channel, and the
        # application creates none.
        self.assertEqual([n for n in names if n.startswith("VX_Jpegd")], [])

    def test_servers_accept(self):
        # The web server answers on both of its ports.
        for port in (80, 8086):
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.settimeout(5)
                s.sendall(b"GET /get_sys HTTP/1.1\r\nHost: x\r\n\r\n")
                self.assertTrue(s.recv(64).startswith(b"HTTP/1.1 401 "))
        for port in (554, 8554):
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.settimeout(5)
                s.sendall(b"OPTIONS rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 7\r\n\r\n")
                self.assertTrue(s.recv(4096).startswith(b"RTSP/1.0 200 OK\r\nCSeq: 7\r\n"))

    def test_clock_set_before_anything_else_runs(self):
        cmds = self.app.commands()
        self.assertGreater(len(cmds), 0)
        self.assertEqual(cmds[0], "date -s 2018.03.22-22:22:22")
        # The defaults and the first save landed in the board root only.
        self.assertTrue(os.path.exists(os.path.join(self.app.root, "tarka", "tarka.ini")))

    def test_no_program_ran_on_the_host(self):
        self.assertIn("./remserial -p 5150 -s \"9600 raw\" /dev/ttyAMA1 &", self.app.commands())
        self.assertEqual(os.listdir(self.markers), [])

    def test_media_loop_rebuilds_without_busy_loop(self):
        # Without a signal each run ends on the 5-second no-frame time-out and the
        # pipeline is built again; validation prints one line per group at every
        # build. Measured from the end of the first run: the first build also opens
        # the media libraries, once.
        self.app.wait_for(r"\]-401: get venc stream time out, exit thread$", timeout=15)
        start_cpu = self.app.cpu_seconds()
        t0 = time.monotonic()
        ends = self.app.count(r"\]-401: get venc stream time out, exit thread$")
        self.app.wait_for(r"\]-401: get venc stream time out, exit thread$", timeout=15, count=ends + 2)
        elapsed = time.monotonic() - t0
        used = self.app.cpu_seconds() - start_cpu
        builds = self.app.count(r"^width_height_same_as_input\(0\)")
        self.assertGreaterEqual(builds, 3)
        # A rebuild loop without pause would use a whole core.
        self.assertLess(used, 0.25 * elapsed, "cpu %.2fs in %.1fs" % (used, elapsed))

    def test_loader_opens_no_media_library_at_exec(self):
        # FFmpeg and libsrt bring more than a hundred shared objects; opened by the
        # loader they would hold back everything, the first answer too. They open on
        # first use, in the pipeline build.
        dynamic = subprocess.run(["readelf", "-d", os.environ["TARKAD"]], capture_output=True, text=True,
                                 check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        self.assertIn("libc.so.6", needed)
        self.assertEqual([n for n in needed if re.match(r"lib(av|sw|srt)", n)], [])


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
