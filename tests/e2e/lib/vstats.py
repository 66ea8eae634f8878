"""Per-picture output times of an ffmpeg player (`-vstats_file PATH`).

A player that runs for `-t N` seconds decodes from its first key frame on, so
the pictures it can show are those of N seconds less the time of its first
picture: with that time a test expects the frames the board made in the rest.
"""

import os
import re

_TIME = re.compile(r"time= *([0-9.]+)")


def args(path):
    """ffmpeg output options that write the file afresh."""
    if os.path.exists(path):
        os.remove(path)
    return ["-vstats_file", path]


def times(path):
    """Output time (s) of each decoded picture, in order; [] when none came."""
    try:
        with open(path) as f:
            return [float(m.group(1)) for m in (_TIME.search(line) for line in f) if m]
    except FileNotFoundError:
        return []


def resync_step(times, interval):
    """The one forward jump a player of an RTP session with audio may put into
    its video timeline: at the first RTCP sender report it re-bases one track
    on the other's clock. The largest step beyond one picture interval; a
    second gap still counts as missing pictures."""
    steps = [b - a for a, b in zip(times, times[1:])]
    return max([0.0] + [s - interval for s in steps])
