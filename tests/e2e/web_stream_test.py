"""Streams of a running tarkad over HTTP: ffprobe decodes stream 0's MPEG-TS URI
(the board's encoders feed it through the frame distribution), ffmpeg follows
its HLS playlist from the first segment on and fetches every segment once (the
segments carrying group 0's audio tones for the span of their stamps), and
a snapshot of a stream whose codec is not MJPEG answers with an empty picture."""

import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import audio_check  # noqa: E402
import counters  # noqa: E402
import tarkad  # noqa: E402

# ffprobe reads a live stream until it has seen every track; the bound only
# catches a stream that never comes.
PROBE_LIMIT = "90"
HLS_SECONDS = 10


DUE = "vi.%d.due" % counters.capture(0)
ENCODED = "venc.%d.encoded" % counters.encoder(0, 0)


class WebStreams(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tarkad.isolate()
        cls.app = tarkad.Tarkad("web-streams", files={
            "/tarka/tarka.ini": "g0_s0_http_hls_enable:1\r\nhls_splitter_time:2\r\nhls_buffer_number:5\r\n"})
        cls.app.wait_for(r"^http:80$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_ffprobe_decodes_the_ts_uri(self):
        r = subprocess.run(["timeout", PROBE_LIMIT, "ffprobe", "-v", "quiet", "-select_streams", "v",
                            "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
                            "http://127.0.0.1:8086/0.ts"], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr[-500:])
        self.assertIn(b"h264,1920,1080", r.stdout)
        # The line may reach the reader after the client has finished.
        self.app.wait_for(r"^request_ts:0$", timeout=30)

    def test_ffprobe_decodes_the_flv_uri(self):
        # FLV is on for stream 0 by default; the client gets the stored header, then
        # whole tags from the next key frame on.
        r = subprocess.run(["timeout", PROBE_LIMIT, "ffprobe", "-v", "quiet", "-show_entries",
                            "stream=codec_name,width,height", "-of", "csv=p=0",
                            "http://127.0.0.1:8086/0.flv"], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr[-500:])
        self.assertIn(b"h264,1920,1080", r.stdout)
        self.assertIn(b"aac", r.stdout)
        # The line may reach the reader after the client has finished.
        self.app.wait_for(r"^request_flv:0$", timeout=30)

    def test_hls_segments_fetched_once_from_the_first_playlist(self):
        url = "http://127.0.0.1:8086/0.m3u8"
        end = time.monotonic() + 30
        while time.monotonic() < end:
            r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", url], capture_output=True)
            if r.stdout == b"200":
                break
            time.sleep(0.2)
        self.assertEqual(r.stdout, b"200")
        out = os.path.join(self.app.root, "hls.ts")
        r = subprocess.run(["timeout", "90", "ffmpeg", "-v", "error", "-y", "-i", url, "-c", "copy", "-t",
                            str(HLS_SECONDS), "-f", "mpegts", out], capture_output=True, stdin=subprocess.DEVNULL)
        # What the board made of the pictures due on input 0 so far.
        now = counters.read(self.app.root)
        due, encoded = now.get(DUE, 0), now.get(ENCODED, 0)
        self.assertEqual(r.returncode, 0, r.stderr[-500:])
        names = [m.group(1) for m in (re.match(r"^get:/(0_\d+\.ts)$", l) for l in list(self.app.lines)) if m]
        self.assertGreaterEqual(len(names), 3, names)
        self.assertEqual(len(names), len(set(names)), names)
        first = int(names[0][2:-3])
        self.assertEqual(names, ["0_%d.ts" % (first + i) for i in range(len(names))])
        p = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v", "-show_entries",
                            "stream=codec_name,nb_read_packets", "-of", "csv=p=0", out], capture_output=True)
        self.assertTrue(p.stdout.startswith(b"h264,"), p.stdout)
        # HLS_SECONDS of segments from a key frame on, at the input's 30 pictures a
        # second, less every picture due so far that the board did not encode.
        self.assertGreater(due, 0, now)
        expected = HLS_SECONDS * 30 - max(0, due - encoded) - 2
        packets = int(p.stdout.split(b"\n")[0].split(b",")[1])
        self.assertGreaterEqual(packets, expected, "%d video packets in %d s of segments, expected at least %.0f; "
                                "the board made %d of %d pictures due" % (packets, HLS_SECONDS, expected, encoded, due))
        # The segments carry group 0's default audio and its tones for the span of their stamps.
        self.assertEqual(audio_check.probe(out), ("aac", 44100, 2))
        self.assertEqual(audio_check.problems(out, 44100, 0, 1024 / 44100.0), [])

    def test_snapshot_of_a_non_mjpeg_stream_is_empty(self):
        with socket.create_connection(("127.0.0.1", 8086), timeout=5) as s:
            s.sendall(b"GET /0.jpg HTTP/1.1\r\nHost: x\r\n\r\n")
            s.settimeout(5)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        self.assertEqual(data, b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: image/jpeg\r\n"
                               b"Cache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nServer: Tarka\r\n\r\n")


if __name__ == "__main__":
    unittest.main()
