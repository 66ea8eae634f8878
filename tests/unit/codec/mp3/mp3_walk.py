#!/usr/bin/python3
"""Walks an MPEG-1 Layer III stream as a decoder reads it and checks what the
encoder promises about it. Written from the stream syntax, not from the encoder.

    mp3_walk.py TABLE_DIR STREAM

Checks, stopping at the first failure (exit 1, message on stderr):
- every header sits exactly one frame length after the previous one, from
  byte 0; only the last frame may be short; fields: sync, MPEG-1, layer III,
  no CRC, a valid bit rate and rate, the same on every frame, mode extension 0,
  original 1, emphasis 0; padding follows the remainder accumulator;
- side information: scfsi 1111 per channel, scalefac_compress 0, long blocks;
  main_data_begin within the main data that earlier frames left unused;
- the Huffman layer of every granule decodes with the standard code tables in
  exactly part2_3_length bits, into at most 576 values;
- the bits between one frame's last granule and the next frame's main data
  (the ancillary fill) hold "VEXA", then with 64 or more bits "LON(QRT)" and
  two zero bytes, as many whole bytes as fit, then bits alternating across frames.
On success prints one line: frames=N maxMainDataBegin=B drainBits=D fillFrames=F.
"""
import os
import sys

BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
RATES = [44100, 48000, 32000]


def fail(msg):
    sys.stderr.write(msg + "\n")
    sys.exit(1)


def read_tsv(path):
    rows, header = [], None
    for line in open(path):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        f = line.split("\t")
        if header is None:
            header = f
            continue
        rows.append(dict(zip(header, f)))
    return rows


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def get(self, n):
        v = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3]
            v = (v << 1) | ((byte >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v


def load_tables(d):
    tables = {}
    for r in read_tsv(os.path.join(d, "mp3_huffman_tables.tsv")):
        t = int(r["table"])
        if r["code_table_file"] == "-":
            tables[t] = None
            continue
        codes = {}
        for c in read_tsv(os.path.join(d, r["code_table_file"])):
            codes[(int(c["length"]), int(c["code_hex"], 16))] = (int(c["x"]), int(c["y"]))
        tables[t] = (codes, int(r["linbits"]))
    quads = []
    for name in ("a", "b"):
        codes = {}
        for c in read_tsv(os.path.join(d, "mp3_huffman_count1_%s.tsv" % name)):
            codes[(int(c["length"]), int(c["code_hex"], 16))] = tuple(int(c[k]) for k in ("v", "w", "x", "y"))
        quads.append(codes)
    sfb = {}
    for r in read_tsv(os.path.join(d, "mp3_sfb_long.tsv")):
        sfb.setdefault(int(r["sample_rate_hz"]), []).append(int(r["start"]))
    for k in sfb:
        sfb[k].append(576)
    return tables, quads, sfb


def decode_symbol(bits, codes, end):
    code, n = 0, 0
    while n < 20:
        if bits.pos >= end:
            fail("code runs past part2_3_length at bit %d" % bits.pos)
        code = (code << 1) | bits.get(1)
        n += 1
        v = codes.get((n, code))
        if v is not None:
            return v
    fail("no codeword at bit %d" % bits.pos)


def decode_granule(bits, g, tables, quads, sfb, end):
    values = 0
    bounds = [sfb[g["r0"] + 1], sfb[g["r0"] + g["r1"] + 2]]
    bv = g["big_values"] * 2
    if bv > 576:
        fail("big_values %d" % bv)
    for i in range(0, bv, 2):
        region = 0 if i < bounds[0] else (1 if i < bounds[1] else 2)
        t = g["table_select"][region]
        if t in (4, 14):
            fail("table %d selected" % t)
        if t == 0:
            values += 2
            continue
        codes, linbits = tables[t]
        x, y = decode_symbol(bits, codes, end)
        for v in (x, y):
            if linbits and v == 15:
                bits.get(linbits)
            if v:
                bits.get(1)
        values += 2
    codes = quads[g["c1sel"]]
    while bits.pos < end:
        q = decode_symbol(bits, codes, end)
        for v in q:
            if v:
                if bits.pos >= end:
                    fail("sign bit past part2_3_length")
                bits.get(1)
        values += 4
    if bits.pos != end:
        fail("granule decoded %d bits past part2_3_length" % (bits.pos - end))
    if values > 576:
        fail("granule decodes %d values" % values)


def check_fill(data, start, n, fill_state):
    """Ancillary fill of n bits from main-data bit `start`; returns the new fill bit."""
    bits = Bits(data)
    bits.pos = start
    left = n
    for ch in b"VEXA":
        if left < 8:
            break
        v = bits.get(8)
        if v != ch:
            fail("fill byte %d, expected %r" % (v, chr(ch)))
        left -= 8
    if n >= 64:
        for ch in b"LON(QRT)\0\0":
            if left < 8:
                break
            v = bits.get(8)
            if v != ch:
                fail("version byte %d, expected %d" % (v, ch))
            left -= 8
    for _ in range(left):
        v = bits.get(1)
        if v != fill_state:
            fail("fill bit %d, expected %d" % (v, fill_state))
        fill_state ^= 1
    return fill_state


def main():
    tables, quads, sfbs = load_tables(sys.argv[1])
    data = open(sys.argv[2], "rb").read()
    pos = 0
    frames = []
    first = None
    acc = rem = None
    while pos + 4 <= len(data):
        h = Bits(data[pos:pos + 4])
        sync, ver, layer, prot = h.get(12), h.get(1), h.get(2), h.get(1)
        bri, sri, pad, _priv = h.get(4), h.get(2), h.get(1), h.get(1)
        mode, modeext, _copy, orig, emph = h.get(2), h.get(2), h.get(1), h.get(1), h.get(2)
        if sync != 0xFFF or ver != 1 or layer != 1 or prot != 1:
            fail("bad header at byte %d" % pos)
        if bri in (0, 15) or sri == 3 or modeext != 0 or orig != 1 or emph != 0 or mode == 2:
            fail("bad header fields at byte %d" % pos)
        key = (bri, sri, mode)
        if first is None:
            first = key
            rate = RATES[sri]
            rem = 144 * BITRATES[bri] * 1000 % rate
            acc = rem
        elif key != first:
            fail("header fields change at byte %d" % pos)
        acc -= rem
        want_pad = 0
        if acc < 0:
            acc += rate
            want_pad = 1
        if pad != want_pad:
            fail("frame %d padding %d, accumulator says %d" % (len(frames), pad, want_pad))
        length = 144 * BITRATES[bri] * 1000 // rate + pad
        frames.append((pos, length, mode))
        pos += length
    if not frames:
        fail("no frame")
    # Bytes after the last whole frame must be the start of that frame only.
    if pos < len(data):
        fail("bytes after the last frame")

    nch = 1 if first[2] == 3 else 2
    side_bytes = 32 if nch == 2 else 17
    sfb = sfbs[RATES[first[1]]]
    # Main-data stream: every frame's slot after header and side information.
    main = bytearray()
    slot_start = []
    sides = []
    complete = []
    for fpos, length, _ in frames:
        end = min(fpos + length, len(data))
        complete.append(fpos + length <= len(data))
        if fpos + 4 + side_bytes > len(data):
            sides.append(None)
            slot_start.append(len(main))
            continue
        s = Bits(data[fpos + 4:fpos + 4 + side_bytes])
        side = {"mdb": s.get(9)}
        s.get(3 if nch == 2 else 5)
        side["scfsi"] = [[s.get(1) for _ in range(4)] for _ in range(nch)]
        grs = []
        for _gr in range(2):
            for _ch in range(nch):
                g = {"p23": s.get(12), "big_values": s.get(9), "gain": s.get(8), "sfc": s.get(4), "wsf": s.get(1)}
                if g["wsf"]:
                    fail("window switching set")
                g["table_select"] = [s.get(5) for _ in range(3)]
                g["r0"], g["r1"] = s.get(4), s.get(3)
                g["preflag"], g["sfs"], g["c1sel"] = s.get(1), s.get(1), s.get(1)
                grs.append(g)
        side["gr"] = grs
        sides.append(side)
        slot_start.append(len(main))
        main += data[fpos + 4 + side_bytes:end]

    prev_end = 0  # main-data bit where the previous frame's granules ended
    fill_state = 0
    max_mdb = drain_total = fill_frames = 0
    last_checked = None
    for n, side in enumerate(sides):
        if side is None or not complete[n]:
            break
        if any(f != [1, 1, 1, 1] for f in side["scfsi"]):
            fail("frame %d scfsi %r" % (n, side["scfsi"]))
        start = slot_start[n] * 8 - side["mdb"] * 8
        if side["mdb"] > slot_start[n] or start < prev_end:
            fail("frame %d main_data_begin %d reaches into used main data" % (n, side["mdb"]))
        max_mdb = max(max_mdb, side["mdb"])
        if last_checked is not None:
            drain = start - prev_end
            fill_state = check_fill(main, prev_end, drain, fill_state)
            drain_total += drain
            fill_frames += drain >= 64
        bits = Bits(main)
        bits.pos = start
        for g in side["gr"]:
            if g["sfc"] != 0 or g["preflag"] or g["sfs"]:
                fail("frame %d scale-factor fields set" % n)
            end = bits.pos + g["p23"]
            if end > len(main) * 8:
                fail("frame %d granule data past the stream" % n)
            decode_granule(bits, g, tables, quads, sfb, end)
        prev_end = bits.pos
        last_checked = n
    print("frames=%d checked=%d maxMainDataBegin=%d drainBits=%d fillFrames=%d"
          % (len(frames), (last_checked or 0) + 1, max_mdb, drain_total, fill_frames))


if __name__ == "__main__":
    main()
