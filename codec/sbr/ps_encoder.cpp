/*
 * Encodes one frame of QMF-domain stereo as parametric stereo: per-band level ratios and
 * correlations, plus a mono downmix written back over the left channel. PsEncodeFrame brings both
 * channels and the stored previous-frame slots to one exponent, runs hybrid analysis on the lowest
 * bands, then PsComputeParameters and finally PsDownmix. The encoder carries three things between
 * frames: delayed QMF slots with their exponent, for bands read through delayed(); the second
 * half-frame's sums with their exponent, which join the next frame's first half; and the last ICC
 * and IID values.
 */
#include "ps_encoder.h"

#include <cstring>

#include "common/fixpoint.h"

namespace aacenc {

namespace {

// Stereo bands 0..7 are single hybrid sub-bands; 8..19 ranges of QMF bands.
const int kHiResBorders[21] = {0, 1, 2, 3, 10, 11, 12, 13, 3, 4, 5, 6, 7, 8, 9, 11, 14, 18, 23, 35, 64};
// Bands below this index read one hybrid sub-band at kHiResBorders[band]. Later bands sum the QMF
// range [kHiResBorders[band], kHiResBorders[band + 1]); band 8 is QMF 3 alone and band 19 is
// 35..63.
constexpr int kHybridStereoBands = 8;

// Returns the smallest number of bits any value in the rows can be shifted left and still fit in
// 16 bits, capped at 16. Negative values are measured through ~v, so 0 counts as 16 and -1 as 15.
int headroom16(const int16_t (*rows)[kQmfBands], int slots) {
    int h = 16;
    for (int s = 0; s < slots; ++s)
        for (int k = 0; k < kQmfBands; ++k) {
            const int32_t v = rows[s][k];
            const int32_t w = v < 0 ? ~v : v;
            const int room = w == 0 ? (v < 0 ? 15 : 16) : lz(w) - 17;
            if (room < h) h = room;
        }
    return h;
}

// Right-shifts every row of the frame, with the shift capped at 15; a shift of 0 or less changes
// nothing.
void scaleRows(int16_t** rows, int shift) {
    if (shift <= 0) return;
    if (shift > 15) shift = 15;
    for (int s = 0; s < kQmfSlots; ++s)
        for (int k = 0; k < kQmfBands; ++k) rows[s][k] = (int16_t)(rows[s][k] >> shift);
}

// 16-bit value of `rows` (current frame) or `history` (previous frame's slots 20..31) at slot s - 6.
int16_t delayed(int16_t** rows, const int16_t (*history)[kQmfBands], int s, int k) {
    return s >= kPsDelaySlots ? rows[s - kPsDelaySlots][k] : history[s + kPsDelaySlots][k];
}

int32_t round13(int32_t v) { return (int32_t)(((int64_t)v + 0x8000) >> 19); }
// Rounds to the nearest 2^16 step and saturates the result to 16 bits.
int16_t round16of32(int32_t v) { return (int16_t)sat16(((int64_t)v + 0x8000) >> 16); }

// Powers of L and R and the real and imaginary parts of L times the conjugate of R, summed over
// slots and bands.
struct Sums {
    int64_t pL, pR, cRe, cIm;
    void add(int32_t lr, int32_t li, int32_t rr, int32_t ri) {
        pL += (int64_t)lr * lr + (int64_t)li * li;
        pR += (int64_t)rr * rr + (int64_t)ri * ri;
        cRe += (int64_t)lr * rr + (int64_t)li * ri;
        cIm += (int64_t)li * rr - (int64_t)lr * ri;
    }
};

// The four sums of one half frame per stereo band, doubled, in 32 bits. They
// are accumulated in 64 bits and, when large, all shifted down by a common
// even count folded into the returned exponent: 32-bit sums would wrap on
// loud wide bands, and saturating each sum on its own would bend the ratios.
int halfSums(const PsEncoder* ps, const PsFrameIo* io, int half, int exponent, int32_t out[4][kPsMaxBands]) {
    int64_t raw[4][kPsMaxBands];
    int64_t peak = 0;
    for (int band = 0; band < kPsMaxBands; ++band) {
        Sums s{0, 0, 0, 0};
        // Half 0 covers slots 0..15 and half 1 covers slots 16..31.
        for (int n = 16 * half; n < 16 * half + 16; ++n) {
            if (band < kHybridStereoBands) {
                const int q = kHiResBorders[band];
                s.add(round13(ps->hybrid[0][n][q]), round13(ps->hybrid[1][n][q]), round13(ps->hybrid[2][n][q]),
                      round13(ps->hybrid[3][n][q]));
                continue;
            }
            for (int k = kHiResBorders[band]; k < kHiResBorders[band + 1]; ++k)
                s.add(delayed(io->leftRe, ps->history[0], n, k) >> 3, delayed(io->leftIm, ps->history[1], n, k) >> 3,
                      delayed(io->rightRe, ps->history[2], n, k) >> 3,
                      delayed(io->rightIm, ps->history[3], n, k) >> 3);
        }
        const int64_t v[4] = {s.pL, s.pR, s.cRe, s.cIm};
        for (int i = 0; i < 4; ++i) {
            raw[i][band] = v[i];
            const int64_t a = v[i] < 0 ? -v[i] : v[i];
            if (a > peak) peak = a;
        }
    }
    // Headroom for the doubling, the two halves and the 10-band pairs.
    int shift = 0;
    while ((peak >> (2 * shift)) >= ((int64_t)1 << 27)) ++shift;
    for (int i = 0; i < 4; ++i)
        for (int band = 0; band < kPsMaxBands; ++band) out[i][band] = (int32_t)(2 * (raw[i][band] >> (2 * shift)));
    return exponent - shift;
}

// Squares a Q31 value with the doubled product capped at kMax32.
int32_t squareQ31(int32_t v) {
    const int64_t sq = (int64_t)hi32(v, v) * 2;
    return sq > kMax32 ? kMax32 : (int32_t)sq;
}

// Q15 downmix gain from o = (|L|^2 + |R|^2) / 4 and a = |L + R|^2 / 4: a
// quarter of sqrt(2 o / a), capped at 4 (0x7FFF), 1 for silence.
int32_t downmixGain(int64_t o, int64_t a) {
    if (a < 0) a = 0;
    const int t = o == 0 ? 32 : lz(sat32(o));
    // Both values share one shift, so their ratio is unchanged while o moves toward the top of 32
    // bits.
    const int v = t - 3;
    const int64_t os = v >= 0 ? o << v : o >> -v;
    const int64_t as = v >= 0 ? a << v : a >> -v;
    const int32_t A = (int32_t)(os >> 3);
    const int32_t W = sat32(as);
    // When A reaches W the square root would hit the cap: the result is 0x7FFF, or 8192 when o and
    // a are both zero.
    if (A >= W) return A == 0 ? 8192 : 0x7FFF;
    return round16of32(sqrtQ31(divQ31(A, W)));
}

// Shifts each squared part before adding, so no single 64-bit term carries all four at full scale.
int64_t quarterPower(int32_t lr, int32_t li, int32_t rr, int32_t ri) {
    return (((int64_t)lr * lr) >> 2) + (((int64_t)li * li) >> 2) + (((int64_t)rr * rr) >> 2) +
           (((int64_t)ri * ri) >> 2);
}

}  // namespace

// Rates up to 20999 bps use the 10-band layout.
uint32_t PsChooseBandResolution(uint32_t bitRate) { return bitRate <= 20999 ? kPsLowRes : 0; }

// The IID and ICC outputs point into the encoder's own stores. Every ICC starts at kMax32 until a
// frame is measured.
int PsCreateEncoder(PsEncoder* ps, uint32_t config) {
    std::memset(ps, 0, sizeof *ps);
    ps->config = config;
    ps->hiRes = (config & kPsLowRes) ? 0 : 1;
    ps->bandCount = ps->hiRes ? 20 : 10;
    ps->iidRatio = ps->iidStore;
    ps->iccValue = ps->iccStore;
    AacEncBitBufInit(&ps->payload, ps->payloadMem, kPsPayloadBytes);
    for (int k = 0; k < kPsMaxBands; ++k) ps->iccValue[k] = kMax32;
    return 0;
}

void PsComputeParameters(PsEncoder* ps, const PsFrameIo* io, int exponent) {
    int32_t first[4][kPsMaxBands];
    const int firstExponent = halfSums(ps, io, 0, exponent, first);
    // The stored second half of the previous frame joins this frame's first half.
    const int d = 2 * (firstExponent - ps->sumExponent);
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < kPsMaxBands; ++b) {
            const int32_t cur = d > 0 ? shl32Sat(first[i][b], -d) : first[i][b];
            const int32_t old = d < 0 ? shl32Sat(ps->sums[i][b], d) : ps->sums[i][b];
            first[i][b] = sat32((int64_t)cur + old);
        }
    ps->sumExponent = (int16_t)halfSums(ps, io, 1, exponent, ps->sums);

    for (int k = 0; k < ps->bandCount; ++k) {
        int32_t pL, pR, cRe, cIm;
        if (ps->hiRes) {
            pL = first[0][k], pR = first[1][k], cRe = first[2][k], cIm = first[3][k];
        } else {
            pL = sat32((int64_t)first[0][2 * k] + first[0][2 * k + 1]);
            pR = sat32((int64_t)first[1][2 * k] + first[1][2 * k + 1]);
            cRe = sat32((int64_t)first[2][2 * k] + first[2][2 * k + 1]);
            cIm = sat32((int64_t)first[3][2 * k] + first[3][2 * k + 1]);
        }
        // Both powers take the same normalizing shift n, so P is their product at a known scale.
        // The correlation is squared under its own shift m and brought to P's scale by 2n - 2m.
        // Bands below 12 use the signed square of the real part; higher bands use the squared
        // magnitude with one extra bit of room.
        const int nL = signBits32(pL), nR = signBits32(pR);
        const int n = nL < nR ? nL : nR;
        const int32_t l = shl32Sat(pL, n), r = shl32Sat(pR, n);
        const int32_t P = sat32((int64_t)hi32(l, r) * 2);
        int32_t c;
        int m;
        if (k < 12) {
            m = signBits32(cRe);
            const int32_t sq = squareQ31(shl32Sat(cRe, m));
            c = cRe < 0 ? -sq : sq;
        } else {
            const int a = signBits32(cRe), b = signBits32(cIm);
            m = (a < b ? a : b) - 1;
            c = sat32((int64_t)squareQ31(shl32Sat(cRe, m)) + squareQ31(shl32Sat(cIm, m)));
        }
        c = shl32Sat(c, 2 * n - 2 * m);
        const int64_t absC = c < 0 ? -(int64_t)c : c;
        // The ratio is only formed when |c| is below P; otherwise ICC saturates to kMax32 or
        // kMin32 by sign.
        if (absC < P)
            ps->iccValue[k] = divQ31(c, P);
        else
            ps->iccValue[k] = c >= 0 ? kMax32 : kMin32;
        const int32_t lo = l >> 8;
        // The left power is divided by 256 before the ratio, which saturates to kMax32 once it
        // would not be below r.
        ps->iidRatio[k] = lo < r ? divQ31(lo, r) : kMax32;
    }
}

void PsDownmix(PsEncoder* ps, const PsFrameIo* io, int16_t* exponent) {
    *exponent = (int16_t)(*exponent - 2);  // the downmix is kept at a quarter of its scale
    int16_t** arrays[4] = {io->leftRe, io->leftIm, io->rightRe, io->rightIm};
    // Copies the tail slots of the original input before the loops below overwrite leftRe and
    // leftIm. They become history only at the end, because delayed() still reads the old history
    // during this frame.
    for (int i = 0; i < 4; ++i)
        for (int s = 0; s < kPsHistorySlots; ++s)
            std::memcpy(ps->saved[i][s], arrays[i][kQmfSlots - kPsHistorySlots + s], sizeof ps->saved[i][s]);

    for (int q = 0; q < kPsHybridBands; ++q)
        for (int n = kQmfSlots - 1; n >= 0; --n) {
            int32_t& Lr = ps->hybrid[0][n][q];
            int32_t& Li = ps->hybrid[1][n][q];
            const int32_t Rr = ps->hybrid[2][n][q], Ri = ps->hybrid[3][n][q];
            const int32_t lr = round16of32(Lr), li = round16of32(Li), rr = round16of32(Rr), ri = round16of32(Ri);
            const int64_t o = quarterPower(lr, li, rr, ri);
            const int64_t a = o + (((int64_t)lr * rr) >> 1) + (((int64_t)li * ri) >> 1);
            const int64_t G = downmixGain(o, a);
            Lr = sat32(2 * ((G * ((Lr >> 1) + (Rr >> 1))) >> 16));
            Li = sat32(2 * ((G * ((Li >> 1) + (Ri >> 1))) >> 16));
        }

    // Slots run downward: slot s writes leftRe[s] but reads slot s minus the delay, which is lower
    // and so still holds input. An upward pass would read downmixed values. Bands 0..2 come from
    // the hybrid synthesis below.
    for (int k = 3; k < kQmfBands; ++k)
        for (int s = kQmfSlots - 1; s >= 0; --s) {
            const int32_t lr = delayed(io->leftRe, ps->history[0], s, k);
            const int32_t li = delayed(io->leftIm, ps->history[1], s, k);
            const int32_t rr = delayed(io->rightRe, ps->history[2], s, k);
            const int32_t ri = delayed(io->rightIm, ps->history[3], s, k);
            const int64_t o = quarterPower(lr, li, rr, ri);
            // The odd slot of each pair comes first in this order and sets the energy; the even
            // slot adds to it. Slots 31 and 30, for example, fill energy[15].
            int32_t* e = &io->energy[s / 2][k];
            *e = (s & 1) ? sat32(o) : sat32((int64_t)*e + o);
            const int64_t a = o + (((int64_t)lr * rr) >> 1) + (((int64_t)li * ri) >> 1);
            const int32_t G = downmixGain(o, a);
            const int32_t mr = G * ((lr + rr) >> 1), mi = G * ((li + ri) >> 1);
            // Only bands below kQmfSynthBands also keep a 32-bit copy for synthesis.
            if (k < kQmfSynthBands) {
                io->synthRe[s][k] = sat32(2 * (int64_t)mr);
                io->synthIm[s][k] = sat32(2 * (int64_t)mi);
            }
            io->leftRe[s][k] = (int16_t)sat16((mr + 0x4000) >> 15);
            io->leftIm[s][k] = (int16_t)sat16((mi + 0x4000) >> 15);
        }

    PsHybridSynthesis(ps->hybrid[0], ps->hybrid[1], io->synthRe, io->synthIm, io->leftRe, io->leftIm);
    // Energies of bands 0..2 are taken from the rows that the hybrid synthesis has just written.
    for (int t = 0; t < kQmfSlots / 2; ++t)
        for (int k = 0; k < 3; ++k) {
            int64_t sum = 0;
            for (int s = 2 * t; s < 2 * t + 2; ++s)
                sum += 8 * ((int64_t)io->leftRe[s][k] * io->leftRe[s][k] + (int64_t)io->leftIm[s][k] * io->leftIm[s][k]);
            io->energy[t][k] = sat32(sum);
        }
    std::memcpy(ps->history, ps->saved, sizeof ps->history);
}

// The frame's exponent is the smaller of the two channel exponents. It is lowered further when the
// history sits at a smaller exponent and lacks the headroom to be shifted up. Example: left 10,
// right 12, history 7 with 2 bits of room: e = 9, the history shifts up 2, left rows down 1, right
// rows down 3. The energies get 2e - 1.
void PsEncodeFrame(PsEncoder* ps, const PsFrameIo* io, int16_t* leftExponent, int16_t* rightExponent,
                   int16_t* energyExponent) {
    int e = *leftExponent < *rightExponent ? *leftExponent : *rightExponent;
    const int eh = ps->historyExponent;
    if (eh < e) {
        const int h = headroom16(ps->history[0], kPsHistorySlots);
        int hh = h;
        for (int i = 1; i < 4; ++i) {
            const int x = headroom16(ps->history[i], kPsHistorySlots);
            if (x < hh) hh = x;
        }
        if (eh + hh < e) e = eh + hh;
    }
    for (int i = 0; i < 4; ++i)
        for (int s = 0; s < kPsHistorySlots; ++s)
            for (int k = 0; k < kQmfBands; ++k) {
                const int32_t v = ps->history[i][s][k];
                // History moves to exponent e: left by e - eh, or right by at most 15 bits.
                ps->history[i][s][k] = (int16_t)(e >= eh ? v * (1 << (e - eh)) : v >> (eh - e > 15 ? 15 : eh - e));
            }
    scaleRows(io->leftRe, *leftExponent - e);
    scaleRows(io->leftIm, *leftExponent - e);
    scaleRows(io->rightRe, *rightExponent - e);
    scaleRows(io->rightIm, *rightExponent - e);
    ps->historyExponent = (int16_t)e;
    *leftExponent = *rightExponent = (int16_t)e;
    *energyExponent = (int16_t)(2 * e - 1);

    // Hybrid analysis needs rows and history already on exponent e; parameters are measured before
    // PsDownmix overwrites the left channel.
    PsHybridAnalysis(io->leftRe, io->leftIm, ps->hybrid[0], ps->hybrid[1], ps->history[0], ps->history[1]);
    PsHybridAnalysis(io->rightRe, io->rightIm, ps->hybrid[2], ps->hybrid[3], ps->history[2], ps->history[3]);
    PsComputeParameters(ps, io, e);
    PsDownmix(ps, io, leftExponent);
}

}  // namespace aacenc
