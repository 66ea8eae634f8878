"""The setting pages of a running tarkad, driven with curl --digest.

Each row sends its requests in order, then checks the replies, the saved lines of
/tarka/tarka.ini and the matching /get_* document (xmllint: well-formed, and the
element's text by XPath). The board has a WiFi interface and the 4G modem, and
no input signal."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

BASE = "http://127.0.0.1"
OLD, NEW = "Wr0ngOld7", "NewPass9x"


def curl(target):
    r = subprocess.run(["curl", "-sS", "--max-time", "15", "--digest", "-u", "admin:trelk", "-g",
                        BASE + target], capture_output=True)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def xpath(document, tag):
    r = subprocess.run(["xmllint", "--xpath", "string(//%s)" % tag, "-"], input=document.encode(),
                       capture_output=True)
    return r.stdout.decode().rstrip("\n")


def well_formed(document):
    return subprocess.run(["xmllint", "--noout", "-"], input=document.encode(),
                          capture_output=True).returncode == 0


# (what, [(request, reply)], {tarka.ini key: value}, (page, {element: text}))
SYS = "/get_sys"
ADV = "/get_adv"
OUT = "/get_output?input=0&output=0"
ROWS = [
    ("wrong old password: failed, the rest still saved",
     [("/set_sys?udp_ttl=9&old_password=%s&html_password=%s&language=chinese" % (OLD, NEW), "failed")],
     {"udp_ttl": "9", "html_password": "trelk", "language": "chinese"},
     (SYS, {"udp_ttl": "9", "language": "chinese"})),
    ("one password parameter alone changes nothing",
     [("/set_sys?old_password=trelk", "succeed"), ("/set_sys?html_password=" + NEW, "succeed")],
     {"html_password": "trelk"}, (SYS, {"html_password": "trelk"})),
    ("ttl, buffer and latency limits",
     [("/set_sys?udp_ttl=0&udp_sock_buf_size=0&srt_latency=20000", "succeed")],
     {"udp_ttl": "1", "udp_sock_buf_size": "1048576", "srt_latency": "10000"},
     (SYS, {"udp_ttl": "1", "udp_sock_buf_size": "1048576", "srt_latency": "10000"})),
    ("ttl above 255", [("/set_sys?udp_ttl=300", "succeed")], {"udp_ttl": "128"}, (SYS, {"udp_ttl": "128"})),
    ("http_port 65500 stored; 65501, 0 and a value past 32 bits ignored",
     [("/set_sys?http_port=65500", "succeed"), ("/set_sys?http_port=65501", "succeed"),
      ("/set_sys?http_port=0", "succeed"), ("/set_sys?http_port=4294967297", "succeed")],
     {"http_port": "65500"}, (SYS, {"http_port": "65500"})),
    ("unknown language ignored",
     [("/set_sys?language=english", "succeed"), ("/set_sys?language=klingon", "succeed")],
     {"language": "english"}, (SYS, {"language": "english"})),
    ("IPv4 checks; leading zeros stored canonical",
     [("/set_sys?ip=010.001.002.003", "succeed"), ("/set_sys?ip=192.168.1.300", "succeed"),
      ("/set_sys?ip=1.2.3.4x", "succeed")],
     {"ip": "10.1.2.3"}, (SYS, {"ip": "10.1.2.3"})),
    ("MAC with '-' accepted", [("/set_sys?mac=00-08-08-0A-1B-66", "succeed")],
     {"mac": "00-08-08-0A-1B-66"}, (SYS, {"mac": "00-08-08-0A-1B-66"})),
    ("MAC with blanks accepted, twelve bare digits ignored",
     [("/set_sys?mac=00%2008%2008%200a%201b%2067", "succeed"), ("/set_sys?mac=0008080a1b68", "succeed")],
     {"mac": "00 08 08 0a 1b 67"}, (SYS, {"mac": "00 08 08 0a 1b 67"})),
    ("4G texts stored, then \"0\" clears the APN",
     [("/set_sys?g4_apn=cmnet&g4_username=u1&g4_password=p1", "succeed"), ("/set_sys?g4_apn=0", "succeed")],
     {"g4_apn": "", "g4_username": "u1", "g4_password": "p1"},
     (SYS, {"g4_apn": "", "g4_password": "p1"})),
    ("a user name cleared by \"0\" clears the password too", [("/set_sys?g4_username=0&g4_password=p2", "succeed")],
     {"g4_username": "", "g4_password": ""}, (SYS, {"g4_password": ""})),
    ("4G texts the modem cannot quote are ignored",
     [("/set_sys?g4_apn=cmnet", "succeed"), ("/set_sys?g4_apn=a%22b", "succeed")],
     {"g4_apn": "cmnet"}, (SYS, {"g4_apn": "cmnet"})),
    ("access point passphrase of seven characters ignored",
     [("/set_sys?wifi_hostap_psk=12345678", "succeed"), ("/set_sys?wifi_hostap_psk=1234567", "succeed")],
     {"wifi_hostap_psk": "12345678"}, (SYS, {"wifi_hostap_psk": "12345678"})),
    ("interlace 2 sets both", [("/set_adv?interlaced_only_bottom=2&field_to_frame=0", "succeed")],
     {"interlaced_only_bottom": "1", "field_to_frame": "1"}, (ADV, {"field_to_frame": "1"})),
    ("audio only and video only cancel", [("/set_adv?audio_only=1&video_only=1", "succeed")],
     {"audio_only": "0", "video_only": "0"}, (ADV, {"audio_only": "0", "video_only": "0"})),
    ("time zone 13 ignored, -12 stored",
     [("/set_adv?time_zone=-12", "succeed"), ("/set_adv?time_zone=13", "succeed")],
     {"time_zone": "-12"}, (ADV, {"time_zone": "-12"})),
    ("NTP on without a server stays off", [("/set_adv?ntp_server=0&ntp_enable=1", "succeed")],
     {"ntp_server": "", "ntp_enable": "0"}, (ADV, {"ntp_enable": "0", "ntp_server": ""})),
    ("an NTP server that is no host name is ignored",
     [("/set_adv?ntp_server=pool.ntp.org", "succeed"), ("/set_adv?ntp_server=a;reboot", "succeed")],
     {"ntp_server": "pool.ntp.org"}, (ADV, {"ntp_server": "pool.ntp.org"})),
    ("sap 2 stores 0", [("/set_adv?sap_enable=1", "succeed"), ("/set_adv?sap_enable=2", "succeed")],
     {"sap_enable": "0"}, (ADV, {"sap_enable": "0"})),
    ("file split 59 and restart minute 1440 ignored",
     [("/set_adv?file_split_time=60&schedule_restart_time=1439", "succeed"),
      ("/set_adv?file_split_time=59&schedule_restart_time=1440", "succeed")],
     {"file_split_time": "60", "schedule_restart_time": "1439"}, (ADV, {"file_split_time": "60"})),
    ("max_qp held against the stored min_qp",
     [("/set_adv?min_qp=30&max_qp=40", "succeed"), ("/set_adv?max_qp=30", "succeed"),
      ("/set_adv?max_qp=31", "succeed")],
     {"min_qp": "30", "max_qp": "31"}, (ADV, {"max_qp": "31"})),
    ("input 7 acts on group 3, -1 on group 0; width 2000 ignored",
     [("/set_input?input=7&vi_cap_width=1280", "succeed"), ("/set_input?input=-1&vi_cap_width=2000", "succeed")],
     {"g3_vi_cap_width": "1280", "g0_vi_cap_width": "1920"}, ("/get_input?input=3", {"vi_cap_width": "1280"})),
    ("unknown video codec stores nothing", [("/set_output?venc_codec=97", "succeed")],
     {"g0_s0_venc_codec": "96"}, (OUT, {"venc_codec": "96"})),
    ("HE-AAC at 64000 not stored", [("/set_output?aenc_codec=1&aenc_bitrate=64000", "succeed")],
     {"g0_aenc_codec": "0"}, (OUT, {"aenc_codec": "0"})),
    ("sample rate 32000 stores 48000", [("/set_output?aenc_samplerate=32000", "succeed")],
     {"g0_aenc_samplerate": "48000"}, ("/get_input?input=0", {"aenc_samplerate": "48000"})),
    ("same-as-input ignored for stream 2",
     [("/set_output?output=2&venc_width_height_same_as_input=1", "succeed")],
     {"g0_s2_venc_width_height_same_as_input": "0"},
     ("/get_output?input=0&output=2", {"venc_width_height_same_as_input": "0"})),
    ("stream URIs: '/' put in front; '/', empty, '?' and blank ignored",
     [("/set_output?http_ts_uri=cam", "succeed"), ("/set_output?http_ts_uri=/", "succeed"),
      ("/set_output?http_ts_uri=", "succeed"), ("/set_output?http_ts_uri=/a%3Fb", "succeed"),
      ("/set_output?http_ts_uri=/a%20b", "succeed")],
     {"g0_s0_http_ts_uri": "/cam"}, (OUT, {"http_ts_uri": "/cam"})),
    ("publish URI: http ignored, rtmps stored",
     [("/set_output?rtmp_publish_uri=rtmps://a/live", "succeed"),
      ("/set_output?rtmp_publish_uri=http://a/live", "succeed")],
     {"g0_s0_rtmp_publish_uri": "rtmps://a/live"}, (OUT, {"rtmp_publish_uri": "rtmps://a/live"})),
    ("SRT key of 10 and 32 characters stored, 9 and 33 ignored",
     [("/set_output?srt_key=" + "k" * 10, "succeed"), ("/set_output?srt_key=" + "q" * 9, "succeed")],
     {"g0_s0_srt_key": "k" * 10}, (OUT, {"srt_key": "k" * 10})),
    ("SRT key of 32 stored, 33 ignored",
     [("/set_output?srt_key=" + "m" * 32, "succeed"), ("/set_output?srt_key=" + "n" * 33, "succeed")],
     {"g0_s0_srt_key": "m" * 32}, (OUT, {"srt_key": "m" * 32})),
    ("multicast address: canonical, partial and names ignored",
     [("/set_output?multicast_ip=239.001.1.1", "succeed"), ("/set_output?multicast_ip=239.1.1", "succeed"),
      ("/set_output?multicast_ip=x", "succeed")],
     {"g0_s0_multicast_ip": "239.1.1.1"}, (OUT, {"multicast_ip": "239.1.1.1"})),
    ("overlay limits",
     [("/set_osd?enc_chn=1&osd_chn=2&alpha=200&font_size=100&color=15856113", "succeed")],
     {"g0_s1_osd2_alpha": "100", "g0_s1_osd2_font_size": "72", "g0_s1_osd2_color": "15921906"},
     ("/get_osd?input=0&enc_chn=1&osd_chn=2", {"alpha": "100", "font_size": "72", "color": "15921906"})),
    ("overlay alpha 128 kept", [("/set_osd?osd_chn=3&alpha=128", "succeed")],
     {"g0_s0_osd3_alpha": "128"}, ("/get_osd?osd_chn=3", {"alpha": "128"})),
]


class SettingsApi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tarkad.isolate()
        board = {"input%d.signal" % g: 0 for g in range(4)}
        board.update({"wlan0.mac": "00:08:08:00:00:02", "ttyUSB0": 1})
        cls.app = tarkad.Tarkad("settings", board=board)
        cls.app.wait_for(r"^http:80$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def ini(self):
        lines = {}
        for line in self.app.read("/tarka/tarka.ini").decode().split("\n"):
            key, sep, value = line.partition(":")
            if sep and key not in lines:
                lines[key] = value
        return lines

    def test_edge_cases(self):
        for what, requests, ini, (page, elements) in ROWS:
            with self.subTest(what):
                for target, reply in requests:
                    self.assertEqual(curl(target), (0, reply), target)
                saved = self.ini()
                for key, value in ini.items():
                    self.assertEqual(saved.get(key), value, key)
                rc, document = curl(page)
                self.assertEqual(rc, 0)
                self.assertTrue(well_formed(document), document)
                for tag, text in elements.items():
                    self.assertEqual(xpath(document, tag), text, tag)
        # The passwords of the refused change never reach the output.
        for secret in (OLD, NEW, "trelk"):
            self.assertFalse([l for l in self.app.lines if secret in l], secret)
        self.assertEqual(self.app.count(r"^password refused$"), 1)

    def test_text_holding_a_line_end_leaves_the_file_alone(self):
        self.assertEqual(curl("/set_adv?ts_service_name=svc"), (0, "succeed"))
        before = self.app.read("/tarka/tarka.ini")
        self.assertEqual(curl("/set_adv?ts_service_name=x%0Ahtml_password:owned"), (0, "succeed"))
        self.assertEqual(self.app.read("/tarka/tarka.ini"), before)

    def test_wifi_restart_only_for_profile_0(self):
        start = self.app.commands().count("killall hostapd")

        def restarts():
            return self.app.commands().count("killall hostapd") - start
        self.assertEqual(curl("/set_sys?wifi_index=2&wifi_essid=two&wifi_psk=pw2"), (0, "succeed"))
        self.assertEqual(curl("/set_sys?wifi_index=1&wifi_essid=one&wifi_psk=pw1"), (0, "succeed"))
        self.assertEqual(restarts(), 0)
        self.assertEqual(self.ini().get("ap1_essid"), "one")
        # No essid: profile 2 goes, profile 0 stays; neither restarts WiFi.
        self.assertEqual(curl("/set_sys?wifi_essid=zero&wifi_psk=pw0"), (0, "succeed"))
        self.assertEqual(restarts(), 1)
        self.assertEqual(curl("/set_sys?wifi_index=2"), (0, "succeed"))
        self.assertEqual(curl("/set_sys?wifi_index=0"), (0, "succeed"))
        self.assertEqual(restarts(), 1)
        saved = self.ini()
        self.assertEqual((saved.get("ap2_essid"), saved.get("ap2_psk")), ("", ""))
        self.assertEqual((saved.get("ap0_essid"), saved.get("ap0_psk")), ("zero", "pw0"))

    def test_live_change_or_group_restart(self):
        # Each restart request prints its line before the reply; a no-restart
        # request is followed by one on group 3 so the output has caught up.
        self.assertEqual(curl("/set_output?input=2&venc_bitrate=3000&venc_framerate=25"), (0, "succeed"))
        self.assertEqual(curl("/set_output?input=3&venc_gop=1000"), (0, "succeed"))
        self.app.wait_for(r"^Request Reset Group 3$")
        self.assertEqual(self.app.count(r"^Request Reset Group 2$"), 0)
        saved = self.ini()
        self.assertEqual((saved.get("g2_s0_venc_bitrate"), saved.get("g2_s0_venc_prefer_framerate")),
                         ("3000", "25"))
        # A refused value that differs still restarts the group.
        self.assertEqual(curl("/set_output?input=1&aenc_codec=1&aenc_bitrate=64000"), (0, "succeed"))
        self.app.wait_for(r"^Request Reset Group 1$")

    def test_status_document(self):
        rc, document = curl("/get_status")
        self.assertEqual(rc, 0)
        self.assertTrue(well_formed(document), document)
        # No disk: the group holds exist and unformat only.
        self.assertEqual(xpath(document, "status/disk/exist"), "0")
        r = subprocess.run(["xmllint", "--xpath", "count(/status/disk/*)", "-"], input=document.encode(),
                           capture_output=True)
        self.assertEqual(r.stdout.decode().strip(), "2")
        ip = self.ini().get("ip")
        self.assertEqual(xpath(document, "status/vi[@id='0']/venc[@id='0']/rtsp_url0"), "rtsp://%s/0" % ip)
        self.assertEqual(xpath(document, "status/vi[@id='0']/venc[@id='0']/ts_url0").split("/")[2], ip)


if __name__ == "__main__":
    unittest.main()
