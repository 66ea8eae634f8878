/*
 * Finds a transient in a frame of QMF slot energies and, when none is found, decides whether the
 * frame should still be split. DetectSbrTransient refreshes per-band thresholds from the spread of
 * the energies, ages the candidate history by one frame, adds new candidates and then scans for a
 * falling edge. SplitSbrFrame runs afterwards, compares each band's two halves and keeps the
 * low-band energy for the next frame. Each half frame has its own exponent, and both are aligned
 * to the smaller one, m.
 */
#include "sbr_transient.h"

#include <cstring>
#include <initializer_list>

#include "common/fixpoint.h"

namespace aacenc {

namespace {

int32_t upperRounded(int64_t v) {
    return upperHalf(sat32(v + 0x8000));
}

// Rows 0 to 15 use the first half frame's exponent; the remaining rows use the second's.
int rowScale(const int16_t* scales, int row) {
    return row < 16 ? scales[0] : scales[1];
}

void updateThresholds(int32_t** E, const int16_t* scales, SbrTransientDetector* det, int m) {
    for (int i = 0; i < det->qmfRows; ++i) {
        int32_t peak = 0;
        for (int j = 8; j < 32; ++j)
            if (E[j][i] > peak) peak = E[j][i];
        // s normalizes the band's rows 8 to 31 by their peak.
        const int s = signBits32(peak);
        int32_t sum0 = 0, sum1 = 0;
        for (int j = 8; j < 32; ++j) {
            const int32_t v = upperRounded(shlPlain(E[j][i], s));
            if (j < 16)
                sum0 = wrap32((int64_t)sum0 + 682 * v);
            else
                sum1 = wrap32((int64_t)sum1 + 682 * v);
        }
        // Each half's sum is shifted to the common exponent m before the two are added.
        const int32_t mean = shrReg(upperRounded(4 * (int64_t)sum0), scales[0] - m) +
                             shrReg(upperRounded(4 * (int64_t)sum1), scales[1] - m);
        int32_t acc = 0;
        for (int j = 8; j < 32; ++j) {
            const int32_t w = upperRounded(shl32Sat(E[j][i], s - (rowScale(scales, j) - m)));
            const int32_t d = wrap16(mean - w);
            acc = wrap32((int64_t)acc + ((d * d) >> 15) * 697);
        }
        // The new threshold blends the old one with the spread sd, shifted back by s + m (at most
        // 31), and never falls below floorThr.
        const int32_t sd = sqrtQ31(sat32(4 * (int64_t)acc));
        const int sh = s + m < 31 ? s + m : 31;
        const int32_t fresh =
            sat32(2 * ((int64_t)mulW(det->bandThresholds[i], 21627) + mulW(sd >> sh, 11141)));
        det->bandThresholds[i] = fresh >= det->floorThr ? fresh : det->floorThr;
    }
}

void addCandidates(int32_t** E, const int16_t* scales, SbrTransientDetector* det, int m) {
    for (int i = 0; i < det->qmfRows; ++i) {
        const int32_t t = det->bandThresholds[i];
        const int st = signBits32(t);
        const int32_t tn = shlPlain(t, st);
        // A normalized threshold of exactly 2^30 would give 1.0, which Q31 cannot hold, so the
        // largest value is used instead.
        const int32_t inv = tn == (1 << 30) ? kMax32 : divQ31Norm(1 << 30, tn);
        const int32_t h = upperRounded(inv);
        int shift = (m + 28 - st < 31 ? m + 28 - st : 31) - 1;
        if (shift < 0) shift = 0;
        int32_t U[64];
        // Each row is stored twice, giving 64 half-slot entries aligned to m with two bits of
        // headroom.
        for (int q = 0; q < 64; ++q) {
            const int j = q / 2;
            U[q] = shr32Sat(E[j][i], rowScale(scales, j) - m + 2);
        }
        // d1, d2 and d3 sum the energy rise over windows of one to three entries on each side, so
        // reads stay within entries 13 to 63. Only the part of each threshold-scaled rise above 1
        // is added to candidate 48 + n.
        for (int n = 0; n < 45; ++n) {
            const int q = n + 16;
            const int32_t d1 = wrap32((int64_t)U[q + 1] - U[q - 1]);
            const int32_t d2 = wrap32((int64_t)d1 + U[q + 2] - U[q - 2]);
            const int32_t d3 = wrap32((int64_t)d2 + U[q + 3] - U[q - 3]);
            for (int32_t d : {d1, d2, d3}) {
                const int32_t c = (int32_t)(((int64_t)upperRounded(d) * h) >> shift);
                if (c - 1 > 0) det->candidates[48 + n] = wrap32((int64_t)det->candidates[48 + n] + c - 1);
            }
        }
    }
}

}  // namespace

int CreateSbrTransientDetector(int channel, SbrTransientDetector* det, int sampleRate, int totalBitrate,
                               int codecBitrate, int transientThreshold, int transientMode, int splitBand,
                               int cols, int rows, int32_t* thresholdArea, int32_t* transientArea) {
    std::memset(det, 0, sizeof *det);
    // Example at 44100 Hz: 20480000 / 44100 = 464, d = 364, split = 7500000 / 132496 = 56. With a
    // 64000 total bitrate against a 48000 codec bitrate, 56 * 64000 / 48000 = 74. d is kept at 1
    // or more so the divisor is never zero.
    const int32_t frameDur = divInt32(20480000, sampleRate);
    int32_t d = wrap16(frameDur - 100);
    if (d <= 0) d = 1;
    int32_t split = wrap16(divInt32(7500000, dbl(d * d) >> 1));
    if (codecBitrate != 0) split = wrap16(divInt32(wrap32((int64_t)split * totalBitrate), codecBitrate));
    det->splitThreshold = split;
    det->transientThr = divInt32(transientThreshold, rows);
    det->floorThr = 16;
    det->candidateCount = (int16_t)(3 * cols);
    det->qmfCols = (int16_t)cols;
    det->qmfRows = (int16_t)rows;
    det->mode = (int16_t)transientMode;
    det->splitBand = (int16_t)splitBand;
    // Each channel owns 64 thresholds and candidateCount candidates, three frames of columns.
    det->bandThresholds = thresholdArea + channel * 64;
    std::memset(det->bandThresholds, 0, 64 * sizeof(int32_t));
    det->candidates = transientArea + channel * det->candidateCount;
    std::memset(det->candidates, 0, det->candidateCount * sizeof(int32_t));
    return 0;
}

void DeleteSbrTransientDetector(SbrTransientDetector*) {}

void DetectSbrTransient(int32_t** E, const int16_t* scales, SbrTransientDetector* det, int16_t* transientInfo,
                        int timeStep, int midSlot) {
    const int m = scales[0] < scales[1] ? scales[0] : scales[1];
    // Thresholds are updated first, so this frame's candidates are scaled by them.
    updateThresholds(E, scales, det, m);
    const int half = det->candidateCount / 2;
    // The history moves down by qmfCols entries, and the upper half, where new candidates are
    // added, is cleared.
    std::memmove(det->candidates, det->candidates + det->qmfCols, half * sizeof(int32_t));
    std::memset(det->candidates + half, 0, (det->candidateCount - half) * sizeof(int32_t));
    addCandidates(E, scales, det, m);

    transientInfo[0] = 0;
    transientInfo[1] = 0;
    // The first candidate below a fixed fraction of its predecessor, while the predecessor exceeds
    // transientThr, marks the transient. For example, timeStep 2, midSlot 4 and 32 columns give
    // start 40, and i = 53 gives slot 6.
    const int start = det->qmfCols + timeStep * midSlot;
    for (int i = start; i < start + det->qmfCols; ++i) {
        const int32_t prev = det->candidates[i - 1];
        if (det->candidates[i] < wrap32((int64_t)hi32(prev, 0x73333333) * 2) && prev > det->transientThr) {
            transientInfo[0] = (int16_t)divInt16(i - start, timeStep);
            transientInfo[1] = 1;
            break;
        }
    }
}

void SplitSbrFrame(int32_t** E, const int16_t* scales, SbrTransientDetector* det, const int16_t* bandTable,
                   int bandCount, int timeStep, int cols, int16_t* transientInfo, int32_t** bandEnergies) {
    // A frame with a transient is not split; otherwise transientInfo[0] becomes the split flag.
    if (transientInfo[1] != 0) return;
    const int m = scales[0] < scales[1] ? scales[0] : scales[1];
    const int quarter = det->qmfCols / 4;
    int32_t low = 0;
    // low covers the bands below bandTable[0] over the middle two quarters of the frame, each
    // quarter aligned to m with five bits of headroom.
    for (int i = 0; i < bandTable[0]; ++i) {
        for (int j = quarter; j < 2 * quarter; ++j)
            low = wrap32((int64_t)low + shrReg(E[j][i], scales[0] - m + 5));
        for (int j = 2 * quarter; j < 3 * quarter; ++j)
            low = wrap32((int64_t)low + shrReg(E[j][i], scales[1] - m + 5));
    }
    low = bandTable[0] == 0 ? 0 : shl32Sat(low, 1 - m);

    const int slots = divInt16(cols, timeStep);
    // g is 1 / (timeStep * slots). bandEnergies[k][b] is band b's weighted sum in row k, and high
    // is their total.
    const int32_t g = upperHalf(divQ31(1, timeStep * slots));
    int32_t high = 0;
    for (int k = 0; k < slots; ++k)
        for (int b = 0; b < bandCount; ++b) {
            int32_t sum = 0;
            for (int i = bandTable[b]; i < bandTable[b + 1]; ++i)
                sum = wrap32((int64_t)sum + mulW(E[k][i], g));
            bandEnergies[k][b] = shl32Sat(sum, 2);
            high = sat32((int64_t)high + bandEnergies[k][b]);
        }
    high = shrReg(high, scales[0]);
    // Averaging low with the last frame's value smooths the total.
    const int32_t total = sat32((int64_t)(sat32((int64_t)low + det->lastLowEnergy) >> 1) + high);

    // The first half is one slot longer when slots is odd (15 slots give 8 and 7). J shrinks as
    // the halves become more unequal.
    const int border = (slots + 1) >> 1, len2 = slots - border;
    const int32_t x = wrap16(2 * (0x4000 - divQ15(border, slots)));
    const int32_t pw = 0x7FFF - ((x * x) >> 15);
    const int32_t J = sat32(2 * (int64_t)mulW(709783, pw));
    const int sh = signBits32((border > len2 ? border : len2) << 16);
    int32_t delta = 0;
    for (int b = 0; b < bandCount; ++b) {
        int32_t a1 = border, a2 = len2;
        for (int k = 0; k < slots; ++k) {
            if (k < border)
                a1 = wrap32((int64_t)a1 + bandEnergies[k][b]);
            else
                a2 = wrap32((int64_t)a2 + bandEnergies[k][b]);
        }
        // Scaling each half by the other half's length compares per-slot means. L, the difference
        // in sign bits, is roughly the absolute log2 of their ratio.
        const int32_t p2 = sat32(2 * (int64_t)mulW(a2, border << sh));
        const int32_t p1 = sat32(2 * (int64_t)mulW(a1, len2 << sh));
        int L = signBits32(p2) - signBits32(p1);
        if (L < 0) L = -L;
        // The band's share of the frame energy is at most 1: the small offsets
        // added to both halves may pass a near-silent total.
        int32_t share = shrReg(sat32((int64_t)a1 + a2), scales[0]);
        const int32_t denom = sat32((int64_t)total + 1);
        if (share > denom) share = denom;
        // Each band's L is weighted by the square root of the band's share of total.
        const int32_t r = sqrtQ31(divQ31(share, denom));
        delta = sat32((int64_t)delta + sat32(2 * (int64_t)mulW(r, L * 32)));
    }
    // The frame is split when delta scaled by J exceeds splitThreshold; low is kept for the next
    // frame.
    transientInfo[0] = det->splitThreshold < wrap32((int64_t)hi32(delta, J) * 2) ? 1 : 0;
    det->lastLowEnergy = low;
}

}  // namespace aacenc
