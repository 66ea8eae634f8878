#!/usr/bin/python3
"""SRT delivery benchmark: tarkad on the virtual board (replayed pictures)
sends stream 0 at 8 Mbit/s over SRT, pushing it as a caller to one
srt-live-transmit listener throughout. Phases of one run, each over the same
measuring time: no client, then N = 1, 4, 16 srt-live-transmit peers of the
listener, then N raw-socket "/0.ts" HTTP clients. For each phase: the main
loop's CPU per second (the thread whose id is the pid) and its part above the
empty phase, with the SRT/HTTP ratio at equal N; bytes per second per SRT peer
against per HTTP client; the CPU of libsrt's own threads ("SRT:*") and of the
caller's "srt0" thread (its queue is polled every microsecond).

Run as root (it makes its own network namespace):
    TARKAD=build/src/tarkad /usr/bin/python3 bench/srt_delivery_bench.py [seconds]
"""

import os
import selectors
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import tarkad  # noqa: E402

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
TICK = os.sysconf("SC_CLK_TCK")


def thread_cpu(pid):
    """CPU seconds per thread id, with the thread's name."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except FileNotFoundError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        out[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / TICK)
    return out


def cpu_split(pid, before, after):
    main = srt_lib = caller = 0.0
    for tid, (name, cpu) in after.items():
        used = cpu - before.get(tid, (name, 0.0))[1]
        if tid == pid:
            main += used
        elif name.startswith("SRT:"):
            srt_lib += used
        elif name == "srt0":
            caller += used
    return main, srt_lib, caller


class HttpClients(threading.Thread):
    def __init__(self, n):
        super().__init__(daemon=True)
        self.socks = []
        for _ in range(n):
            s = socket.create_connection(("127.0.0.1", 80), timeout=5)
            s.sendall(b"GET /0.ts HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            s.setblocking(False)
            self.socks.append(s)
        self.bytes = 0
        self.stop = False

    def run(self):
        sel = selectors.DefaultSelector()
        for s in self.socks:
            sel.register(s, selectors.EVENT_READ)
        while not self.stop:
            for key, _ in sel.select(0.2):
                try:
                    self.bytes += len(key.fileobj.recv(1 << 20))
                except BlockingIOError:
                    pass
        for s in self.socks:
            s.close()


def srt_peer(path):
    out = open(path, "wb")
    return out, subprocess.Popen(["srt-live-transmit", "-q", "srt://127.0.0.1:9000?mode=caller&latency=1000",
                                  "file://con"], stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def measure(app, count_bytes):
    time.sleep(2)  # clients joined and flowing
    b0, t0 = count_bytes(), thread_cpu(app.pid)
    time.sleep(SECONDS)
    b1, t1 = count_bytes(), thread_cpu(app.pid)
    return cpu_split(app.pid, t0, t1), (b1 - b0) / SECONDS


def main():
    tarkad.isolate()
    os.environ.setdefault("TARKA_E2E_WORK", "/tmp/tarka-bench")
    work = tempfile.mkdtemp(prefix="srt_bench_")
    board = {"video_replay": 1, "input0.signal": 1, "input0.width": 1920, "input0.height": 1080,
             "input0.fps": 30, "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
    config = ("g0_s0_venc_bitrate:8000\ng0_s0_http_ts_enable:1\ng0_s0_srt_enable:1\ng0_s0_srt_port:9000\n"
              "g0_s0_srt_publish_enable:1\ng0_s0_srt_publish_uri:srt://127.0.0.1:9001\n")
    target_out = open(os.devnull, "wb")
    target = subprocess.Popen(["srt-live-transmit", "-q", "srt://:9001?mode=listener&latency=1000", "file://con"],
                              stdout=target_out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    app = tarkad.Tarkad("srt_bench", board=board, files={"/tarka/tarka.ini": config})
    try:
        app.wait_for(r"^srt_server is ready at port: 9000$", timeout=60)
        app.wait_for(r"^srt push 127\.0\.0\.1:9001 ok$", timeout=60)
        rows = []
        (main0, lib0, caller0), _ = measure(app, lambda: 0)
        rows.append(("none", 0, main0, lib0, caller0, 0.0))
        for n in (1, 4, 16):
            peers = [srt_peer(os.path.join(work, "peer%d.ts" % i)) for i in range(n)]
            size = lambda: sum(os.path.getsize(os.path.join(work, "peer%d.ts" % i)) for i in range(n))  # noqa: E731
            (main, lib, caller), rate = measure(app, size)
            rows.append(("srt", n, main, lib, caller, rate / n))
            for out, p in peers:
                p.kill()
                p.wait()
                out.close()
        for n in (1, 4, 16):
            clients = HttpClients(n)
            clients.start()
            (main, lib, caller), rate = measure(app, lambda: clients.bytes)
            rows.append(("http", n, main, lib, caller, rate / n))
            clients.stop = True
            clients.join()
        print("%-5s %3s %10s %10s %10s %10s %12s" % ("phase", "N", "main CPU/s", "above none", "SRT: CPU/s",
                                                      "srt0 CPU/s", "kB/s/client"))
        for kind, n, main, lib, caller, per in rows:
            print("%-5s %3d %10.3f %10.3f %10.3f %10.3f %12.1f" % (kind, n, main / SECONDS, (main - main0) / SECONDS,
                                                                lib / SECONDS, caller / SECONDS, per / 1000))
        srt = {n: (m - main0, per) for k, n, m, _, _, per in rows if k == "srt"}
        http = {n: (m - main0, per) for k, n, m, _, _, per in rows if k == "http"}
        for n in (1, 4, 16):
            # Below one clock tick the HTTP side measured nothing to divide by.
            ratio = srt[n][0] / http[n][0] if http[n][0] >= 1.0 / TICK else float("nan")
            share = srt[n][1] / http[n][1] if http[n][1] > 0 else float("nan")
            print("N=%2d: main-loop CPU above none SRT/HTTP %.2f; bytes per SRT peer / per HTTP client %.3f"
                  % (n, ratio, share))
    finally:
        app.stop()
        target.kill()
        target.wait()
        target_out.close()


if __name__ == "__main__":
    main()
