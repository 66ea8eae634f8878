"""SRT and SAP under other settings: announcements of TS over RTP read by
ffprobe's SAP demuxer, of plain TS over UDP followed to the group they name,
none when SAP is off or no stream is multicast; a stream whose only output is
the SRT caller; passphrases libsrt cannot take keep their outputs closed."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import stream_clients as common  # noqa: E402
import tarkad  # noqa: E402

tarkad.isolate()

BOARD = {"video_replay": 1, "input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30,
         "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
VIDEO_UP = r"^vi:30 -> venc:30, bitrate:"


def start(name, config):
    app = tarkad.Tarkad(name, board=BOARD, files={"/tarka/tarka.ini": config})
    app.wait_for(VIDEO_UP, timeout=60)
    return app


class RtpAnnouncedCallerOnlyAndKeys(unittest.TestCase):
    SHORT, LONG = "123456789", "k" * 81

    @classmethod
    def setUpClass(cls):
        cls.dir = tarkad.scratch_dir("srt_settings_")
        cls.app = start("srt_settings_rtp", "sap_enable:1\nrtp_multicast:1\n"
                        "g0_s0_multicast_enable:1\ng0_s0_multicast_ip:238.0.0.1\ng0_s0_multicast_port:1234\n"
                        "g0_s0_srt_enable:1\ng0_s0_srt_port:9000\n"
                        "g0_s0_srt_key_enable:1\ng0_s0_srt_key:%s\n"
                        "g0_s1_srt_publish_enable:1\ng0_s1_srt_publish_uri:srt://127.0.0.1:9001\n"
                        "g0_s2_srt_publish_enable:1\ng0_s2_srt_publish_uri:srt://127.0.0.1:9003\n"
                        "g0_s2_srt_key_enable:1\ng0_s2_srt_key:%s\n" % (cls.SHORT, cls.LONG))

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_sap_demuxer_reads_the_rtp_stream(self):
        out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=codec_name,width,height", "-of", "csv=p=0", "sap://224.2.127.254"],
                             capture_output=True, text=True, timeout=90)
        self.assertEqual(out.stdout.strip().split("\n")[0], "h264,1920,1080", out.stderr)

    def test_caller_only_stream_and_refused_keys(self):
        target = common.Peer("srt://:9001?mode=listener&latency=1000", os.path.join(self.dir, "only.ts"))
        long_target = common.Peer("srt://:9003?mode=listener&latency=1000", os.path.join(self.dir, "long.ts"))
        short_peer = common.Peer("srt://127.0.0.1:9000?mode=caller&latency=1000", os.path.join(self.dir, "short.ts"))
        try:
            self.assertGreater(target.wait_seconds(3, 60), 3)
        finally:
            for p in (target, long_target, short_peer):
                p.stop()
        self.assertGreater(target.size(), 0)
        self.assertEqual(long_target.size(), 0)
        self.assertEqual(short_peer.size(), 0)
        self.assertEqual(self.app.count(r"^srt\(0\) passphrase of 9 characters refused"), 1)
        self.assertEqual(self.app.count(r"^srt\(2\) passphrase of 81 characters refused"), 1)
        self.assertEqual(self.app.count(r"^srt_server is ready at port: 9000$"), 0)
        self.assertEqual(self.app.count(r"^srt push 127\.0\.0\.1:9003 ok$"), 0)


class UdpAnnounced(unittest.TestCase):
    def test_follow_the_announcement(self):
        sap = common.join("224.2.127.254", 9875)
        sap.settimeout(20)
        app = start("srt_settings_udp", "sap_enable:1\nrtp_multicast:0\n"
                    "g0_s0_multicast_enable:1\ng0_s0_multicast_ip:238.0.0.2\ng0_s0_multicast_port:1236\n")
        try:
            d, _ = sap.recvfrom(65536)
            lines = d[24:].decode().split("\r\n")
            group = [x for x in lines if x.startswith("c=IN IP4 ")][0][9:].split("/")[0]
            port = int([x for x in lines if x.startswith("m=video ")][0].split()[1])
            self.assertEqual((group, port), ("238.0.0.2", 1236))
            rx = common.join(group, port)
            rx.settimeout(10)
            data = b""
            path = os.path.join(tarkad.scratch_dir("srt_udp_"), "udp.ts")
            received = 0
            while True:
                chunk, _ = rx.recvfrom(65536)
                data += chunk
                received += 1
                if received % 500 == 0:
                    with open(path, "wb") as f:
                        f.write(data)
                    if common.duration(path) >= 6:
                        break
        finally:
            app.stop()
        cut = common.ts_from_first_idr(data)
        self.assertIsNotNone(cut)
        self.assertEqual(common.continuity_breaks(cut), 0)
        cut_path = path + ".cut.ts"
        with open(cut_path, "wb") as f:
            f.write(cut)
        code, err = common.decodes(cut_path)
        self.assertEqual(code, 0, err)
        self.assertGreaterEqual(common.duration(cut_path), 5)


class Silent(unittest.TestCase):
    def test_no_announcement(self):
        cases = [("off", "sap_enable:0\nrtp_multicast:0\n"
                  "g0_s0_multicast_enable:1\ng0_s0_multicast_ip:238.0.0.3\ng0_s0_multicast_port:1238\n"),
                 ("no_multicast", "sap_enable:1\nrtp_multicast:0\ng0_s0_http_ts_enable:1\n")]
        for name, config in cases:
            with self.subTest(name):
                sap = common.join("224.2.127.254", 9875)
                app = start("srt_settings_" + name, config)
                try:
                    # Two and more timer steps after the streams came up.
                    sap.settimeout(12)
                    with self.assertRaises(OSError):
                        sap.recvfrom(65536)
                finally:
                    app.stop()
                    sap.close()


if __name__ == "__main__":
    unittest.main()
