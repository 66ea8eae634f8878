"""The SRT caller into GStreamer's srtsrc as listener, which comes up after the
appliance began calling: the player gets the stream from a PAT and a key frame
on, with nothing queued before the connection, and decodes every picture the
board makes, with no demuxer warning, until the player goes away; the caller
then calls again and the next player starts at a start point as well."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import counters  # noqa: E402
import gst_play  # noqa: E402
import stream_clients  # noqa: E402
import tarkad  # noqa: E402

tarkad.isolate()

# 720p keeps the player's software decoding ahead of the stream on a busy machine.
BOARD = {"video_replay": 1, "input0.signal": 1, "input0.width": 1280, "input0.height": 720, "input0.fps": 30,
         "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
VIDEO_UP = r"^vi:30 -> venc:30, bitrate:"
PORT = 9100
ENCODER = "venc.%d.encoded" % counters.encoder(0, 0)
# Pictures that may be between the board and the player's sink at either end
# of the window: the muxer's and SRT's delays and the player's queues.
IN_FLIGHT = 30
LISTENER = "srtsrc uri=srt://:%d mode=listener" % PORT
VIDEO = "video/x-h264 ! queue ! h264parse ! avdec_h264"
AAC = "audio/mpeg ! queue ! aacparse ! avdec_aac"


def first_video_pes(data):
    """(random-access flag, PES bytes) of the first video PES of a capture."""
    pes, pid, random_access = None, None, False
    for at in range(0, len(data) - 187, 188):
        p = data[at:at + 188]
        this = (p[1] & 0x1f) << 8 | p[2]
        field = p[3] & 0x20 and p[4] > 0
        body = p[5 + p[4]:] if p[3] & 0x20 else p[4:]
        if p[1] & 0x40:
            if pes is not None and this == pid:
                return random_access, pes
            if pes is None and body.startswith(b"\x00\x00\x01\xe0"):
                pes, pid, random_access = body, this, bool(field and p[5] & 0x40)
        elif pes is not None and this == pid:
            pes += body
    return random_access, pes


class CallerToGstreamer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tarkad.scratch_dir("srt_caller_gst_")
        cls.app = tarkad.Tarkad("srt_caller_gst", board=BOARD, files={
            "/tarka/tarka.ini": "g0_s0_srt_publish_enable:1\ng0_s0_srt_publish_uri:srt://127.0.0.1:%d\n" % PORT})
        cls.app.wait_for(VIDEO_UP, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def play(self, name, failed_calls):
        """A player that comes up after the caller's `failed_calls`-th failed
        connect: the chunks of those seconds were queued meanwhile."""
        self.app.wait_for(r"^connect: ", timeout=60, count=failed_calls)
        folder = os.path.join(self.dir, name)
        os.makedirs(folder)
        capture = os.path.join(folder, "received.ts")
        p = gst_play.Player(gst_play.keeping(LISTENER, capture) + " ! tsdemux", VIDEO, AAC,
                            os.path.join(folder, "audio.pcm"))
        try:
            self.assertTrue(p.wait_pictures(1, 60), "no picture decoded; the player said:\n" + p.played.tail())
            before, decoded_before = self.app.counters()[ENCODER], len(p.played.pictures)
            # About ten seconds of the stream, counted by the board.
            end = time.monotonic() + 120
            while self.app.counters()[ENCODER] < before + 300 and time.monotonic() < end:
                time.sleep(0.1)
            made, decoded = self.app.counters()[ENCODER] - before, len(p.played.pictures) - decoded_before
        finally:
            played = p.stop()
        print("%s player: %d pictures decoded while the board made %d" % (name, decoded, made), file=sys.stderr)
        self.assertGreaterEqual(decoded, made - IN_FLIGHT, "pictures decoded against those made")
        self.assertLessEqual(decoded, made + IN_FLIGHT)
        self.assertEqual([l for l in played.lines if "WARNING" in l], [])
        with open(capture, "rb") as f:
            data = f.read()
        self.assertGreater(len(data), 188)
        self.assertEqual((data[1] & 0x5f, data[2]), (0x40, 0), "the first packet is a PAT")
        self.assertEqual(stream_clients.continuity_breaks(data), 0)
        random_access, pes = first_video_pes(data)
        self.assertTrue(random_access, "the first video PES is marked for random access")
        self.assertTrue(stream_clients.param_sets_before_idr(pes), "the first picture is a key frame")

    def test_each_player_starts_at_a_start_point_and_decodes_every_picture(self):
        self.play("first", failed_calls=1)
        calls = self.app.count(r"^srt push 127\.0\.0\.1:%d ok$" % PORT)
        # The player went away: the caller's next send fails, and it calls
        # until the next player listens.
        self.app.wait_for(r"^srt_sendmsg failed! ", timeout=30)
        self.play("second", failed_calls=self.app.count(r"^connect: ") + 1)
        self.assertEqual(self.app.count(r"^srt push 127\.0\.0\.1:%d ok$" % PORT), calls + 1)


if __name__ == "__main__":
    unittest.main()
