#!/usr/bin/python3
"""Idle wake-ups of tarkad's threads on the virtual board (replay mode): per
thread, voluntary context switches a second over a window, first with no
client, then with one idle web connection open (its connection thread
appears as "tcp_..."). Threads that wake at most once a second show < 1.5.

Run as root (it makes its own network namespace):
    TARKAD=build/src/tarkad /usr/bin/python3 bench/wakeups.py [seconds]
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import tarkad  # noqa: E402

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
SHOWN = ("mt2st_", "tcp_", "rtmp", "srt", "accept")


def switches(pid):
    out = {}
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open("%s/%s/comm" % (task, tid)) as f:
                name = f.read().strip()
            with open("%s/%s/status" % (task, tid)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        out[(name, tid)] = int(line.split()[1])
        except OSError:
            pass
    return out


def window(app, label):
    before = switches(app.pid)
    time.sleep(SECONDS)
    after = switches(app.pid)
    print(label)
    for key in sorted(after):
        if key in before and key[0].startswith(SHOWN):
            print("  %-16s %8.1f wake-ups/s" % (key[0], (after[key] - before[key]) / SECONDS))


def main():
    tarkad.isolate()
    app = tarkad.Tarkad("wakeups")
    try:
        app.wait_for(r"^http:80$", timeout=60)
        time.sleep(2)  # past start-up
        window(app, "no client:")
        idle = socket.create_connection(("127.0.0.1", 8086))
        time.sleep(1)
        window(app, "one idle web connection:")
        idle.close()
    finally:
        app.stop()


if __name__ == "__main__":
    main()
