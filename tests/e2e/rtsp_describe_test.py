"""DESCRIBE never answers "200 OK" with a description without media. From the
moment tarkad's RTSP port answers, and while a rebuild of group 0's pipeline
has emptied stream 0's description (TS over RTSP switched on from the web, then
off again), every answer is either a description with a media line or "503
Service Unavailable" with Retry-After, until the description is back; ffprobe
meanwhile either fails or finds the stream, never exits 0 with no stream. A
stream whose RTSP output is off is "404 Not Found"."""

import itertools
import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import stream_clients  # noqa: E402
import tarkad  # noqa: E402
import web_api  # noqa: E402

tarkad.isolate()

URL = "rtsp://127.0.0.1:554/0"
TS_LINE = "m=video 9400 RTP/AVP 33"
# Bounds that only catch a hang: a loaded machine may take long to its first key frame.
BOUND_S = 60.0


def connect():
    """A connection to port 554 as soon as it answers."""
    end = time.monotonic() + BOUND_S
    while True:
        try:
            return socket.create_connection(("127.0.0.1", 554), timeout=5)
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.002)


def media_lines(sdp):
    return re.findall(r"^m=[^\r\n]*", sdp, re.M)


def describe_until(done):
    """DESCRIBEs stream 0 on one connection, about a millisecond apart, until a 200 answer
    whose media lines satisfy `done`: every answer as (status line, head, body)."""
    answers = []
    end = time.monotonic() + BOUND_S
    with connect() as s:
        for cseq in itertools.count(1):
            head, body, _ = stream_clients.rtsp_request(s, "DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\n\r\n" % (URL, cseq))
            answers.append((head.split("\r\n", 1)[0], head, body))
            if head.startswith("RTSP/1.0 200 OK\r\n") and done(media_lines(body)):
                return answers
            if time.monotonic() > end:
                raise AssertionError("stream 0 not described as wanted in %.0f s; last answer:\n%s\n%s"
                                     % (BOUND_S, head, body))
            time.sleep(0.001)  # still hundreds a second, without starving a two-core machine


def probe(path="0"):
    """ffprobe of a stream over RTSP: (exit status, stream kinds found, its messages)."""
    r = subprocess.run(["timeout", "30", "ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                        "stream=codec_type", "-of", "csv=p=0", "rtsp://127.0.0.1:554/" + path],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout.split(), r.stderr.strip()


class Prober(threading.Thread):
    """ffprobe of stream 0, again and again until stopped."""

    def __init__(self):
        super().__init__(daemon=True)
        self.results = []
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            self.results.append(probe())

    def finish(self):
        self.stopping.set()
        self.join(BOUND_S)
        return self.results


class DescribeOnlyWithMedia(unittest.TestCase):
    def check_answers(self, answers):
        for status, head, body in answers:
            if status == "RTSP/1.0 200 OK":
                self.assertTrue(media_lines(body), "a 200 without media:\n%s\n%s" % (head, body))
            else:
                self.assertEqual(status, "RTSP/1.0 503 Service Unavailable", head)
                self.assertRegex(head, r"\r\nCSeq: \d+\r\nRetry-After: \d+$")
                self.assertEqual(body, "")

    def check_probes(self, results):
        for code, kinds, err in results:
            # Failing is fine while there is no description; success with nothing is not.
            if code == 0:
                self.assertIn("video", kinds, "ffprobe exited 0 with streams %r: %s" % (kinds, err))

    def refused(self, answers):
        return sum(1 for status, _, _ in answers if status != "RTSP/1.0 200 OK")

    def test_start_up_and_rebuilds(self):
        prober = Prober()
        app = tarkad.Tarkad("rtsp_describe", board={"input1.signal": 0, "input2.signal": 0, "input3.signal": 0})
        try:
            prober.start()
            answers = describe_until(lambda lines: any(l.startswith("m=video ") for l in lines))
            described_at = time.monotonic() - app.spawned
            self.check_answers(answers)
            self.check_probes(prober.finish())
            # The RTSP port answers before the pipeline is built: the wait was seen.
            self.assertGreater(self.refused(answers), 0, [a[0] for a in answers])
            print("start-up: %d answers, %d refused, described %.2f s after the start; ffprobe: %s"
                  % (len(answers), self.refused(answers), described_at, [r[0] for r in prober.results]))
            code, kinds, err = probe()
            self.assertEqual((code, "video" in kinds), (0, True), err)

            # Saved now, in force at the next build: the elementary descriptions
            # go, and the TS one comes only with the TS muxer's first key frame.
            self.assertEqual(web_api.call("/set_sys?ts_over_rtsp=1"), (0, "succeed"))
            for ts_on in (True, False):
                prober = Prober()
                prober.start()
                builds = app.count(r"^width_height_same_as_input\(0\)")
                answer = {}

                def rebuild():
                    answer["set_input"] = web_api.call("/set_input?input=0")

                # DESCRIBE runs from before the rebuild until the new description is there.
                t = threading.Thread(target=rebuild)
                t.start()
                if ts_on:
                    answers = describe_until(lambda lines: lines == [TS_LINE])
                else:
                    answers = describe_until(lambda lines: TS_LINE not in lines and
                                             any(l.startswith("m=video ") for l in lines))
                t.join(BOUND_S)
                self.check_answers(answers)
                self.check_probes(prober.finish())
                self.assertEqual(answer.get("set_input"), (0, "succeed"))
                self.assertGreater(app.count(r"^width_height_same_as_input\(0\)"), builds)
                # The rebuild emptied the description for a while: it was seen.
                self.assertGreater(self.refused(answers), 0, [a[0] for a in answers])
                print("rebuild to %s: %d answers, %d refused; ffprobe: %s"
                      % ("TS over RTSP" if ts_on else "RTP", len(answers), self.refused(answers),
                         [r[0] for r in prober.results]))
                code, kinds, err = probe()
                self.assertEqual((code, "video" in kinds), (0, True), err)
                if ts_on:
                    self.assertEqual(web_api.call("/set_sys?ts_over_rtsp=0"), (0, "succeed"))

            # Stream 1's RTSP output is off: there is nothing to describe.
            with connect() as s:
                head, body, _ = stream_clients.rtsp_request(
                    s, "DESCRIBE rtsp://127.0.0.1:554/1 RTSP/1.0\r\nCSeq: 5\r\n\r\n")
            self.assertEqual(head, "RTSP/1.0 404 Not Found\r\nCSeq: 5")
            code, kinds, err = probe("1")
            self.assertNotEqual(code, 0, kinds)
            self.assertIn("404", err)
            self.assertIsNone(app.proc.poll(), "tarkad ended")
        finally:
            prober.stopping.set()
            app.stop()


if __name__ == "__main__":
    unittest.main()
