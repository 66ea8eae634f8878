"""tarkad's audio capture through the audio library and the board's "/dev/ai",
one run with all four inputs live, group 2 capturing at 16000 Hz and group 3
asking for 12345 Hz (the rates their receivers report, which the capture takes
over from the settings), which the capture driver refuses: StartAi prints its
failure line with the driver's code and the other groups carry on. Streams 0
and 8 over HTTP-TS carry their group's tones for 10 s. With every cable pulled
the stream loop ends on its 5-second silence; with the cables back the tones
return, and no capture channel or device was ever left busy at a rebuild."""

import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import audio_check  # noqa: E402
import counters  # noqa: E402
import tarkad  # noqa: E402

tarkad.isolate()

CONFIG = "g2_ai_samplerate:16000\ng3_ai_samplerate:12345\n"
AAC_FRAME_S = 1024 / 44100.0
SECONDS = 10
LOOP_END = r"\]-401: get venc stream time out, exit thread$"
# Capture frames of 1024 points at each group's rate, in units of 48000 Hz frames.
FRAME_SCALE = {0: 1, 2: 3}


def ts_url(stream):
    return "http://127.0.0.1:8086/%d.ts" % stream


class CaptureRates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        board = {"video_replay": 1, "input2.audio_rate": 16000, "input3.audio_rate": 12345}
        cls.app = tarkad.Tarkad("audio-capture-rates", board=board, files={"/tarka/tarka.ini": CONFIG})
        cls.app.wait_for(r"^http:554$")
        cls.app.wait_for(r"^http:80$")
        for stream in (0, 8):
            audio_check.wait_for_audio_description("127.0.0.1", 8554, str(stream))

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def copy(self, stream, name, seconds):
        path = os.path.join(self.app.root, name + ".ts")
        code, err = audio_check.fetch(ts_url(stream), path, seconds)
        self.assertEqual(code, 0, err[-2000:])
        return path

    def test_capture_rates_a_refused_rate_and_pulled_cables(self):
        self.maxDiff = None
        app = self.app
        # 12345 Hz: the driver's refusal reaches StartAi's failure line.
        app.wait_for(r"^VX88XXX_COMM_AUDIO_StartAi: VX_MPI_AI_SetPubAttr\(0\) failed with 0xa0158003$")
        app.wait_for(r"^\[StartAi\]-598: VX88XXX_COMM_AUDIO_StartAi failed with 0xa0158003$")

        # Groups 0 (48000 Hz) and 2 (16000 Hz) are unaffected.
        for stream in (0, 8):
            self.assertEqual(audio_check.probe(ts_url(stream)), ("aac", 44100, 2), stream)
        window = counters.Window(app.root).start()
        paths, errors = {}, {}

        def run(group):
            try:
                paths[group] = self.copy(4 * group, "g%d" % group, SECONDS)
            except AssertionError as e:
                errors[group] = str(e)
        threads = [threading.Thread(target=run, args=(g,)) for g in (0, 2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        window.stop()
        self.assertEqual(errors, {})
        for group in (0, 2):
            dropped = window.audio_dropped(group) * FRAME_SCALE[group]
            # At 16000 Hz one capture frame feeds almost three AAC frames, each
            # with the stamp of its own first sample: the stamps are judged too.
            self.assertEqual(audio_check.problems(paths[group], 44100, group, AAC_FRAME_S,
                                                  board_dropped=dropped), [], "group %d" % group)

        # Every cable pulled: no capture channel delivers, the loop ends on its silence.
        ends = app.count(LOOP_END)
        app.set_board({"input%d.signal" % g: 0 for g in range(4)})
        app.wait_for(LOOP_END, timeout=20, count=ends + 1)
        # Back in: the tones return.
        app.set_board({"input%d.signal" % g: 1 for g in range(4)})
        audio_check.wait_for_audio_description("127.0.0.1", 8554, "0")
        path = self.copy(0, "g0-back", 4)
        code, err, left, right = audio_check.decode(path, 44100)
        self.assertEqual(code, 0, err[-2000:])
        self.assertEqual(audio_check.tone_problems(left, right, 44100, 0, middle_s=2.0), [])

        # No rebuild found a capture frame held or a channel still enabled.
        self.assertEqual(app.count(r"frame not released"), 0)
        self.assertEqual(app.count(r"can't disable ai"), 0)


if __name__ == "__main__":
    unittest.main()
