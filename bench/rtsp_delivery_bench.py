#!/usr/bin/python3
"""RTSP delivery benchmark: tarkad on the virtual board encodes stream 0 at
8 Mbit/s and serves it to N = 1, 10, 100, 500 interleaved (RTSP over TCP)
clients. For each N, over the same measuring time, it reports tarkad's CPU
seconds per delivered Gbit above an N = 0 run (the board's encoder runs inside
tarkad), the packets the TCP framework dropped and tarkad's memory per client.

Run as root (it makes its own network namespace):
    TARKAD=build/src/tarkad /usr/bin/python3 bench/rtsp_delivery_bench.py [seconds]
"""

import multiprocessing
import os
import re
import selectors
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import tarkad  # noqa: E402

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
READERS = 4


def connect_client():
    s = socket.create_connection(("127.0.0.1", 8554), timeout=5)
    for req in ("DESCRIBE rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n",
                "SETUP rtsp://127.0.0.1/0/track1 RTSP/1.0\r\nCSeq: 2\r\n"
                "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
                "PLAY rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 3\r\n\r\n"):
        s.sendall(req.encode())
    s.setblocking(False)
    return s


def reader(n, start_at, stop_at, result):
    clients = [connect_client() for _ in range(n)]
    sel = selectors.DefaultSelector()
    for c in clients:
        sel.register(c, selectors.EVENT_READ)
    counted = 0
    while time.time() < stop_at:
        for key, _ in sel.select(timeout=0.1):
            try:
                data = key.fileobj.recv(1 << 20)
            except BlockingIOError:
                continue
            if time.time() >= start_at:
                counted += len(data)
    result.put(counted)
    for c in clients:
        c.close()


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


class DropCounter:
    """Reads tarkad's `net_packet_dropped` from its memory while it runs: no
    page of the appliance reports the counter yet. The debugger resolves the
    field's address in the binary once (without attaching to tarkad), and each
    reading is 4 bytes of /proc/PID/mem, so tarkad is never stopped."""

    def __init__(self, app):
        binary = os.environ["TARKAD"]
        out = subprocess.run(["gdb", "-batch", "-nx", "-ex", "print/x (unsigned long)&g_settings.net_packet_dropped",
                              binary], capture_output=True, text=True, timeout=60).stdout
        offset = int(re.search(r"= (0x[0-9a-f]+)", out).group(1), 16)
        with open(binary, "rb") as f:
            pie = f.read(18)[16] == 3  # ET_DYN: addresses are relative to the load address
        base = 0
        if pie:
            exe = os.path.realpath("/proc/%d/exe" % app.pid)
            with open("/proc/%d/maps" % app.pid) as f:
                for line in f:
                    fields = line.split()
                    if len(fields) >= 6 and fields[5] == exe and int(fields[2], 16) == 0:
                        base = int(fields[0].split("-")[0], 16)
                        break
        self.address = base + offset
        self.mem = os.open("/proc/%d/mem" % app.pid, os.O_RDONLY)

    def read(self):
        return int.from_bytes(os.pread(self.mem, 4, self.address), sys.byteorder)


def run(app, drops, n):
    warm = 3.0
    start_at = time.time() + warm
    stop_at = start_at + SECONDS
    result = multiprocessing.Queue()
    procs = []
    per = [n // READERS + (1 if i < n % READERS else 0) for i in range(READERS)]
    rss0 = rss_kb(app.pid)
    for k in per:
        if k:
            p = multiprocessing.Process(target=reader, args=(k, start_at, stop_at, result))
            p.start()
            procs.append(p)
    drop0 = drops.read()
    time.sleep(max(0.0, start_at - time.time()))
    cpu0 = app.cpu_seconds()
    rss1 = rss_kb(app.pid)
    time.sleep(max(0.0, stop_at - time.time()))
    cpu = app.cpu_seconds() - cpu0
    total = sum(result.get() for _ in procs)
    for p in procs:
        p.join()
    return cpu, total, drops.read() - drop0, (rss1 - rss0) / n if n else 0.0


def main():
    tarkad.isolate()
    os.environ.setdefault("TARKA_E2E_WORK", "/tmp/tarka-bench")
    board = {"input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30}
    app = tarkad.Tarkad("rtsp_bench", board=board,
                        files={"/tarka/tarka.ini": "g0_s0_venc_bitrate:8000\n"})
    try:
        app.wait_for(r"^http:554$")
        app.wait_for(r"^vi:30 -> venc:30, bitrate:", timeout=30)
        time.sleep(2)
        drops = DropCounter(app)
        base_cpu, _, _, _ = run(app, drops, 0)
        print("N=0: %.2f CPU-s in %.0f s" % (base_cpu, SECONDS))
        print("%5s %12s %14s %10s %14s" % ("N", "Gbit", "CPU-s/Gbit", "dropped", "RSS kB/client"))
        for n in (1, 10, 100, 500):
            cpu, total, dropped, per_client = run(app, drops, n)
            gbit = total * 8 / 1e9
            extra = (cpu - base_cpu) / gbit if gbit > 0 else float("nan")
            print("%5d %12.3f %14.2f %10s %14.1f" % (n, gbit, extra, dropped, per_client))
            time.sleep(1)
    finally:
        app.stop()


if __name__ == "__main__":
    main()
