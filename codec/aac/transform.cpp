/*
 * Turns 1024 new samples of one channel into 1024 MDCT coefficients, keeping a 1600-sample history
 * in D. Each window sequence folds windowed history into v with a headroom shift s, shifts the
 * history with append, runs AacEncMdctCore, then normalise sets the block exponent in mdctScale.
 * For long, start and stop blocks v[512..1023] is folded before append and v[0..511] after it, so
 * the two halves read different samples; short blocks fold everything before appending.
 */
#include "transform.h"

#include <algorithm>
#include <cstring>

#include "aac_tables.h"
#include "common/fft.h"
#include "common/fixpoint.h"

namespace aacenc {

int shortVectorHeadroom(const int16_t* x, int count, int stride) {
    uint32_t acc = 0;
    for (int i = 0; i < count; ++i) {
        int32_t y = x[i * stride];
        // For negative y, complementing y*65536 - 1 yields -(y*65536): y = -3 gives 3 << 16, and
        // -32768 saturates to 0x7FFFFFFF. OR-ing the magnitudes keeps the top bit of the largest
        // one.
        int32_t a = y >= 0 ? (int32_t)((uint32_t)y << 16) : (int32_t)(sat32((int64_t)y * 65536 - 1) ^ -1);
        acc |= (uint32_t)a;
    }
    if (acc == 0) return 15;
    return lz((int32_t)acc) - 1;
}

void AacEncMdctPreRotate(int32_t* v, int n, const int16_t* W) {
    // All four reads come before the writes because the outputs reuse the same slots.
    for (int k = 0; k < n / 4; ++k) {
        int32_t a = v[2 * k], c = v[2 * k + 1], d = v[n - 2 - 2 * k], b = v[n - 1 - 2 * k];
        v[2 * k] = wrap32((int64_t)mulW(b, W[2 * k]) + mulW(a, W[n - 1 - 2 * k]));
        v[2 * k + 1] = wrap32((int64_t)mulW(b, W[n - 1 - 2 * k]) - mulW(a, W[2 * k]));
        v[n - 1 - 2 * k] = wrap32((int64_t)mulW(c, W[2 * k + 1]) - mulW(d, W[n - 2 - 2 * k]));
        v[n - 2 - 2 * k] = wrap32((int64_t)mulW(c, W[n - 2 - 2 * k]) + mulW(d, W[2 * k + 1]));
    }
}

void AacEncMdctPostRotate(int32_t* v, int n, const int16_t* T) {
    for (int k = 0; k < n / 4; ++k) {
        int32_t C0 = T[2 * k], S0 = T[2 * k + 1], C1 = T[2 * k + 2], S1 = T[2 * k + 3];
        int32_t a = v[2 * k], b = v[2 * k + 1], c = v[n - 2 - 2 * k], d = v[n - 1 - 2 * k];
        v[2 * k] = dbl(wrap32((int64_t)mulW(a, C0) + mulW(b, S0)));
        v[2 * k + 1] = sat32((int64_t)dbl(mulW(c, C1)) - dbl(mulW(d, S1)));
        v[n - 1 - 2 * k] = dbl(wrap32((int64_t)mulW(a, S0) - mulW(b, C0)));
        v[n - 2 - 2 * k] = dbl(wrap32((int64_t)mulW(c, S1) + mulW(d, C1)));
    }
}

void AacEncMdctCore(int32_t* v, const int16_t* W, int n, int log2n) {
    AacEncMdctPreRotate(v, n, W);
    // The n values are n/2 interleaved complex points: 512 for the long block, 64 for a short one.
    FftFront32(v, n / 2, -1, 1);
    // True only for log2n = 7, so 128-point short blocks take AacEnc_fasttrigDataTab and the
    // 1024-point block AacEnc_fasttrigPostTwid.
    const int16_t* T = (1 << (10 - log2n)) == 8 ? AacEnc_fasttrigDataTab : AacEnc_fasttrigPostTwid;
    AacEncMdctPostRotate(v, n, T);
}

namespace {

// Sample times window entry, scaled by 2^s (plain 32-bit arithmetic).
inline int64_t pw(int32_t x, int32_t w) { return (int64_t)x * w; }
inline int32_t sc(int64_t p, int s) { return wrap32(p * ((int64_t)1 << s)); }

void append(int16_t* D, const int16_t* x, int stride) {
    // The last 576 history samples move to the front (the ranges overlap, hence memmove) and the
    // new block fills D[576..1599].
    std::memmove(D, D + 1024, 576 * sizeof(int16_t));
    for (int i = 0; i < 1024; ++i) D[576 + i] = x[i * stride];
}

void normalise(int32_t* v, int limit, int16_t* mdctScale) {
    int32_t E = 0;
    for (int k = 0; k < 1024; ++k) E = wrap32((int64_t)E + mulW(v[k], upperHalf(v[k])));
    int32_t E2 = wrap32((int64_t)E * 2);
    int e = (E2 <= 0) ? 30 : ((lz(E2) - 1) >> 1) - 1;
    // mdctScale keeps the part of limit not applied: limit 8 with e = 5 shifts up by 5 and stores
    // 3; a non-positive E2 gives e = 30, so g = limit and mdctScale is 0.
    int g = std::min(e, limit);
    if (g >= 0) {
        for (int k = 0; k < 1024; ++k) v[k] = shlPlain(v[k], g);
    } else {
        for (int k = 0; k < 1024; ++k) v[k] >>= std::min(-g, 31);
    }
    *mdctScale = (int16_t)(limit - g);
}

void foldLongFirstHalf(const int16_t* D, int32_t* v, int s) {
    const int16_t* WL = AacEnc_LongWindowKBD;
    for (int i = 0; i < 512; ++i) v[512 + i] = sc(pw(D[i], WL[i]) - pw(D[1023 - i], WL[1023 - i]), s);
}

void foldLongSecondHalf(const int16_t* D, int32_t* v, int s) {
    const int16_t* WL = AacEnc_LongWindowKBD;
    for (int i = 0; i < 512; ++i) v[511 - i] = sc(-(pw(D[i], WL[1023 - i]) + pw(D[1023 - i], WL[i])), s);
}

}  // namespace

void AacEncTransform(int16_t* D, const int16_t* x, int stride, int32_t* v, int16_t* mdctScale, int seq) {
    const int16_t* WS = AacEnc_ShortWindowSine;
    switch (seq) {
        case kLongWindow: {
            // The second fold runs after append and reads x[0..447] as D[576..1023], so those
            // samples enter s.
            int s = std::min({shortVectorHeadroom(D, 1600, 1), shortVectorHeadroom(x, 448, stride), 11});
            foldLongFirstHalf(D, v, s);
            append(D, x, stride);
            foldLongSecondHalf(D, v, s);
            AacEncMdctCore(v, AacEnc_LongWindowSine, 1024, 10);
            normalise(v, 11 - s, mdctScale);
            break;
        }
        case kStartWindow: {
            int s = std::min(shortVectorHeadroom(D, 1600, 1), 11);
            foldLongFirstHalf(D, v, s);
            append(D, x, stride);
            // Start window: D[0..447] at full weight fill v[64..511] and the sine slope over
            // D[448..575] fills v[0..63]; the new samples fall in the zero part, so s ignores x.
            for (int i = 0; i < 448; ++i) v[511 - i] = sc(-(int64_t)D[i] * 32768, s);
            for (int i = 0; i < 64; ++i)
                v[63 - i] = sc(-(pw(D[448 + i], WS[127 - i]) + pw(D[575 - i], WS[i])), s);
            AacEncMdctCore(v, AacEnc_LongWindowSine, 1024, 10);
            normalise(v, 11 - s, mdctScale);
            break;
        }
        case kStopWindow: {
            int s = std::min({shortVectorHeadroom(D + 448, 1152, 1), shortVectorHeadroom(x, 448, stride), 11});
            // Stop window: D[576..1023] at full weight fill v[512..959] and the slope over
            // D[448..575] fills v[960..1023]; D[0..447] is in the zero part, so s starts at D +
            // 448.
            for (int i = 0; i < 448; ++i) v[512 + i] = sc(-(int64_t)D[1023 - i] * 32768, s);
            for (int i = 0; i < 64; ++i)
                v[960 + i] = sc(pw(D[448 + i], WS[i]) - pw(D[575 - i], WS[127 - i]), s);
            append(D, x, stride);
            foldLongSecondHalf(D, v, s);
            AacEncMdctCore(v, AacEnc_LongWindowSine, 1024, 10);
            normalise(v, 11 - s, mdctScale);
            break;
        }
        case kShortWindows: {
            // Each of the eight windows reads 256 samples from D[448 + 128w], the last reaching
            // D[1599], so append must wait until all eight are folded.
            int s = std::min(shortVectorHeadroom(D + 448, 1152, 1), 8);
            for (int w = 0; w < 8; ++w) {
                const int b = 448 + 128 * w;
                int32_t* u = v + 128 * w;
                for (int i = 0; i < 64; ++i) {
                    u[64 + i] = sc(pw(D[b + i], WS[i]) - pw(D[b + 127 - i], WS[127 - i]), s);
                    u[63 - i] = sc(-(pw(D[b + 128 + i], WS[127 - i]) + pw(D[b + 255 - i], WS[i])), s);
                }
                AacEncMdctCore(u, AacEnc_ShortWindowSine, 128, 7);
            }
            // One exponent covers all eight windows.
            normalise(v, 8 - s, mdctScale);
            append(D, x, stride);
            break;
        }
        default:
            break;
    }
}

}  // namespace aacenc
