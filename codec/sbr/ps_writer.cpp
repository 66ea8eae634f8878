// PS payload: parameter quantisation, the choice between frequency and time
// differences, and the bits of one frame (extension id 2 of the SBR extended data).
#include "common/fixpoint.h"
#include "ps_encoder.h"
#include "sbr_tables.h"

namespace aacenc {

// Ascending thresholds for indices 1..7; PsIidIndex scans them from the top down.
const int32_t AacEnc_iidQuantLeft[7] = {10560687, 16737722, 29762647, 59385187, 132958430, 333983116, 1184967216};
// Descending thresholds for indices -1..-7, matched against ratios below 0x800000.
const int32_t AacEnc_iidQuantRight[7] = {6663274, 4204200, 2364331, 1184955, 529254, 210695, 59385};
const int32_t AacEnc_iccQuant[8] = {2080132118, 1717820703, 1159000146, 517632035,
                                    80237140,   -166827332, -1335186147, kMin32};

namespace {

// Differences of IID indices (-7..7) span -14..14, and ICC ones -7..7; adding the offset turns
// each into a table position counted from 0.
constexpr int kIidOffset = 14;
constexpr int kIccOffset = 7;

struct Book {
    const uint32_t* code;
    const uint8_t* length;
    int offset;
};

const Book kIidFreq{AacEnc_aBookPsIidFreqCode, AacEnc_aBookPsIidFreqLength, kIidOffset};
const Book kIidTime{AacEnc_aBookPsIidTimeCode, AacEnc_aBookPsIidTimeLength, kIidOffset};
const Book kIccFreq{AacEnc_aBookPsIccFreqCode, AacEnc_aBookPsIccFreqLength, kIccOffset};
const Book kIccTime{AacEnc_aBookPsIccTimeCode, AacEnc_aBookPsIccTimeLength, kIccOffset};

// One parameter set's differences in both directions and which one is sent.
struct Coded {
    int freq[kPsMaxBands];
    int time[kPsMaxBands];
    bool useTime;
    // allZero checks the indices themselves and decides the enable flag; timeAllZero checks the
    // time differences and decides a repeat.
    bool allZero;
    bool timeAllZero;
};

// prev always advances to this frame's indices, whether or not the set is later written. Time
// differences win only when strictly cheaper and no header is forced; ties and header frames code
// along frequency.
void codeSet(const int* idx, int8_t* prev, int n, const Book& fb, const Book& tb, int headerFlag, Coded* c) {
    int freqLen = 0, timeLen = 0;
    c->allZero = c->timeAllZero = true;
    for (int k = 0; k < n; ++k) {
        // The first band is differenced against 0, so it goes out as its own index.
        c->freq[k] = idx[k] - (k > 0 ? idx[k - 1] : 0);
        c->time[k] = idx[k] - prev[k];
        prev[k] = (int8_t)idx[k];
        freqLen += fb.length[fb.offset + c->freq[k]];
        timeLen += tb.length[tb.offset + c->time[k]];
        if (idx[k] != 0) c->allZero = false;
        if (c->time[k] != 0) c->timeAllZero = false;
    }
    c->useTime = headerFlag == 0 && timeLen < freqLen;
}

void writeSet(AacEncBitBuffer* bb, const Coded& c, int n, const Book& fb, const Book& tb) {
    AacEncBitBufWrite(bb, c.useTime ? 1 : 0, 1);
    const Book& b = c.useTime ? tb : fb;
    const int* d = c.useTime ? c.time : c.freq;
    // One direction bit, then one codeword per band from the chosen book.
    for (int k = 0; k < n; ++k) AacEncBitBufWrite(bb, b.code[b.offset + d[k]], b.length[b.offset + d[k]]);
}

}  // namespace

int PsIidIndex(int32_t r) {
    const int32_t* L = AacEnc_iidQuantLeft;
    const int32_t* R = AacEnc_iidQuantRight;
    if (r >= R[0] && r <= L[0]) return 0;
    if (r < 0x800000) {
        if (r <= R[6]) return -7;
        int i = 6;
        // Worked: r = 3000000 passes R[5], R[4], R[3] and R[2] and stops at R[1], giving -2.
        for (int j = 5; j >= 0 && R[j] < r; --j) --i;
        return -i;
    }
    if (r >= L[6]) return 7;
    int i = 6;
    // Worked: r = 50000000 is below L[5], L[4] and L[3] but not L[2], giving 3.
    for (int j = 5; j >= 0 && L[j] > r; --j) --i;
    return i;
}

int PsIccIndex(int32_t c) {
    if (c >= AacEnc_iccQuant[0]) return 0;
    // i ends at the first threshold not above c, at most 7; c = 1000000000 stops at
    // AacEnc_iccQuant[3], giving 3.
    int i = 1;
    while (i < 7 && AacEnc_iccQuant[i] > c) ++i;
    return i;
}

int PsWriteData(PsEncoder* ps, int headerFlag) {
    AacEncBitBuffer* bb = &ps->payload;
    // Returns before codeSet, so the previous indices do not advance; the caller has to empty the
    // buffer between frames.
    if (AacEncBitBufGetCount(bb) != 0) return -1;
    const int n = ps->bandCount;
    int iid[kPsMaxBands], icc[kPsMaxBands];
    for (int k = 0; k < n; ++k) {
        iid[k] = PsIidIndex(ps->iidRatio[k]);
        icc[k] = PsIccIndex(ps->iccValue[k]);
    }
    Coded ci, cc;
    codeSet(iid, ps->prevIidIndex, n, kIidFreq, kIidTime, headerFlag, &ci);
    codeSet(icc, ps->prevIccIndex, n, kIccFreq, kIccTime, headerFlag, &cc);
    const int enableIid = ci.allZero ? 0 : 1, enableIcc = cc.allZero ? 0 : 1;
    // prevIidAllZero and prevIccAllZero hold the negated enable flags last sent, so any change of
    // a flag forces a header.
    const bool header = headerFlag != 0 || ps->headerWritten == 0 || (ps->prevIidAllZero != 0) != ci.allZero ||
                        (ps->prevIccAllZero != 0) != cc.allZero;
    // Nothing changed since the last frame: the decoder repeats its parameters.
    const bool repeat = !header && ci.timeAllZero && cc.timeAllZero;

    int bits = AacEncBitBufWrite(bb, 2, 2);  // extension id: PS
    bits += AacEncBitBufWrite(bb, header ? 1 : 0, 1);
    if (header) {
        const uint32_t mode = ps->hiRes ? 1 : 0;
        bits += AacEncBitBufWrite(bb, (uint32_t)enableIid, 1);
        if (enableIid) bits += AacEncBitBufWrite(bb, mode, 3);
        bits += AacEncBitBufWrite(bb, (uint32_t)enableIcc, 1);
        if (enableIcc) bits += AacEncBitBufWrite(bb, mode, 3);
        bits += AacEncBitBufWrite(bb, 0, 1);  // no PS extension
        ps->headerWritten = 1;
    }
    bits += AacEncBitBufWrite(bb, 0, 1);  // frame class: fixed borders
    // 0 in a repeat frame, else 1; parameter sets follow only with 1.
    bits += AacEncBitBufWrite(bb, repeat ? 0 : 1, 2);
    if (!repeat) {
        // writeSet returns no count, so the sets' bits are taken from the buffer's growth.
        const int before = AacEncBitBufGetCount(bb);
        if (enableIid) writeSet(bb, ci, n, kIidFreq, kIidTime);
        if (enableIcc) writeSet(bb, cc, n, kIccFreq, kIccTime);
        bits += AacEncBitBufGetCount(bb) - before;
    }
    // Kept after writing, for the next frame's header decision.
    ps->prevIidAllZero = ci.allZero ? 1 : 0;
    ps->prevIccAllZero = cc.allZero ? 1 : 0;
    return bits;
}

}  // namespace aacenc
