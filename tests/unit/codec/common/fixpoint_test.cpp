// The fixed-point primitives against their documented worked values and
// against plain double/integer references over worst-case inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "common/common_tables.h"
#include "common/fixpoint.h"

using namespace aacenc;

namespace {

// Each result is widened to int64 so that 16- and 32-bit results compare with the expected value
// without conversion.
struct Case {
    const char* what;
    int64_t got;
    int64_t want;
};

constexpr int32_t kMax = 2147483647;
// The minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
constexpr int32_t kMin = -2147483647 - 1;

TEST(FixPoint, WorkedValues) {
    // For example, shl32Sat(1, 31) saturates because 2^31 exceeds the range. shr32Sat(-5, 1)
    // rounds toward minus infinity, giving -3. divQ15(5, 5) gives 32767 because 1.0 is not
    // representable in Q15.
    const Case cases[] = {
        {"shl32Sat(1,31)", shl32Sat(1, 31), kMax},
        {"shl32Sat(-1,31)", shl32Sat(-1, 31), kMin},
        {"shl32Sat(0,40)", shl32Sat(0, 40), 0},
        {"shr32Sat(-5,1)", shr32Sat(-5, 1), -3},
        {"shr32Sat(1,-40)", shr32Sat(1, -40), kMax},
        {"shr32Sat(-7,40)", shr32Sat(-7, 40), -1},
        {"shl16Sat(16384,1)", shl16Sat(16384, 1), 32767},
        {"shl16Sat(-16384,1)", shl16Sat(-16384, 1), -32768},
        {"shl16Sat(1,31)", shl16Sat(1, 31), -32768},
        {"shl16Sat(5,32)", shl16Sat(5, 32), 0},
        {"shl16Sat(-9,-40)", shl16Sat(-9, -40), -1},
        {"shr16Sat(-3,20)", shr16Sat(-3, 20), -1},
        {"norm16(0)", norm16(0), 0},
        {"norm16(-1)", norm16(-1), 15},
        {"norm16(1)", norm16(1), 14},
        {"norm16(-32768)", norm16(-32768), 0},
        {"norm16(16384)", norm16(16384), 0},
        {"norm32(0)", norm32(0), 0},
        {"norm32(-1)", norm32(-1), 31},
        {"norm32(1)", norm32(1), 30},
        {"signBits32(0)", signBits32(0), 31},
        {"signBits32(-1)", signBits32(-1), 31},
        {"divQ15(16383,16384)", divQ15(16383, 16384), 32766},
        {"divQ15(5,5)", divQ15(5, 5), 32767},
        {"divQ15(6,5)", divQ15(6, 5), 0},
        {"divQ15(-1,5)", divQ15(-1, 5), 0},
        {"divQ15(1,0)", divQ15(1, 0), 0},
        {"divQ31(1,1)", divQ31(1, 1), 2147483632},
        {"divQ31(1,3)", divQ31(1, 3), 715827872},
        {"divQ31(7,8)", divQ31(7, 8), 1879048176},
        {"divQ31(0,0)", divQ31(0, 0), 0},
        {"divInt32(1000000,3)", divInt32(1000000, 3), 333341},
        {"divInt32(1000000,7)", divInt32(1000000, 7), 142861},
        {"divInt32(50,100)", divInt32(50, 100), 0},
        {"divInt32(149,100)", divInt32(149, 100), 1},
        {"divInt32(5,-3)", divInt32(5, -3), 1},
        {"divInt32(0,7)", divInt32(0, 7), 0},
        {"divInt32(2^28,0)", divInt32(1 << 28, 0), 16384},
        {"divInt32(2^29,0)", divInt32(1 << 29, 0), 32768},
        {"divInt32(2^14,0)", divInt32(1 << 14, 0), 1},
        {"divInt32(100,0)", divInt32(100, 0), 0},
        {"divInt32(2^30,0)", divInt32(1 << 30, 0), 0},
        {"divInt16(32767,1)", divInt16(32767, 1), 32766},
        {"divInt16(100,7)", divInt16(100, 7), 14},
        {"divInt32Exact(2^31-1,1)", divInt32Exact(kMax, 1), 2147483646},
        {"divInt32Exact(5,0)", divInt32Exact(5, 0), 0},
        {"divInt32Exact(3,5)", divInt32Exact(3, 5), 0},
        {"pow2Frac(-1,4)", pow2Frac(-1, 4), 1805811302},
        {"pow2Frac(-4,4)", pow2Frac(-4, 4), 1073741823},
        {"pow2Frac(-7,1)", pow2Frac(-7, 1), 16777215},
        {"pow2Frac(0,5)", pow2Frac(0, 5), 2147483647},
        {"pow2Div320(-1)", pow2Div320(-1), 2147483647},
        {"pow2Div320(-100)", pow2Div320(-100), 1733939301},
        {"pow2Div320(-320)", pow2Div320(-320), 1073741823},
        {"pow2Div320(-1000)", pow2Div320(-1000), 246823796},
        {"pow2Div320(-3200)", pow2Div320(-3200), 2097151},
        {"pow2Div320(-70000)", pow2Div320(-70000), 0},
        {"log4Int(0)", log4Int(0), -128},
        {"log4Int(1)", log4Int(1), -124},
        {"log4Int(2)", log4Int(2), -120},
        {"log4Int(3)", log4Int(3), -118},
        {"log4Int(2^30)", log4Int(1 << 30), -4},
        {"log4Int(2^31-1)", log4Int(kMax), -1},
        {"log2Int12(2)", log2Int12(2), 4096},
        {"log2Int12(64)", log2Int12(64), 24576},
        {"log2Ratio12(2,64)", log2Ratio12(2, 64), 20480},
        {"sqrtQ31(0)", sqrtQ31(0), 0},
        {"sqrtQ31(1)", sqrtQ31(1), 46340},
        {"sqrtQ31(4)", sqrtQ31(4), 92681},
        {"sqrtQ31(2^30)", sqrtQ31(1 << 30), 1518500192},
        {"sqrtQ31(2^31-1)", sqrtQ31(kMax), 2147471944},
        {"sqrtQ31(2^29)", sqrtQ31(1 << 29), 1073741464},
        {"sqrtQ31Small(2^29-1)", sqrtQ31Small((1 << 29) - 1), 1073735972},
        {"sqrtQ31Small(2^29)", sqrtQ31Small(1 << 29), 0},
        {"sqrtQ31Small(0)", sqrtQ31Small(0), 0},
        {"rootFour(0)", rootFour(0), 0},
        {"rootFour(1)", rootFour(1), 9975684},
        {"rootFour(16)", rootFour(16), 19951531},
        {"rootFour(2^20)", rootFour(1 << 20), 319225179},
        {"rootFour(2^23)", rootFour(1 << 23), 536867895},
        {"rootFour(8388613)", rootFour(8388613), 536867975},
        {"rootFour(8388614)", rootFour(8388614), 0},
        {"scaleBy118(1000)", scaleBy118(1000), 1179},
        {"abs16Sat(-32768)", abs16Sat(-32768), 32767},
        {"macQ15 wraps", macQ15(kMax, 16384, 16384), kMin + 536870911},
        {"add32Wrap", add32Wrap(kMax, 1), kMin},
    };
    // EXPECT rather than ASSERT, so every failing entry is reported with its label.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Sound behaviour where the primitive's own domain ends: a positive exponent
// reads no table entry past the start, a zero divisor does not divide.
TEST(FixPoint, Pow2FracOutsideItsDomain) {
    // A positive exponent means 2^x >= 1, which saturates to kMax. A zero or negative divisor
    // gives 0, as does a very negative exponent.
    EXPECT_EQ(pow2Frac(1, 4), kMax);
    EXPECT_EQ(pow2Frac(kMax, 1), kMax);
    EXPECT_EQ(pow2Frac(-5, 0), 0);
    EXPECT_EQ(pow2Frac(-5, -3), 0);
    EXPECT_EQ(pow2Frac(kMin, 1), 0);
    EXPECT_EQ(pow2Frac(-(1 << 30), 1), 0);
}

// Entry i is round(2^31 * 2^(-i/256)). Entry 0 would be 2^31 and is stored as kMax. Entry 128 is
// 2^31 / sqrt(2) = 1518500249.99, which rounds to 1518500250.
TEST(FixPoint, Tables) {
    EXPECT_EQ(pow2Table[0], kMax);
    EXPECT_EQ(pow2Table[1], 2141676973);
    EXPECT_EQ(pow2Table[128], 1518500250);
    EXPECT_EQ(pow2Table[255], 1076653033);
    // Every entry is the rounded power except the listed units.
    const int below[] = {12, 63, 195, 239};
    const int above[] = {25, 64, 84, 101, 114, 152, 156, 200, 235, 246};
    for (int i = 1; i < 256; ++i) {
        // The range starts at 1 because entry 0 is already checked as kMax.
        int64_t r = std::llround(2147483648.0 * std::pow(2.0, -i / 256.0));
        int off = 0;
        // off is -1 for an index in below and +1 for an index in above. It is never both, since
        // the lists share no index.
        for (int b : below) off -= b == i;
        for (int a : above) off += a == i;
        EXPECT_EQ(pow2Table[i], r + off) << i;
    }
    EXPECT_EQ(log2IntTable[0], -32768);
    EXPECT_EQ(log2IntTable[65], 0);
    EXPECT_EQ(recipSeedTable[0], 254);
    EXPECT_EQ(recipSeedTable[127], 1);
}

// Plain references over random and edge inputs.
TEST(FixPoint, AgainstPlainReference) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // The divisor is in 1..32767 and the dividend in 0..den-1. The quotient is therefore below
        // 1.0, and divQ15 must equal floor(num * 32768 / den) exactly.
        int32_t den = 1 + (int32_t)(rng() % 32767);
        int32_t num = (int32_t)(rng() % (uint32_t)den);
        ASSERT_EQ(divQ15(num, den), ((int64_t)num * 32768) / den) << num << "/" << den;
        // a is a non-negative 31-bit value. b is 1 plus a draw shifted right by 1..30 bits, so it
        // spans many magnitudes.
        int32_t a = (int32_t)(rng() >> 1), b = 1 + (int32_t)(rng() >> (1 + rng() % 30));
        // Truncating division after clamping a to kMax - 1, which agrees with the worked value
        // divInt32Exact(kMax, 1) = 2147483646.
        ASSERT_EQ(divInt32Exact(a, b), std::min(a, kMax - 1) / b);
        int64_t ref = a / b;
        int32_t got = divInt32(a, b);
        ASSERT_GE(got, ref - 1) << a << "/" << b;
        // divInt32 may be one below the true quotient, or up to 8 plus 0.01% above. A quotient of
        // 1000000 allows up to 1000108.
        ASSERT_LE(got, ref + 8 + ref / 10000) << a << "/" << b;
        int32_t x = (int32_t)(rng() >> (1 + rng() % 31));
        if (x > 0) {
            // log4Int is 4 log2 of x read as a Q31 fraction. For x = 2^30, that is 4 * log2(0.5) =
            // -4.
            double want = 4 * std::log2(x / 2147483648.0);
            ASSERT_NEAR(log4Int(x), want, 1.01) << x;
            ASSERT_EQ(log4Int(x), log4IntPos(x));
            // sqrtQ31 is sqrt(x / 2^31) in Q31, that is sqrt(x * 2^31). For x = 2^30, that gives
            // 2^30.5, about 1518500250.
            double s = std::sqrt((double)x * 2147483648.0);
            ASSERT_NEAR(sqrtQ31(x), s, s * 2e-5 + 2) << x;
            if (x < (1 << 29)) {
                // Below 2^29 the two roots must agree exactly. At 2^29 itself, sqrtQ31Small
                // returns 0.
                ASSERT_EQ(sqrtQ31Small(x), sqrtQ31(x));
            }
        }
        int32_t q = (int32_t)(rng() % 20000);
        int32_t d = 1 + (int32_t)(rng() % 2000);
        double p = 2147483648.0 * std::pow(2.0, -(double)q / d);
        // pow2Frac(-q, d) approximates 2^31 * 2^(-q/d) within 0.4% plus 2 units.
        ASSERT_NEAR(pow2Frac(-q, d), p, p * 0.004 + 2) << -q << "/" << d;
        int32_t u = (int32_t)(rng() % 12000);
        double pd = 2147483648.0 * std::pow(2.0, -u / 320.0);
        // For u = 320 the reference is 2^30, matching the worked value 1073741823.
        ASSERT_NEAR(pow2Div320(-u), pd, pd * 0.004 + 2) << -u;
    }
    // Shifts against a 64-bit reference, counts far outside 0..31.
    const int32_t vals[] = {0, 1, -1, 5, -5, 32767, -32768, 1 << 20, kMax, kMin};
    const int counts[] = {0, 1, 15, 16, 30, 31, 32, 33, 255, 1000, -1, -15, -31, -32, -40, -1000};
    for (int32_t v : vals) {
        for (int n : counts) {
            // Exact value in 128-bit arithmetic, then clamped.
            __int128 exact = n >= 0 ? (__int128)v * ((__int128)1 << std::min(n, 40)) : (__int128)(v >> std::min(-n, 31));
            int64_t want = exact > kMax ? kMax : (exact < kMin ? kMin : (int64_t)exact);
            EXPECT_EQ(shl32Sat(v, n), want) << v << "<<" << n;
            // A right shift by a negative count must equal the left shift by its magnitude.
            EXPECT_EQ(shr32Sat(v, -n), want) << v << ">>" << -n;
        }
    }
}

TEST(FixPoint, DivQ31NormIsAFewUnitsBelowTheQuotient) {
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; ++i) {
        // Bit 30 set puts b in [2^30, 2^31). With a < b, the Q31 quotient stays below 2^31.
        int32_t b = (int32_t)((1u << 30) | (rng() >> 2));
        int32_t a = (int32_t)(rng() % (uint32_t)b);
        int64_t want = ((int64_t)a << 31) / b;
        int32_t got = divQ31Norm(a, b);
        ASSERT_LE(got, want + 8) << a << "/" << b;
        ASSERT_GE(got, want - 64) << a << "/" << b;
        // The result is a multiple of 8 and lies from 64 below to 8 above the exact quotient.
        ASSERT_EQ(got % 8, 0);
    }
}

}  // namespace
