"""The transport-stream timing analyser of the end-to-end tests on small
hand-built streams: a clean stream passes, also across the time stamp wrap,
with the audio muxed seconds ahead of the video or with a hole in the input
itself; each fault it must catch (a PCR gap, also while only the video
stops, a PCR going back, a PCR ahead of a DTS, a continuity break, a segment
that does not begin with its tables, tables too far apart, a lost sync byte)
is found and named. Needs no tarkad."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import ts_timing  # noqa: E402

PMT_PID, VIDEO, AUDIO = 0x100, 0x101, 0x102
MS = 90  # 90 kHz ticks


def packet(pid, cc, payload=b"", unit_start=False, pcr=None, discontinuity=False, payload_present=True):
    """One 188-byte packet; the adaptation field carries the PCR (27 MHz)
    and the stuffing."""
    af = b""
    if pcr is not None or discontinuity or len(payload) < 184 or not payload_present:
        flags = (0x80 if discontinuity else 0) | (0x10 if pcr is not None else 0)
        body = bytes([flags])
        if pcr is not None:
            base, ext = pcr // 300, pcr % 300
            body += bytes([base >> 25 & 0xFF, base >> 17 & 0xFF, base >> 9 & 0xFF, base >> 1 & 0xFF,
                           (base & 1) << 7 | 0x7E | ext >> 8, ext & 0xFF])
        room = 184 - len(payload) - 1 if payload_present else 183
        body += b"\xff" * (room - len(body))
        af = bytes([len(body)]) + body
    control = (2 if af else 0) | (1 if payload_present else 0)
    head = bytes([0x47, (0x40 if unit_start else 0) | pid >> 8, pid & 0xFF, control << 4 | cc & 0x0F])
    return head + af + (payload if payload_present else b"")


def section(table_id, ext, body):
    # The CRC is not checked by the analyser: four placeholder bytes.
    n = 5 + len(body) + 4
    return bytes([table_id, 0xB0 | n >> 8, n & 0xFF, ext >> 8, ext & 0xFF, 0xC1, 0, 0]) + body + b"\0\0\0\0"


def pat(cc):
    return packet(0, cc, b"\0" + section(0, 1, bytes([0, 1, 0xE0 | PMT_PID >> 8, PMT_PID & 0xFF])), True)


def pmt(cc, pcr_pid=VIDEO):
    es = bytes([0x1B, 0xE0 | VIDEO >> 8, VIDEO & 0xFF, 0xF0, 0, 0x0F, 0xE0 | AUDIO >> 8, AUDIO & 0xFF, 0xF0, 0])
    return packet(PMT_PID, cc, b"\0" + section(2, 1, bytes([0xE0 | pcr_pid >> 8, pcr_pid & 0xFF, 0xF0, 0]) + es), True)


def stamp(prefix, t):
    return bytes([prefix << 4 | (t >> 29 & 0x0E) | 1, t >> 22 & 0xFF, (t >> 14 & 0xFE) | 1, t >> 7 & 0xFF,
                  (t << 1 & 0xFE) | 1])


def pes(pid, cc, dts, pts=None, pcr=None):
    """The first packet of a PES with its time stamps (PTS alone when pts is None)."""
    stream_id = 0xE0 if pid == VIDEO else 0xC0
    if pts is None:
        header = bytes([0x80, 0x80, 5]) + stamp(2, dts)
    else:
        header = bytes([0x80, 0xC0, 10]) + stamp(3, pts) + stamp(1, dts)
    return packet(pid, cc, b"\0\0\1" + bytes([stream_id, 0, 0]) + header + b"\0" * 20, True, pcr)


def stream(frames=30, frame_ms=33, tables_every=10, start=10 ** 6, skip_cc=None,
           pcr=lambda i, t: t * 300 - 300 * 20 * MS, audio=True, tables_at_start=True, audio_lead_ms=5, hole=(),
           video_hole=()):
    """A clean stream: tables, then a video PES with a PCR every frame and an
    audio PES (PTS alone) between frames; the PCR runs 20 ms behind the DTS."""
    out, cc = [], {}

    def nxt(pid):
        cc[pid] = (cc.get(pid, -1) + 1) % 16
        return cc[pid]

    for i in range(frames):
        if i in hole:
            continue
        t = start + i * frame_ms * MS
        if i % tables_every == 0 and (tables_at_start or i):
            out += [pat(nxt(0)), pmt(nxt(PMT_PID))]
        if i not in video_hole:
            v = nxt(VIDEO)
            if skip_cc == i:
                v = nxt(VIDEO)
            out.append(pes(VIDEO, v, t, t + 2 * frame_ms * MS, pcr(i, t)))
            out.append(packet(VIDEO, nxt(VIDEO), b"\x55" * 184))
        if audio:
            out.append(pes(AUDIO, nxt(AUDIO), t + audio_lead_ms * MS))
    return out


# (case, packets, whether it must begin with its tables, what a violation says, or None for a clean stream)
CASES = [
    ("clean", stream(), True, None),
    ("clean across the time stamp wrap", stream(start=(1 << 33) - 10 * 33 * MS), True, None),
    # Audio muxed seconds ahead of the video must not bend the time the tables are measured by.
    ("clean with the audio 2 s ahead", stream(audio_lead_ms=2000), True, None),
    # Frames the board dropped leave a hole in the stream itself, where the
    # muxer had nothing to send a PCR with and skipped the tables due in it.
    ("clean with a 0.2 s hole in the input", stream(hole=range(18, 24)), True, None),
    ("PCR every 5th frame only",
     stream(pcr=lambda i, t: t * 300 - 300 * 20 * MS if i % 5 == 0 else None), False, "PCR gap 165 ms"),
    # The audio's time stamps ran on: the muxer had time to send PCRs with.
    ("PCR gap while the video stops", stream(video_hole=range(11, 17)), False, "PCR gap 231 ms"),
    ("PCR steps back", stream(pcr=lambda i, t: (t - (50 * MS if i == 12 else 0)) * 300 - 300 * 20 * MS), False,
     "PCR steps back"),
    ("PCR ahead of the DTS", stream(pcr=lambda i, t: t * 300 + 300 * 3 * MS), False,
     "PCR ahead of the DTS of the PES at packet"),
    ("continuity break", stream(skip_cc=7), False, "PID 0x101 packet"),
    ("segment without tables first", stream(tables_at_start=False), True, "no PAT and PMT ahead of the first PES"),
    ("tables 0.66 s apart", stream(tables_every=20, frames=40), False, "PAT gap 6"),
]


class Analyser(unittest.TestCase):
    def test_cases(self):
        for name, packets, first, want in CASES:
            with self.subTest(name):
                r = ts_timing.analyse(b"".join(packets), tables_first=first)
                if want is None:
                    self.assertEqual(r.violations, [])
                    self.assertTrue(r.tables_first)
                    self.assertAlmostEqual(r.largest_pcr_gap_ms, 33.0)
                    self.assertEqual((r.pcr_pid, r.es_pids), (VIDEO, [VIDEO, AUDIO]))
                else:
                    self.assertTrue(any(v.startswith(want) for v in r.violations), r.violations)

    def test_duplicate_and_adaptation_only_packets_keep_the_counter(self):
        base = stream(frames=3, audio=False)
        dup = base[3]  # the second packet of the first video PES
        pcr_only = packet(VIDEO, dup[3] & 0x0F, pcr=10 ** 6 * 300, payload_present=False)
        r = ts_timing.analyse(b"".join(base[:4] + [dup, pcr_only] + base[4:]))
        self.assertEqual(r.continuity_errors, 0, r.violations)
        # A second duplicate, or a payload-less packet that moves the counter, is a fault.
        r = ts_timing.analyse(b"".join(base[:4] + [dup, dup] + base[4:]))
        self.assertEqual(r.continuity_errors, 1, r.violations)
        moved = packet(VIDEO, (dup[3] + 1) & 0x0F, pcr=10 ** 6 * 300, payload_present=False)
        r = ts_timing.analyse(b"".join(base[:4] + [moved] + base[4:]))
        self.assertEqual(r.continuity_errors, 1, r.violations)
        # A set discontinuity_indicator starts the counter anew.
        restart = packet(VIDEO, 9, b"\x55" * 100, discontinuity=True)
        again = packet(VIDEO, 10, b"\x55" * 184)
        r = ts_timing.analyse(b"".join(base[:4] + [restart, again]))
        self.assertEqual(r.continuity_errors, 0, r.violations)

    def test_lost_sync_is_found_and_the_rest_read(self):
        packets = stream()
        data = b"".join(packets[:5]) + b"\x00" * 17 + b"".join(packets[5:])
        r = ts_timing.analyse(data)
        self.assertEqual(r.sync_losses, 1)
        self.assertEqual(r.packets, len(packets))
        self.assertEqual(r.violations, ["sync lost at byte %d" % (5 * 188)])


if __name__ == "__main__":
    unittest.main()
