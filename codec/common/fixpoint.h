// Fixed-point arithmetic of the AAC encoder: 16/32-bit two's complement read as
// Q15/Q31 fractions or as integers with a carried exponent. Every primitive is
// bit-exact (quantisation, scale factors and bit counts depend on the values),
// pure, and defined for every input (no undefined shifts or overflows).
#pragma once
#include <cstdint>

namespace aacenc {

constexpr int32_t kMax32 = 2147483647;
constexpr int32_t kMin32 = -2147483647 - 1;

// sat32/sat16: clamp to the type's range.
inline int32_t sat32(int64_t x) { return x > kMax32 ? kMax32 : (x < kMin32 ? kMin32 : (int32_t)x); }
inline int32_t sat16(int64_t x) { return x > 32767 ? 32767 : (x < -32768 ? -32768 : (int32_t)x); }
// wrap32/wrap16: two's complement truncation.
inline int32_t wrap32(int64_t x) { return (int32_t)(uint32_t)(uint64_t)x; }
inline int16_t wrap16(int64_t x) { return (int16_t)(uint16_t)(uint64_t)x; }
// dbl: 2x saturated.
inline int32_t dbl(int32_t x) { return sat32((int64_t)x * 2); }
// hi32: upper word of the exact 64-bit product.
inline int32_t hi32(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 32); }
// mulW: floor(a*h / 2^16), a 32-bit, h 16-bit.
inline int32_t mulW(int32_t a, int32_t h) { return (int32_t)(((int64_t)a * (int16_t)h) >> 16); }
// Upper and lower halves of a word.
inline int32_t upperHalf(int32_t w) { return w >> 16; }
inline int32_t lowerHalf(int32_t w) { return (int16_t)(uint16_t)(uint32_t)w; }
// Q31 product: upper word doubled (plain, as the core writes it).
inline int32_t mulQ31(int32_t a, int32_t b) { return wrap32((int64_t)hi32(a, b) * 2); }
// lz: leading zero bits of the 32-bit pattern (32 for 0).
inline int lz(int32_t x) { return x == 0 ? 32 : __builtin_clz((uint32_t)x); }

// Register shifts: only the low 8 bits of the count count; 32..255 shift a value
// left to 0 and right to its sign.
inline int32_t shlReg(int32_t x, int n) {
    n &= 255;
    return n >= 32 ? 0 : (int32_t)((uint32_t)x << n);
}
inline int32_t shrReg(int32_t x, int n) {
    n &= 255;
    return n >= 32 ? (x < 0 ? -1 : 0) : (x >> n);
}
// Plain left shift by a small non-negative count (bits above bit 31 lost).
inline int32_t shlPlain(int32_t x, int n) { return (int32_t)((uint32_t)x << (n & 31)); }

inline int32_t add32Wrap(int32_t a, int32_t b) { return wrap32((int64_t)a + b); }
inline int32_t macQ15(int32_t acc, int16_t x, int16_t y) { return wrap32((int64_t)acc + dbl((int32_t)x * y)); }
inline int32_t abs16Sat(int32_t x) { return x == -32768 ? 32767 : (x < 0 ? -x : x); }
inline int32_t abs32Sat(int32_t x) { return x == kMin32 ? kMax32 : (x < 0 ? -x : x); }

int32_t shl32Sat(int32_t a, int n);
int32_t shr32Sat(int32_t a, int n);
int32_t shl16Sat(int32_t a, int n);
int32_t shr16Sat(int32_t a, int n);
int norm16(int32_t x);
int norm32(int32_t x);
int signBits32(int32_t x);
int32_t divQ15(int32_t num, int32_t den);      // floor(num*32768/den) for 0 <= num < den
int32_t divQ31Norm(int32_t a, int32_t b);      // a*2^31/b, 2^30 <= b
int32_t divQ31(int32_t a, int32_t b);          // a*2^31/b, 0 <= a <= b
int32_t divInt32(int32_t a, int32_t b);        // approximately floor(a/b)
int32_t divInt16(int32_t a, int32_t b);        // floor(a/b) for 16-bit values
int32_t divInt32Exact(int32_t a, int32_t b);   // exact floor(min(a, 2^31-2)/b), 0 for b = 0
int32_t pow2Frac(int32_t a, int32_t b);        // 2^31 * 2^(a/b)
int32_t pow2Div320(int32_t a);                 // 2^31 * 2^(a/320)
int32_t log4Int(int32_t a);                    // about 4*log2(a/2^31); -128 for 0
int32_t log4IntPos(int32_t a);
int32_t log2Int12(int i);
int32_t log2Ratio12(int a, int b);
int32_t sqrtQ31(int32_t a);
int32_t sqrtQ31Small(int32_t a);
int32_t rootFour(int32_t a);
int32_t scaleBy118(int32_t x);

}  // namespace aacenc
