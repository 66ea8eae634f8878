/*
 * Runs a 64-band analysis QMF on 16-bit PCM and a 32-band synthesis QMF, and sums slot energies in
 * pairs. Analysis keeps a 10-entry delay line per band with a block exponent stored in the bank.
 * Each call moves new input and delay to a common exponent, filters each slot, and modulates the
 * real and imaginary rows by cosine and sine. It then scales the rows up by any headroom left and
 * reports the total in outExponent. Synthesis scales and modulates its rows and runs each of the
 * 32 outputs through its own 20-entry delay line. The matching Init call must come first.
 */
#include "sbr_qmf.h"

#include <cstring>

#include "common/fft.h"
#include "common/fixpoint.h"
#include "sbr_tables.h"

namespace aacenc {

namespace {

// Bits left above the largest magnitude of 16-bit values, 15 when all are 0.
int headroom16(uint32_t orOfMagnitudes) {
    return orOfMagnitudes == 0 ? 15 : lz((int32_t)orOfMagnitudes) - 1;
}

// Magnitudes sit in the upper half for the 32-bit count; -32768, whose magnitude would reach the
// sign bit, maps to 0x7FFFFFFF.
uint32_t magnitude16(int16_t v) {
    return v == -32768 ? 0x7FFFFFFFu : (uint32_t)(v < 0 ? -v : v) << 16;
}

int16_t shiftInt16(int16_t v, int n) {
    // Left shifts of 32 or more give 0 and right shifts stop at 31, so any exponent difference is
    // accepted.
    if (n >= 0) return n >= 32 ? 0 : wrap16(shlPlain(v, n));
    return (int16_t)(v >> (-n > 31 ? 31 : -n));
}

int16_t rnd15(int64_t v) {
    return wrap16(wrap32(v + 0x4000) >> 15);
}
int16_t rnd16(int64_t v) {
    return wrap16(wrap32(v + 0x4000) >> 16);
}

// Type-IV cosine (sine when `sine`) transform of 64 values in place, through a
// 32-point complex FFT with pre- and post-rotation.
void modulate64(int16_t* x, bool sine) {
    const int16_t* pre = AacEnc_sbr_twiddle_L64_enc;
    const int16_t* post = AacEnc_sbr_alt_twiddle_L64_enc;
    int16_t t[64];
    // Pre-rotation: the pair x[2k], x[63-2k] becomes complex point k, rotated by twiddle pair k;
    // the sine form swaps and negates the roles.
    for (int k = 0; k < 32; ++k) {
        const int32_t a = x[2 * k], b = x[63 - 2 * k], s = pre[2 * k], c = pre[2 * k + 1];
        if (!sine) {
            t[2 * k] = rnd16((int64_t)a * c + (int64_t)b * s);
            t[2 * k + 1] = rnd16((int64_t)b * c - (int64_t)a * s);
        } else {
            t[2 * k] = rnd16((int64_t)b * s - (int64_t)a * c);
            t[2 * k + 1] = rnd16((int64_t)a * s + (int64_t)b * c);
        }
    }
    Fft16(t, 32, -1);
    // Bin k writes x[2k] and x[63-2k], and bin 31-k writes x[2k+1] and x[62-2k], so 16 steps fill
    // all 64 outputs.
    for (int k = 0; k < 16; ++k) {
        const int32_t zr = t[2 * k], zi = t[2 * k + 1], wr = t[2 * (31 - k)], wi = t[2 * (31 - k) + 1];
        const int32_t S0 = post[2 * k], C0 = post[2 * k + 1], S1 = post[2 * k + 2], C1 = post[2 * k + 3];
        if (!sine) {
            x[2 * k] = rnd15((int64_t)zr * C0 + (int64_t)zi * S0);
            x[63 - 2 * k] = rnd15((int64_t)zr * S0 - (int64_t)zi * C0);
            x[2 * k + 1] = rnd15((int64_t)wr * C1 - (int64_t)wi * S1);
            x[62 - 2 * k] = rnd15((int64_t)wr * S1 + (int64_t)wi * C1);
        } else {
            x[2 * k] = wrap16(-rnd15((int64_t)zr * S0 - (int64_t)zi * C0));
            x[63 - 2 * k] = wrap16(-rnd15((int64_t)zr * C0 + (int64_t)zi * S0));
            x[2 * k + 1] = wrap16(-rnd15((int64_t)wr * S1 + (int64_t)wi * C1));
            x[62 - 2 * k] = wrap16(-rnd15((int64_t)wr * C1 - (int64_t)wi * S1));
        }
    }
}

int32_t negSat(int32_t v) {
    return v == kMin32 ? kMax32 : -v;
}
int32_t round16(int32_t v) {
    return sat32((int64_t)v + 0x8000) >> 16;
}

// Type-IV cosine (sine) transform of 32 values in place on 32-bit data through
// a 16-point complex FFT.
void modulate32(int32_t* x, bool sine) {
    const int16_t* cs = AacEnc_sbr_cos_twiddle_L32_enc;
    const int16_t* sn = AacEnc_sbr_sin_twiddle_L32_enc;
    const int16_t* S = AacEnc_sbr_alt_sin_twiddle_L32_enc;
    int32_t t[32];
    for (int k = 0; k < 16; ++k) {
        const int32_t a = x[2 * k], b = x[31 - 2 * k], c = cs[k], s = sn[k];
        if (!sine) {
            t[2 * k] = wrap32((int64_t)mulW(b, s) + mulW(a, c));
            t[2 * k + 1] = wrap32((int64_t)mulW(b, c) - mulW(a, s));
        } else {
            t[2 * k] = wrap32((int64_t)mulW(b, s) - mulW(a, c));
            t[2 * k + 1] = wrap32((int64_t)mulW(b, c) + mulW(a, s));
        }
    }
    FftFront32(t, 16, -1, 0);
    auto C = [S](int m) { return (int32_t)S[16 - m]; };
    auto sum = [](int32_t p, int32_t q) { return wrap32((int64_t)p + q); };
    if (!sine) {
        // Bin 0 is handled on its own: its halved parts become x[0] and, negated, x[31].
        x[0] = t[0] >> 1;
        x[31] = negSat(t[1] >> 1);
        for (int k = 1; k < 8; ++k) {
            const int32_t zr = t[2 * k], zi = t[2 * k + 1];
            x[2 * k] = sum(mulW(zr, C(k)), mulW(zi, S[k]));
            x[31 - 2 * k] = sum(mulW(zr, S[k]), -mulW(zi, C(k)));
        }
        for (int k = 0; k < 8; ++k) {
            const int32_t wr = t[2 * (15 - k)], wi = t[2 * (15 - k) + 1];
            x[2 * k + 1] = sum(mulW(wr, C(k + 1)), -mulW(wi, S[k + 1]));
            x[30 - 2 * k] = sum(mulW(wr, S[k + 1]), mulW(wi, C(k + 1)));
        }
    } else {
        x[0] = t[1] >> 1;
        x[31] = negSat(t[0] >> 1);
        for (int k = 1; k < 8; ++k) {
            const int32_t zr = t[2 * k], zi = t[2 * k + 1];
            x[2 * k] = negSat(sum(mulW(zr, S[k]), -mulW(zi, C(k))));
            x[31 - 2 * k] = negSat(sum(mulW(zr, C(k)), mulW(zi, S[k])));
        }
        for (int k = 0; k < 8; ++k) {
            const int32_t wr = t[2 * (15 - k)], wi = t[2 * (15 - k) + 1];
            x[2 * k + 1] = negSat(sum(mulW(wr, S[k + 1]), mulW(wi, C(k + 1))));
            x[30 - 2 * k] = negSat(sum(mulW(wr, C(k + 1)), -mulW(wi, S[k + 1])));
        }
    }
}

}  // namespace

// Channel 0 uses the first 640 delay entries and every other channel the next 640, so a second
// channel needs 1280.
int SbrInitAnalysisQmf(int channel, SbrQmfBank* bank, int16_t* delayBuffer) {
    bank->channels = kQmfBands;
    bank->coefficientCount = 640;
    bank->prototype = AacEnc_sbr_qmf_64_640_enc;
    bank->preTwiddle = AacEnc_sbr_twiddle_L64_enc;
    bank->postTwiddle = AacEnc_sbr_alt_twiddle_L64_enc;
    bank->delay = delayBuffer + (channel == 0 ? 0 : 640);
    bank->taps = 5;
    bank->slots = kQmfSlots;
    return 0;
}

void SbrAnalysisQmf(const int16_t* pcm, int stride, int16_t** realRows, int16_t** imagRows,
                    SbrQmfBank* bank) {
    uint32_t orIn = 0;
    for (int n = 0; n < kQmfSlots * kQmfBands; ++n) orIn |= magnitude16(pcm[n * stride]);
    uint32_t orDelay = 0;
    for (int i = 0; i < kQmfBands; ++i)
        for (int j = 0; j < 9; ++j) orDelay |= magnitude16(bank->delay[10 * i + j]);
    const int hIn = headroom16(orIn), hDelay = headroom16(orDelay);
    // e is the left shift applied to new input, the most that both the input and the rescaled
    // delay allow. For example, delayExponent 3 with delay headroom 2 and input headroom 8 gives e
    // = 5 and moves the delay up 2; input headroom 1 gives e = 1 and moves it down 2.
    const int e = hIn < bank->delayExponent + hDelay ? hIn : bank->delayExponent + hDelay;
    const int rescale = e - bank->delayExponent;
    for (int i = 0; i < kQmfBands; ++i)
        for (int j = 0; j < 9; ++j) bank->delay[10 * i + j] = shiftInt16(bank->delay[10 * i + j], rescale);
    bank->outExponent = bank->delayExponent = (int16_t)e;

    int16_t u[128];
    for (int l = 0; l < kQmfSlots; ++l) {
        const int16_t* x = pcm + l * kQmfBands * stride;
        for (int i = 0; i < kQmfBands; ++i) {
            int16_t* d = bank->delay + 10 * i;
            const int16_t* w = AacEnc_sbr_qmf_640_rows + 10 * i;
            const int32_t xi = wrap16(shlPlain(x[i * stride], e));
            // Even taps of band i's line go to u[127 - i]; odd taps, plus the new sample weighted
            // by tap 9, go to u[63 - i].
            const int64_t ev = (int64_t)d[0] * w[0] + d[2] * w[2] + d[4] * w[4] + d[6] * w[6] + d[8] * w[8];
            const int64_t od = (int64_t)d[1] * w[1] + d[3] * w[3] + d[5] * w[5] + d[7] * w[7] + xi * w[9];
            u[127 - i] = rnd15(wrap32(ev));
            u[63 - i] = rnd15(wrap32(od));
            // The line shifts only after filtering, and the new sample becomes entry 8.
            for (int m = 0; m < 8; ++m) d[m] = d[m + 1];
            d[8] = (int16_t)xi;
        }
        int16_t* re = realRows[l];
        int16_t* im = imagRows[l];
        for (int i = 0; i < kQmfBands; ++i) {
            // Halving each value keeps both the sum and the difference within 16 bits.
            const int32_t a = u[i] >> 1, b = u[127 - i] >> 1;
            re[i] = wrap16(a - b);
            im[i] = wrap16(a + b);
        }
        modulate64(re, false);
        modulate64(im, true);
    }

    uint32_t orRe = 0, orIm = 0;
    for (int l = 0; l < kQmfSlots; ++l)
        for (int k = 0; k < kQmfBands; ++k) {
            orRe |= magnitude16(realRows[l][k]);
            orIm |= magnitude16(imagRows[l][k]);
        }
    // g is limited by both outputs' headroom and by 15 - e, so e + g never exceeds 15.
    int g = 15 - e;
    if (headroom16(orRe) < g) g = headroom16(orRe);
    if (headroom16(orIm) < g) g = headroom16(orIm);
    if (g > 0) {
        for (int l = 0; l < kQmfSlots; ++l)
            for (int k = 0; k < kQmfBands; ++k) {
                realRows[l][k] = wrap16(shlPlain(realRows[l][k], g));
                imagRows[l][k] = wrap16(shlPlain(imagRows[l][k], g));
            }
    }
    bank->outExponent = (int16_t)(bank->outExponent + g);
}

void SbrGetSlotEnergies(int32_t** energyRows, int16_t** realRows, int16_t** imagRows, int bands, int slots) {
    for (int t = 0; t < slots / 2; ++t)
        for (int k = 0; k < bands; ++k) {
            // Each square is halved so four terms fit in 32 bits for magnitudes up to 32767; slots
            // / 2 rows come out.
            auto sq = [](int16_t v) { return ((int32_t)v * v) >> 1; };
            energyRows[t][k] = sq(realRows[2 * t][k]) + sq(imagRows[2 * t][k]) + sq(realRows[2 * t + 1][k]) +
                               sq(imagRows[2 * t + 1][k]);
        }
}

int SbrInitSynthesisQmf(SbrQmfBank* bank, int slots, int16_t* delayLine) {
    bank->channels = kQmfSynthBands;
    bank->slots = (int16_t)slots;
    bank->prototype = AacEnc_sbr_qmf_64_640_enc;
    bank->cosTwiddle = AacEnc_sbr_cos_twiddle_L32_enc;
    bank->sinTwiddle = AacEnc_sbr_sin_twiddle_L32_enc;
    bank->altSinTwiddle = AacEnc_sbr_alt_sin_twiddle_L32_enc;
    bank->synthDelay = delayLine;
    return 0;
}

void SbrSynthesisQmf(int32_t** realRows, int32_t** imagRows, int exponent, int16_t* out, SbrQmfBank* bank) {
    // Rows are scaled in place by a left shift of -exponent, saturated, and negated, so the
    // caller's data changes.
    const int shift = exponent == -32768 ? 32767 : -exponent;
    const int16_t* T = bank->prototype;
    for (int s = 0; s < bank->slots; ++s) {
        int32_t* R = realRows[s];
        int32_t* I = imagRows[s];
        for (int j = 0; j < kQmfSynthBands; ++j) {
            R[j] = negSat(shl32Sat(R[j], shift));
            I[j] = negSat(shl32Sat(I[j], shift));
        }
        modulate32(R, false);
        modulate32(I, true);
        int32_t P[32], Q[32];
        for (int j = 0; j < kQmfSynthBands; ++j) {
            // P takes the halved difference in order and Q the negated, halved sum in reverse;
            // each feeds one half of an output's delay line.
            P[j] = sat32((int64_t)R[j] - I[j]) >> 1;
            const int32_t sum = sat32((int64_t)R[j] + I[j]);
            Q[31 - j] = negSat(sum) >> 1;
        }
        for (int j = kQmfSynthBands - 1; j >= 0; --j) {
            int16_t* DA = bank->synthDelay + 20 * j;
            int16_t* DB = DA + 10;
            // New values shifted up 8 and rounded to 16 bits go in at index 9; the taps read even
            // entries of DA and odd entries of DB against opposite prototype rows.
            DA[9] = (int16_t)round16(shl32Sat(Q[j], 8));
            DB[9] = (int16_t)round16(shl32Sat(P[j], 8));
            int32_t acc = 0;
            for (int m = 0; m < 5; ++m) {
                acc = sat32((int64_t)acc + 2 * (int64_t)DA[2 * m] * T[10 * (31 - j) + 5 + m]);
                acc = sat32((int64_t)acc + 2 * (int64_t)DB[2 * m + 1] * T[10 * j + 9 - m]);
            }
            out[32 * s + j] = (int16_t)round16(acc);
            // Both halves age by one entry after the output is formed, which frees index 9 for the
            // next slot.
            std::memmove(DA, DA + 1, 9 * sizeof(int16_t));
            std::memmove(DB, DB + 1, 9 * sizeof(int16_t));
        }
    }
}

void SbrDeleteQmfBank(SbrQmfBank*) {}

}  // namespace aacenc
