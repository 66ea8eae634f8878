"""The sender reports of stream 0's two RTSP tracks (H.264 and the default
AAC), read by a client over TCP (interleaved channels 1 and 3) and over UDP
(its RTCP ports), place a picture and the sound captured with it at the same
NTP time: the board stamps both with its one capture clock, as it captures
them, so by each track's report the packets that came fastest from capture
to the client lie equally far before their arrival. A player that syncs by
the reports (ffmpeg, VLC) would otherwise play the sound off the picture."""

import os
import re
import select
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import audio_check  # noqa: E402
import counters  # noqa: E402
import stream_clients  # noqa: E402
import tarkad  # noqa: E402
import udp_room  # noqa: E402

tarkad.isolate()

BOARD = {"input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30,
         "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
ENCODER = "venc.%d.encoded" % counters.encoder(0, 0)
# A picture and its sound further apart than this show on a player.
TOLERANCE_S = 0.020
# A sender report of each track (one every 5 s) and packets around it.
LISTEN_S = 8
NTP_TO_UNIX = 2208988800


class Track:
    def __init__(self, rate):
        self.rate = rate
        self.packets = []  # (RTP time, arrival on the wall clock)
        self.reports = []  # (NTP time as Unix seconds, RTP time)

    def add(self, data, rtcp, arrival):
        if len(data) < 12 or data[0] >> 6 != 2:
            return
        if not rtcp:
            self.packets.append((struct.unpack("!I", data[4:8])[0], arrival))
        elif data[1] == 200 and len(data) >= 20:
            sec, frac, rtp = struct.unpack("!III", data[8:20])
            self.reports.append((sec - NTP_TO_UNIX + frac / 2.0 ** 32, rtp))

    def least_lead(self, held):
        """How long before its arrival each packet lies by the track's first
        sender report: the least of them (the packet that came fastest). The
        AAC packetizer holds each frame until the next one comes (held = 1):
        such a packet is timed by the frame that pushed it out."""
        ntp, base = self.reports[0]

        def signed(d):
            return d - (1 << 32) if d >= 1 << 31 else d
        return min(arrival - (ntp + signed((self.packets[i + held][0] - base) & 0xffffffff) / self.rate)
                   for i, (_, arrival) in enumerate(self.packets[:len(self.packets) - held]))


def rates(sdp):
    video = re.search(r"m=video.*?a=rtpmap:\d+ H264/(\d+)", sdp, re.S)
    audio = re.search(r"m=audio.*?a=rtpmap:\d+ [\w-]+/(\d+)", sdp, re.S)
    return int(video.group(1)), int(audio.group(1))


class SenderReports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad("rtsp_sync", board=BOARD)
        cls.app.wait_for(r"^http:554$")
        cls.app.wait_for(r"^vi:30 -> venc:30, bitrate:", timeout=30)
        counters.wait_for(cls.app.root, ENCODER, 45, timeout=60)
        sdp = audio_check.wait_for_audio_description("127.0.0.1", 8554, "0")
        cls.video_rate, cls.audio_rate = rates(sdp)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def session(self, transports):
        """An RTSP session of both tracks with these transports, playing: its
        socket and the bytes that came after the PLAY reply."""
        sock, heads, rest = stream_clients.rtsp_play(8554, "0", transports)
        for head in heads:
            self.assertTrue(head.startswith("RTSP/1.0 200 OK"), head)
        return sock, rest

    def check(self, video, audio, note=""):
        for name, track in (("video", video), ("audio", audio)):
            self.assertTrue(track.reports, "no sender report of the %s track%s" % (name, note))
            self.assertGreater(len(track.packets), 30, name + note)
        v, a = video.least_lead(0), audio.least_lead(1)
        self.assertLessEqual(abs(a - v), TOLERANCE_S,
                             "by the sender reports the fastest packets lie %.3f s (video) and %.3f s (audio) before "
                             "their arrival: the tracks map the same capture instant %.3f s apart%s"
                             % (v, a, a - v, note))

    def test_tracks_agree_over_tcp(self):
        sock, pending = self.session(("RTP/AVP/TCP;unicast;interleaved=0-1", "RTP/AVP/TCP;unicast;interleaved=2-3"))
        video, audio = Track(self.video_rate), Track(self.audio_rate)
        end = time.monotonic() + LISTEN_S
        with sock:
            while time.monotonic() < end:
                if not select.select([sock], [], [], 0.1)[0]:
                    continue
                chunk = sock.recv(65536)
                self.assertTrue(chunk, "the server closed the connection")
                arrival = time.time()
                pending += chunk
                while len(pending) >= 4:
                    self.assertEqual(pending[:1], b"$", "not an interleaved packet")
                    length = pending[2] << 8 | pending[3]
                    if len(pending) < 4 + length:
                        break
                    channel = pending[1]
                    (video if channel < 2 else audio).add(pending[4:4 + length], channel % 2 == 1, arrival)
                    pending = pending[4 + length:]
        self.check(video, audio)

    def test_tracks_agree_over_udp(self):
        socks = []
        for _ in range(4):  # video RTP, video RTCP, audio RTP, audio RTCP
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, udp_room.BYTES)
            s.bind(("127.0.0.1", 0))
            socks.append(s)
        ports = [s.getsockname()[1] for s in socks]
        sock, _ = self.session(["RTP/AVP;unicast;client_port=%d-%d" % (ports[i], ports[i + 1]) for i in (0, 2)])
        video, audio = Track(self.video_rate), Track(self.audio_rate)
        end = time.monotonic() + LISTEN_S
        with sock:
            while time.monotonic() < end:
                for s in select.select(socks, [], [], 0.1)[0]:
                    data = s.recv(65536)
                    i = socks.index(s)
                    (video if i < 2 else audio).add(data, i % 2 == 1, time.time())
        for s in socks:
            s.close()
        self.check(video, audio, udp_room.note())


if __name__ == "__main__":
    unittest.main()
