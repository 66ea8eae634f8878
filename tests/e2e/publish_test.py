"""tarkad on the virtual board publishes its streams to servers it does not run:
stream 0 to nginx's RTMP module (recorded to FLV, and pulled back over RTMP)
and as MPEG-TS over UDP to a multicast group; stream 1 to an RTSP receiver
(ffmpeg listening). Each carries group 0's default audio (AAC-LC stereo at
44100 Hz with its tones for the span of its stamps; over UDP the tones only). nginx killed and started again: publishing resumes on its
own, at the next try after 20 key frames. One tarkad carries all of it, so the
14-s uptime gate before any publishing is waited out once."""

import glob
import json
import os
import re
import shutil
import signal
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

RTMP_NAME = "tarka0"
RTSP_PORT = 5540
GROUP, UDP_PORT = "238.0.0.1", 1234
OPEN_FAILED = r"^muxer 0,type:\d+,url:rtmp://127\.0\.0\.1/live/%s open failed\.$" % RTMP_NAME
ENCODED = "venc.%d.encoded" % counters.encoder(0, 0)
GOP = 30  # stream 0's key-frame interval, in pictures
AUDIO_SECONDS = 10  # of each client's copy the audio checks decode
AAC_FRAME_S = 1024 / 44100.0
# Inputs 1-3 stay dark: their encoders would only load the machine.
BOARD = {"input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30,
         "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
CONFIG = ("g0_s0_rtmp_publish_enable:1\n"
          "g0_s0_rtmp_publish_uri:rtmp://127.0.0.1/live/%s\n"
          # Every TS output takes the HTTP-TS muxer's bytes: it stays on.
          "g0_s0_http_ts_enable:1\n"
          "g0_s0_multicast_enable:1\n"
          "g0_s0_multicast_ip:%s\n"
          "g0_s0_multicast_port:%d\n"
          "rtp_multicast:0\n"
          "g0_s1_rtmp_publish_enable:1\n"
          "g0_s1_rtmp_publish_uri:rtsp://127.0.0.1:%d/live/tarka1\n" % (RTMP_NAME, GROUP, UDP_PORT, RTSP_PORT))

# An rtmp-only configuration: no http block, so nginx needs no temp folders;
# everything it writes stays in its prefix folder.
NGINX_CONF = """daemon off;
master_process off;
pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log info;
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
events { worker_connections 64; }
rtmp {
    access_log %(dir)s/access.log;
    server {
        listen 127.0.0.1:1935;
        application live {
            live on;
            record all;
            record_path %(dir)s/rec;
            record_unique on;
        }
    }
}
"""


def probe_file(path, fmt=None):
    cmd = ["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
           "stream=codec_name,width,height,nb_read_frames:format=format_name", "-of", "json"]
    out = subprocess.run(cmd + ([] if fmt is None else ["-f", fmt]) + [path], capture_output=True, text=True,
                         timeout=60)
    info = json.loads(out.stdout or "{}")
    streams = info.get("streams") or [{}]
    s = streams[0]
    return (info.get("format", {}).get("format_name"), s.get("codec_name"), s.get("width"), s.get("height"),
            int(s.get("nb_read_frames") or 0), out.stderr)


def play(url, seconds, *extra, audio=None):
    """ffmpeg as a client: decodes `seconds` of the URL's video; `audio` names a
    file that takes a copy of its audio."""
    copy = ["-map", "0:a", "-c:a", "copy", "-t", str(seconds), "-f", "mpegts", "-y", audio] if audio else []
    out = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner"] + list(extra) +
                         ["-i", url, "-map", "0:v", "-t", str(seconds), "-f", "null", "-"] + copy,
                         capture_output=True, text=True, timeout=seconds + 30)
    frames = [int(x) for x in re.findall(r"frame= *(\d+)", out.stderr)]
    return out.returncode, out.stderr, frames[-1] if frames else 0


class Nginx:
    def __init__(self, folder):
        self.dir = folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "rec"))
        with open(os.path.join(folder, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF % {"dir": folder})
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(["nginx", "-p", self.dir, "-e", os.path.join(self.dir, "error.log"),
                                      "-c", os.path.join(self.dir, "nginx.conf")],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def kill(self):
        # Gone at once, as a server that crashes or loses power: no goodbye to its peers.
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        if self.proc:
            self.proc.wait(10)

    def recordings(self):
        return sorted(glob.glob(os.path.join(self.dir, "rec", RTMP_NAME + "-*.flv")))

    def publishes(self):
        try:
            with open(os.path.join(self.dir, "error.log")) as f:
                return len(re.findall(r"publish: name='%s'" % RTMP_NAME, f.read()))
        except FileNotFoundError:
            return 0


class RtspReceiver(threading.Thread):
    """ffmpeg listening for an RTSP publisher and recording what it sends.
    tarkad first checks the address with a bare connect; ffmpeg's listener ends
    on that empty connection, so it is started again until a recording exists."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        self.path = os.path.join(folder, "rtsp_recording.ts")
        self.log = ""
        self.stop = False
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.proc = None

    def run(self):
        while True:
            with self.lock:
                if self.stop:
                    break
                self.proc = subprocess.Popen(
                    ["ffmpeg", "-nostdin", "-hide_banner", "-rtsp_flags", "listen", "-listen_timeout", "120",
                     "-i", "rtsp://127.0.0.1:%d/live/tarka1" % RTSP_PORT, "-map", "0:v", "-map", "0:a", "-c", "copy",
                     "-t", str(AUDIO_SECONDS),
                     "-f", "mpegts", "-y", self.path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.PIPE, text=True)
            _, err = self.proc.communicate()
            self.log = err
            if self.proc.returncode == 0 and os.path.exists(self.path) and os.path.getsize(self.path) > 0:
                break
            time.sleep(0.05)
        self.done.set()

    def end(self):
        with self.lock:
            self.stop = True
            if self.proc and self.proc.poll() is None:
                self.proc.kill()


class Publish(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = os.path.join(tarkad.work_dir(), "servers")
        cls.nginx = Nginx(os.path.join(work, "nginx"))
        cls.nginx.start()
        cls.rtsp = RtspReceiver(work)
        cls.rtsp.start()
        cls.app = tarkad.Tarkad("publish", board=BOARD, files={"/tarka/tarka.ini": CONFIG})
        cls.started = time.monotonic()
        cls.app.wait_for(r"^http:554$")
        cls.app.wait_for(r"^vi:30 -> venc:30, bitrate:", timeout=30)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.nginx.kill()
        cls.rtsp.end()

    def wait_until(self, what, timeout, step=0.2):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if what():
                return True
            time.sleep(step)
        return False

    def wait_frames(self, what, gops, hang=180, step=0.1):
        """Waits until what() holds or stream 0's encoder made `gops` more key-frame
        intervals: tarkad's retries count key frames, and a loaded board makes them
        slower than the clock. `hang` only catches a board that stopped."""
        start = counters.read(self.app.root).get(ENCODED, 0)
        end = time.monotonic() + hang
        while time.monotonic() < end:
            if what():
                return True, ""
            made = counters.read(self.app.root).get(ENCODED, 0) - start
            if made > gops * GOP:
                return what(), "stream 0's encoder made %d frames meanwhile (%d key frames allowed)" % (made, gops)
            time.sleep(step)
        return what(), "the board's encoder made only %d frames in %d s" % (
            counters.read(self.app.root).get(ENCODED, 0) - start, hang)

    def check_audio(self, path, tones_only=False):
        """Stream 0's default audio: AAC-LC stereo at 44100 Hz with group 0's tones
        (over UDP, where a loaded machine may drop datagrams, the tones only)."""
        self.assertEqual(audio_check.probe(path), ("aac", 44100, 2))
        self.assertEqual(audio_check.problems(path, 44100, 0, AAC_FRAME_S, tones_only), [],
                         udp_room.note() if tones_only else "")

    def test_ts_over_udp_multicast(self):
        audio = os.path.join(self.app.root, "multicast-audio.ts")
        code, err, frames = play("udp://%s:%d" % (GROUP, UDP_PORT), AUDIO_SECONDS, *udp_room.FFMPEG_ARGS, audio=audio)
        err += udp_room.note()
        self.assertEqual(code, 0, err[-2000:])
        self.assertRegex(err, r"Input #0, mpegts")
        self.assertRegex(err, r"Video: h264[^\n]*1920x1080")
        self.assertGreater(frames, 30, err[-2000:])
        self.assertNotRegex(err, r"error while decoding|concealing", err[-2000:])
        self.check_audio(audio, tones_only=True)

    def test_rtmp_publish_survives_a_server_restart(self):
        # Nothing is published before 14 s of uptime; then the next address check
        # (every 10 s) lets the publishing thread connect.
        self.assertTrue(self.wait_until(lambda: self.nginx.publishes() >= 1, 90),
                        "\n".join(self.app.lines[-40:]))
        first = time.monotonic() - self.started
        audio = os.path.join(self.app.root, "rtmp-audio.ts")
        code, err, frames = play("rtmp://127.0.0.1/live/" + RTMP_NAME, AUDIO_SECONDS, audio=audio)
        self.assertEqual(code, 0, err[-2000:])
        self.assertRegex(err, r"Input #0, flv")
        self.assertRegex(err, r"Video: h264[^\n]*1920x1080")
        self.assertGreater(frames, 30, err[-2000:])
        self.check_audio(audio)

        sessions = self.nginx.publishes()
        refused = self.app.count(OPEN_FAILED)
        self.nginx.kill()
        killed = time.monotonic()
        # Down until tarkad's writes failed and its next open (at a key frame) was refused.
        ok, why = self.wait_frames(lambda: self.app.count(OPEN_FAILED) > refused, 3)
        self.assertTrue(ok, "no refused open: %s\n%s" % (why, "\n".join(self.app.lines[-40:])))
        self.nginx.start()
        restarted = time.monotonic()
        # After a refused open tarkad lets 20 key frames pass before it tries again.
        # nginx appends to its log: the new session is one more line.
        ok, why = self.wait_frames(lambda: self.nginx.publishes() > sessions, 25)
        self.assertTrue(ok, "publishing did not resume: %s\n%s" % (why, "\n".join(self.app.lines[-40:])))
        resumed = time.monotonic()
        print("first publish %.1f s after start; nginx down %.1f s; resumed %.1f s after the restart "
              "(%.1f s after the kill)" % (first, restarted - killed, resumed - restarted, resumed - killed),
              file=sys.stderr)
        # Let the new session record a few key-frame intervals before reading it.
        time.sleep(3)
        recordings = self.nginx.recordings()
        self.assertEqual(len(recordings), 2, recordings)
        for path in recordings:
            with self.subTest(recording=os.path.basename(path)):
                fmt, codec, w, h, n, err = probe_file(path)
                self.assertEqual((fmt, codec, w, h), ("flv", "h264", 1920, 1080), err)
                self.assertGreater(n, 30, err)

    def test_rtsp_publish(self):
        self.assertTrue(self.rtsp.done.wait(90), self.rtsp.log[-2000:])
        self.assertRegex(self.rtsp.log, r"Input #0, rtsp")
        fmt, codec, w, h, n, err = probe_file(self.rtsp.path)
        self.assertEqual((fmt, codec, w, h), ("mpegts", "h264", 1280, 720), err)
        self.assertGreater(n, 30, err)
        # Stream 1 is group 0's: the same audio as stream 0.
        self.check_audio(self.rtsp.path)


if __name__ == "__main__":
    unittest.main()
