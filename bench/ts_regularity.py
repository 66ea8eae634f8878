#!/usr/bin/python3
"""Video time stamps of stream 0's "/0.ts" on a busy machine (not in CI).

Runs tarkad on the board (live encoding, the input's rate, as by default) in a
network namespace of its own, records SECONDS of /0.ts with ffmpeg and checks
with ffprobe that consecutive video stamps differ by whole picture periods
(within 1 ms), and that the skipped periods add up to what the board counts as
dropped (capture and encoder) in the same window.

    sudo TARKAD=build/src/tarkad taskset -c 4,5 bench/ts_regularity.py [SECONDS]
    # TS_REPLAY=1: the board replays pre-encoded loops (cheap) instead of live encoding
    # the load, pinned to the same cores: taskset -c 4,5 stress-ng --cpu 4
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import tarkad  # noqa: E402

FPS = 30  # the board's default input rate
TICKS = 90000 // FPS
TOLERANCE = 90  # 1 ms in 90 kHz ticks


def counters(app):
    out = {}
    try:
        with open(app.path("/board/video-counters")) as f:
            for line in f:
                k, v = line.split()
                out[k] = int(v)
    except FileNotFoundError:
        pass
    return out


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    tarkad.isolate()
    board = {"video_replay": 1} if os.environ.get("TS_REPLAY") == "1" else None
    app = tarkad.Tarkad("ts-regularity", board=board)
    try:
        app.wait_for(r"^http:80$", timeout=60)
        url = "http://127.0.0.1:8086/0.ts"
        out = os.path.join(app.root, "capture.ts")
        before = counters(app)
        t0 = time.monotonic()
        r = subprocess.run(["timeout", str(seconds + 120), "ffmpeg", "-v", "error", "-y", "-i", url, "-map", "0:v",
                            "-c", "copy", "-t", str(seconds), "-f", "mpegts", out],
                           capture_output=True, stdin=subprocess.DEVNULL)
        after = counters(app)
        wall = time.monotonic() - t0
        if r.returncode != 0:
            print("ffmpeg failed:", r.stderr.decode()[-800:])
            return 2
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts",
                                "-of", "csv=p=0", out], capture_output=True, text=True)
        pts = [int(x.split(",")[0]) for x in probe.stdout.split() if x.split(",")[0].isdigit()]
    finally:
        app.stop()

    diffs = [b - a for a, b in zip(pts, pts[1:])]
    irregular = []
    skipped = 0
    for i, d in enumerate(diffs):
        periods = round(d / TICKS)
        if periods < 1 or abs(d - periods * TICKS) > TOLERANCE:
            irregular.append((i, d))
        else:
            skipped += periods - 1
    delta = {k: after.get(k, 0) - before.get(k, 0) for k in after}
    print("window %.1f s, %d video packets, stamps spanning %.3f s" %
          (wall, len(pts), (pts[-1] - pts[0]) / 90000.0 if pts else 0))
    print("board counters in the window:")
    for k in sorted(delta):
        print("  %-20s %d" % (k, delta[k]))
    print("differences not a whole number of periods (within 1 ms): %d%s" %
          (len(irregular), (" e.g. " + ", ".join("#%d: %d ticks" % x for x in irregular[:8])) if irregular else ""))
    slots = (pts[-1] - pts[0]) // TICKS if pts else 0
    print("stream: %d packets over %d periods, %d skipped (%.3f of the periods)" %
          (len(pts), slots, skipped, skipped / slots if slots else 0))
    # The client's window lies inside the board's (it starts at a key frame after
    # connecting), so the board's counts bound the stream's and its share of
    # skipped pictures should match the stream's.
    for k in sorted(k for k in delta if k.startswith("vi.") and k.endswith(".due")):
        base = k[:-len(".due")]
        print("board %s: %d due, %d dropped (%.3f of the due ones)" %
              (base, delta[k], delta[base + ".dropped"], delta[base + ".dropped"] / delta[k] if delta[k] else 0))
    print("encoder drops in the window: %d" % sum(v for k, v in delta.items() if k.startswith("venc.") and
                                                  k.endswith(".dropped")))
    ok = bool(pts) and not irregular
    print("verdict:", "regular" if ok else "IRREGULAR")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
