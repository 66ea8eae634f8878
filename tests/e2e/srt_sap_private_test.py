"""tarkad's SRT, SAP and private-stream outputs, seen by clients it does not run:
srt-live-transmit as listener peers and as the caller's target (decoded by
ffmpeg), a Python SAP listener and a Python private-stream receiver. Input 0
alone has a signal and the board replays pre-encoded pictures."""

import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402
from stream_clients import (AUDIO_CHANNELS, VIDEO_CHANNEL, Peer, continuity_breaks, decodes, drain,  # noqa: E402
                            duration, join, private_frames, ts_from_first_idr)

tarkad.isolate()

KEY = "7391046285"
BOARD = {"video_replay": 1, "input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30,
         "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
CONFIG = ("ip:192.168.1.168\n"
          "dhcp_enable:0\n"
          "sap_enable:1\n"
          "rtp_multicast:3\n"
          "g0_s0_http_ts_enable:1\n"
          "g0_s0_srt_enable:1\n"
          "g0_s0_srt_port:9000\n"
          "g0_s0_multicast_enable:1\n"
          "g0_s0_multicast_ip:238.0.0.1\n"
          "g0_s0_multicast_port:1234\n"
          "g0_s1_http_ts_enable:1\n"
          "g0_s1_srt_publish_enable:1\n"
          "g0_s1_srt_publish_uri:srt://127.0.0.1:9001\n"
          "g0_s2_http_ts_enable:1\n"
          "g0_s2_srt_enable:1\n"
          "g0_s2_srt_port:9002\n"
          "g0_s2_srt_key_enable:1\n"
          "g0_s2_srt_key:%s\n" % KEY)


class SrtSapPrivate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tarkad.scratch_dir("srt_e2e_")
        cls.sap = join("224.2.127.254", 9875)
        cls.private = join("238.0.0.1", 1234)
        cls.app = tarkad.Tarkad("srt_sap_private", board=BOARD, files={"/tarka/tarka.ini": CONFIG})
        cls.app.wait_for(r"^srt_server is ready at port: 9000$", timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def cut_and_decode(self, path, seconds):
        with open(path, "rb") as f:
            cut = ts_from_first_idr(f.read())
        self.assertIsNotNone(cut, "no IDR in %s" % path)
        cut_path = path + ".cut.ts"
        with open(cut_path, "wb") as f:
            f.write(cut)
        self.assertEqual(continuity_breaks(cut), 0)
        code, err = decodes(cut_path)
        self.assertEqual(code, 0, err)
        out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=codec_name,width,height", "-of", "csv=p=0", cut_path],
                             capture_output=True, text=True, timeout=60)
        self.assertTrue(out.stdout.strip().split("\n")[0].startswith("h264,"), out.stdout)
        self.assertGreaterEqual(duration(cut_path), seconds)

    def test_listener_peers(self):
        a = Peer("srt://127.0.0.1:9000?mode=caller&latency=1000", os.path.join(self.dir, "a.ts"))
        b = Peer("srt://127.0.0.1:9000?mode=caller&latency=1000", os.path.join(self.dir, "b.ts"))
        try:
            self.assertGreater(a.wait_bytes(1, 30), 0)
            self.assertGreater(b.wait_bytes(1, 30), 0)
            # 10 s of the stream, counted in its own time: at 8 Mbit/s and more than 10 s.
            end = time.time() + 60
            while time.time() < end and duration(a.path) < 11.5:
                time.sleep(1)
        finally:
            a.stop()
            b.stop()
        self.cut_and_decode(a.path, 10)
        with open(a.path, "rb") as f:
            da = f.read()
        with open(b.path, "rb") as f:
            db = f.read()
        # Aligned at a packet they share (either may have joined first), the two are the same bytes.
        at_b = 188 * 2000
        at_a = da.find(db[at_b:at_b + 188 * 4])
        self.assertGreaterEqual(at_a, 0)
        shift = min(at_a, at_b)
        at_a, at_b = at_a - shift, at_b - shift
        common = min(len(da) - at_a, len(db) - at_b) // 188 * 188 - 188
        self.assertGreater(common, 188 * 1000)
        self.assertEqual(da[at_a:at_a + common], db[at_b:at_b + common])

    def test_caller_pushes_and_comes_back(self):
        target = Peer("srt://:9001?mode=listener&latency=1000", os.path.join(self.dir, "c1.ts"))
        try:
            self.assertGreater(target.wait_seconds(5, 60), 5)
        finally:
            target.stop()
        self.cut_and_decode(target.path, 1)
        again = Peer("srt://:9001?mode=listener&latency=1000", os.path.join(self.dir, "c2.ts"))
        try:
            # The caller's failed send, its reopen and a 3-s connect fit in 8 s; a loaded machine gets more.
            self.assertGreater(again.wait_bytes(188 * 100, 20), 0)
        finally:
            again.stop()

    def test_listener_peer_stopped(self):
        a = Peer("srt://127.0.0.1:9000?mode=caller&latency=1000", os.path.join(self.dir, "s1.ts"))
        b = Peer("srt://127.0.0.1:9000?mode=caller&latency=1000", os.path.join(self.dir, "s2.ts"))
        try:
            self.assertGreater(a.wait_bytes(188 * 100, 30), 0)
            self.assertGreater(b.wait_bytes(188 * 100, 30), 0)
            b.proc.send_signal(signal.SIGSTOP)
            before = a.size()
            time.sleep(8)
            during = a.size() - before
            b.proc.send_signal(signal.SIGCONT)
            a.wait_seconds(duration(a.path) + 2, 30)
        finally:
            a.stop()
            b.stop()
        # Eight seconds of the stream reached the running peer while the other was stopped.
        self.assertGreater(during, 188 * 1000)
        self.cut_and_decode(a.path, 8)

    def test_private_over_http(self):
        http = socket.create_connection(("127.0.0.1", 80), timeout=10)
        http.sendall(b"GET /0.pte HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        got = b""
        while b"\r\n\r\n" not in got:
            got += http.recv(65536)
        head, body = got.split(b"\r\n\r\n", 1)
        self.assertIn(b"Content-Length: 0", head)
        drain(self.private)
        self.private.settimeout(10)
        udp = dict(private_frames(self.private, 30))
        frames = {}
        last_ts = -1
        while len(frames) < 120 and not set(udp) <= set(frames):
            while len(body) < 16 or len(body) < struct.unpack("<I", body[:4])[0]:
                chunk = http.recv(1 << 20)
                self.assertTrue(chunk)
                body += chunk
            length, ver, channel, stream, flag, ts = struct.unpack("<IBBBBQ", body[:16])
            if channel != VIDEO_CHANNEL:
                self.assertIn(channel, AUDIO_CHANNELS)
                self.assertEqual((ver, stream), (1, 0))
                body = body[length:]
                continue
            self.assertEqual((ver, channel, stream), (1, VIDEO_CHANNEL, 0))
            self.assertGreater(ts, last_ts)
            last_ts = ts
            frames[ts] = body[16:length]
            body = body[length:]
        http.close()
        # The same frames as the datagrams carried, byte for byte.
        common = set(udp) & set(frames)
        self.assertGreaterEqual(len(common), 20)
        for ts in common:
            self.assertEqual(frames[ts], udp[ts])

    def test_encryption(self):
        right = Peer("srt://127.0.0.1:9002?mode=caller&latency=1000&passphrase=%s&pbkeylen=16" % KEY,
                     os.path.join(self.dir, "k.ts"))
        wrong = Peer("srt://127.0.0.1:9002?mode=caller&latency=1000&passphrase=0000000000&pbkeylen=16",
                     os.path.join(self.dir, "w.ts"))
        none = Peer("srt://127.0.0.1:9002?mode=caller&latency=1000", os.path.join(self.dir, "n.ts"))
        try:
            self.assertGreater(right.wait_seconds(5, 60), 5)
        finally:
            for p in (right, wrong, none):
                p.stop()
        self.cut_and_decode(right.path, 1)
        self.assertEqual(wrong.size(), 0)
        self.assertEqual(none.size(), 0)

    def test_sap_and_private_stream(self):
        # What queued up while the other checks ran tells nothing of the pace.
        self.sap.setblocking(False)
        try:
            while True:
                self.sap.recvfrom(65536)
        except BlockingIOError:
            pass
        self.sap.settimeout(15)
        self.sap.recvfrom(65536)
        first, _ = self.sap.recvfrom(65536)
        t0 = time.monotonic()
        second, _ = self.sap.recvfrom(65536)
        gap = time.monotonic() - t0
        self.assertTrue(4 <= gap <= 6, gap)
        self.assertEqual(second, first)
        # Stream 0 at the first version: the pipeline has been built once.
        self.assertEqual(first[:8], bytes([0x20, 0, 0x64, 0, 0xC0, 0xA8, 0x01, 0xA8]))
        self.assertEqual(first[8:24], b"application/sdp\x00")
        version = first[2] | first[3] << 8
        sdp = first[24:].decode()
        self.assertEqual(sdp, "v=0\r\no=Encoder %d 1 IN IP4 tarka\r\ns=GROUP_0_STREAM_0\r\nu=http://tarka/\r\n"
                              "c=IN IP4 238.0.0.1/255\r\nt=0 0\r\na=tool:Encoder 1.49\r\na=type:broadcast\r\n"
                              "a=charset:UTF-8\r\na=cat:192_168_1_168\r\na=x-plgroup:192_168_1_168\r\n" % version)

        # Private stream: whole frames from the first key frame on.
        drain(self.private)
        self.private.settimeout(10)
        frames = [f for _, f in private_frames(self.private, 60)]
        path = os.path.join(self.dir, "private.h264")
        with open(path, "wb") as f:
            f.write(b"".join(frames))
        out = subprocess.run(["ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-select_streams", "v:0",
                              "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(int(out.stdout.strip().split(",")[0]), len(frames), out.stderr)

    def write_board(self, signal_on):
        board = dict(BOARD)
        board["input0.signal"] = signal_on
        with open(os.path.join(self.app.root, "board.conf"), "w") as f:
            for k, v in board.items():
                f.write("%s = %s\n" % (k, v))

    def test_z_sap_after_rebuild(self):
        """Runs last: it drops input 0's signal, which restarts every stream."""
        drain(self.sap)
        self.sap.settimeout(15)
        before, _ = self.sap.recvfrom(65536)
        old = before[2] | before[3] << 8
        self.write_board(0)
        try:
            end = time.time() + 60
            rebuilt = None
            while rebuilt is None and time.time() < end:
                d, _ = self.sap.recvfrom(65536)
                if d[2] | d[3] << 8 > old:
                    rebuilt = d
        finally:
            self.write_board(1)
        self.assertIsNotNone(rebuilt)
        new = rebuilt[2] | rebuilt[3] << 8
        self.assertIn("\r\no=Encoder %d 1 IN IP4 tarka\r\n" % new, rebuilt[24:].decode())
        self.assertEqual(rebuilt[:2] + rebuilt[4:24], before[:2] + before[4:24])


if __name__ == "__main__":
    unittest.main()
