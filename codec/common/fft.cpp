/*
 * Computes fixed-point forward FFTs in place on interleaved complex data. FftFront32 and Fft16
 * both reorder by bit reversal, run a radix-4 first stage that scales by 1/4, then radix-2 stages
 * from span 8 upward that each halve, giving 1/n overall. FftFront32 draws twiddles from one
 * shared table holding separate runs for 16, 64 and 512 points, while Fft16 uses a small local
 * table. Dft4 and Dft8 are standalone small transforms with the opposite sign to these two.
 */
#include "fft.h"

#include <utility>

#include "common_tables.h"
#include "fixpoint.h"

namespace aacenc {

namespace {

void swapComplex(int32_t* d, int a, int b) {
    std::swap(d[2 * a], d[2 * b]);
    std::swap(d[2 * a + 1], d[2 * b + 1]);
}

// Table-driven reversal for 64 and 512 points: with the index split into a high
// bit h, middle bits i and a low bit l, element (h, i, l) goes to (l, rev(i), h).
void bitReversePairs(int32_t* d, int n, const uint8_t* pairs) {
    const int half = n / 2;
    // The zero-terminated lists cannot carry middle index 0, so its one cross swap, index 1 with
    // index half, is done here.
    auto idx = [](int h, int i, int l, int half) { return h * half + i * 2 + l; };
    swapComplex(d, idx(0, 0, 1, half), idx(1, 0, 0, half));
    const uint8_t* p = pairs;
    // First list: (i, r) pairs with r the reversal of i, ended by 0; each pair needs four swaps to
    // cover every (h, l) combination.
    for (; *p != 0; p += 2) {
        int i = p[0], r = p[1];
        swapComplex(d, idx(0, i, 0, half), idx(0, r, 0, half));
        swapComplex(d, idx(1, i, 1, half), idx(1, r, 1, half));
        swapComplex(d, idx(0, i, 1, half), idx(1, r, 0, half));
        swapComplex(d, idx(1, i, 0, half), idx(0, r, 1, half));
    }
    // After the terminator come middle indices equal to their own reversal, again 0-terminated;
    // only the h/l exchange is needed for them.
    for (++p; *p != 0; ++p) swapComplex(d, idx(0, *p, 1, half), idx(1, *p, 0, half));
}

template <typename T>
void bitReverseCounter(T* d, int n) {
    // j tracks the bit reversal of i by adding one at the top bit with the carry running downward,
    // e.g. n = 8 gives j = 4, 2, 6 for i = 1, 2, 3; swapping only when i < j exchanges each pair
    // once.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(d[2 * i], d[2 * j]);
            std::swap(d[2 * i + 1], d[2 * j + 1]);
        }
    }
}

}  // namespace

void FftRadix2StagesInt32(int32_t* data, int log2n, const uint32_t* tw) {
    const int n = 1 << log2n;
    for (int span = 8; span <= n; span *= 2) {
        const int half = span / 2, quarter = span / 4;
        for (int j = 0; j < quarter; ++j) {
            // Each packed word splits into c and s, and b is multiplied by (c - js).
            const int32_t c = lowerHalf((int32_t)tw[j]), s = upperHalf((int32_t)tw[j]);
            for (int base = 0; base < n; base += span) {
                for (int q = 0; q < 2; ++q) {
                    int32_t* a = data + 2 * (base + j + q * quarter);
                    int32_t* b = a + 2 * half;
                    int32_t tr = wrap32((int64_t)mulW(b[0], c) + mulW(b[1], s));
                    int32_t ti = wrap32((int64_t)mulW(b[1], c) - mulW(b[0], s));
                    if (q == 1) {  // second quarter: the same twiddle times -i
                        int32_t t = tr;
                        tr = ti;
                        ti = -t;
                    }
                    int32_t ar = a[0] >> 1, ai = a[1] >> 1;
                    a[0] = wrap32((int64_t)ar + tr);
                    a[1] = wrap32((int64_t)ai + ti);
                    b[0] = wrap32((int64_t)ar - tr);
                    b[1] = wrap32((int64_t)ai - ti);
                }
            }
        }
        // Each stage consumes quarter words, 2 + 4 + ... + n/4 = n/2 - 2 in total: 6 for 16
        // points, 30 for 64 and 254 for 512, matching the starts 0, 6 and 36 and the table size
        // 290.
        tw += quarter;
    }
}

void FftFront32(int32_t* data, int n, int direction, int /*flag*/) {
    if (direction != -1) return;
    const uint32_t* tw = nullptr;
    int log2n = 0;
    while ((1 << log2n) < n) ++log2n;
    if (n == 64) {
        bitReversePairs(data, n, AacEnc_fftBitRevPairs64);
        tw = AacEnc_fftFastTwiddleTable + 6;
    } else if (n == 512) {
        bitReversePairs(data, n, AacEnc_fftBitRevPairs512);
        tw = AacEnc_fftFastTwiddleTable + 36;
    } else {
        // Other sizes use the generic reversal, and only 16 also gets twiddles, so for example 32
        // or 128 points stop after the radix-4 stage.
        bitReverseCounter(data, n);
        if (n == 16) tw = AacEnc_fftFastTwiddleTable;
    }
    for (int g = 0; g < n; g += 4) {
        int32_t* x = data + 2 * g;
        // Inputs are pre-shifted by 2 so the four-term sums fit; in reversed order a, b, c, d hold
        // x0, x2, x1, x3, so x[2..3] becomes (a - b) - j(c - d), output bin 1.
        int32_t ar = x[0] >> 2, ai = x[1] >> 2, br = x[2] >> 2, bi = x[3] >> 2;
        int32_t cr = x[4] >> 2, ci = x[5] >> 2, dr = x[6] >> 2, di = x[7] >> 2;
        int32_t sr = ar + br, si = ai + bi, tr = cr + dr, ti = ci + di;
        int32_t ur = ar - br, ui = ai - bi, vr = cr - dr, vi = ci - di;
        x[0] = sr + tr;
        x[1] = si + ti;
        x[4] = sr - tr;
        x[5] = si - ti;
        x[2] = ur + vi;
        x[3] = ui - vr;
        x[6] = ur - vi;
        x[7] = ui + vr;
    }
    if (tw != nullptr && n > 4) FftRadix2StagesInt32(data, log2n, tw);
}

namespace {
// Rows are consumed 2, 4 and 8 per stage (offsets 0, 2 and 6), so no span beyond 32 has twiddles.
const int16_t kFft16Twiddles[14][2] = {
    {32767, 0},     {23170, 23170},                                                  // size 8
    {32767, 0},     {30274, 12540}, {23170, 23170}, {12540, 30274},                  // size 16
    {32767, 0},     {32138, 6393},  {30274, 12540}, {27246, 18205}, {23170, 23170},  // size 32
    {18205, 27246}, {12540, 30274}, {6393, 32138}};
}  // namespace

void Fft16(int16_t* d, int n, int direction) {
    // Anything else returns with d unchanged; n must also be a power of two for the reversal.
    if (direction != -1 || n < 4 || n > 32) return;
    bitReverseCounter(d, n);
    for (int g = 0; g < n; g += 4) {
        int16_t* x = d + 2 * g;
        int ar = x[0], ai = x[1], br = x[2], bi = x[3], cr = x[4], ci = x[5], dr = x[6], di = x[7];
        int s0r = (ar + br) >> 1, s0i = (ai + bi) >> 1, s1r = (cr + dr) >> 1, s1i = (ci + di) >> 1;
        int d0r = (ar - br) >> 1, d0i = (ai - bi) >> 1, d1r = (cr - dr) >> 1, d1i = (ci - di) >> 1;
        x[0] = (int16_t)((s0r + s1r) >> 1);
        x[1] = (int16_t)((s0i + s1i) >> 1);
        x[4] = (int16_t)((s0r - s1r) >> 1);
        x[5] = (int16_t)((s0i - s1i) >> 1);
        x[2] = (int16_t)((d0r + d1i) >> 1);
        x[3] = (int16_t)((d0i - d1r) >> 1);
        x[6] = (int16_t)((d0r - d1i) >> 1);
        x[7] = (int16_t)((d0i + d1r) >> 1);
    }
    int table = 0;
    for (int span = 8; span <= n; span *= 2) {
        const int half = span / 2, quarter = span / 4;
        for (int j = 0; j < quarter; ++j) {
            const int c = kFft16Twiddles[table + j][0], s = kFft16Twiddles[table + j][1];
            for (int base = 0; base < n; base += span) {
                int16_t* u = d + 2 * (base + j);
                int16_t* x = u + 2 * half;
                int v = (x[0] * c + x[1] * s + 0x4000) >> 15;
                int t = (x[1] * c - x[0] * s + 0x4000) >> 15;
                int ur = u[0], ui = u[1];
                u[0] = (int16_t)((ur + v) >> 1);
                u[1] = (int16_t)((ui + t) >> 1);
                x[0] = (int16_t)((ur - v) >> 1);
                x[1] = (int16_t)((ui - t) >> 1);
                // The partner butterfly at j + quarter uses the twiddle times -j, which swaps the
                // roles of v and t.
                int16_t* u2 = u + 2 * quarter;
                int16_t* x2 = u2 + 2 * half;
                v = (x2[0] * c + x2[1] * s + 0x4000) >> 15;
                t = (x2[1] * c - x2[0] * s + 0x4000) >> 15;
                ur = u2[0];
                ui = u2[1];
                u2[0] = (int16_t)((ur + t) >> 1);
                u2[1] = (int16_t)((ui - v) >> 1);
                x2[0] = (int16_t)((ur - t) >> 1);
                x2[1] = (int16_t)((ui + v) >> 1);
            }
        }
        table += quarter;
    }
}

void Dft4(int32_t* x, int scale) {
    // The sums are formed before the shift, so even with scale set the inputs need two bits of
    // headroom.
    const int sh = scale ? 2 : 0;
    int32_t ar = x[0], ai = x[1], br = x[2], bi = x[3], cr = x[4], ci = x[5], dr = x[6], di = x[7];
    int32_t sr = ar + cr, si = ai + ci, tr = ar - cr, ti = ai - ci;
    int32_t ur = br + dr, ui = bi + di, vr = br - dr, vi = bi - di;
    x[0] = (sr + ur) >> sh;
    x[1] = (si + ui) >> sh;
    x[4] = (sr - ur) >> sh;
    x[5] = (si - ui) >> sh;
    x[2] = (tr - vi) >> sh;  // x0 + j*x1 - x2 - j*x3
    x[3] = (ti + vr) >> sh;
    x[6] = (tr + vi) >> sh;
    x[7] = (ti - vr) >> sh;
}

void Dft8(int32_t* x, int scale) {
    // Even and odd complex samples are split into separate 4-point inputs.
    int32_t e[8], o[8];
    for (int k = 0; k < 4; ++k) {
        e[2 * k] = x[4 * k];
        e[2 * k + 1] = x[4 * k + 1];
        o[2 * k] = x[4 * k + 2];
        o[2 * k + 1] = x[4 * k + 3];
    }
    Dft4(e, scale);
    Dft4(o, scale);
    // Dft4 has already applied 1/4 when scaling, so the final combine adds the last 1/2.
    const int sh = scale ? 1 : 0;
    const int32_t h = 0x5A820000;  // cos 45 degrees
    for (int k = 0; k < 4; ++k) {
        int32_t r = o[2 * k], i = o[2 * k + 1], tr, ti;
        switch (k) {  // o * e^{+j*pi*k/4}
            case 0: tr = r; ti = i; break;
            case 1: tr = 2 * hi32(r - i, h); ti = 2 * hi32(r + i, h); break;
            case 2: tr = -i; ti = r; break;
            default: tr = -2 * hi32(r + i, h); ti = 2 * hi32(r - i, h); break;
        }
        int32_t er = e[2 * k], ei = e[2 * k + 1];
        x[2 * k] = (er + tr) >> sh;
        x[2 * k + 1] = (ei + ti) >> sh;
        x[2 * (k + 4)] = (er - tr) >> sh;
        x[2 * (k + 4) + 1] = (ei - ti) >> sh;
    }
}

}  // namespace aacenc
