"""TS over RTP multicast seen by plain UDP receivers: the group's port gets
RTP alone (payload type 33) and the port after it the stream's sender
reports (RFC 3550 section 11); with the default ports (1234 + n), where the
port after a stream's is the next stream's, no port gets anything but its
own stream's RTP and the announcements say there is no RTCP. Input 0 alone
has a signal and the board replays pre-encoded pictures."""

import os
import select
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import stream_clients as common  # noqa: E402
import tarkad  # noqa: E402

tarkad.isolate()

BOARD = {"video_replay": 1, "input0.signal": 1, "input0.width": 1920, "input0.height": 1080, "input0.fps": 30,
         "input1.signal": 0, "input2.signal": 0, "input3.signal": 0}
GROUP = "238.0.0.1"
NO_RTCP = r"^rtp multicast %d: no rtcp, 238\.0\.0\.1:%d is another stream's port$"


def collect(socks, until, timeout):
    """Datagrams per socket until `until(got)` holds or the time is out."""
    got = {s: [] for s in socks}
    end = time.monotonic() + timeout
    while not until(got) and time.monotonic() < end:
        ready, _, _ = select.select(list(socks), [], [], 0.5)
        for s in ready:
            got[s].append(s.recv(65536))
    return got


def not_rtp(datagrams):
    """The RTCP packet types and other second bytes of what is not RTP of payload type 33."""
    return [d[1] for d in datagrams if d[0] >> 6 != 2 or d[1] & 0x7F != 33]


def rtp_ssrcs(datagrams):
    return {d[8:12] for d in datagrams}


def announcements(sap, streams, timeout):
    """The SDP text of each stream's SAP announcement, by stream name."""
    found = {}
    end = time.monotonic() + timeout
    sap.settimeout(1)
    while len(found) < len(streams) and time.monotonic() < end:
        try:
            d, _ = sap.recvfrom(65536)
        except OSError:
            continue
        sdp = d[24:].decode()
        for name in streams:
            if "\r\ns=%s\r\n" % name in sdp:
                found[name] = sdp
    return found


class RtcpOnTheNextPort(unittest.TestCase):
    def test_rtp_on_its_port_sender_reports_on_the_next(self):
        rtp, rtcp = common.join(GROUP, 5004), common.join(GROUP, 5005)
        sap = common.join("224.2.127.254", 9875)
        app = tarkad.Tarkad("ts_rtp_rtcp_port", board=BOARD, files={"/tarka/tarka.ini": (
            "sap_enable:1\nrtp_multicast:1\ng0_s0_http_ts_enable:1\n"
            "g0_s0_multicast_enable:1\ng0_s0_multicast_ip:%s\ng0_s0_multicast_port:5004\n" % GROUP)})
        try:
            # Two reports: the RTP port was watched over a whole report interval.
            got = collect([rtp, rtcp], lambda g: len(g[rtcp]) >= 2, 90)
            sdp = announcements(sap, ["GROUP_0_STREAM_0"], 20)
        finally:
            app.stop()
        on_rtp, on_rtcp = got[rtp], got[rtcp]
        self.assertEqual(not_rtp(on_rtp), [])
        self.assertGreater(len(on_rtp), 100)
        self.assertEqual(len(on_rtcp), 2)
        for d in on_rtcp:
            # A sender report of the stream whose RTP the port before carries.
            self.assertEqual((d[0] >> 6, d[1]), (2, 200))
            self.assertIn(d[4:8], rtp_ssrcs(on_rtp))
        self.assertEqual(app.count(r"no rtcp"), 0)
        # The description leaves RTCP on the next port, as it is.
        self.assertIn("\r\nm=video 5004 RTP/AVP 33\r\na=rtpmap:33 MP2T/90000\r\n",
                      sdp.get("GROUP_0_STREAM_0", ""))


class DefaultPorts(unittest.TestCase):
    def test_no_port_gets_another_streams_packets(self):
        ports = [1234 + n for n in range(5)]
        socks = [common.join(GROUP, p) for p in ports]
        sap = common.join("224.2.127.254", 9875)
        config = "sap_enable:1\nrtp_multicast:1\n" + "".join(
            "g0_s%d_http_ts_enable:1\ng0_s%d_multicast_enable:1\n" % (i, i) for i in range(4))
        app = tarkad.Tarkad("ts_rtp_default_ports", board=BOARD, files={"/tarka/tarka.ini": config})
        marks = []

        def done(got):
            # Each stream's muxer made a sender report and kept it back; then
            # one more RTP packet on each port: what the reports would have
            # sent came in before it.
            if not marks and all(app.count(NO_RTCP % (i, ports[i] + 1)) for i in range(4)):
                marks.extend(len(got[s]) for s in socks)
            return marks and all(len(got[s]) > marks[i] for i, s in enumerate(socks[:4]))

        try:
            got = collect(socks, done, 90)
            sdp = announcements(sap, ["GROUP_0_STREAM_%d" % i for i in range(4)], 20)
        finally:
            app.stop()
        seen = set()
        for i, s in enumerate(socks[:4]):
            on_port = got[s]
            self.assertTrue(on_port, "nothing on %d" % ports[i])
            self.assertEqual(not_rtp(on_port), [], ports[i])
            # No sender of another port's RTP.
            self.assertFalse(rtp_ssrcs(on_port) & seen, ports[i])
            seen |= rtp_ssrcs(on_port)
        self.assertEqual(got[socks[4]], [])
        self.assertTrue(marks, "not every stream said it sends no RTCP:\n" + "\n".join(app.lines[-40:]))
        for i in range(4):
            self.assertEqual(app.count(NO_RTCP % (i, ports[i] + 1)), 1)
            self.assertIn("\r\nm=video %d RTP/AVP 33\r\nb=RS:0\r\nb=RR:0\r\na=rtpmap:33 MP2T/90000\r\n" % ports[i],
                          sdp.get("GROUP_0_STREAM_%d" % i, ""))


if __name__ == "__main__":
    unittest.main()
