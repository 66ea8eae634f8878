#!/usr/bin/python3
"""Idle wake-ups of tarkad's threads on the virtual board (replay mode): per
thread, voluntary context switches a second over a window, first with no
client, then with one idle web connection open (served by the TCP sender
pool's threads, "tcpsend..."). Threads that wake at most once a second show
< 1.5.
With --rtmp it then runs tarkad again publishing stream 0 to a local
nginx-rtmp and sets the "rtmp" thread's wake-ups beside the frames stream 0
sent in the same window (video pictures the board encoded plus AAC frames).

Run as root (it makes its own network namespace):
    TARKAD=build/src/tarkad /usr/bin/python3 bench/wakeups.py [seconds] [--rtmp]
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import counters  # noqa: E402
import tarkad  # noqa: E402

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
SECONDS = float(ARGS[0]) if ARGS else 10.0
RTMP = "--rtmp" in sys.argv
SHOWN = ("mt2st_", "tcpsend", "rtmp", "srt", "accept")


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


NGINX_CONF = """daemon off;
master_process off;
pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log info;
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
events { worker_connections 64; }
rtmp { server { listen 127.0.0.1:1935; application live { live on; } } }
"""
AUDIO_RATE = 44100  # stream 0's default AAC, 1024 samples a frame


def rtmp_window():
    import shutil
    import subprocess
    folder = os.path.join(tarkad.work_dir(), "wakeups-nginx")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "nginx.conf"), "w") as f:
        f.write(NGINX_CONF % {"dir": folder})
    nginx = subprocess.Popen(["nginx", "-p", folder, "-e", os.path.join(folder, "error.log"),
                              "-c", os.path.join(folder, "nginx.conf")],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    board = {"input0.signal": 1, "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
    config = "g0_s0_rtmp_publish_enable:1\ng0_s0_rtmp_publish_uri:rtmp://127.0.0.1/live/w\n"
    app = tarkad.Tarkad("wakeups-rtmp", board=board, files={"/tarka/tarka.ini": config})
    try:
        app.wait_for(r"^http:554$", timeout=60)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with open(os.path.join(folder, "error.log")) as f:
                if "publish: name='w'" in f.read():
                    break
            time.sleep(0.2)
        else:
            print("rtmp: nginx saw no publisher")
            return
        time.sleep(2)
        key = "venc.%d.encoded" % counters.encoder(0, 0)
        c0, before, t0 = counters.read(app.root).get(key, 0), switches(app.pid), time.monotonic()
        time.sleep(SECONDS)
        time.sleep(counters.SETTLE)
        c1, after, t1 = counters.read(app.root).get(key, 0), switches(app.pid), time.monotonic()
        span = t1 - t0
        frames = (c1 - c0) + span * AUDIO_RATE / 1024
        print("publishing stream 0 over rtmp (%.1f frames/s sent: %.1f pictures/s, %.1f AAC frames/s):"
              % (frames / span, (c1 - c0) / span, AUDIO_RATE / 1024))
        for k in sorted(after):
            if k in before and k[0].startswith("rtmp"):
                w = (after[k] - before[k]) / span
                print("  %-16s %8.1f wake-ups/s, %.2f per frame sent" % (k[0], w, w * span / frames))
    finally:
        app.stop()
        nginx.kill()
        nginx.wait(10)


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
    if RTMP:
        rtmp_window()


if __name__ == "__main__":
    main()
