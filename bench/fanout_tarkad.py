#!/usr/bin/python3
"""Fan-out of tarkad itself on the virtual board (replay mode): N HTTP-TS
clients of "/0.ts" or N RTSP clients playing stream 0 interleaved over TCP,
read by the epoll readers of fanout_bench, and in the same run the ideal
single-threaded server (fanout_bench ideal) sending 13,160-byte pieces to N
clients at the per-client rate tarkad's clients got.

For each case, on a fresh tarkad once its start-up is over (threads and RSS
steady): its CPU over a window with no client, then
over an equal window with the N clients streaming (and, shown only, over a
third window once they left: how far the idle load drifts). Reported: per-client rate
(min, median; every client is to get >= 95 % of the median), the buffers the
TCP framework queued and dropped in the window (the status page's
net_packet_sent and net_packet_dropped), the delivery CPU (window minus idle
window), Gbit/s per delivery core and its ratio to the ideal server's, RSS
growth per client and the thread count without and with the clients; at the
end, per kind, the RSS growth per client between the smallest and largest N
(what streaming costs once, whatever the number of clients, left out).

Run as root (it makes its own network namespace; the paths are absolute, as
tarkad runs in its board root):
    TARKAD=$PWD/build/src/tarkad FANOUT_BENCH=$PWD/build/bench/fanout_bench \\
        /usr/bin/python3 bench/fanout_tarkad.py [seconds] [ts:500 ts:1000 rtsp:500 rtsp:1000 ...]
"""

import os
import re
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import tarkad  # noqa: E402

ARGS = sys.argv[1:]
SECONDS = float(ARGS.pop(0)) if ARGS and re.match(r"^[\d.]+$", ARGS[0]) else 10.0
CASES = [(c.split(":")[0], int(c.split(":")[1])) for c in ARGS] or \
    [("ts", 500), ("ts", 1000), ("rtsp", 500), ("rtsp", 1000)]
PIECE = 13160


def status(tag):
    out = subprocess.run(["curl", "-sS", "--max-time", "15", "--digest", "-u", "admin:trelk",
                          "http://127.0.0.1/get_status"], capture_output=True, text=True).stdout
    m = re.search(r"<%s>(\d+)</%s>" % (tag, tag), out)
    return int(m.group(1)) if m else None


def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^%s:\s+(\d+)" % key, f.read(), re.M).group(1))


def pool_cpu(pid):
    """CPU seconds of tarkad's TCP sender-pool threads (exact, from schedstat)."""
    total = 0
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open("%s/%s/comm" % (task, tid)) as f:
                if not f.read().startswith("tcpsend"):
                    continue
            with open("%s/%s/schedstat" % (task, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def sleep_until_us(t_us):
    left = t_us / 1e6 - time.monotonic()
    if left > 0:
        time.sleep(left)


def settle(app):
    """Waits until start-up is over: the thread count unchanged and the RSS
    grown by less than 1 MB for 5 s. The replay board and the encoders go on
    filling memory for some 20 s after the threads are up; an idle reading
    taken then would count that growth as the clients'."""
    end = time.monotonic() + 120
    last, since = None, time.monotonic()
    rss_since = proc_status(app.pid, "VmRSS")
    while time.monotonic() < end:
        now, rss = proc_status(app.pid, "Threads"), proc_status(app.pid, "VmRSS")
        if now != last or rss - rss_since >= 1024:
            last, since, rss_since = now, time.monotonic(), rss
        elif time.monotonic() - since >= 5:
            return
        time.sleep(0.5)


def run_case(kind, n):
    app = tarkad.Tarkad("fanout-%s-%d" % (kind, n))
    try:
        app.wait_for(r"^http:554$", timeout=60)
        app.wait_for(r"^http:80$", timeout=60)
        settle(app)
        rss_settled = proc_status(app.pid, "VmRSS")
        c0 = app.cpu_seconds()
        time.sleep(SECONDS)
        idle_cpu = app.cpu_seconds() - c0
        # Read at the end of the idle window, just before the clients come.
        threads_idle, rss_idle = proc_status(app.pid, "Threads"), proc_status(app.pid, "VmRSS")

        clients = subprocess.Popen([os.environ["FANOUT_BENCH"], "clients", kind, str(n), str(SECONDS)],
                                   stdout=subprocess.PIPE, text=True, env=dict(os.environ, FANOUT_BENCH_NETNS="1"))
        line = clients.stdout.readline()
        m = re.match(r"window (\d+) (\d+)", line)
        if not m:
            raise RuntimeError("clients: %r" % line)
        start, stop = int(m.group(1)), int(m.group(2))
        # The page is read just outside the window: under load an answer can
        # take long, and the CPU readings must mark the window itself.
        sent0, dropped0 = status("net_packet_sent"), status("net_packet_dropped")
        sleep_until_us(start)
        c1, p1 = app.cpu_seconds(), pool_cpu(app.pid)
        rss_peak, threads = 0, 0
        while time.monotonic() < stop / 1e6:
            rss_peak = max(rss_peak, proc_status(app.pid, "VmRSS"))
            threads = max(threads, proc_status(app.pid, "Threads"))
            time.sleep(min(0.5, max(0.0, stop / 1e6 - time.monotonic())))
        sleep_until_us(stop)
        busy_cpu = app.cpu_seconds() - c1
        pool = pool_cpu(app.pid) - p1
        sent, dropped = status("net_packet_sent"), status("net_packet_dropped")
        out = clients.communicate(timeout=120)[0]
        m = re.search(r"clients (\d+) min_mbps ([\d.]+) median_mbps ([\d.]+) bytes (\d+)", out)
        if not m:
            raise RuntimeError("clients: %r" % out)
        got, low, median, total = int(m.group(1)), float(m.group(2)), float(m.group(3)), int(m.group(4))
        # A second idle window once the clients are gone: the idle load's drift.
        time.sleep(3)
        c2 = app.cpu_seconds()
        time.sleep(SECONDS)
        idle_after = app.cpu_seconds() - c2
    finally:
        app.stop()

    ideal = subprocess.run([os.environ["FANOUT_BENCH"], "ideal", str(n), "%.3f" % median, str(SECONDS), str(PIECE)],
                           capture_output=True, text=True, env=dict(os.environ, FANOUT_BENCH_NETNS="1")).stdout
    m = re.search(r"ideal_gbit_per_core ([\d.]+)", ideal)
    ideal_rate = float(m.group(1)) if m else 0.0

    gbit = total * 8 / 1e9
    delivery = busy_cpu - idle_cpu
    rate = gbit / delivery if delivery > 0 else 0.0
    name = "HTTP-TS" if kind == "ts" else "RTSP-TCP"
    print("%s %d clients (%d read), %.0f s windows" % (name, n, got, SECONDS))
    print("  per-client Mbit/s min %.2f median %.2f (min/median %.3f); %.2f Gbit/s delivered"
          % (low, median, low / median if median else 0, gbit / SECONDS))
    print("  buffers queued %s, dropped %s (status page, around the window)"
          % (sent - sent0 if sent is not None else "?", dropped - dropped0 if dropped is not None else "?"))
    print("  tarkad CPU: %.2f s idle window (%.2f s in one after the clients left), %.2f s with clients: "
          "delivery %.2f s = %.3f core" % (idle_cpu, idle_after, busy_cpu, delivery, delivery / SECONDS))
    print("  Gbit/s per delivery core %.2f; ideal server %.2f; ratio %.2f"
          % (rate, ideal_rate, rate / ideal_rate if ideal_rate else 0))
    print("  of which the sender pool's threads %.2f s: %.2f Gbit/s per core of theirs (ratio %.2f)"
          % (pool, gbit / pool if pool > 0 else 0, gbit / pool / ideal_rate if pool > 0 and ideal_rate else 0))
    print("  RSS %d KB idle (%+d KB over the idle window), %d KB peak with clients: %.1f KB per client; "
          "threads %d idle, %d with clients"
          % (rss_idle, rss_idle - rss_settled, rss_peak, (rss_peak - rss_idle) / n, threads_idle, threads))
    sys.stdout.flush()
    return rss_peak - rss_idle


def main():
    tarkad.isolate()
    os.environ.setdefault("TARKA_E2E_WORK", "/tmp/tarka-bench")
    # Room for 1000 clients' sockets on both sides; tarkad inherits it.
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    growth = {}
    for kind, n in CASES:
        growth[(kind, n)] = run_case(kind, n)
    # What one more client costs, apart from what streaming to any costs once.
    for kind in ("ts", "rtsp"):
        counts = sorted(n for k, n in growth if k == kind)
        if len(counts) >= 2:
            a, b = counts[0], counts[-1]
            print("%s: RSS growth from %d to %d clients %.1f KB per client"
                  % ("HTTP-TS" if kind == "ts" else "RTSP-TCP", a, b,
                     (growth[(kind, b)] - growth[(kind, a)]) / (b - a)))


if __name__ == "__main__":
    main()
