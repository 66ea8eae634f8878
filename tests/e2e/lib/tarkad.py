"""End-to-end helper: run the real tarkad on the virtual board.

Usage in a test script (run by ctest with /usr/bin/python3):

    import sys, os
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
    import tarkad
    tarkad.isolate()                    # first line: re-runs the script in its own netns
    app = tarkad.Tarkad("root-name", board={"virtual_reboot": 1})
    app.wait_for(r"^http:554$")         # a line of tarkad's output (regex)
    app.thread_names()                  # kernel names of its threads
    app.commands()                      # the board's command record, in order
    app.stop()

isolate() re-executes the calling script under `unshare -n` (once), brings lo up
with multicast and routes 224.0.0.0/4 through it, so the appliance's ports 80 and
554 are free, parallel tests do not collide and no packet leaves the machine.
Everything after it (tarkad, clients, port holders) lives in that namespace.

Tarkad(name, board=None, env=None, files=None, wrapper=None) makes a fresh board root
$TARKA_E2E_WORK/<name> (the binary comes from $TARKAD), writes the board file
from the `board` dict ("key = value" lines) and the device files of the `files`
dict (device path -> bytes or text, e.g. "/tarka/tarka.ini") and starts tarkad (under `wrapper`, a
command prefix such as strace, if given) with its stdout and stderr read line by line into `lines`;
`spawned` is the monotonic time just before the start and `arrivals` the monotonic time each line came.

The board replays a pre-encoded loop (`video_replay = 1`) unless the test's
`board` says `video_replay: 0`: live software encoding of 1080p pictures gives
way on a loaded machine, and most tests are not about the pictures. A test that
keeps live encoding says why. set_board(changes) rewrites the board file while
tarkad runs (the board re-reads it), keeping the other keys.

The board's video counters (pictures due, made and dropped per capture
channel; frames encoded and dropped per encoder channel) are read with the
helpers of counters.py: app.counters() is one reading.

The board's frame sink: while "/tmp/frame_sink" exists in the board root (give
`files` a "/tmp/frame_sink/.keep"), every frame an encoder channel writes into
its ring is appended to "/tmp/frame_sink/venc<chn>.<h264|h265|mjpeg>".
app.frame_sink(stream) is the host path of a stream's file.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import counters

_MARK = "TARKA_E2E_ISOLATED"


def isolate():
    if os.environ.get(_MARK) != str(os.getpid()):
        env = dict(os.environ)
        # unshare execs the interpreter in place: same pid on the other side.
        env[_MARK] = str(os.getpid())
        os.execvpe("unshare", ["unshare", "-n", sys.executable] + sys.argv, env)
    subprocess.run(["ip", "link", "set", "lo", "up", "multicast", "on"], check=True)
    subprocess.run(["ip", "route", "add", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1"], check=True)


FRAME_SINK = "/tmp/frame_sink"


def frame_sink_name(stream, ext="h264"):
    """The board's frame sink file of tarkad's stream N = 4 g + s: its encoder channel's."""
    return "venc%d.%s" % (counters.encoder(stream // 4, stream % 4), ext)


def work_dir():
    return os.environ.get("TARKA_E2E_WORK", os.path.join(os.getcwd(), "e2e-work"))


def scratch_dir(prefix):
    """A new folder for a test's captures, inside the work folder like the board roots."""
    os.makedirs(work_dir(), exist_ok=True)
    return tempfile.mkdtemp(prefix=prefix, dir=work_dir())


class Tarkad:
    def __init__(self, name, board=None, env=None, files=None, wrapper=None):
        self.root = os.path.join(work_dir(), name)
        shutil.rmtree(self.root, ignore_errors=True)
        # The program runs from /tmp on the device: its working folder is <root>/tmp.
        os.makedirs(os.path.join(self.root, "tmp"))
        # Files the device image carries (the DHCP client's script, ...).
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "device-files"),
                        self.root, dirs_exist_ok=True)
        for device_path, content in (files or {}).items():
            self.write(device_path, content)
        self.board = dict({"video_replay": 1}, **(board or {}))
        self._write_board()
        e = dict(os.environ)
        e.pop("TARKA_BOARD_REBOOTS", None)
        e.pop("TARKA_BOARD_VIRTUAL_REBOOT", None)
        e["TARKA_BOARD_ROOT"] = self.root
        e.update(env or {})
        self.lines = []
        self.arrivals = []
        self._cond = threading.Condition()
        self.spawned = time.monotonic()
        self.proc = subprocess.Popen(list(wrapper or []) + [os.environ["TARKAD"]], env=e, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     cwd=os.path.join(self.root, "tmp"))
        self.pid = self.proc.pid
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _write_board(self):
        # Written whole and renamed: the board never reads half a file.
        path = os.path.join(self.root, "board.conf")
        with open(path + ".tmp", "w") as f:
            for k, v in self.board.items():
                f.write("%s = %s\n" % (k, v))
        os.replace(path + ".tmp", path)

    def set_board(self, changes):
        """Changes keys of the board file while tarkad runs."""
        self.board.update(changes)
        self._write_board()

    def counters(self):
        """The board's video counters now ({"venc.0.encoded": n, ...})."""
        return counters.read(self.root)

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self._cond:
                self.lines.append(line)
                self.arrivals.append(time.monotonic())
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def wait_for(self, pattern, timeout=15.0, count=1):
        """Waits until `count` output lines match `pattern`; returns them."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                hits = [l for l in self.lines if rx.search(l)]
                if len(hits) >= count:
                    return hits
                left = end - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    raise AssertionError("no %d line(s) matching %r in %.0fs; output:\n%s"
                                         % (count, pattern, timeout, "\n".join(self.lines[-60:])))
                self._cond.wait(min(left, 0.2))

    def count(self, pattern):
        rx = re.compile(pattern)
        with self._cond:
            return sum(1 for l in self.lines if rx.search(l))

    def thread_names(self):
        """Thread names in start order, the main thread first. Thread ids wrap at
        pid_max (32768 on many machines), so the order comes from each thread's
        start time, with the id only breaking ties."""
        threads = []
        task = "/proc/%d/task" % self.pid
        for tid in os.listdir(task):
            try:
                with open(os.path.join(task, tid, "comm")) as f:
                    name = f.read().strip()
                with open(os.path.join(task, tid, "stat")) as f:
                    start = int(f.read().rsplit(")", 1)[1].split()[19])
            except (FileNotFoundError, ProcessLookupError):
                continue  # ended meanwhile
            first = 0 if int(tid) == self.pid else 1
            threads.append(((first, start, int(tid)), name))
        return [name for _, name in sorted(threads)]

    def cpu_seconds(self):
        """User + system CPU time of the process so far."""
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])  # utime, stime
        return ticks / os.sysconf("SC_CLK_TCK")

    def path(self, device_path):
        """Host path of a device path under the board root."""
        return os.path.join(self.root, device_path.lstrip("/"))

    def frame_sink(self, stream, ext="h264"):
        """Host path of the board's frame sink file of a stream."""
        return self.path(FRAME_SINK + "/" + frame_sink_name(stream, ext))

    def write(self, device_path, content):
        """Writes a file of the device (bytes or text)."""
        p = self.path(device_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())

    def read(self, device_path):
        with open(self.path(device_path), "rb") as f:
            return f.read()

    def commands(self):
        try:
            with open(os.path.join(self.root, "board", "commands.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_exit(self, timeout):
        code = self.proc.wait(timeout)
        self._reader.join(5)
        return code

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)
        self._reader.join(5)
