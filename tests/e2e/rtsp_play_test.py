"""tarkad on the virtual board serves stream 0 over RTSP: ffmpeg plays it over
TCP and UDP, H.264 1920x1080 at the configured 30 frames/s with the default
audio (AAC-LC stereo at 44100 Hz carrying group 0's tones, over TS over RTSP
too); with RTSP
authentication on, a client without credentials is refused at DESCRIBE and
receives nothing even after SETUP and PLAY; 100 clients that come and go leave
no connection, client-table entry, thread or descriptor behind. A rebuild with
unchanged settings keeps the H.264 description before its first key frame;
with TS over RTSP the description offers only the TS track, which plays."""

import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import audio_check  # noqa: E402
import counters  # noqa: E402
import stream_clients  # noqa: E402
import tarkad  # noqa: E402
import udp_room  # noqa: E402
import vstats  # noqa: E402

tarkad.isolate()

# Only input 0 has a signal, so pulling its cable stops every encoder.
BOARD = {"input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30,
         "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
SECONDS = 10
ENCODER = "venc.%d.encoded" % counters.encoder(0, 0)
AAC_FRAME_S = 1024 / 44100.0


def play(transport, url, seconds, stats=None, audio=None):
    """ffmpeg decodes `seconds` of the URL, video and audio; `stats` names a file
    for its per-picture times, `audio` one that takes a copy of its audio."""
    room = udp_room.FFMPEG_ARGS if transport == "udp" else []
    copy = ["-map", "0:a", "-c:a", "copy", "-t", str(seconds), "-f", "mpegts", "-y", audio] if audio else []
    out = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-rtsp_transport", transport] + room +
                         ["-i", url, "-t", str(seconds)] + (vstats.args(stats) if stats else []) +
                         ["-f", "null", "-"] + copy, capture_output=True, text=True, timeout=seconds + 40)
    frames = [int(x) for x in re.findall(r"frame= *(\d+)", out.stderr)]
    return out.returncode, out.stderr, frames[-1] if frames else 0


def play_in_thread(results, transport, *args):
    # A hung player must fail the test, not just end its thread.
    try:
        results[transport] = play(transport, *args)
    except subprocess.TimeoutExpired as e:
        err = e.stderr.decode("utf-8", "replace") if isinstance(e.stderr, bytes) else (e.stderr or "")
        results[transport] = (None, "ffmpeg did not finish in %.0f s\n%s" % (e.timeout, err), 0)


def request(sock, text):
    return stream_clients.rtsp_request(sock, text)[0]


def describe(port=8554):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"DESCRIBE rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n")
        data = b""
        s.settimeout(3)
        while True:
            head, sep, body = data.partition(b"\r\n\r\n")
            m = re.search(rb"Content-Length: (\d+)", head)
            if sep and len(body) >= (int(m.group(1)) if m else 0):
                return head.decode(), body.decode()
            chunk = s.recv(4096)
            if not chunk:
                return data.decode(), ""
            data += chunk


def start(name, config=None, described=True):
    """A tarkad with stream 0 encoding and its RTSP server answering."""
    app = tarkad.Tarkad(name, board=BOARD, files={"/tarka/tarka.ini": config} if config else None)
    app.wait_for(r"^http:554$")
    app.wait_for(r"^vi:30 -> venc:30, bitrate:", timeout=30)
    # Past the first key frame, so the RTP muxers have opened.
    counters.wait_for(app.root, ENCODER, 45, timeout=60)
    if described:
        # The audio track is described once the first encoded audio frame opened its muxer.
        audio_check.wait_for_audio_description("127.0.0.1", 8554, "0")
    return app


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


class Play(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = start("rtsp_play")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_ffmpeg_plays_stream_0_over_tcp_and_udp(self):
        self.assertEqual(self.app.count(r"^rtsp_udp_bind_port:20080$"), 1)
        results = {}
        stats = {t: os.path.join(self.app.root, "vstats-%s.txt" % t) for t in ("tcp", "udp")}
        audio = {t: os.path.join(self.app.root, "audio-%s.ts" % t) for t in ("tcp", "udp")}
        threads = [threading.Thread(target=play_in_thread,
                                    args=(results, t, "rtsp://127.0.0.1:8554/0", SECONDS, stats[t], audio[t]))
                   for t in ("tcp", "udp")]
        window = counters.Window(self.app.root).start()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        window.stop()
        # Each client decodes SECONDS of media from its first key frame on (less the
        # step its audio/video re-basing may put into the video's timeline): every
        # picture due on input 0 in that span (30 a second) but the ones the board
        # did not encode in the whole window, give or take the frame at each end.
        self.assertGreater(window.delta(ENCODER), 0, window.describe())
        missing = window.missing(0, 0)
        self.assertEqual(sorted(results), ["tcp", "udp"])
        for transport, (code, err, frames) in results.items():
            with self.subTest(transport=transport):
                room = udp_room.note() if transport == "udp" else ""
                self.assertEqual(code, 0, err[-2000:])
                self.assertRegex(err, r"Video: h264[^\n]*1920x1080[^\n]*30 fps")
                times = vstats.times(stats[transport])
                self.assertTrue(times, "no decoded picture: " + err[-2000:])
                resync = vstats.resync_step(times, 1 / 30.0)
                expected = (SECONDS - times[0] - resync) * 30 - missing - 2
                self.assertGreaterEqual(frames, expected, "%d frames, the first at %.2f s of %d, one step of %.2f s "
                                        "excused, expected at least %.0f: %s\n%s%s"
                                        % (frames, times[0], SECONDS, resync, expected, window.describe(),
                                           err[-2000:], room))
                self.assertNotRegex(err, r"error while decoding|concealing", room)
                check_audio(self, err, audio[transport], transport)

    def test_hundred_clients_leave_no_trace(self):
        # Earlier clients may still be closing.
        time.sleep(1)
        before = fd_count(self.app.pid)
        for i in range(100):
            with socket.create_connection(("127.0.0.1", 554 if i % 2 else 8554), timeout=5) as s:
                request(s, "DESCRIBE rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n")
                request(s, "SETUP rtsp://127.0.0.1/0/track1 RTSP/1.0\r\nCSeq: 2\r\n"
                           "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n")
                request(s, "PLAY rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 3\r\n\r\n")
        deadline = time.time() + 5
        while time.time() < deadline:
            if fd_count(self.app.pid) == before and not any(n.startswith("tcp_") for n in self.app.thread_names()):
                break
            time.sleep(0.1)
        self.assertEqual(fd_count(self.app.pid), before)
        self.assertFalse([n for n in self.app.thread_names() if n.startswith("tcp_")])
        # Every connection was seen closing.
        self.assertGreaterEqual(self.app.count(r"^on_rtsp_close "), 100)

    def test_unchanged_rebuild_keeps_the_description(self):
        head, sdp = describe()
        self.assertIn("a=rtpmap:96 H264/90000", sdp, head)
        # Cable out: no frame comes, the stream loop ends on its time-out and the
        # pipeline is built again with the same settings; no key frame follows
        # while the cable stays out, yet the description must stay.
        builds = self.app.count(r"^width_height_same_as_input\(0\)")
        ends = self.app.count(r"get venc stream time out, exit thread$")
        set_signal(self.app, 0)
        try:
            self.app.wait_for(r"get venc stream time out, exit thread$", timeout=15, count=ends + 1)
            self.app.wait_for(r"^width_height_same_as_input\(0\)", timeout=15, count=builds + 1)
            for _ in range(10):
                time.sleep(0.1)
                head, sdp = describe()
                self.assertTrue(head.startswith("RTSP/1.0 200 OK\r\n"), head)
                self.assertIn("m=video ", sdp)
                self.assertIn("a=rtpmap:96 H264/90000", sdp)
                self.assertIn("a=control:track1", sdp)
        finally:
            set_signal(self.app, 1)
        code, err, frames = play("tcp", "rtsp://127.0.0.1:8554/0", 3)
        self.assertEqual(code, 0, err[-2000:])
        self.assertRegex(err, r"Video: h264[^\n]*1920x1080")


def check_audio(test, err, path, transport):
    """Stream 0's default audio as the player saw it: AAC-LC stereo at 44100 Hz
    carrying group 0's tones; over TCP also a silent decoder and the duration
    of the packet stamps (over UDP a loaded machine may drop datagrams)."""
    test.assertRegex(err, r"Audio: aac \(LC\)[^\n]*, 44100 Hz, stereo")
    test.assertEqual(audio_check.problems(path, 44100, 0, AAC_FRAME_S, tones_only=transport == "udp"), [],
                     udp_room.note() if transport == "udp" else "")


def set_signal(app, on):
    """Plugs or pulls input 0's cable: the board re-reads its file while tarkad runs."""
    app.set_board({"input0.signal": on})


class TsOverRtsp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = start("rtsp_ts", "ts_over_rtsp:1\n", described=False)
        # The TS track is described once tarkad's TS muxer has taken its first
        # key frame: on a loaded machine that can come well after the board
        # encoded it. The bound only catches a hang.
        end = time.monotonic() + 60
        while "m=" not in describe()[1]:
            if time.monotonic() > end:
                raise AssertionError("no media in stream 0's description after 60 s: %r" % (describe(),))
            time.sleep(0.2)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_only_the_ts_track_is_offered_and_plays(self):
        head, sdp = describe()
        self.assertTrue(head.startswith("RTSP/1.0 200 OK\r\n"), head)
        self.assertEqual(re.findall(r"^m=.*$", sdp, re.M), ["m=video 9400 RTP/AVP 33\r"])
        self.assertEqual(re.findall(r"^a=control:track\d", sdp, re.M), ["a=control:track1"])
        self.assertNotIn("H264", sdp)
        results = {}
        audio = {t: os.path.join(self.app.root, "audio-%s.ts" % t) for t in ("tcp", "udp")}
        threads = [threading.Thread(target=play_in_thread,
                                    args=(results, t, "rtsp://127.0.0.1:8554/0", SECONDS, None, audio[t]))
                   for t in ("tcp", "udp")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for transport, (code, err, frames) in sorted(results.items()):
            with self.subTest(transport=transport):
                self.assertEqual(code, 0, err[-2000:])
                self.assertRegex(err, r"Input #0, rtsp")
                self.assertRegex(err, r"Video: h264[^\n]*1920x1080")
                self.assertGreater(frames, 40, err[-2000:])
                check_audio(self, err, audio[transport], transport)


class Authentication(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = start("rtsp_auth", "httpts_password_enable:1\nhtml_password:pw\n", described=False)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_no_credentials_no_media(self):
        with socket.create_connection(("127.0.0.1", 8554), timeout=5) as s:
            head = request(s, "DESCRIBE rtsp://127.0.0.1:8554/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n")
            self.assertTrue(head.startswith("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n"), head)
            self.assertIn('WWW-Authenticate: Basic realm="kivra"', head)
            request(s, "SETUP rtsp://127.0.0.1:8554/0/track1 RTSP/1.0\r\nCSeq: 2\r\n"
                       "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n")
            request(s, "PLAY rtsp://127.0.0.1:8554/0 RTSP/1.0\r\nCSeq: 3\r\n\r\n")
            s.settimeout(2)
            try:
                extra = s.recv(4096)
            except socket.timeout:
                extra = b""
            self.assertEqual(extra, b"")
        code, err, frames = play("tcp", "rtsp://admin:pw@127.0.0.1:8554/0", 3)
        self.assertEqual(code, 0, err[-2000:])
        self.assertRegex(err, r"Video: h264[^\n]*1920x1080")
        self.assertGreater(frames, 10)


if __name__ == "__main__":
    unittest.main()
