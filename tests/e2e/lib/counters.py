"""The board's video counters, as an end-to-end test reads them.

The board keeps `<root>/board/video-counters`: `key value` lines such as

    vi.0.due 301        pictures due on capture channel 0 since it was enabled
    vi.0.made 299       pictures it delivered
    vi.0.dropped 2      pictures it skipped (woken after the next one was due)
    venc.0.encoded 298  frames encoder channel 0 encoded
    venc.0.dropped 1    frames it dropped (ring full ...)
    aenc.0.delivered 40 audio capture frames audio encoder channel 0 read
    aenc.0.dropped 3    audio frames it lost to a full queue (tarkad fell behind)

rewritten whole (temporary file, then rename) within about 100 ms of a change.
Counters only grow, so the difference of two readings is what the board did in
between: tests judge what a client received against that, not against a frame
rate of the wall clock.
"""

import os
import time


def encoder(group, stream):
    """The encoder channel of a stream (tarkad numbers group 0 last)."""
    return 12 - 4 * group + stream


def capture(group):
    """The capture channel of an input group."""
    return 8 * (3 - group)


def audio_channels(group):
    """The board's audio encoder channels of a group: its left and right side."""
    return (2 * group, 2 * group + 1)


def path(root):
    return os.path.join(root, "board", "video-counters")


def read(root):
    """One reading: {key: int}; empty while the board has not written it."""
    try:
        with open(path(root)) as f:
            text = f.read()
    except FileNotFoundError:
        return {}
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[1].isdigit():
            out[parts[0]] = int(parts[1])
    return out


# The board rewrites the file at most every 100 ms: a reading taken right after
# an event may be that much behind.
SETTLE = 0.3


class Window:
    """What the board did between start() and stop(), with the wall time it took."""

    def __init__(self, root):
        self.root = root
        self.before = self.after = None
        self.t0 = self.t1 = None

    def start(self):
        time.sleep(SETTLE)
        self.before = read(self.root)
        self.t0 = time.monotonic()
        return self

    def stop(self):
        self.t1 = time.monotonic()
        time.sleep(SETTLE)
        self.after = read(self.root)
        return self

    def delta(self, key):
        if key not in self.after:
            raise AssertionError("the board's video counters have no %r (%s): %r"
                                 % (key, path(self.root), self.after))
        return self.after[key] - self.before.get(key, 0)

    def seconds(self):
        return self.t1 - self.t0

    def rate(self, key):
        """Per second of the window."""
        return self.delta(key) / self.seconds()

    def missing(self, group=0, stream=0):
        """Pictures due on the group's input in the window that the stream's
        encoder did not turn into frames (skipped, dropped or still behind): a
        client can lack no more than these in any span of the window."""
        return max(0, self.delta("vi.%d.due" % capture(group)) - self.delta("venc.%d.encoded" % encoder(group, stream)))

    def audio_dropped(self, group):
        """Audio capture frames of the group the board dropped in the window
        (either side: a frame lost on one side loses the stereo pair)."""
        return sum(self.delta("aenc.%d.dropped" % c) for c in audio_channels(group))

    def describe(self, group=0, stream=0):
        vi, venc = capture(group), encoder(group, stream)
        keys = ["vi.%d.due" % vi, "vi.%d.made" % vi, "vi.%d.dropped" % vi,
                "venc.%d.encoded" % venc, "venc.%d.dropped" % venc]
        return "in %.1f s the board had %s" % (
            self.seconds(), ", ".join("%s +%s" % (k, self.after.get(k, 0) - self.before.get(k, 0)) for k in keys))


def wait_for(root, key, at_least, timeout):
    """Waits until counter `key` reaches `at_least`; the bound only catches a hang."""
    end = time.monotonic() + timeout
    while True:
        now = read(root)
        if now.get(key, 0) >= at_least:
            return now
        if time.monotonic() > end:
            raise AssertionError("board counter %s stayed at %s in %.0f s, expected at least %d; counters: %r"
                                 % (key, now.get(key), timeout, at_least, now))
        time.sleep(0.1)
