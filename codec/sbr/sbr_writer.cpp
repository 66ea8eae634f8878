/*
 * Serialises SBR payloads bit by bit, and every routine returns the number of bits it wrote. The
 * element writers call the grid, direction, inverse-filter, envelope, noise and harmonics helpers
 * in bitstream order. The extension wrappers first write a header flag and an optional header,
 * then store the header and data bit counts in SbrPayloadBits. SbrCountCpeExtension runs the full
 * pair writer and then restores the buffer, so sizing a frame costs no buffer space.
 */
#include "sbr_writer.h"

namespace aacenc {

namespace {

// Widths computed at run time can be 0, and a zero width writes and counts nothing.
int put(AacEncBitBuffer* bb, uint32_t value, int n) {
    return n > 0 ? AacEncBitBufWrite(bb, value, n) : 0;
}

// Smallest e with 2^e >= v: 5 gives 3, 4 gives 2, 1 gives 0.
int ceilLog2(int v) {
    int e = 0;
    while ((1 << e) < v) ++e;
    return e;
}

// Writes value v with the book (code, length) at offset lav; a value outside
// the book (which the delta coder never hands over) is limited to it.
int putCode(AacEncBitBuffer* bb, const uint32_t* code, const uint8_t* len, int lav, int v) {
    // With lav 31, a value of 40 is limited to 31 and uses entry 62, the last in the book.
    if (v < -lav) v = -lav;
    if (v > lav) v = lav;
    return put(bb, code[v + lav], len[v + lav]);
}

int freqResBits(AacEncBitBuffer* bb, const int16_t* res, int n) {
    int bits = 0;
    for (int i = 0; i < n; ++i) bits += put(bb, (uint32_t)res[i], 1);
    return bits;
}

int dtdf(const SbrEnvData* ch, AacEncBitBuffer* bb) {
    int bits = 0;
    // One direction bit per envelope, then one noise direction bit, or two when there is more than
    // one envelope. This matches the one or two noise sets that SbrWriteNoise writes.
    for (int e = 0; e < ch->envCount; ++e) bits += put(bb, (uint32_t)ch->envDirection[e], 1);
    bits += put(bb, (uint32_t)ch->noiseDirection[0], 1);
    if (ch->envCount > 1) bits += put(bb, (uint32_t)ch->noiseDirection[1], 1);
    return bits;
}

int invf(const SbrEnvData* ch, AacEncBitBuffer* bb) {
    int bits = 0;
    // Two bits of inverse-filtering mode per noise band.
    for (int j = 0; j < ch->noiseBands; ++j) bits += put(bb, (uint32_t)ch->invfMode[j], 2);
    return bits;
}

int harmonics(const SbrEnvData* ch, AacEncBitBuffer* bb) {
    // The per-band bits follow only when the flag is set, one for each high band.
    int bits = put(bb, (uint32_t)ch->addHarmonicFlag, 1);
    if (ch->addHarmonicFlag)
        for (int i = 0; i < ch->numBandsHi; ++i) bits += put(bb, (uint32_t)ch->addHarmonic[i], 1);
    return bits;
}

}  // namespace

int SbrWriteHeader(const SbrHeaderData* h, AacEncBitBuffer* bb) {
    // A null header writes nothing and counts 0.
    if (h == nullptr) return 0;
    int bits = put(bb, (uint32_t)h->ampRes, 1);
    bits += put(bb, (uint32_t)h->startFreq, 4);
    bits += put(bb, (uint32_t)h->stopFreq, 4);
    bits += put(bb, (uint32_t)h->xoverBand, 3);
    // Two zero bits come between the crossover band and the two optional-group flags.
    bits += put(bb, 0, 2);
    bits += put(bb, (uint32_t)h->headerExtra1, 1);
    bits += put(bb, (uint32_t)h->headerExtra2, 1);
    if (h->headerExtra1) {
        bits += put(bb, (uint32_t)h->freqScale, 2);
        bits += put(bb, (uint32_t)h->alterScale, 1);
        bits += put(bb, (uint32_t)h->noiseBands, 2);
    }
    if (h->headerExtra2) {
        bits += put(bb, (uint32_t)h->limiterBands, 2);
        bits += put(bb, (uint32_t)h->limiterGains, 2);
        bits += put(bb, (uint32_t)h->interpolFreq, 1);
        bits += put(bb, (uint32_t)h->smoothingMode, 1);
    }
    return bits;
}

int SbrWriteGrid(const SbrEnvData* ch, AacEncBitBuffer* bb) {
    const SbrGridCode& g = ch->grid->grid;
    const SbrEnvLayout& l = ch->grid->layout;
    int bits = put(bb, (uint32_t)g.gridClass, 2);
    switch (g.gridClass) {
        case kFixFix:
            // The envelope count is sent as its ceiling log2 in two bits: 1, 2 and 4 envelopes
            // give 0, 1 and 2.
            bits += put(bb, (uint32_t)ceilLog2(g.envCount), 2);
            bits += put(bb, (uint32_t)l.envFreqRes[0], 1);
            break;
        case kFixVar:
        case kVarFix: {
            // FixVar measures its border from the frame's end (bufferStart plus slotsPerFrame);
            // VarFix measures from bufferStart. With bufferStart 0, 16 slots and absBorder 18,
            // FixVar writes 2.
            const int border = g.gridClass == kFixVar ? g.absBorder - g.bufferStart - g.slotsPerFrame
                                                      : g.absBorder - g.bufferStart;
            bits += put(bb, (uint32_t)border, 2);
            bits += put(bb, (uint32_t)g.relCount, 2);
            // Relative borders 2, 4, 6 and 8 become 0 to 3 through (r - 2) / 2, which fits in two
            // bits.
            for (int i = 0; i < g.relCount; ++i) bits += put(bb, (uint32_t)((g.relBorders[i] - 2) >> 1), 2);
            // The pointer can take relCount + 2 values: with relCount 1 that is 3 values, so
            // ceilLog2(3) gives 2 bits.
            bits += put(bb, (uint32_t)g.pointer, ceilLog2(g.relCount + 2));
            // relCount relative borders make relCount + 1 envelopes, and each envelope gets one
            // frequency-resolution bit.
            bits += freqResBits(bb, g.freqResVec, g.relCount + 1);
            break;
        }
        default: {
            // Both borders are relative: the leading one to bufferStart, the trailing one to the
            // frame's end.
            bits += put(bb, (uint32_t)(g.absBorderLead - g.bufferStart), 2);
            bits += put(bb, (uint32_t)(g.absBorderTrail - g.bufferStart - g.slotsPerFrame), 2);
            bits += put(bb, (uint32_t)g.relCountLead, 2);
            bits += put(bb, (uint32_t)g.relCountTrail, 2);
            for (int i = 0; i < g.relCountLead; ++i)
                bits += put(bb, (uint32_t)((g.relBordersLead[i] - 2) >> 1), 2);
            for (int i = 0; i < g.relCountTrail; ++i)
                bits += put(bb, (uint32_t)((g.relBordersTrail[i] - 2) >> 1), 2);
            // Two leading and one trailing border give 5 pointer values, which need 3 bits.
            bits += put(bb, (uint32_t)g.pointer, ceilLog2(g.relCountLead + g.relCountTrail + 2));
            bits += freqResBits(bb, g.freqResLR, g.relCountLead + g.relCountTrail + 1);
            break;
        }
    }
    return bits;
}

int SbrWriteEnvelope(const SbrEnvData* ch, AacEncBitBuffer* bb, int coupled) {
    // Balance books apply only inside a coupled pair. An uncoupled channel takes the plain books
    // but still uses levelLav and the level start width.
    const bool balance = coupled && ch->balance;
    const int lav = balance ? ch->balanceLav : ch->levelLav;
    const uint32_t* codeT =
        !coupled ? ch->envTimeCode : (balance ? ch->envBalanceTimeCode : ch->envLevelTimeCode);
    const uint8_t* lenT = !coupled ? ch->envTimeLen : (balance ? ch->envBalanceTimeLen : ch->envLevelTimeLen);
    const uint32_t* codeF =
        !coupled ? ch->envFreqCode : (balance ? ch->envBalanceFreqCode : ch->envLevelFreqCode);
    const uint8_t* lenF = !coupled ? ch->envFreqLen : (balance ? ch->envBalanceFreqLen : ch->envLevelFreqLen);
    const int start = balance ? ch->startBitsEnvBalance : ch->startBitsEnvLevel;
    int bits = 0;
    const int32_t* v = ch->envValues;
    // envValues holds each envelope's bandsPerEnv[e] values back to back, so v advances by n after
    // each envelope.
    for (int e = 0; e < ch->envCount; ++e) {
        const int n = ch->bandsPerEnv[e];
        for (int j = 0; j < n; ++j) {
            // In frequency direction, the first value is absolute in start bits and the rest are
            // frequency deltas; in time direction, every value is a time delta.
            if (ch->envDirection[e] == 0 && j == 0)
                bits += put(bb, (uint32_t)v[0], start);
            else if (ch->envDirection[e] == 0)
                bits += putCode(bb, codeF, lenF, lav, v[j]);
            else
                bits += putCode(bb, codeT, lenT, lav, v[j]);
        }
        v += n;
    }
    return bits;
}

int SbrWriteNoise(const SbrEnvData* ch, AacEncBitBuffer* bb, int coupled) {
    const bool balance = coupled && ch->balance;
    // The noise books' offsets are fixed: 12 for balance, 31 otherwise.
    const int lav = balance ? 12 : 31;
    const uint32_t* codeT =
        !coupled ? ch->noiseTimeCode : (balance ? ch->noiseBalanceTimeCode : ch->noiseLevelTimeCode);
    const uint8_t* lenT =
        !coupled ? ch->noiseTimeLen : (balance ? ch->noiseBalanceTimeLen : ch->noiseLevelTimeLen);
    const uint32_t* codeF =
        !coupled ? ch->noiseFreqCode : (balance ? ch->noiseBalanceFreqCode : ch->noiseLevelFreqCode);
    const uint8_t* lenF =
        !coupled ? ch->noiseFreqLen : (balance ? ch->noiseBalanceFreqLen : ch->noiseLevelFreqLen);
    const int start = balance ? ch->startBitsNoiseBalance : ch->startBitsNoiseLevel;
    // noiseValues holds noiseBands values per noise set, and a second set exists only when there
    // is more than one envelope.
    const int envs = ch->envCount > 1 ? 2 : 1;
    int bits = 0;
    for (int e = 0; e < envs; ++e) {
        const int16_t* v = ch->noiseValues + e * ch->noiseBands;
        for (int j = 0; j < ch->noiseBands; ++j) {
            if (ch->noiseDirection[e] == 0 && j == 0)
                bits += put(bb, (uint32_t)v[0], start);
            else if (ch->noiseDirection[e] == 0)
                bits += putCode(bb, codeF, lenF, lav, v[j]);
            else
                bits += putCode(bb, codeT, lenT, lav, v[j]);
        }
    }
    return bits;
}

int SbrWriteExtendedData(const SbrExtensionBits* ps, int /*headerFlag*/, AacEncBitBuffer* bb) {
    // The payload size is rounded up to whole bytes: 13 bits gives 2 bytes.
    const int b = ps != nullptr && ps->bytes != nullptr ? ps->bits : 0;
    const int n = (b + 7) / 8;
    if (n <= 0) return put(bb, 0, 1);
    int bits = put(bb, 1, 1);
    // Counts from 15 up escape: 20 bytes are sent as 15 in four bits, then 5 in eight bits.
    if (n >= 15) {
        bits += put(bb, 15, 4);
        bits += put(bb, (uint32_t)(n - 15), 8);
    } else {
        bits += put(bb, (uint32_t)n, 4);
    }
    // Sends the payload most significant bit first: bit i comes from byte i / 8, at position 7 - i
    // % 8.
    for (int i = 0; i < b; ++i) bits += put(bb, (ps->bytes[i >> 3] >> (7 - (i & 7))) & 1u, 1);
    // Pads the last byte with zeros so the written length matches the announced byte count: 13
    // bits gets 3 zero bits.
    if (b % 8 != 0) bits += put(bb, 0, 8 - b % 8);
    return bits;
}

int SbrWriteSce(const SbrEnvData* ch, AacEncBitBuffer* bb, const SbrExtensionBits* ps, int headerFlag) {
    int bits = put(bb, 0, 1);  // bs_data_extra
    bits += SbrWriteGrid(ch, bb);
    bits += dtdf(ch, bb);
    bits += invf(ch, bb);
    bits += SbrWriteEnvelope(ch, bb, 0);
    bits += SbrWriteNoise(ch, bb, 0);
    bits += harmonics(ch, bb);
    bits += SbrWriteExtendedData(ps, headerFlag, bb);
    return bits;
}

int SbrWriteCpe(const SbrEnvData* left, AacEncBitBuffer* bb, int coupling, const SbrEnvData* right) {
    int bits = put(bb, 0, 1);  // bs_data_extra
    bits += put(bb, (uint32_t)coupling, 1);
    // A coupled pair sends one grid and one inverse-filter set, both from the left channel. The
    // envelopes and noise floors of both channels then use the coupled books.
    if (coupling) {
        bits += SbrWriteGrid(left, bb);
        bits += dtdf(left, bb);
        bits += dtdf(right, bb);
        bits += invf(left, bb);
        bits += SbrWriteEnvelope(left, bb, 1);
        bits += SbrWriteNoise(left, bb, 1);
        bits += SbrWriteEnvelope(right, bb, 1);
        bits += SbrWriteNoise(right, bb, 1);
    } else {
        // Uncoupled channels send every field for both channels, grouped field by field: left then
        // right.
        bits += SbrWriteGrid(left, bb);
        bits += SbrWriteGrid(right, bb);
        bits += dtdf(left, bb);
        bits += dtdf(right, bb);
        bits += invf(left, bb);
        bits += invf(right, bb);
        bits += SbrWriteEnvelope(left, bb, 0);
        bits += SbrWriteEnvelope(right, bb, 0);
        bits += SbrWriteNoise(left, bb, 0);
        bits += SbrWriteNoise(right, bb, 0);
    }
    // The pair always ends with a zero extended-data bit, so it never carries a parametric-stereo
    // payload.
    bits += harmonics(left, bb);
    bits += harmonics(right, bb);
    bits += put(bb, 0, 1);  // bs_extended_data
    return bits;
}

namespace {

// Header flag and, when active, the header; the element's bits follow.
int finishExtension(int headerBits, int dataBits, SbrPayloadBits* result) {
    // Both counts are narrowed to 16 bits; the return value keeps the full sum.
    result->headerBits = (int16_t)headerBits;
    result->dataBits = (int16_t)dataBits;
    return headerBits + dataBits;
}

int headerPart(const SbrHeaderData* header, int headerActive, AacEncBitBuffer* bb) {
    // The one-bit header flag is always written; the header follows it only when headerActive is
    // set.
    const int bits = put(bb, headerActive ? 1 : 0, 1);
    return headerActive ? bits + SbrWriteHeader(header, bb) : bits;
}

}  // namespace

int SbrWriteSceExtension(const SbrHeaderData* header, int headerActive, const SbrEnvData* ch,
                         const SbrExtensionBits* ps, SbrPayloadBits* result, AacEncBitBuffer* bb) {
    // Without channel data, nothing is written and result is left untouched.
    if (ch == nullptr) return 0;
    const int headerBits = headerPart(header, headerActive, bb);
    return finishExtension(headerBits, SbrWriteSce(ch, bb, ps, headerActive), result);
}

int SbrWriteCpeExtension(const SbrHeaderData* header, int headerActive, const SbrEnvData* left,
                         const SbrEnvData* right, SbrPayloadBits* result, AacEncBitBuffer* bb) {
    // header is read for its coupling flag here, so it must be non-null even when the header
    // itself is not sent.
    if (left == nullptr || right == nullptr) return 0;
    const int headerBits = headerPart(header, headerActive, bb);
    return finishExtension(headerBits, SbrWriteCpe(left, bb, header->coupling, right), result);
}

int SbrCountCpeExtension(const SbrHeaderData* header, int headerActive, const SbrEnvData* left,
                         const SbrEnvData* right, SbrPayloadBits* result, AacEncBitBuffer* bb) {
    // A trial that outgrows the buffer must not leave it marked as overflowed:
    // the whole state, the overflow flag included, comes back.
    const AacEncBitBuffer saved = *bb;
    // result receives the real header and data counts even though the written bits are discarded.
    const int bits = SbrWriteCpeExtension(header, headerActive, left, right, result, bb);
    *bb = saved;
    return bits;
}

}  // namespace aacenc
