/*
 * Provides scalar fixed-point helpers: saturating and clamped shifts, normalisation counts,
 * divisions, powers of two, logarithms and roots. divQ31Norm, divInt32 and pow2Frac take a
 * reciprocal of the divisor's upper half from divQ15, which is itself seeded from recipSeedTable,
 * and refine it before multiplying. The power-of-two functions split the exponent into an integer
 * shift and a 256-step index into pow2Table, and all three roots share the inverse-square-root
 * iteration in sqrtCore.
 */
#include "fixpoint.h"

#include "common_tables.h"

namespace aacenc {

int32_t shl32Sat(int32_t a, int n) {
    if (n >= 0) {
        if (a == 0) return 0;
        // A non-zero value shifted by 32 or more saturates to its sign's limit; below that the
        // 64-bit product is clamped, e.g. 0x40000000 shifted by 1 gives kMax32.
        if (n >= 32) return a > 0 ? kMax32 : kMin32;
        int64_t v = (int64_t)a * ((int64_t)1 << n);
        return sat32(v);
    }
    int64_t m = -(int64_t)n;
    // Right shifts of 31 or more leave only the sign: -1 or 0.
    if (m >= 31) return a < 0 ? -1 : 0;
    return a >> m;
}

int32_t shr32Sat(int32_t a, int n) {
    if (n >= 0) return n >= 31 ? (a < 0 ? -1 : 0) : a >> n;
    int64_t m = -(int64_t)n;
    return shl32Sat(a, m > 32 ? 32 : (int)m);
}

int32_t shl16Sat(int32_t a, int n) {
    if (n >= 0) {
        // The shift is done as unsigned 32-bit, so bits past bit 31 are lost before the clamp to
        // -32768..32767.
        int32_t v = n >= 32 ? 0 : (int32_t)((uint32_t)a << n);
        if (v >= -32768 && v <= 32767) return v;
        return v >= 0 ? 32767 : -32768;
    }
    int64_t m = -(int64_t)n;
    return a >> (m > 16 ? 16 : m);
}

int32_t shr16Sat(int32_t a, int n) {
    if (n >= 0) return n >= 15 ? (a < 0 ? -1 : 0) : a >> n;
    int64_t m = -(int64_t)n;
    return shl16Sat(a, m > 16 ? 16 : (int)m);
}

int norm16(int32_t x) {
    if (x == 0) return 0;
    // Negatives are complemented, so -2^k and 2^k - 1 get the same count.
    int32_t y = x < 0 ? ~x : x;
    return lz(y) - 17;
}

int norm32(int32_t x) {
    if (x == 0) return 0;
    int32_t y = x < 0 ? ~x : x;
    return lz(y) - 1;
}

int signBits32(int32_t x) { return lz(x >= 0 ? x : ~x) - 1; }

int32_t divQ15(int32_t num, int32_t den) {
    if (num > den || num < 0 || den <= 0) return 0;
    // The seed index (d >> 7) - 128 stays within recipSeedTable's 128 entries only for d in
    // 16384..32767.
    int k = lz(den) - 17;
    int32_t d = den << k, n = num << k;
    if (n >= d) return 32767;
    uint32_t s = (uint32_t)recipSeedTable[(d >> 7) - 128] + 256;
    uint64_t ds2 = (uint64_t)(uint32_t)d * s * s;
    // One Newton step of the form 2s - d·s², in the code's scaling, refines the seed into t.
    int64_t t = (int64_t)512 * s - (int64_t)(uint32_t)(ds2 >> 15) - 1;
    int64_t q = (t * n) >> 16;
    // Adds 1 when the remainder n·32768 - d·(q + 1) is still non-negative.
    if ((int64_t)n * 32768 - d - q * d >= 0) q += 1;
    return (int32_t)q;
}

int32_t divQ31Norm(int32_t a, int32_t b) {
    int32_t y = (int16_t)divQ15(16383, upperHalf(b));
    int32_t e = sat32((int64_t)kMax32 - dbl(mulW(b, y)));
    int32_t r = shlPlain(mulW(e, y), 1);
    return shlPlain(hi32(r, a), 3);
}

int32_t divQ31(int32_t a, int32_t b) {
    int s = lz(b) - 1;
    return divQ31Norm(shlReg(a, s), shlReg(b, s));
}

int32_t divInt32(int32_t a, int32_t b) {
    if (b < 0) return 1;
    int na = lz(a), nb = lz(b);
    int32_t A = shlReg(a, na - 1), B = shlReg(b, nb - 1);
    int32_t y = (int16_t)divQ15(16383, upperHalf(B));
    int32_t e = sat32((int64_t)kMax32 - dbl(mulW(B, y)));
    int32_t r = shlPlain(mulW(e, y), 2);
    int32_t p = hi32(A, r);
    int32_t v = sat32((int64_t)32768 + dbl(p));
    // na + 30 - nb undoes both normalisations, capped at 31 for the final shift.
    int sh = na + 30 - nb;
    return shrReg(v, sh > 31 ? 31 : sh);
}

int32_t divInt16(int32_t a, int32_t b) {
    int c = norm16(a), d = norm16(b);
    int32_t e = shl16Sat(a, c - 1), f = shl16Sat(b, d);
    return shrReg(divQ15(e, f), c - d + 14);
}

int32_t divInt32Exact(int32_t a, int32_t b) {
    int32_t m = a < kMax32 - 1 ? a : kMax32 - 1;
    if (b == 0 || m < b) return 0;
    if (b < 0 || m < 0) return 0;  // outside the callers' ranges: no quotient
    return m / b;                  // same value as the shift-and-subtract division
}

int32_t pow2Frac(int32_t a, int32_t b) {
    // A positive exponent would index past the table: treat it as 0. A zero or
    // negative divisor has no meaning here: 0, without dividing.
    if (b <= 0) return 0;
    if (a > 0) a = 0;
    // Negating kMin32 does not fit, so it maps to kMax32.
    int32_t x = a == kMin32 ? kMax32 : -a;
    int nb = lz(b);
    int32_t B = shlReg(b, nb - 1);
    int32_t y = (int16_t)divQ15(16383, upperHalf(B));
    int32_t e = sat32((int64_t)kMax32 - dbl(mulW(B, y)));
    int32_t r = mulW(e, y);
    int nx = lz(x);
    int32_t X = shlReg(x, nx - 1);
    int32_t p = hi32(X, shlPlain(r, 2));
    int32_t u = sat32((int64_t)p + 16384);
    int s = nx + 29 - nb;
    if (s > 31) s = 31;
    int32_t q = shr32Sat(u, s);
    if (q >= 31 || q < 0) return 0;  // below 2^-31: no table entry needed
    int32_t w = shr32Sat(hi32(shlReg(q, s), B), nb - 33 + s);
    int32_t rem = sat32((int64_t)x - w);
    // The remainder becomes a 256-step index, e.g. rem = 1 with b = 2 gives 128, and the integer
    // part q then shifts the table value down.
    int32_t idx = (int32_t)((int64_t)shlPlain(rem, 8) / b);
    if (idx < 0) idx = 0;
    if (idx > 255) idx = 255;
    return shr32Sat(pow2Table[idx], q);
}

int32_t pow2Div320(int32_t a) {
    // Follows the same steps as pow2Frac with a fixed divisor: positive a counts as 0, q is the
    // integer part, rem is what is left, and constant multipliers replace the reciprocal of b.
    if (a > 0) a = 0;
    int32_t x = a == kMin32 ? kMax32 : -a;
    int n = lz(x);
    int32_t X = shlReg(x, n - 1);
    int32_t t = mulW(X, 26214);
    int32_t q = shrReg(t + 16384, n + 6 > 31 ? 31 : n + 6);
    if (q >= 31) return 0;
    int m = lz(q);
    int32_t Q = shlReg(q, m - 1);
    int32_t w = shrReg(mulW(Q, 20480), m - 11);
    int32_t rem = wrap32((int64_t)x - w);
    int32_t idx = mulW(shlPlain(rem, 2), 13107);
    if (idx < 0) idx = 0;
    if (idx > 255) idx = 255;
    return pow2Table[idx] >> q;
}

int32_t log4Int(int32_t a) {
    if (a == 0) return -128;
    int c = norm32(a);
    int32_t m = shlPlain(a, c);
    int32_t h = upperHalf(m);
    // Squaring the normalised upper half twice raises the mantissa to the fourth power, so the
    // count left in t adds a sub-octave step to 4·c.
    int32_t s = h * h;
    int32_t h2 = upperHalf(s);
    int32_t t = h2 * h2;
    return wrap16(2 - norm32(t) - 4 * c);
}

int32_t log4IntPos(int32_t a) {
    int c = lz(a) - 1;
    int32_t m = shlReg(a, c);
    int32_t h = upperHalf(m);
    int32_t s = h * h;
    int32_t h2 = upperHalf(s);
    int32_t t = h2 * h2;
    return wrap16(3 - lz(t) - 4 * c);
}

// i must lie in 0..65, the table's range; log2Ratio12 gives log2 b - log2 a in the same scale.
int32_t log2Int12(int i) { return log2IntTable[i]; }

int32_t log2Ratio12(int a, int b) { return wrap16((int32_t)log2IntTable[b] - log2IntTable[a]); }

namespace {
// Newton iterations of the inverse square root shared by the root primitives.
void sqrtCore(int32_t a, int32_t* yOut, int32_t* xOut, int* hOut) {
    // k is even so that k / 2 is a whole shift for undoing the normalisation after the root.
    int k = (lz(a) - 1) & ~1;
    int32_t X = shlReg(a, k);
    int32_t t = wrap32((int64_t)mulW(X, 29618) - 1878081824);
    int32_t y = wrap32((int64_t)shlPlain(mulW(X, upperHalf(t)), 2) - 1367947084);
    // Two iterations of the form y += y(1 - X·y²)/2 refine the linear start estimate toward the
    // inverse square root of X.
    for (int i = 0; i < 2; ++i) {
        int32_t g = shlPlain(hi32(hi32(X, y), y), 3);
        y = wrap32((int64_t)y + shlPlain(hi32(wrap32((int64_t)(1 << 30) - g), y), 1));
    }
    *yOut = y;
    *xOut = X;
    *hOut = k / 2;
}
}  // namespace

int32_t sqrtQ31(int32_t a) {
    if (a == 0) return 0;
    int32_t y, X;
    int h;
    sqrtCore(a, &y, &X, &h);
    // X times its inverse square root gives the square root, and shifting by h - 1 undoes the
    // normalisation.
    return shr32Sat(shlPlain(hi32(y, X), 1), h - 1);
}

int32_t sqrtQ31Small(int32_t a) {
    int32_t y, X;
    int h;
    sqrtCore(a, &y, &X, &h);
    return shrReg(shlPlain(hi32(y, X), 1), h - 1);
}

int32_t rootFour(int32_t a) {
    if (a == 0) return 0;
    int32_t y, X;
    int h;
    sqrtCore(a, &y, &X, &h);
    // The first square root feeds a second, giving the fourth root.
    int32_t v = shrReg(hi32(y, X), h - 2);
    sqrtCore(v, &y, &X, &h);
    return shrReg(hi32(y, X), h - 2);
}

// For example, x = 1000 gives 1000 + (5898000 >> 15) = 1000 + 179 = 1179.
int32_t scaleBy118(int32_t x) { return wrap16((int64_t)x + (((int64_t)x * 5898) >> 15)); }

}  // namespace aacenc
