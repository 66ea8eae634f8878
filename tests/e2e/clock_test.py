"""Start-up clock on the virtual board: the floor date first, then the hardware
clock's local time when it is past the floor; a hardware clock in 2017 leaves the
floor. The zone file follows the time_zone setting."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tarkad  # noqa: E402

NO_SIGNAL = {"input%d.signal" % g: 0 for g in range(4)}


def date_commands(app):
    return [c for c in app.commands() if c.startswith("date -s ")]


class StartUpClock(unittest.TestCase):
    def run_app(self, name, rtc):
        app = tarkad.Tarkad(name, board=dict(NO_SIGNAL, **{"rtc.time": rtc}))
        self.addCleanup(app.stop)
        app.wait_for(r"^http:554$", timeout=30)
        return app

    def test_hardware_clock_after_the_floor(self):
        app = self.run_app("clock-2024", "2024-02-29 08:00:00")
        dates = date_commands(app)
        self.assertEqual(dates[0], "date -s 2018.03.22-22:22:22")
        self.assertRegex(dates[1], r"^date -s 2024\.02\.29-08:00:0\d$")
        self.assertEqual(len(dates), 2)
        # The zone file holds the default zone, in the device's own form.
        self.assertRegex(app.read("/etc/TZ").decode(), r"^ABC-?\d+\n$")

    def test_hardware_clock_before_the_floor(self):
        app = self.run_app("clock-2017", "2017-06-01 12:00:00")
        self.assertEqual(date_commands(app), ["date -s 2018.03.22-22:22:22"])


if __name__ == "__main__":
    tarkad.isolate()
    unittest.main()
