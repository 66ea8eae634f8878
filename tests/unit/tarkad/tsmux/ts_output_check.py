#!/usr/bin/env python3
"""Checks a TS file made by the alternative TS muxer: chunk sizes, continuity
counters, PCR placement and spacing, the PAT and PMT bytes, and each PES's
DTS against the PCR interpolated at its first packet.

usage: ts_output_check.py out.ts chunk_bytes pat_hex pmt_hex [pcr_pid]
The chunk sizes are read from out.ts.chunks (one per line)."""
import sys

def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)

def main():
    path, chunk_bytes, pat_hex, pmt_hex = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    pcr_pid = int(sys.argv[5], 0) if len(sys.argv) > 5 else 0x44
    data = open(path, "rb").read()
    chunks = [int(x) for x in open(path + ".chunks").read().split()]
    if not chunks or any(c != chunk_bytes for c in chunks):
        fail("chunk sizes %s" % sorted(set(chunks)))
    if len(data) % 188:
        fail("not whole packets")

    cc = {}
    pcrs = []      # (packet index, pcr in 27 MHz / 300 = 90 kHz base)
    pes_starts = []  # (packet index, dts in 90 kHz)
    tables = {}
    for i in range(len(data) // 188):
        p = data[i * 188:(i + 1) * 188]
        if p[0] != 0x47:
            fail("sync byte at packet %d" % i)
        pid = (p[1] & 0x1f) << 8 | p[2]
        control = p[3] >> 4 & 3
        if control & 1:
            want = (cc[pid] + 1) % 16 if pid in cc else p[3] & 15
            if p[3] & 15 != want:
                fail("continuity gap on PID %#x at packet %d" % (pid, i))
            cc[pid] = p[3] & 15
        at = 4
        if control & 2:
            length = p[4]
            if length >= 7 and p[5] & 0x10:
                if pid != pcr_pid:
                    fail("PCR on PID %#x" % pid)
                base = p[6] << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7
                if p[10] & 0x7e != 0x7e:
                    fail("PCR reserved bits")
                pcrs.append((i, base))
            at = 5 + length
        if p[1] & 0x40 and pid in (0, 0x42) and pid not in tables:
            pointer = p[at]
            sec = p[at + 1 + pointer:]
            n = ((sec[1] & 0x0f) << 8 | sec[2]) + 3
            tables[pid] = sec[:n].hex().upper()
        if p[1] & 0x40 and pid not in (0, 0x42, 0x11):
            q = p[at:]
            if q[:3] == b"\x00\x00\x01" and q[7] & 0x80:
                ts = q[9 + 5:9 + 10] if q[7] & 0x40 else q[9:14]
                v = (ts[0] >> 1 & 7) << 30 | ts[1] << 22 | (ts[2] >> 1) << 15 | ts[3] << 7 | ts[4] >> 1
                pes_starts.append((i, v))

    if tables.get(0) != pat_hex.upper():
        fail("PAT %s" % tables.get(0))
    if tables.get(0x42) != pmt_hex.upper():
        fail("PMT %s" % tables.get(0x42))

    if len(pcrs) < 10:
        fail("only %d PCRs" % len(pcrs))
    gaps = [(b[1] - a[1]) / 90.0 for a, b in zip(pcrs, pcrs[1:])]
    if max(gaps) > 100 or min(gaps) <= 0:
        fail("PCR gaps %.1f..%.1f ms" % (min(gaps), max(gaps)))
    mean = sum(gaps) / len(gaps)
    if not 60 <= mean <= 85:
        fail("mean PCR gap %.1f ms" % mean)

    checked = 0
    k = 0
    for index, dts in pes_starts:
        while k + 1 < len(pcrs) and pcrs[k + 1][0] <= index:
            k += 1
        if k + 1 >= len(pcrs) or pcrs[k][0] > index:
            continue
        (i0, c0), (i1, c1) = pcrs[k], pcrs[k + 1]
        pcr = c0 + (c1 - c0) * (index - i0) / (i1 - i0)
        lead = (dts - pcr) / 90.0
        if not 200 <= lead <= 600:
            fail("PES at packet %d: DTS %.1f ms after the PCR" % (index, lead))
        checked += 1
    if checked < 50:
        fail("only %d PES checked" % checked)
    print("ok: %d chunks, %d PCRs (mean gap %.1f ms, max %.1f ms), %d PES leads checked"
          % (len(chunks), len(pcrs), mean, max(gaps), checked))

main()
