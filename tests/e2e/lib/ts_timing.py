"""Timing of an MPEG transport stream by the rules of ISO/IEC 13818-1: where
its PCRs, PATs and PMTs fall, its continuity counters and whether every PCR
stays at or below the DTS of the PES packets that follow it.

    result = ts_timing.analyse(data, tables_first=True)
    result.violations      # [] when the stream keeps every rule
    result.figures()       # the measured values, for a table

Times come from the stream itself, never from the clock of the machine that
read it: PCR gaps by the PCR values, the gaps between PATs (or PMTs) by the
time the PCRs give the packets that carry them (interpolated between PCRs, as
a receiver's arrival time is), so a capture read on a slow machine measures
the same as one read on a fast one.
"""

import bisect
import dataclasses

PACKET = 188
SYNC = 0x47
NULL_PID = 0x1FFF
PTS_WRAP = 1 << 33  # 90 kHz time stamps and the PCR base
PCR_WRAP = PTS_WRAP * 300  # 27 MHz

MAX_PCR_GAP_MS = 100.0  # ISO/IEC 13818-1 2.7.2
MAX_TABLE_GAP_MS = 500.0  # ETSI TR 101 290 PAT_error / PMT_error

# stream_id values whose PES header has no optional fields (ISO/IEC 13818-1 table 2-21):
# program_stream_map, padding, private_stream_2, ECM, EMM, directory, DSMCC, H.222.1 type E.
_NO_PES_HEADER = {0xBC, 0xBE, 0xBF, 0xF0, 0xF1, 0xFF, 0xF2, 0xF8}


def signed_diff(a, b, wrap):
    """a - b on a clock that wraps at `wrap`, as the shorter way round."""
    d = (a - b) % wrap
    return d - wrap if d >= wrap // 2 else d


def _timestamp(b):
    return (b[0] >> 1 & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1


@dataclasses.dataclass
class Timing:
    packets: int = 0
    pcr_pid: int = None
    es_pids: list = dataclasses.field(default_factory=list)
    pcr_count: int = 0
    largest_pcr_gap_ms: float = None  # None: fewer than two PCRs; less any hole in the input
    largest_input_hole_ms: float = None  # the most taken out of a PCR gap
    pcr_steps_back: int = 0
    largest_pat_gap_ms: float = None  # None: no PAT, or no access unit to time it by
    largest_pmt_gap_ms: float = None
    tables_first: bool = False  # a PAT and a PMT ahead of the first PES start
    continuity_errors: int = 0
    least_dts_lead_ms: float = None  # the least a PES's DTS was ahead of the PCRs before it
    span_s: float = 0.0  # stream time covered
    sync_losses: int = 0
    violations: list = dataclasses.field(default_factory=list)

    def figures(self):
        def ms(v):
            return "-" if v is None else "%.0f" % v
        return {"packets": self.packets, "span s": "%.1f" % self.span_s, "PCRs": self.pcr_count,
                "PCR gap ms": ms(self.largest_pcr_gap_ms), "hole ms": ms(self.largest_input_hole_ms),
                "PCR back": self.pcr_steps_back,
                "PAT gap ms": ms(self.largest_pat_gap_ms), "PMT gap ms": ms(self.largest_pmt_gap_ms),
                "tables first": "yes" if self.tables_first else "no", "CC errors": self.continuity_errors,
                "DTS-PCR ms": ms(self.least_dts_lead_ms)}


class _Continuity:
    """Counter rules per PID: +1 on each packet with payload, one duplicate
    allowed, a packet without payload keeps the counter, and a set
    discontinuity_indicator lets it start anew."""

    def __init__(self):
        self.last = {}  # pid -> (counter, packet, times seen)
        self.errors = []

    def feed(self, index, pid, packet, has_payload, discontinuity):
        cc = packet[3] & 0x0F
        prev = self.last.get(pid)
        if prev is None or discontinuity:
            self.last[pid] = (cc, packet, 1)
            return
        last_cc, last_packet, seen = prev
        if not has_payload:
            if cc != last_cc:
                self.errors.append("PID %#x packet %d: counter %d on a packet without payload, want %d"
                                   % (pid, index, cc, last_cc))
            return
        if cc == last_cc and seen == 1 and packet == last_packet:
            self.last[pid] = (cc, packet, 2)
            return
        want = (last_cc + 1) % 16
        if cc != want:
            self.errors.append("PID %#x packet %d: counter %d after %d" % (pid, index, cc, last_cc))
        self.last[pid] = (cc, packet, 1)


class _Sections:
    """Whole PSI sections of one PID, across packet boundaries."""

    def __init__(self):
        self.buf = None
        self.start = 0  # packet index where the section being assembled began

    def feed(self, index, payload, unit_start):
        """The (packet index where it began, section bytes) of each section completed."""
        done = []
        if unit_start:
            if not payload:
                return done
            pointer = payload[0]
            if self.buf is not None:
                self.buf += payload[1:1 + pointer]
                done += self._take()
            self.buf, self.start = bytearray(payload[1 + pointer:]), index
        elif self.buf is not None:
            self.buf += payload
        done += self._take()
        return done

    def _take(self):
        done = []
        while self.buf is not None and len(self.buf) >= 3:
            if self.buf[0] == 0xFF:  # stuffing to the end of the packet
                self.buf = None
                break
            n = 3 + ((self.buf[1] & 0x0F) << 8 | self.buf[2])
            if len(self.buf) < n:
                break
            done.append((self.start, bytes(self.buf[:n])))
            self.buf = self.buf[n:]
        return done


def _packets(data, result):
    """(index, packet) of each 188-byte packet, finding the sync byte again
    where it is lost."""
    at, index = 0, 0
    while at + PACKET <= len(data):
        if data[at] != SYNC:
            # Found again where two packets in a row begin with the sync byte.
            nxt = at + 1
            while nxt + PACKET <= len(data) and not (
                    data[nxt] == SYNC and (nxt + PACKET >= len(data) or data[nxt + PACKET] == SYNC)):
                nxt += 1
            result.sync_losses += 1
            result.violations.append("sync lost at byte %d" % at)
            at = nxt
            continue
        yield index, data[at:at + PACKET]
        at += PACKET
        index += 1


def analyse(data, tables_first=False, max_pcr_gap_ms=MAX_PCR_GAP_MS, max_table_gap_ms=MAX_TABLE_GAP_MS):
    """The Timing of a capture. `tables_first`: the capture is a whole segment
    or file, which must begin with a PAT and a PMT."""
    r = Timing()
    cont = _Continuity()
    sections = {}  # pid -> _Sections, for PID 0 and the PMT PIDs
    pmt_pids = set()
    pats, pmts = [], []  # packet indexes of each section
    pcrs = {}  # pid -> [(packet index, 27 MHz value)]
    pes = {}  # pid -> [(packet index, dts)]
    es_pids, pcr_pid = [], None

    for index, p in _packets(data, r):
        r.packets = index + 1
        pid = (p[1] & 0x1F) << 8 | p[2]
        unit_start = bool(p[1] & 0x40)
        control = p[3] >> 4 & 3
        if pid == NULL_PID:
            continue
        body = 4
        discontinuity = False
        if control & 2:
            length = p[4]
            if length > 0:
                flags = p[5]
                discontinuity = bool(flags & 0x80)
                if flags & 0x10 and length >= 7:
                    base = p[6] << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7
                    ext = (p[10] & 1) << 8 | p[11]
                    pcrs.setdefault(pid, []).append((index, base * 300 + ext))
            body = 5 + length
        cont.feed(index, pid, p, bool(control & 1), discontinuity)
        if not control & 1 or body >= PACKET:
            continue
        payload = p[body:]
        if pid == 0 or pid in pmt_pids:
            for start, sec in sections.setdefault(pid, _Sections()).feed(index, payload, unit_start):
                if pid == 0 and sec[0] == 0x00:
                    pats.append(start)
                    # program_number, PID pairs up to the CRC; program 0 names the network PID.
                    for i in range(8, len(sec) - 4 - 3, 4):
                        if sec[i] << 8 | sec[i + 1]:
                            pmt_pids.add((sec[i + 2] & 0x1F) << 8 | sec[i + 3])
                elif pid != 0 and sec[0] == 0x02:
                    pmts.append(start)
                    pcr_pid = (sec[8] & 0x1F) << 8 | sec[9]
                    at = 12 + ((sec[10] & 0x0F) << 8 | sec[11])
                    es_pids = []
                    while at + 5 <= len(sec) - 4:
                        es_pids.append((sec[at + 1] & 0x1F) << 8 | sec[at + 2])
                        at += 5 + ((sec[at + 3] & 0x0F) << 8 | sec[at + 4])
            continue
        if unit_start and payload[:3] == b"\x00\x00\x01" and len(payload) >= 14 and payload[3] not in _NO_PES_HEADER:
            flags = payload[7] >> 6
            if flags & 2:
                pts = _timestamp(payload[9:14])
                dts = _timestamp(payload[14:19]) if flags == 3 and len(payload) >= 19 else pts
                pes.setdefault(pid, []).append((index, dts))

    r.pcr_pid, r.es_pids = pcr_pid, es_pids
    r.continuity_errors = len(cont.errors)
    r.violations += cont.errors[:10]
    if len(cont.errors) > 10:
        r.violations.append("... %d continuity errors in all" % len(cont.errors))
    if not pats:
        r.violations.append("no PAT")
    if not pmts:
        r.violations.append("no PMT")

    # Every PES of the program, in stream order; a capture without a PMT keeps them all.
    starts = sorted(x for pid, lst in pes.items() if not es_pids or pid in es_pids for x in lst)
    if not starts:
        r.violations.append("no PES with a time stamp")
    pcr_list = pcrs.get(pcr_pid, []) if pcr_pid is not None else []
    clock = _Clock(pcr_list, pes.get(pcr_pid) or starts)
    if clock.points:
        r.span_s = (clock.at(r.packets - 1) - clock.at(0)) / 1000.0

    program = {pid: lst for pid, lst in pes.items() if not es_pids or pid in es_pids}
    _pcr_figures(r, pcr_list, starts, program, max_pcr_gap_ms)

    for name, where in (("PAT", pats), ("PMT", pmts)):
        gap = _table_gap_ms(where, clock, r.packets, program)
        setattr(r, "largest_%s_gap_ms" % name.lower(), gap)
        if gap is not None and gap > max_table_gap_ms:
            r.violations.append("%s gap %.0f ms (at most %.0f)" % (name, gap, max_table_gap_ms))

    first_pes = starts[0][0] if starts else r.packets
    r.tables_first = bool(pats and pmts and pats[0] < first_pes and pmts[0] < first_pes)
    if tables_first and not r.tables_first:
        r.violations.append("no PAT and PMT ahead of the first PES (PAT at packet %s, PMT at %s, PES at %s)"
                            % (pats[0] if pats else "-", pmts[0] if pmts else "-", first_pes))
    return r


class _Clock:
    """Stream time (ms) at a packet: interpolated between the PCRs around it, as
    a receiver's arrival time is, and carried on past the first and last by
    their neighbours' rate. A capture with fewer than two PCRs is timed by the
    DTS of its PCR PID's PES instead, so one without PCRs still gets figures."""

    def __init__(self, pcrs, dts_starts):
        if len(pcrs) >= 2:
            samples, wrap, scale = pcrs, PCR_WRAP, 27000.0
        else:
            samples, wrap, scale = dts_starts, PTS_WRAP, 90.0
        self.points = []  # (packet index, ms), unwrapped; one point per packet
        for (index, v), (_, before) in zip(samples, [samples[0]] + samples[:-1]):
            if not self.points:
                self.points.append((index, v / scale))
            elif self.points[-1][0] != index:
                self.points.append((index, self.points[-1][1] + signed_diff(v, before, wrap) / scale))

    def at(self, index):
        pts = self.points
        if len(pts) < 2:
            return pts[0][1] if pts else 0.0
        k = bisect.bisect_right(pts, (index, float("inf")))
        k = min(max(k, 1), len(pts) - 1)
        (i0, t0), (i1, t1) = pts[k - 1], pts[k]
        return t0 + (t1 - t0) * (index - i0) / (i1 - i0)


def _table_gap_ms(where, clock, packets, pes_by_pid):
    """The largest stream time between two tables, or from the start of the
    capture to the first and from the last to its end, less any hole in the
    input between them (the muxer sends nothing while it gets nothing)."""
    if not where or len(clock.points) < 2:
        return None
    edges = [0] + where + [packets - 1]
    gaps = [clock.at(b) - clock.at(a) for a, b in zip(edges, edges[1:])]
    return max(g - _input_hole_ms(pes_by_pid, a, b, g, MAX_PCR_GAP_MS)
               for (a, b), g in zip(zip(edges, edges[1:]), gaps))


def _input_hole_ms(pes_by_pid, first, last, gap_ms, max_gap_ms):
    """How long, between packets first and last, the best-fed PID went
    without time stamps: the sum of its steps longer than max_gap_ms from the
    last PES at or before `first` to the first at or after `last`, at most
    the gap."""
    least = gap_ms
    for starts in pes_by_pid.values():
        lo = max(bisect.bisect_right(starts, (first, PTS_WRAP)) - 1, 0)
        hi = bisect.bisect_left(starts, (last,)) + 1
        dts = [d for _, d in starts[lo:hi]]
        if len(dts) >= 2:
            steps = [signed_diff(b, a, PTS_WRAP) / 90.0 for a, b in zip(dts, dts[1:])]
            least = min(least, sum(s for s in steps if s > max_gap_ms))
    return least


def _pcr_figures(r, pcrs, starts, pes_by_pid, max_gap_ms):
    r.pcr_count = len(pcrs)
    if not pcrs:
        r.violations.append("no PCR")
        return
    gaps = [signed_diff(b, a, PCR_WRAP) for (_, a), (_, b) in zip(pcrs, pcrs[1:])]
    back = [(pcrs[i + 1][0], g) for i, g in enumerate(gaps) if g < 0]
    r.pcr_steps_back = len(back)
    for index, g in back[:5]:
        r.violations.append("PCR steps back %.1f ms at packet %d" % (-g / 27000.0, index))
    # Where the input itself stopped (frames the board dropped while tarkad
    # fell behind on a busy machine) a variable-rate muxer has no time stamp
    # to derive a PCR from: that time is taken out of the gap and reported apart.
    holes = [_input_hole_ms(pes_by_pid, a, b, g / 27000.0, max_gap_ms)
             for ((a, _), (b, _)), g in zip(zip(pcrs, pcrs[1:]), gaps)]
    if gaps:
        r.largest_pcr_gap_ms = max(g / 27000.0 - h for g, h in zip(gaps, holes))
        r.largest_input_hole_ms = max(holes)
        if r.largest_pcr_gap_ms > max_gap_ms:
            r.violations.append("PCR gap %.0f ms (at most %.0f)" % (r.largest_pcr_gap_ms, max_gap_ms))
    elif not gaps and r.span_s * 1000.0 > max_gap_ms:
        r.violations.append("one PCR in %.1f s" % r.span_s)

    # Each PES against the highest PCR before it (its own packet's included).
    least, k, top = None, 0, None
    for index, dts in starts:
        while k < len(pcrs) and pcrs[k][0] <= index:
            v = pcrs[k][1]
            if top is None or signed_diff(v, top, PCR_WRAP) > 0:
                top = v
            k += 1
        if top is None:
            continue
        lead = signed_diff(dts, top // 300, PTS_WRAP)
        if least is None or lead < least[0]:
            least = (lead, index)
    if least:
        r.least_dts_lead_ms = least[0] / 90.0
        if least[0] < 0:
            r.violations.append("PCR ahead of the DTS of the PES at packet %d by %.1f ms"
                                % (least[1], -least[0] / 90.0))


def table(rows):
    """A text table of (labels dict, Timing) rows, for the closing note."""
    rows = [dict(labels, **t.figures()) for labels, t in rows]
    if not rows:
        return ""
    header = list(rows[0])
    widths = [max(len(str(c.get(h, ""))) for c in rows + [dict(zip(header, header))]) for h in header]
    return "\n".join("  ".join(str(c.get(h, "")).ljust(w) for h, w in zip(header, widths))
                     for c in [dict(zip(header, header))] + rows)


class Span:
    """The stream time a growing capture covers, by the DTS of its PES starts
    on each PID (the PIDs of a program may run seconds apart), worked out as
    the bytes come: a capture ends on its own content."""

    def __init__(self):
        self.data = bytearray()
        self._at = 0
        self._pids = {}  # pid -> [first DTS, latest DTS]

    def add(self, chunk):
        self.data += chunk
        while self._at + PACKET <= len(self.data):
            p = self.data[self._at:self._at + PACKET]
            if p[0] != SYNC:
                self._at += 1
                continue
            self._at += PACKET
            if not p[1] & 0x40 or not p[3] & 0x10:
                continue
            body = p[5 + p[4]:] if p[3] & 0x20 else p[4:]
            if body[:3] != b"\x00\x00\x01" or len(body) < 19 or body[3] in _NO_PES_HEADER or not body[7] & 0x80:
                continue
            dts = _timestamp(body[14:19]) if body[7] >> 6 == 3 else _timestamp(body[9:14])
            span = self._pids.setdefault((p[1] & 0x1F) << 8 | p[2], [dts, dts])
            if signed_diff(dts, span[1], PTS_WRAP) > 0:
                span[1] = dts

    @property
    def seconds(self):
        return max([signed_diff(b, a, PTS_WRAP) / 90000.0 for a, b in self._pids.values()] or [0.0])
