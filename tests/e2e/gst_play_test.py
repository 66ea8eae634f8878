"""GStreamer, a stricter player than FFmpeg, plays every kind of output of one
appliance run: RTSP over TCP and UDP with H.264 (group 0), H.265 (group 1) and
MJPEG (group 2), HTTP-TS (H.264 and H.265), HLS, HTTP-FLV, the SRT listener
with a passphrase, the SRT caller (stream 1, without one) calling a GStreamer
listener, and TS over RTP multicast. Each case decodes 5 s of pictures with audio beside them: the
pictures' time stamps each after the one before, at the input's 30 a second
by those time stamps (pictures the board did not encode in the same window
count as there), audio over the pictures' span, and not one warning or error
from the player's elements."""

import os
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import audio_check  # noqa: E402
import counters  # noqa: E402
import gst_play  # noqa: E402
import tarkad  # noqa: E402
import udp_room  # noqa: E402

tarkad.isolate()

FPS = 30
RATE_TOLERANCE = 0.03
PICTURES = 5 * FPS
# Only catches a stream that never comes.
BOUND_S = 30
KEY = "7391046285"
GROUP = "238.0.0.1"
# Not 1234 + n: RTCP of the RTP output belongs on port + 1, which no other stream uses.
GROUP_PORT = 5004
CALLER_PORT = 9100

BOARD = dict({"input3.signal": 0}, **{"input%d.%s" % (i, k): v for i in range(3)
                                       for k, v in (("signal", 1), ("width", 1920), ("height", 1080), ("fps", FPS))})
CONFIG = ("hls_splitter_time:2\nhls_buffer_number:5\nrtp_multicast:1\n"
          "g0_s0_http_hls_enable:1\n"
          "g0_s0_srt_enable:1\ng0_s0_srt_port:9000\ng0_s0_srt_key_enable:1\ng0_s0_srt_key:%s\n"
          "g0_s1_srt_publish_enable:1\ng0_s1_srt_publish_uri:srt://127.0.0.1:%d\n"
          "g0_s0_multicast_enable:1\ng0_s0_multicast_ip:%s\ng0_s0_multicast_port:%d\n"
          "g1_s0_venc_codec:265\n"
          "g2_s0_venc_codec:1002\n" % (KEY, CALLER_PORT, GROUP, GROUP_PORT))

# Branches from the source's pads to decoded pictures and audio.
RTP_VIDEO = {"h264": "application/x-rtp,media=video ! queue ! rtph264depay ! h264parse ! avdec_h264",
             "h265": "application/x-rtp,media=video ! queue ! rtph265depay ! h265parse ! avdec_h265",
             "mjpeg": "application/x-rtp,media=video ! queue ! rtpjpegdepay ! jpegdec"}
RTP_AAC = "application/x-rtp,media=audio ! queue ! rtpmp4gdepay ! aacparse ! avdec_aac"
VIDEO = {"h264": "video/x-h264 ! queue ! h264parse ! avdec_h264",
         "h265": "video/x-h265 ! queue ! h265parse ! avdec_h265"}
AAC = "audio/mpeg ! queue ! aacparse ! avdec_aac"
TS = " ! tsdemux"


def rtsp(stream, protocol):
    # Time stamps from the RTP clock alone, not from when packets arrived.
    return ("rtspsrc location=rtsp://127.0.0.1:8554/%d protocols=%s buffer-mode=none latency=500 "
            "udp-buffer-size=%d" % (stream, protocol, udp_room.BYTES))


def http(path):
    return "souphttpsrc location=http://127.0.0.1:8086/%s" % path


def rtp_group():
    # The RTP port alone, as a receiver that knows nothing of RTCP.
    return ("udpsrc address=%s port=%d buffer-size=%d caps=application/x-rtp,media=video,clock-rate=90000,"
            "encoding-name=MP2T,payload=33 ! rtpjitterbuffer ! rtpmp2tdepay" % (GROUP, GROUP_PORT, udp_room.BYTES))


# (name, stream, source, video branch, audio branch)
CASES = [
    ("rtsp-tcp-h264", 0, rtsp(0, "tcp"), RTP_VIDEO["h264"], RTP_AAC),
    ("rtsp-udp-h264", 0, rtsp(0, "udp"), RTP_VIDEO["h264"], RTP_AAC),
    ("rtsp-tcp-h265", 4, rtsp(4, "tcp"), RTP_VIDEO["h265"], RTP_AAC),
    ("rtsp-udp-h265", 4, rtsp(4, "udp"), RTP_VIDEO["h265"], RTP_AAC),
    ("rtsp-tcp-mjpeg", 8, rtsp(8, "tcp"), RTP_VIDEO["mjpeg"], RTP_AAC),
    ("rtsp-udp-mjpeg", 8, rtsp(8, "udp"), RTP_VIDEO["mjpeg"], RTP_AAC),
    ("http-ts-h264", 0, http("0.ts") + TS, VIDEO["h264"], AAC),
    ("http-ts-h265", 4, http("4.ts") + TS, VIDEO["h265"], AAC),
    ("hls", 0, http("0.m3u8") + " ! hlsdemux" + TS, VIDEO["h264"], AAC),
    ("http-flv", 0, http("0.flv") + " ! flvdemux", VIDEO["h264"], AAC),
    ("srt-listener-passphrase", 0, "srtsrc uri=srt://127.0.0.1:9000 mode=caller passphrase=%s" % KEY + TS,
     VIDEO["h264"], AAC),
    ("srt-caller", 1, "srtsrc uri=srt://:%d mode=listener" % CALLER_PORT + TS, VIDEO["h264"], AAC),
    ("ts-rtp-multicast", 0, rtp_group() + TS, VIDEO["h264"], AAC),
]
# HLS plays segments made before it starts: the board's count since start-up is its window.
BACKLOG = ("hls",)


def distinct(lines):
    """The lines in order, each once."""
    return list(dict.fromkeys(lines))


def problems(played, missing, audio_dropped):
    """What is wrong with one case as played, [] when nothing; `missing` are the
    pictures the board did not encode and `audio_dropped` the audio capture
    frames it dropped in the case's window."""
    n = len(played.pictures)
    if n == 0:
        return ["no picture decoded"] + played.complaints
    found = []
    if played.steps_back():
        found.append("%d time stamps not after the one before" % played.steps_back())
    # At the input's rate by their time stamps, within 3 %: time stamps that
    # step back or stand still run fast, lost pictures slow, but the ones
    # the board did not encode count as there. A live source's demuxer
    # follows the arrival times a little, so not to the picture.
    excused = (n - 1 + missing) / played.span() if played.span() > 0 else 0.0
    if played.rate() > FPS * (1 + RATE_TOLERANCE) or excused < FPS * (1 - RATE_TOLERANCE):
        found.append("%d pictures in %.2f s of time stamps: %.2f a second (%.2f with the %d the board left out)"
                     % (n, played.span(), played.rate(), excused, missing))
    audio_least = played.span() - 1 - audio_dropped * audio_check.CAPTURE_FRAME_S
    if played.audio_s < audio_least:
        found.append("%.2f s of audio beside %.2f s of pictures" % (played.audio_s, played.span()))
    return found + played.complaints


class GstPlay(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.dir = tarkad.scratch_dir("gst_")
        cls.app = tarkad.Tarkad("gst_play", board=BOARD, files={"/tarka/tarka.ini": CONFIG})
        cls.app.wait_for(r"^http:80$")
        cls.app.wait_for(r"^srt_server is ready at port: 9000$", timeout=60)
        for stream in (0, 4, 8):
            audio_check.wait_for_audio_description("127.0.0.1", 8554, str(stream))
        cls.start = counters.read(cls.app.root), time.monotonic()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def wait_for_segments(self, count, bound_s=60):
        """Until the HLS playlist lists `count` segments; the bound only catches a hang."""
        end = time.monotonic() + bound_s
        text = ""
        while time.monotonic() < end:
            try:
                text = urllib.request.urlopen("http://127.0.0.1:8086/0.m3u8", timeout=5).read().decode()
            except OSError:
                text = ""
            if text.count("#EXTINF") >= count:
                return
            time.sleep(0.2)
        raise AssertionError("the playlist lists fewer than %d segments after %d s: %r" % (count, bound_s, text))

    def test_gstreamer_plays_every_output(self):
        self.wait_for_segments(3)
        for name, stream, source, video, audio in CASES:
            group, index = stream // 4, stream % 4
            window = counters.Window(self.app.root).start()
            said = len(self.app.lines)
            if name in BACKLOG:
                window.before, window.t0 = self.start
            played = gst_play.play(source, video, audio, os.path.join(self.dir, name + ".pcm"), PICTURES, BOUND_S)
            window.stop()
            missing = window.missing(group, index)
            figures = "%s: %s; the board left %d pictures out (%s)" % (name, played.summary(), missing,
                                                                       window.describe(group, index))
            sys.stderr.write(figures + "\n")
            with self.subTest(case=name):
                note = udp_room.note() if "udp" in name or "multicast" in name else ""
                self.assertEqual(problems(played, missing, window.audio_dropped(group)), [],
                                 "%s%s\nthe player's last lines:\n%s\ntarkad meanwhile:\n%s"
                                 % (figures, note, played.tail(), "\n".join(distinct(self.app.lines[said:])[-12:])))


if __name__ == "__main__":
    unittest.main()
