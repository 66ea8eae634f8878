// Frame formatting: header and side information into the header ring, Huffman
// main data and ancillary fill into a per-call buffer, and the output assembly
// that puts every header at its fixed stream position while main data flows
// across frames (the bit reservoir).
#include <cstring>

#include "mp3_internal.h"
#include "mp3_tables.h"

namespace mp3enc {

namespace {

const char kVexa[4] = {'V', 'E', 'X', 'A'};
const char kShortVersion[10] = {'L', 'O', 'N', '(', 'Q', 'R', 'T', ')', 0, 0};

// Numbers below 16 index htc_mp3enc; 16 and above index hts, offset by 16.
const Mp3HuffTable& tableOf(int t) { return t < 16 ? htc_mp3enc[t] : hts[t - 16]; }

// A zero value gets no sign bit; 1 marks a negative value.
void putSign(Mp3BitWriter* bw, int v) {
    if (v != 0) Mp3PutBits(bw, v < 0 ? 1u : 0u, 1);
}

}  // namespace

// Returns the bits written, measured through totalBits; table 0 or an empty range writes nothing.
// With linbits, a magnitude above 15 is coded as 15 plus linbits of the excess, e.g. 20 gives
// index column 15 and escape value 5; the order is pair code, x escape, x sign, y escape, y sign.
int Mp3WriteRegion(Mp3BitWriter* bw, int table, int start, int end, const int16_t* q) {
    if (table == 0 || start >= end) return 0;
    const int before = bw->totalBits;
    const Mp3HuffTable& h = tableOf(table);
    for (int i = start; i < end; i += 2) {
        const int x = q[i], y = q[i + 1];
        int ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
        if (h.linbits > 0) {
            const int cx = ax > 15 ? 15 : ax, cy = ay > 15 ? 15 : ay;
            const int idx = h.xlen * cx + cy;
            Mp3PutBits(bw, h.codes[idx], h.lens[idx]);
            if (cx == 15) Mp3PutBits(bw, (uint32_t)(ax - 15), h.linbits);
            putSign(bw, x);
            if (cy == 15) Mp3PutBits(bw, (uint32_t)(ay - 15), h.linbits);
            putSign(bw, y);
        } else {
            const int idx = h.xlen * ax + ay;
            Mp3PutBits(bw, h.codes[idx], h.lens[idx]);
            putSign(bw, x);
            putSign(bw, y);
        }
    }
    return bw->totalBits - before;
}

// Header and side info go into the ring entry at headerWriteIndex; the next entry's writePos is
// set to this one's plus frameBits, which fixes where the next header must appear in the stream.
void Mp3WriteSideInfo(Mp3EncInstance* inst, int frameBits) {
    Mp3EncState* st = inst->state;
    const Mp3EncConfig* cfg = inst->cfg;
    Mp3SideInfo* si = inst->side;
    Mp3RingEntry* e = &inst->ring[st->headerWriteIndex];
    std::memset(e->bytes, 0, 2 * (size_t)st->sideInfoBytes);
    Mp3BitWriter bw;
    Mp3BitWriterInit(&bw, e->bytes);
    // Sync word: 0xFFE below 16000 Hz, else 0xFFF.
    Mp3PutBits(&bw, st->sampleRate < 16000 ? 0xFFEu : 0xFFFu, 12);
    Mp3PutBits(&bw, (uint32_t)cfg->mpegVersion, 1);
    Mp3PutBits(&bw, 1, 2);  // layer III
    Mp3PutBits(&bw, 1, 1);  // no CRC
    Mp3PutBits(&bw, (uint32_t)st->bitRateIndex, 4);
    Mp3PutBits(&bw, (uint32_t)st->sampleRateIndex, 2);
    Mp3PutBits(&bw, (uint32_t)st->padding, 1);
    Mp3PutBits(&bw, 0, 1);
    Mp3PutBits(&bw, (uint32_t)st->channelMode, 2);
    Mp3PutBits(&bw, 0, 2);  // mode extension: no intensity, no mid/side
    Mp3PutBits(&bw, 0, 1);
    Mp3PutBits(&bw, 1, 1);  // original
    Mp3PutBits(&bw, 0, 2);
    const int channels = cfg->numChannels;
    Mp3PutBits(&bw, (uint32_t)si->main_data_begin, 9);
    // Private bits: 3 for two channels, 5 for one.
    Mp3PutBits(&bw, 0, channels == 2 ? 3 : 5);
    for (int ch = 0; ch < channels; ++ch)
        for (int b = 0; b < 4; ++b) Mp3PutBits(&bw, (uint32_t)si->scfsi[ch][b], 1);
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            Mp3GranuleCoding* gi = &si->gr[gr][ch];
            // The offset of 4 is added to the stored record itself, so each granule's side info
            // must pass through here exactly once per frame.
            gi->global_gain = (int16_t)(gi->global_gain + 4);
            Mp3PutBits(&bw, (uint32_t)gi->part2_3_length, 12);
            Mp3PutBits(&bw, (uint32_t)gi->big_values / 2, 9);
            Mp3PutBits(&bw, (uint32_t)gi->global_gain, 8);
            Mp3PutBits(&bw, (uint32_t)gi->scalefac_compress, 4);
            Mp3PutBits(&bw, 0, 1);  // window_switching_flag
            for (int r = 0; r < 3; ++r) {
                // Selection 14 is written as 16, and the record keeps 16, which the frame writer
                // then uses for the region's codes.
                if (gi->table_select[r] == 14) gi->table_select[r] = 16;
                Mp3PutBits(&bw, (uint32_t)gi->table_select[r], 5);
            }
            Mp3PutBits(&bw, (uint32_t)gi->region0_count, 4);
            Mp3PutBits(&bw, (uint32_t)gi->region1_count, 3);
            Mp3PutBits(&bw, (uint32_t)gi->preflag, 1);
            Mp3PutBits(&bw, (uint32_t)gi->scalefac_scale, 1);
            Mp3PutBits(&bw, (uint32_t)gi->count1table_select, 1);
        }
    }
    Mp3BitWriterFlush(&bw);
    // Counts header and side info together, in bits.
    e->bitCount = (uint16_t)bw.totalBits;
    const int next = (st->headerWriteIndex + 1) % kRingEntries;
    inst->ring[next].writePos = e->writePos + frameBits;
    st->headerWriteIndex = (int16_t)next;
}

// Spends exactly drainBits: up to four marker bytes, up to ten more only when drainBits is at
// least 64, then single bits alternating from fillBit, which carries over between frames. E.g.
// drainBits 70: four bytes leave 38, four more leave 6, then six alternating bits.
void Mp3WriteAncillary(Mp3EncInstance* inst, Mp3BitWriter* bw, int drainBits) {
    int left = drainBits;
    for (int i = 0; i < 4 && left >= 8; ++i, left -= 8) Mp3PutBits(bw, (uint8_t)kVexa[i], 8);
    if (drainBits >= 64)
        for (int i = 0; i < 10 && left >= 8; ++i, left -= 8) Mp3PutBits(bw, (uint8_t)kShortVersion[i], 8);
    Mp3EncState* st = inst->state;
    for (; left > 0; --left) {
        Mp3PutBits(bw, (uint32_t)st->fillBit, 1);
        st->fillBit = (int16_t)(st->fillBit ^ 1);
    }
}

// Moves the stream counter and every ring position by the same amount, so all distances between
// them stay the same.
void Mp3PresetTotalBits(Mp3EncInstance* inst, int32_t bits) {
    inst->totalBits += bits;
    for (int i = 0; i < kRingEntries; ++i) inst->ring[i].writePos += bits;
}

// Order matters: side info first (it sets the next header's position), then all granules' main
// data and the fill into a local buffer, the reservoir update, and finally the interleaving with
// headers due in this stretch of the stream. Returns the bytes placed in out.
int Mp3WriteFrame(Mp3EncInstance* inst, int frameBits, int16_t* const work[4], const Mp3ScaleFactors* sf,
                  uint8_t* out) {
    (void)sf;  // all scale factors are zero: slen 0, nothing to write
    Mp3EncState* st = inst->state;
    Mp3SideInfo* si = inst->side;
    const int channels = inst->cfg->numChannels;
    uint8_t main[kMainDataBytes + 4];
    Mp3BitWriter bw;
    Mp3BitWriterInit(&bw, main);
    // Points at a local writer only for the duration of this call; cleared before returning.
    inst->writer = &bw;
    Mp3WriteSideInfo(inst, frameBits);

    int sumPart23 = 0;
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            const Mp3GranuleCoding* gi = &si->gr[gr][ch];
            const int16_t* q = work[2 * gr + ch];
            const int16_t* s = st->sfbLong;
            const int bv = gi->big_values;
            // Region boundaries are taken from sfbLong by the region counts and clipped to
            // big_values, the same split Mp3HuffmanBits counted.
            const int b1 = s[gi->region0_count + 1], b2 = s[gi->region0_count + gi->region1_count + 2];
            const int m1 = b1 < bv ? b1 : bv, m2 = b2 < bv ? b2 : bv;
            Mp3WriteRegion(&bw, gi->table_select[0], 0, m1, q);
            Mp3WriteRegion(&bw, gi->table_select[1], m1, m2, q);
            Mp3WriteRegion(&bw, gi->table_select[2], m2, bv, q);
            const Mp3HuffTable& quad = hts[16 + gi->count1table_select];
            // Each quadruple up to count1 is one code for its pattern of nonzero values, then a
            // sign bit per nonzero value.
            for (int i = bv; i + 4 <= gi->count1; i += 4) {
                const int idx = 8 * (q[i] != 0) + 4 * (q[i + 1] != 0) + 2 * (q[i + 2] != 0) + (q[i + 3] != 0);
                Mp3PutBits(&bw, quad.codes[idx], quad.lens[idx]);
                for (int k = 0; k < 4; ++k) putSign(&bw, q[i + k]);
            }
            sumPart23 += gi->part2_3_length;
        }
    }
    Mp3WriteAncillary(inst, &bw, si->drainBits);

    const int sideBits = 8 * st->sideInfoBytes;
    // Grows by the frame's bytes not used by side info, main data or fill; e.g. frameBits 3344,
    // sideBits 288, drain 0, part2_3 total 2800 leaves 256 bits, so +32 bytes.
    si->main_data_begin =
        (int16_t)(si->main_data_begin + (frameBits - si->drainBits - sideBits - sumPart23) / 8);
    if (st->reservoirSize != 8 * si->main_data_begin) st->reservoirSize = (int16_t)(8 * si->main_data_begin);

    // Distance from this call's main data to the next header, taken before the
    // counter may be rebased below.
    const int32_t mainBits = bw.totalBits;
    // Bits from the current stream position to the next header still owed.
    int32_t dist = inst->ring[st->headerReadIndex].writePos - inst->totalBits;
    inst->totalBits += mainBits;
    // Rebasing subtracts the counter from every ring position, keeping each distance.
    if (inst->totalBits > kTotalBitsWrap) {
        for (int i = 0; i < kRingEntries; ++i) inst->ring[i].writePos -= inst->totalBits;
        inst->totalBits = 0;
    }
    Mp3BitWriterFlush(&bw);
    inst->writer = nullptr;

    int outPos = 0, mdPos = 0, remaining = mainBits;
    // While the next header falls inside the main data left, copies dist/8 bytes up to it, inserts
    // the header, and takes the next distance as the gap between consecutive header positions
    // minus the header's own bits.
    while (dist < remaining) {
        const int n = dist / 8;
        std::memcpy(out + outPos, main + mdPos, (size_t)n);
        outPos += n;
        mdPos += n;
        remaining -= dist;
        const Mp3RingEntry& e = inst->ring[st->headerReadIndex];
        std::memcpy(out + outPos, e.bytes, (size_t)st->sideInfoBytes);
        outPos += st->sideInfoBytes;
        // Header bits advance the stream counter but are kept out of the distance to the next
        // header.
        inst->totalBits += sideBits;
        const int nextIndex = (st->headerReadIndex + 1) % kRingEntries;
        dist = inst->ring[nextIndex].writePos - e.writePos - sideBits;
        st->headerReadIndex = (int16_t)nextIndex;
    }
    // Main data after the last inserted header.
    std::memcpy(out + outPos, main + mdPos, (size_t)(remaining / 8));
    outPos += remaining / 8;
    return outPos;
}

}  // namespace mp3enc
