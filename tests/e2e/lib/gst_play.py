"""GStreamer as a second player (gst-launch-1.0), stricter than FFmpeg about
time stamps and transport-stream timing.

play(source, video, audio, ...) builds "SOURCE name=d d. ! VIDEO ! fakesink
d. ! AUDIO ! filesink": the source part ends in the element whose pads carry
the stream (a demuxer, rtspsrc), each branch starts with the caps that pick
its pad and ends decoded. It runs until the player has decoded the pictures
asked for, or a bound that only catches a stream that never comes, then
interrupts it, and reads what it decoded (Player runs it in the background
for a test that paces it itself; keeping() also writes what the source
delivers to a file):
- the time stamp of every decoded picture, from the video sink's line per
  buffer (`silent=false` under `-v`). Only that one sink prints: with two
  printing sinks, gst-launch now and then loses one sink's line and prints
  the other's twice;
- the decoded audio, converted to 16-bit stereo at 48000 Hz into a file, so
  its length in seconds is its size over 192000 bytes;
- the player's complaints: the messages elements post on its bus, which
  gst-launch prints as "WARNING: from element ..." or "ERROR: from element
  ...", with the debug lines that follow. A clean stream gives none.
"""

import os
import re
import shlex
import signal
import subprocess
import threading

# "/GstPipeline:pipeline0/GstFakeSink:v: last-message = chain   ******* (v:sink) (3110400 bytes, dts: none,
# pts: 0:00:01.033333333, ..."
_PICTURE = re.compile(r"/GstFakeSink:v: last-message = chain +\*+ \(v:sink\) \(\d+ bytes, dts: [^,]*, "
                      r"pts: (\d+):(\d+):(\d+\.\d+)")
_COMPLAINT = re.compile(r"^(WARNING|ERROR): ")
# gst-launch's own linker says this when two pads of one element come from
# two threads at once (rtspsrc's tracks, as their first packets leave the
# jitter buffers together): not the stream's doing. A pad that truly does not
# link leaves its branch without pictures or audio.
_LINKER = "Delayed linking failed"
_AUDIO_BYTES_PER_S = 48000 * 2 * 2

VIDEO_SINK = "fakesink name=v silent=false sync=false"
AUDIO_OUT = "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! filesink location=%s"


class Played:
    """What one run of the player decoded and said."""

    def __init__(self):
        self.pictures = []  # picture time stamps (s), in the order the sink got them
        self.audio_s = 0.0  # seconds of decoded audio
        self.complaints = []
        self.lines = []  # everything else it printed

    def steps_back(self):
        """Pictures whose time stamp is not after the one before it."""
        return sum(1 for a, b in zip(self.pictures, self.pictures[1:]) if b <= a)

    def span(self):
        """Stream time from the first picture to the last (s)."""
        return self.pictures[-1] - self.pictures[0] if len(self.pictures) > 1 else 0.0

    def rate(self):
        """Pictures a second by their time stamps."""
        return (len(self.pictures) - 1) / self.span() if self.span() > 0 else 0.0

    def summary(self):
        return ("%d pictures, %.2f a second by time stamp over %.2f s, %d steps back, %.2f s of audio, "
                "%d complaints" % (len(self.pictures), self.rate(), self.span(), self.steps_back(), self.audio_s,
                                   len(self.complaints)))

    def tail(self, n=15, width=300):
        """Its last lines, less the video sink's events, cut to `width`."""
        kept = [l[:width] for l in self.lines if "/GstFakeSink:v: last-message" not in l]
        return "\n".join(kept[-n:])


def pipeline(source, video, audio=None, audio_path=None):
    text = "%s name=d d. ! %s ! %s" % (source, video, VIDEO_SINK)
    if audio:
        text += " d. ! %s ! %s" % (audio, AUDIO_OUT % audio_path)
    return text


def keeping(source, path):
    """`source` with what it delivers also written to `path` as it comes, for
    a demuxer to follow."""
    return "%s ! tee name=t t. ! queue ! filesink location=%s buffer-mode=2 async=false t. ! queue" % (source, path)


class Player:
    """The player running in the background; stop() ends it and gives what it
    played. `audio` None for a stream without audio."""

    def __init__(self, source, video, audio, audio_path):
        self.played = Played()
        self.audio_path = audio_path if audio else None
        if self.audio_path and os.path.exists(audio_path):
            os.remove(audio_path)
        self.proc = subprocess.Popen(["gst-launch-1.0", "-v"] + shlex.split(pipeline(source, video, audio, audio_path)),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     text=True, errors="replace")
        self.changed = threading.Condition()
        self.ended = False
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        played = self.played
        context = 0  # lines after a complaint that belong to it
        for raw in self.proc.stdout:
            line = raw.rstrip("\n")
            m = _PICTURE.search(line)
            if m:
                with self.changed:
                    played.pictures.append(int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3)))
                    self.changed.notify_all()
                continue
            played.lines.append(line)
            if _COMPLAINT.match(line) and _LINKER not in line:
                played.complaints.append(line)
                context = 3
            elif context and not line.startswith("/"):
                # "Additional debug info:", then where and why; "/GstPipeline:..."
                # lines are -v's property notices.
                played.complaints[-1] += " | " + line.strip()
                context -= 1
            else:
                context = 0
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def wait_pictures(self, count, bound_s):
        """Until the video sink has had `count` pictures, the player ended or
        `bound_s` seconds have passed; whether it has had them."""
        with self.changed:
            self.changed.wait_for(lambda: len(self.played.pictures) >= count or self.ended, bound_s)
            return len(self.played.pictures) >= count

    def stop(self):
        # Without -e an interrupt stops the pipeline at once: no source has to
        # pass an end of stream first.
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)
        self.reader.join(5)
        self.proc.stdout.close()
        if self.audio_path:
            self.played.audio_s = (os.path.getsize(self.audio_path) / _AUDIO_BYTES_PER_S
                                   if os.path.exists(self.audio_path) else 0.0)
        return self.played


def play(source, video, audio, audio_path, pictures, bound_s):
    """Plays until the video sink has had `pictures` pictures or `bound_s`
    seconds have passed; `audio` None for a stream without audio."""
    for _ in range(2):
        player = Player(source, video, audio, audio_path)
        player.wait_pictures(pictures, bound_s)
        played = player.stop()
        # gst-launch's own linker lost one of the source's pads: its branch
        # never got a buffer, whatever the stream was. Once more, then the
        # case stands as it played.
        lost_pad = any(_LINKER in line for line in played.lines)
        if not (lost_pad and (not played.pictures or (audio and not played.audio_s))):
            break
    return played
