"""Timing of every transport stream tarkad sends, read by the analyser of
lib/ts_timing.py: HTTP-TS, each HLS segment alone, a recording file, the SRT
listener and caller, TS over RTP multicast, TS over RTSP (interleaved) and TS
over UDP multicast, for an H.264 stream, an H.265 stream and an audio-only
stream. In each: a PCR at least every 100 ms and never going back, a PAT and
a PMT at least every 0.5 s of stream time (and first in each segment and
file), continuity counters unbroken and no PCR ahead of the DTS of a PES that
follows it. Receivers and players that are stricter than FFmpeg
(GStreamer's tsdemux, VLC, broadcast analysers) rely on all of it.

Two runs of tarkad (video streams; audio only), each sending TS over RTP
multicast first and, after a rebuild, TS over UDP multicast. Every capture
ends once it spans SECONDS of its own stream time. The table of figures goes
to stderr, the captures stay in the work folder."""

import concurrent.futures
import os
import re
import select
import socket
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import stream_clients  # noqa: E402
import tarkad  # noqa: E402
import web_api  # noqa: E402
import ts_timing  # noqa: E402

tarkad.isolate()

SECONDS = 4.5  # stream time each live capture and the recording span
LIMIT_S = 60.0  # bounds a capture of a stream that never comes
HLS_SEGMENTS = 3
HTTP = "http://127.0.0.1:8086"
RTSP_PORT = 8554
# Printed when stream 0's outputs open, at the start and at every rebuild.
STREAMS_UP = r"^srt_server is ready at port: 9000$"

BOARD = {"video_replay": 1, "input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30,
         "input1.signal": 0, "input2.signal": 0, "input3.signal": 0, "usb_disk": "vfat"}

# Stream n (group n / 4) -> (label, settings of its own). Stream 1 keeps its 720p default.
VIDEO_STREAMS = {
    0: ("H.264", ""),
    1: ("H.265", "g0_s1_venc_codec:265\n"),
}
# Audio only: AAC-LC at its lowest rate (the fewer packets, the further apart
# anything counted in packets falls) and at its default rate.
AUDIO_STREAMS = {
    0: ("AAC 48k", "g0_aenc_bitrate:48000\n"),
    4: ("AAC 128k", ""),
}


def stream_config(n, extra):
    g = "g%d_s%d_" % (n // 4, n % 4)
    return (extra + g + "http_ts_enable:1\n" + g + "http_hls_enable:1\n" + g + "rtsp_enable:1\n"
            + g + "srt_enable:1\n" + g + "srt_port:%d\n" % (9000 + n)
            + g + "srt_publish_enable:1\n" + g + "srt_publish_uri:srt://127.0.0.1:%d\n" % (9100 + n)
            + g + "multicast_enable:1\n" + g + "multicast_ip:%s\n" % group_of(n) + g + "multicast_port:1234\n")


def group_of(n):
    return "238.0.1.%d" % (n + 1)


def until_span(read):
    """The bytes of read() (a chunk, b"" at the end) until they span SECONDS."""
    span = ts_timing.Span()
    end = time.monotonic() + LIMIT_S
    while span.seconds < SECONDS:
        if time.monotonic() > end:
            raise AssertionError("%.1f s of stream in %.0f s" % (span.seconds, LIMIT_S))
        chunk = read()
        if not chunk:
            raise AssertionError("the stream ended after %.1f s" % span.seconds)
        span.add(chunk)
    return bytes(span.data)


def http_ts(n):
    with socket.create_connection(("127.0.0.1", 8086), timeout=LIMIT_S) as s:
        s.sendall(b"GET /%d.ts HTTP/1.1\r\nHost: x\r\n\r\n" % n)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = s.recv(65536)
            if not chunk:
                raise AssertionError("no answer to /%d.ts" % n)
            head += chunk
        first = [head.split(b"\r\n\r\n", 1)[1]]
        return until_span(lambda: first.pop() if first and first[0] else s.recv(65536))


def srt(url):
    """What srt-live-transmit at the other end of `url` receives."""
    p = subprocess.Popen(["srt-live-transmit", "-q", url, "file://con"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def read():
        if not select.select([p.stdout], [], [], LIMIT_S)[0]:
            raise AssertionError("nothing over SRT in %.0f s" % LIMIT_S)
        return os.read(p.stdout.fileno(), 65536)
    try:
        return until_span(read)
    finally:
        p.kill()
        p.wait(10)
        p.stdout.close()


def rtp_payload(packet):
    """The TS bytes of an RTP packet of payload type 33, None for anything else."""
    if len(packet) < 12 or packet[0] >> 6 != 2 or packet[1] & 0x7F != 33:
        return None
    at = 12 + 4 * (packet[0] & 0x0F)
    if packet[0] & 0x10:
        at += 4 + 4 * (packet[at + 2] << 8 | packet[at + 3])
    end = len(packet) - (packet[-1] if packet[0] & 0x20 else 0)
    return packet[at:end]


def multicast(n, rtp):
    with stream_clients.join(group_of(n), 1234) as s:
        s.settimeout(LIMIT_S)

        def read():
            while True:
                d = s.recv(65536)
                ts = rtp_payload(d) if rtp else d
                if ts:
                    return ts
        return until_span(read)


def rtsp_ts(n):
    # The stream is described once its muxer has started: until then the session is refused.
    end = time.monotonic() + LIMIT_S
    while True:
        sock, heads, pending = stream_clients.rtsp_play(RTSP_PORT, str(n), ["RTP/AVP/TCP;unicast;interleaved=0-1"])
        if all(" 200 " in h.split("\r\n")[0] for h in heads):
            break
        sock.close()
        if time.monotonic() > end:
            raise AssertionError("no RTSP session of stream %d: %s" % (n, heads))
        time.sleep(0.5)
    buf = [pending]
    with sock:
        sock.settimeout(LIMIT_S)

        def read():
            while True:
                data = buf[0]
                if len(data) >= 4 and data[0] == 0x24 and len(data) >= 4 + (data[2] << 8 | data[3]):
                    size = data[2] << 8 | data[3]
                    packet, buf[0] = data[4:4 + size], data[4 + size:]
                    ts = rtp_payload(packet) if data[1] == 0 else None  # channel 1: sender reports
                    if ts:
                        return ts
                    continue
                chunk = sock.recv(65536)
                if not chunk:
                    return b""
                buf[0] += chunk
        return until_span(read)


def get(path):
    with urllib.request.urlopen(HTTP + path, timeout=15) as r:
        return r.read()


def hls_segments(n):
    """[(name, bytes)] of the segments of the first playlist that lists HLS_SEGMENTS."""
    end = time.monotonic() + LIMIT_S
    while True:
        try:
            names = [l for l in get("/%d.m3u8" % n).decode().splitlines() if l and not l.startswith("#")]
        except OSError:
            names = []
        if len(names) >= HLS_SEGMENTS:
            return [(name, get("/" + name.rsplit("/", 1)[-1])) for name in names]
        if time.monotonic() > end:
            raise AssertionError("playlist of stream %d lists %s after %.0f s" % (n, names, LIMIT_S))
        time.sleep(0.5)


def recording(app):
    """A recording file of stream 0 spanning SECONDS, whole (the recording stopped)."""
    folder = os.path.join(app.root, ".board", "disks", "usb")
    assert web_api.call("/set_time?file_record=1")[1] == "succeed"
    line = app.wait_for(r"^begin record /tmp/disk/\S+\.ts$", timeout=LIMIT_S)[0]
    path = os.path.join(folder, line.rsplit("/", 1)[1])
    span, end = ts_timing.Span(), time.monotonic() + LIMIT_S
    while span.seconds < SECONDS and time.monotonic() < end:
        time.sleep(0.5)
        with open(path, "rb") as f:
            f.seek(len(span.data))
            span.add(f.read())
    closes = app.count(r"^close record file$")
    assert web_api.call("/set_time?file_record=0")[1] == "succeed"
    app.wait_for(r"^close record file$", timeout=LIMIT_S, count=closes + 1)
    with open(path, "rb") as f:
        return f.read()


def in_threads(jobs):
    """{label: job()} with one thread a job; a job that raises gives its
    exception, so a capture that breaks fails its own case only."""
    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
        futures = {label: pool.submit(job) for label, job in jobs.items()}
    return {label: f.exception() or f.result() for label, f in futures.items()}


class Run:
    """One tarkad: every TS output of `streams` captured at once with TS over
    RTP multicast, then TS over UDP multicast after a rebuild."""
    name = ""
    streams = {}
    board = {}
    config = ""

    @classmethod
    def setUpClass(cls):
        config = "rtp_multicast:1\nts_over_rtsp:1\nhls_splitter_time:1\nhls_buffer_number:5\n" + cls.config
        config += "".join(stream_config(n, extra) for n, (_, extra) in cls.streams.items())
        cls.app = tarkad.Tarkad("ts_timing_" + cls.name, board=dict(BOARD, **cls.board),
                                files={"/tarka/tarka.ini": config})
        try:
            cls.app.wait_for(STREAMS_UP, timeout=LIMIT_S)
            cls.captures = cls.capture_all()
        except BaseException:
            cls.app.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    @classmethod
    def capture_all(cls):
        jobs = {}
        for n, (codec, _) in cls.streams.items():
            jobs[(codec, "HTTP-TS")] = lambda n=n: http_ts(n)
            jobs[(codec, "HLS")] = lambda n=n: hls_segments(n)
            jobs[(codec, "SRT listener")] = lambda n=n: srt("srt://127.0.0.1:%d?mode=caller&latency=1000" % (9000 + n))
            jobs[(codec, "SRT caller")] = lambda n=n: srt("srt://:%d?mode=listener&latency=1000" % (9100 + n))
            jobs[(codec, "TS/RTP multicast")] = lambda n=n: multicast(n, rtp=True)
            jobs[(codec, "TS/RTSP")] = lambda n=n: rtsp_ts(n)
        jobs[(cls.streams[0][0], "recording")] = lambda: recording(cls.app)
        found = in_threads(jobs)

        # The other multicast kind is chosen for the whole device: switched, then rebuilt.
        builds = cls.app.count(STREAMS_UP)
        assert web_api.call("/set_sys?rtp_multicast=0")[1] == "succeed"
        assert web_api.call("/set_input?input=0")[1] == "succeed"
        cls.app.wait_for(STREAMS_UP, timeout=LIMIT_S, count=builds + 1)
        found.update(in_threads({(codec, "TS/UDP multicast"): lambda n=n: multicast(n, rtp=False)
                                 for n, (codec, _) in cls.streams.items()}))
        return found

    def test_timing_of_every_output(self):
        # The captures stay beside the board root for a second look with other tools.
        folder = tarkad.scratch_dir("ts_timing_%s_" % self.name)
        checked = []
        for (codec, output), got in sorted(self.captures.items()):
            if isinstance(got, Exception):
                checked.append(((codec, output), got))
                continue
            parts = [(output + " " + name.rsplit("/", 1)[-1], data) for name, data in got] if output == "HLS" \
                else [(output, got)]
            for label, data in parts:
                with open(os.path.join(folder, re.sub(r"[^\w.]+", "_", "%s_%s" % (codec, label))), "wb") as f:
                    f.write(data)
                whole = output in ("HLS", "recording")
                checked.append(((codec, label), ts_timing.analyse(data, tables_first=whole)))
        rows = [({"codec": c, "output": o}, t) for (c, o), t in checked if not isinstance(t, Exception)]
        print("\n%s (captures in %s)\n%s" % (self.name, folder, ts_timing.table(rows)), file=sys.stderr)
        for (codec, output), t in checked:
            with self.subTest(codec=codec, output=output):
                self.assertNotIsInstance(t, Exception, "capture failed: %r" % t)
                self.assertEqual(t.violations, [])


class VideoStreams(Run, unittest.TestCase):
    name = "video"
    streams = VIDEO_STREAMS


class AudioOnlyStream(Run, unittest.TestCase):
    name = "audio"
    streams = AUDIO_STREAMS
    board = {"input1.signal": 1}
    config = "audio_only:1\n"


if __name__ == "__main__":
    unittest.main()
