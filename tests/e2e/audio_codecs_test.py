"""Every audio codec of the appliance as clients receive it: two runs from a
configuration file, all four inputs live, stream 0 of each group (streams 0,
4, 8 and 12) pulled together over RTSP, HTTP-TS and HTTP-FLV. Each copy names
the codec, rate and channels the group's settings call for (MP2, AC-3 and Opus
go to FLV as AAC from a second encoder; G.711 carries the right channel over
RTSP) and, for HE-AAC and HE-AAC v2, ffprobe's profile, decodes without a message, carries its own group's tones and no other
group's, and lasts as long as its packet stamps span, less what the board
dropped in the same window when tarkad fell behind (a loaded machine)."""

import os
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import audio_check  # noqa: E402
import counters  # noqa: E402
import tarkad  # noqa: E402

tarkad.isolate()

SECONDS = 10
CAPTURE_FRAME_S = audio_check.CAPTURE_FRAME_S
# Samples per codec frame; a G.711 frame is one capture frame at any rate.
FRAME_SAMPLES = {"aac": 1024, "mp2": 1152, "mp3": 1152, "ac3": 1536, "opus": 960}
HE_AAC_FRAME_SAMPLES = 2048

RUN_A = ("g0_aenc_codec:6\n"  # MP2
         "g1_aenc_codec:7\n"  # AC-3: validation turns on G.711 over RTSP
         "g2_aenc_codec:10\n"  # Opus, at 48000
         "g3_aenc_codec:1\n")  # HE-AAC
RUN_B = ("g0_aenc_codec:2\ng0_aenc_samplerate:32000\n"  # HE-AAC v2: at 32000 it falls back to HE-AAC
         "g1_rtsp_g711:1\ng1_aenc_codec:2\n"  # A-law at 8000; HE-AAC v2 at 44100
         "g2_rtsp_g711:1\ng2_rtsp_g711_8k:0\ng2_rtsp_g711_mu:1\ng2_aenc_samplerate:0\n"
         "g3_rtsp_g711:1\ng3_rtsp_g711_mu:1\ng3_aenc_codec:4\n")  # mu-law at 8000; MP3

# (group, output) -> (codec, rate, channels) as ffprobe names them.
CASES_A = {
    (0, "rtsp"): ("mp2", 44100, 2), (0, "ts"): ("mp2", 44100, 2), (0, "flv"): ("aac", 44100, 2),
    (1, "rtsp"): ("pcm_alaw", 44100, 1), (1, "ts"): ("ac3", 44100, 2), (1, "flv"): ("aac", 44100, 2),
    (2, "rtsp"): ("opus", 48000, 2), (2, "ts"): ("opus", 48000, 2), (2, "flv"): ("aac", 48000, 2),
    (3, "rtsp"): ("aac", 44100, 2), (3, "ts"): ("aac", 44100, 2), (3, "flv"): ("aac", 44100, 2),
}
CASES_B = {
    (0, "rtsp"): ("aac", 32000, 2), (0, "ts"): ("aac", 32000, 2), (0, "flv"): ("aac", 32000, 2),
    (1, "rtsp"): ("pcm_alaw", 8000, 1), (1, "ts"): ("aac", 44100, 2), (1, "flv"): ("aac", 44100, 2),
    # Rate 0: the encoder runs at 44100, the G.711 path at 48000.
    (2, "rtsp"): ("pcm_mulaw", 48000, 1), (2, "ts"): ("aac", 44100, 2), (2, "flv"): ("aac", 44100, 2),
    (3, "rtsp"): ("pcm_mulaw", 8000, 1), (3, "ts"): ("mp3", 44100, 2), (3, "flv"): ("mp3", 44100, 2),
}


def url(group, output):
    n = 4 * group
    return {"rtsp": "rtsp://127.0.0.1:8554/%d" % n, "ts": "http://127.0.0.1:8086/%d.ts" % n,
            "flv": "http://127.0.0.1:8086/%d.flv" % n}[output]


def case_name(group, output):
    return "g%d-%s" % (group, output)


def fetch_case(root, group, output):
    """Copies `SECONDS` of one output's audio; [] or what went wrong."""
    name = case_name(group, output)
    extra = ("-rtsp_transport", "tcp") if output == "rtsp" else ()
    # NUT keeps every codec and its stamps (MPEG-TS cannot carry G.711).
    code, err = audio_check.fetch(url(group, output), os.path.join(root, name + ".nut"), SECONDS, extra, fmt="nut")
    return ["%s: the client exited %d: %s" % (name, code, err[-1500:])] if code != 0 else []


def aac_profile(path):
    """ffprobe's profile of the first audio stream ("LC", "HE-AAC", "HE-AACv2")."""
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=profile",
                        "-of", "default=nw=1:nk=1", path], capture_output=True, text=True)
    return r.stdout.strip()


def case_problems(root, group, output, want, side_db, board_dropped, he_aac=False, profile=None):
    """What is wrong with the copy of one output's audio, [] when nothing."""
    codec, rate, channels = want
    name = case_name(group, output)
    path = os.path.join(root, name + ".nut")
    got = audio_check.probe(path)
    if got != want:
        return ["%s: %s, want %s" % (name, got, want)]
    if profile and aac_profile(path) != profile:
        return ["%s: profile %r, want %r" % (name, aac_profile(path), profile)]
    # G.711 carries the right channel alone.
    sides = (audio_check.GROUP_TONES[group][1],) * 2 if channels == 1 else None
    samples = HE_AAC_FRAME_SAMPLES if he_aac else FRAME_SAMPLES.get(codec)
    frame_s = samples / float(rate) if samples else CAPTURE_FRAME_S
    return ["%s: %s" % (name, p) for p in audio_check.problems(path, rate, group, frame_s, sides=sides,
                                                                        side_db=side_db, board_dropped=board_dropped)]


def in_threads(fn, keys):
    """{key: fn(key)} with one thread a key; a call that raises fails its key."""
    found = {}

    def run(key):
        try:
            found[key] = fn(key)
        except Exception as e:  # a helper that breaks must fail its case, not vanish with the thread
            found[key] = ["%s: %r" % (key, e)]
    threads = [threading.Thread(target=run, args=(k,)) for k in keys]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return found


class CodecRun:
    """One tarkad with a configuration file; every case pulled at once."""
    config = ""
    cases = {}
    # Groups whose AAC-LC runs at HE-AAC's bit rate: the encoder narrows the
    # stereo image there, so the sides stand only about 15 dB apart.
    narrow = ()
    # Outputs coded as HE-AAC, whose frames hold 2048 samples.
    he_aac = ()
    # ffprobe's profile of outputs that name one.
    profiles = {}

    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad("audio-codecs-" + cls.__name__, files={"/tarka/tarka.ini": cls.config})
        cls.app.wait_for(r"^http:554$")
        cls.app.wait_for(r"^http:80$")
        for g in range(4):
            audio_check.wait_for_audio_description("127.0.0.1", 8554, str(4 * g))

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_every_output_carries_its_groups_tones(self):
        keys = sorted(self.cases)
        window = counters.Window(self.app.root).start()
        fetched = in_threads(lambda k: fetch_case(self.app.root, k[0], k[1]), keys)
        window.stop()
        self.maxDiff = None
        self.assertEqual([p for k in keys for p in fetched.get(k, ["%s: no result" % (k,)])], [])
        found = in_threads(lambda k: case_problems(self.app.root, k[0], k[1], self.cases[k],
                                                   12 if k[0] in self.narrow else 20, window.audio_dropped(k[0]),
                                                   k in self.he_aac, self.profiles.get(k)),
                           keys)
        self.assertEqual(sorted(found), keys)
        self.assertEqual([p for k in keys for p in found[k]], [])


class RunA(CodecRun, unittest.TestCase):
    config = RUN_A
    cases = CASES_A
    narrow = (3,)
    # FLV carries AAC from a second encoder at HE-AAC's settings.
    he_aac = ((0, "flv"), (1, "flv"), (2, "flv"), (3, "rtsp"), (3, "ts"), (3, "flv"))
    profiles = {(3, "rtsp"): "HE-AAC", (3, "ts"): "HE-AAC"}


class RunB(CodecRun, unittest.TestCase):
    config = RUN_B
    cases = CASES_B
    he_aac = ((0, "rtsp"), (0, "ts"), (0, "flv"), (1, "ts"), (1, "flv"))
    # Parametric stereo keeps the sides at most 25 dB apart.
    narrow = (1,)
    profiles = {(0, "ts"): "HE-AAC", (1, "ts"): "HE-AACv2", (1, "flv"): "HE-AACv2"}


if __name__ == "__main__":
    unittest.main()
