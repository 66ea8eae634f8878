"""Stream 0's default audio (AAC-LC, 48000 -> 44100) as clients receive it over
RTSP (TCP, UDP), HTTP-TS and HTTP-FLV: ffprobe names aac, 44100 Hz, 2 channels;
ffmpeg decodes 10 s without a message; the group's two tones stand 20 dB above
everything else and the decoded duration matches the packet stamps (over UDP,
where a loaded machine may drop datagrams, the tones only). With the board
withholding the right channel, both sides carry the left tone."""

import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import audio_check  # noqa: E402
import tarkad  # noqa: E402
import udp_room  # noqa: E402

tarkad.isolate()

BOARD = {"video_replay": 1}
AAC_FRAME_S = 1024 / 44100.0


def start(name, board):
    app = tarkad.Tarkad(name, board=board)
    app.wait_for(r"^http:554$")
    app.wait_for(r"^http:80$")
    audio_check.wait_for_audio_description("127.0.0.1", 8554, "0")
    return app


class DefaultAudio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = start("audio-default", BOARD)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def check(self, name, url, extra=(), tones_only=False):
        info = audio_check.probe(url, extra_input=extra)
        self.assertEqual(info, ("aac", 44100, 2), name)
        path = os.path.join(self.app.root, name + ".ts")
        code, err = audio_check.fetch(url, path, 10, extra)
        self.assertEqual(code, 0, err[-2000:])
        self.assertEqual(audio_check.problems(path, 44100, 0, AAC_FRAME_S, tones_only), [], name)

    def test_every_output_of_stream_0_carries_group_0s_tones(self):
        outputs = [
            ("rtsp_tcp", "rtsp://127.0.0.1:8554/0", ("-rtsp_transport", "tcp"), False),
            ("rtsp_udp", "rtsp://127.0.0.1:8554/0", ("-rtsp_transport", "udp", *udp_room.FFMPEG_ARGS), True),
            ("http_ts", "http://127.0.0.1:8086/0.ts", (), False),
            ("http_flv", "http://127.0.0.1:8086/0.flv", (), False),
        ]
        errors = {}

        def run(o):
            try:
                self.check(*o)
            except AssertionError as e:
                errors[o[0]] = str(e)
        threads = [threading.Thread(target=run, args=(o,)) for o in outputs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, {})


class WithheldRight(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = start("audio-left-only", dict(BOARD, **{"audio2.5": 0}))

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_the_left_tone_on_both_sides(self):
        url = "http://127.0.0.1:8086/0.ts"
        path = os.path.join(self.app.root, "left.ts")
        code, err = audio_check.fetch(url, path, 10)
        self.assertEqual(code, 0, err[-2000:])
        code, err, left, right = audio_check.decode(path, 44100)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(audio_check.tone_problems(left, right, 44100, 0, sides=(440, 440)), [])


if __name__ == "__main__":
    unittest.main()
