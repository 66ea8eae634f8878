"""Stream 0 set to MJPEG (codec 1002) plays over RTSP: ffmpeg decodes its
pictures at 1920x1080 over TCP and UDP with nothing to say at level error, and
tarkad's log carries no refusal of the RTP packetizer (which takes JPEG only
with the standard Huffman tables) and no packetizer line twice."""

import os
import re
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import audio_check  # noqa: E402
import counters  # noqa: E402
import tarkad  # noqa: E402
import udp_room  # noqa: E402

tarkad.isolate()

BOARD = {"input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30,
         "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
URL = "rtsp://admin:trelk@127.0.0.1/0"
SECONDS = 5
ENCODER = "venc.%d.encoded" % counters.encoder(0, 0)


def described_media():
    """The m= lines of stream 0's description ([] while it has none)."""
    return re.findall(r"^m=.*$", audio_check.describe("127.0.0.1", 554, "0"), re.M)


def play(transport, results):
    """ffmpeg decodes SECONDS of the stream's video; one line per picture on stdout."""
    room = udp_room.FFMPEG_ARGS if transport == "udp" else []
    try:
        out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", transport] + room +
                             ["-i", URL, "-map", "0:v", "-t", str(SECONDS), "-f", "framecrc", "-"],
                             capture_output=True, text=True, timeout=SECONDS + 60)
        results[transport] = (out.returncode, out.stdout, out.stderr)
    except subprocess.TimeoutExpired as e:
        err = e.stderr.decode("utf-8", "replace") if isinstance(e.stderr, bytes) else (e.stderr or "")
        results[transport] = (None, "", "ffmpeg did not finish in %.0f s\n%s" % (e.timeout, err))


class MjpegOverRtsp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad("rtsp_mjpeg", board=BOARD, files={"/tarka/tarka.ini": "g0_s0_venc_codec:1002\n"})
        cls.app.wait_for(r"^http:554$")
        # The video track is described once the RTP muxer took its first picture;
        # the bound only catches a hang.
        counters.wait_for(cls.app.root, ENCODER, 1, timeout=60)
        end = time.monotonic() + 60
        while not any(m.startswith("m=video") for m in described_media()):
            if time.monotonic() > end:
                raise AssertionError("no video in stream 0's description after 60 s")
            time.sleep(0.2)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_ffmpeg_decodes_mjpeg_over_tcp_and_udp(self):
        self.assertIn("m=video 0 RTP/AVP 26\r", described_media())
        results = {}
        threads = [threading.Thread(target=play, args=(t, results)) for t in ("tcp", "udp")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for transport in ("tcp", "udp"):
            with self.subTest(transport=transport):
                code, out, err = results[transport]
                note = udp_room.note() if transport == "udp" else ""
                self.assertEqual(code, 0, err[-2000:])
                if transport == "udp":
                    # A datagram lost on the way cuts a picture short: the player drops it
                    # and says so. TCP loses nothing, so there the log must stay empty.
                    err = "".join(l for l in err.splitlines(True) if "RTP timestamps don't match" not in l)
                self.assertEqual(err, "", note)
                self.assertIn("#dimensions 0: 1920x1080", out)
                pictures = [l for l in out.splitlines() if l.startswith("0,")]
                self.assertGreater(len(pictures), 0, out[-1000:])
        packetizer = [l for l in self.app.lines if l.startswith("[rtp @")]
        self.assertFalse([l for l in packetizer if "RFC 2435" in l], "\n".join(packetizer[:20]))
        self.assertEqual(len(packetizer), len(set(packetizer)), "\n".join(packetizer[:20]))


if __name__ == "__main__":
    unittest.main()
