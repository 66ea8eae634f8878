#!/usr/bin/python3
"""Start-up benchmark: starts tarkad on the virtual board in replay mode RUNS
times (default 10) and reports the time from its start (just before the exec)
to the first HTTP answer on port 80, polled from inside the namespace with
connect + GET in a tight loop. Like a device switched on again and again, each
start finds the settings file the one before saved (the first start has none);
with --fresh every start has none.

The steps in between are timed from outside: the arrival of the first line of
tarkad's output that marks each step (nothing is added to the product's log).
With --strace, one more start runs under strace (only the few system calls
below are stopped, through seccomp) and its milestones are printed: exec,
main's thread name (the dynamic loader and static constructors are before it),
each fsync, each listen, the first accept.

Run as root from the build folder (it makes its own network namespace, and
writes only its board roots under $TARKA_E2E_WORK, default ./e2e-work):
    TARKAD=$PWD/src/tarkad /usr/bin/python3 ../bench/startup_bench.py [RUNS] [--fresh] [--strace]
"""

import os
import re
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import tarkad  # noqa: E402

# Output lines that mark a start-up step, in the order they come.
STEPS = [
    ("output", r""),                       # first line: the settings are being read
    ("clock", r"^date -s "),               # settings saved, clock set
    ("eth0", r"^ifconfig eth0 "),          # network applied
    ("web", r"^http:80$"),                 # web server listening
    ("rtsp", r"^http:554$"),               # RTSP server listening
    ("build", r"^vi:\d+ -> venc:"),        # pipeline build reached the encoders
]
POLL_LIMIT_S = 20.0


def first_answer(deadline):
    """Monotonic time of the first HTTP status line read from port 80."""
    request = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", 80), timeout=5) as s:
                s.sendall(request)
                if s.recv(16).startswith(b"HTTP/1."):
                    return time.monotonic()
        except OSError:
            time.sleep(0.0002)  # refused: not listening yet
    return None


def one_start(i, saved=None, wrapper=None):
    """One start; `saved` is the settings file the board root starts with."""
    got = {}
    poller = threading.Thread(target=lambda: got.update(t=first_answer(time.monotonic() + POLL_LIMIT_S)))
    poller.start()
    files = {"/tarka/tarka.ini": saved} if saved is not None else None
    app = tarkad.Tarkad("startup-bench-%s" % i, files=files, wrapper=wrapper)
    poller.join()
    try:
        app.wait_for(STEPS[-1][1], timeout=POLL_LIMIT_S)
    except AssertionError:
        pass  # reported as a missing step
    row = {"answer": None if got.get("t") is None else (got["t"] - app.spawned) * 1e3}
    with app._cond:
        lines, arrivals = list(app.lines), list(app.arrivals)
    for name, pattern in STEPS:
        rx = re.compile(pattern)
        row[name] = next(((t - app.spawned) * 1e3 for l, t in zip(lines, arrivals) if rx.search(l)), None)
    if wrapper:
        # Killing the wrapper only detaches it: tarkad, its child, is ended first.
        with open("/proc/%d/task/%d/children" % (app.pid, app.pid)) as f:
            for child in f.read().split():
                os.kill(int(child), 9)
    app.stop()
    row["saved"] = app.read("/tarka/tarka.ini")
    return row


def fmt(v):
    return "%7.1f" % v if v is not None else "      -"


def strace_milestones(saved):
    trace = os.path.join(tarkad.work_dir(), "startup-bench-strace.txt")
    one_start("strace", saved, wrapper=["strace", "--seccomp-bpf", "-f", "-ttt", "-o", trace,
                                 "-e", "trace=execve,prctl,fsync,listen,accept4"])
    t0 = None
    print("\nstrace milestones (ms from exec; strace itself slows the start):")
    accepted = False
    with open(trace) as f:
        for line in f:
            fields = line.split(None, 2)
            if len(fields) < 3 or "resumed>" in fields[2]:
                continue
            t = float(fields[1])
            call = fields[2]
            if call.startswith("execve("):
                t0 = t
            keep = (call.startswith(("execve(", "fsync(", "listen("))
                    or call.startswith('prctl(PR_SET_NAME, "main"')
                    or (call.startswith("accept4(") and not accepted))
            if call.startswith("accept4("):
                accepted = True
            if keep and t0 is not None:
                print("  %8.1f  %s" % ((t - t0) * 1e3, call.strip()[:70]))
            if accepted:
                break


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = int(args[0]) if args else 10
    print("load average before: %s (%d cores)" % (load(), os.cpu_count()))
    names = ["answer"] + [n for n, _ in STEPS]
    print("run " + " ".join("%7s" % n for n in names) + "   (ms from tarkad's start)")
    rows = []
    saved = None
    for i in range(runs):
        row = one_start(i, saved)
        if "--fresh" not in sys.argv:
            saved = row["saved"]
        rows.append(row)
        print("%3d " % i + " ".join(fmt(row[n]) for n in names))
    print("med " + " ".join(fmt(statistics.median([r[n] for r in rows if r[n] is not None])
                                if any(r[n] is not None for r in rows) else None) for n in names))
    print("load average after: %s" % load())
    answers = [r["answer"] for r in rows if r["answer"] is not None]
    if len(answers) < runs:
        print("%d start(s) never answered" % (runs - len(answers)))
    if answers:
        print("time to the first HTTP answer: median %.1f ms, min %.1f, max %.1f over %d starts"
              % (statistics.median(answers), min(answers), max(answers), len(answers)))
    if "--strace" in sys.argv:
        strace_milestones(saved)


if __name__ == "__main__":
    tarkad.isolate()
    main()
