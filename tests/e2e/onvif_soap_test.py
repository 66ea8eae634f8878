"""ONVIF device and media services on the running tarkad, called by zeep
(SOAP 1.2) through a hand-written service description: the read-only actions,
and the clock and reboot actions under HTTP credentials and UsernameTokens
(digest and text). A wrong password, a stale Created or a replayed token is a
NotAuthorized fault and runs nothing; no credentials at all is a 401."""

import datetime
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

tarkad.isolate()

import requests  # noqa: E402
import zeep  # noqa: E402
from zeep.exceptions import Fault, TransportError  # noqa: E402
from zeep.wsse.username import UsernameToken  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "onvif")
TDS = "{http://www.onvif.org/ver10/device/wsdl}"
TRT = "{http://www.onvif.org/ver10/media/wsdl}"
TT = "{http://www.onvif.org/ver10/schema}"
DEVICE = "http://127.0.0.1/onvif/device_service"


def service(wsdl, binding, address, wsse=None):
    client = zeep.Client(os.path.join(FIXTURES, wsdl), wsse=wsse)
    return client.create_service(binding, address)


def device(wsse=None):
    return service("device.wsdl", TDS + "DeviceBinding", DEVICE, wsse)


def elements(result):
    """The response's child elements (lxml) that zeep kept as any content."""
    return result if isinstance(result, list) else result["_value_1"]


class OnvifSoap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = tarkad.Tarkad("onvif_soap", board={"input%d.signal" % g: 0 for g in range(4)},
                                files={"/tarka/tarka.ini": "ip:127.0.0.1\r\nmac:02:1A:2B:3C:4D:5E\r\n"})
        cls.app.wait_for(r"^http:80$")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def device_utc(self):
        """The board's UTC clock as the device tells it (not the host's)."""
        r = device().GetSystemDateAndTime()
        dt = [e for e in elements(r) if e.tag == TDS + "SystemDateAndTime"][0]
        utc = dt.find(TT + "UTCDateTime")
        d, t = utc.find(TT + "Date"), utc.find(TT + "Time")
        return datetime.datetime(int(d.find(TT + "Year").text), int(d.find(TT + "Month").text),
                                 int(d.find(TT + "Day").text), int(t.find(TT + "Hour").text),
                                 int(t.find(TT + "Minute").text), int(t.find(TT + "Second").text),
                                 tzinfo=datetime.timezone.utc)

    def clock_and_reboots(self):
        return [c for c in self.app.commands() if c.startswith("date -u -s") or c.startswith("reboot")]

    def set_time(self, wsse, year):
        return device(wsse).SetSystemDateAndTime(
            DateTimeType="Manual", DaylightSavings=False,
            UTCDateTime={"Date": {"Year": year, "Month": 2, "Day": 29}, "Time": {"Hour": 1, "Minute": 2, "Second": 3}})

    def test_read_only_actions(self):
        info = device().GetDeviceInformation()
        self.assertEqual([e.text for e in elements(info) if e.tag == TDS + "SerialNumber"], ["021A2B3C4D5E"])
        caps = device().GetCapabilities()
        xaddrs = [e.text for c in elements(caps) for e in c.iter(TT + "XAddr")]
        self.assertEqual(xaddrs, ["http://127.0.0.1/onvif/services", "http://127.0.0.1/onvif/Media",
                                  "http://127.0.0.1/onvif/DeviceIO"])
        self.assertGreater(self.device_utc().year, 2000)
        media = service("media.wsdl", TRT + "MediaBinding", "http://127.0.0.1/onvif/Media")
        profiles = media.GetProfiles()
        tokens = [e.get("token") for e in elements(profiles) if e.tag == TRT + "Profiles"]
        self.assertIn("XProfile0", tokens)
        uri = media.GetStreamUri(ProfileToken="XProfile0")
        self.assertEqual([e.findtext(TT + "Uri") for e in elements(uri) if e.tag == TRT + "MediaUri"],
                         ["rtsp://127.0.0.1/0"])

    def test_tokens_guard_the_clock_and_the_reboot(self):
        for use_digest in (True, False):
            before = len(self.clock_and_reboots())
            self.set_time(UsernameToken("admin", "trelk", use_digest=use_digest, created=self.device_utc()), 2032)
            self.assertEqual(self.clock_and_reboots()[before:], ["date -u -s 2032.02.29-01:02:03"], use_digest)

        created = self.device_utc()
        good = UsernameToken("admin", "trelk", use_digest=True, created=created, nonce=os.urandom(10).hex())
        refused = {
            "wrong password": UsernameToken("admin", "trelx", use_digest=True, created=created),
            "stale created": UsernameToken("admin", "trelk", use_digest=True,
                                           created=created - datetime.timedelta(minutes=6)),
        }
        # The same token twice: the second is a replay.
        self.set_time(good, 2032)
        refused["replayed token"] = good
        before = len(self.clock_and_reboots())
        for name, token in refused.items():
            with self.assertRaises(Fault, msg=name) as caught:
                self.set_time(token, 2032)
            self.assertEqual([q.localname for q in caught.exception.subcodes], ["NotAuthorized"], name)
        self.assertEqual(self.clock_and_reboots()[before:], [])

        with self.assertRaises(TransportError) as caught:
            self.set_time(None, 2032)
        self.assertEqual(caught.exception.status_code, 401)
        self.assertEqual(self.clock_and_reboots()[before:], [])

        device(UsernameToken("admin", "trelk", use_digest=True, created=self.device_utc())).SystemReboot()
        self.assertEqual(self.clock_and_reboots()[before:], ["reboot -f -d 6 &"])

    def test_http_digest_posts_the_same_body(self):
        body = ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"'
                ' xmlns:tds="http://www.onvif.org/ver10/device/wsdl" xmlns:tt="http://www.onvif.org/ver10/schema">'
                '<s:Body><tds:SetSystemDateAndTime><tds:DateTimeType>Manual</tds:DateTimeType>'
                '<tds:DaylightSavings>false</tds:DaylightSavings><tds:UTCDateTime><tt:Date><tt:Year>2028</tt:Year>'
                '<tt:Month>2</tt:Month><tt:Day>29</tt:Day></tt:Date><tt:Time><tt:Hour>4</tt:Hour>'
                '<tt:Minute>5</tt:Minute><tt:Second>6</tt:Second></tt:Time></tds:UTCDateTime>'
                '</tds:SetSystemDateAndTime></s:Body></s:Envelope>')
        args = ["curl", "-sS", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                "Content-Type: application/soap+xml", "--data-binary", body, DEVICE]
        before = len(self.clock_and_reboots())
        plain = subprocess.run(args, capture_output=True, text=True)
        self.assertEqual(plain.stdout, "401")
        self.assertEqual(self.clock_and_reboots()[before:], [])
        # curl --digest probes a POST with an empty body first, which the open path
        # answers with the bare declaration: the digest exchange is made here.
        ok = requests.post(DEVICE, data=body, headers={"Content-Type": "application/soap+xml"},
                           auth=requests.auth.HTTPDigestAuth("admin", "trelk"), timeout=10)
        self.assertEqual(ok.status_code, 200, ok.text)
        self.assertEqual(self.clock_and_reboots()[before:], ["date -u -s 2028.02.29-04:05:06"])


if __name__ == "__main__":
    unittest.main()
