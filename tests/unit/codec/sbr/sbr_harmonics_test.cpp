// SBR missing-harmonics detection over frame sequences: flags start only where
// a transient allows and are then held, one-wide bands, one sinusoid caught by
// two bands, and silence.
#include "sbr/sbr_harmonics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace aacenc;

namespace {

const int16_t kBorders[8] = {32, 34, 36, 40, 44, 48, 56, 64};
constexpr int kBands = 7;

struct Fixture {
    SbrHarmonicsDetector det;
    std::vector<std::vector<int32_t>> rows =
        std::vector<std::vector<int32_t>>(4, std::vector<int32_t>(64, 100));
    int32_t* ptr[4];
    int16_t source[64];
    SbrEnvLayout grid{};
    int16_t add[kBands], comp[kBands], any = -1;
    Fixture() {
        SbrCreateHarmonicsDetector(&det, kBands, 2, 2);
        for (int t = 0; t < 4; ++t) ptr[t] = rows[t].data();
        for (int k = 0; k < 64; ++k) source[k] = (int16_t)(k >= 32 ? k - 24 : -1);
        grid.envCount = 1;
        grid.envBorders[0] = 0;
        grid.envBorders[1] = 16;
    }
    void tone(int k, int32_t value) {
        for (auto& r : rows) r[k] = value;
    }
    std::vector<int> frame(int transient, int pos = 2) {
        const int16_t info[2] = {(int16_t)pos, (int16_t)transient};
        SbrDetectMissingHarmonics(&det, ptr, source, &grid, info, &any, add, kBorders, kBands, comp);
        return std::vector<int>(add, add + kBands);
    }
};

TEST(SbrHarmonics, ASteadyToneIsFlaggedFromATransientOnAndHeld) {
    Fixture f;
    f.tone(41, 1 << 20);  // band 3 (40..44); its source band 17 is noise-like
    const std::vector<int> none(kBands, 0);
    std::vector<int> flagged(kBands, 0);
    flagged[3] = 1;
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(f.frame(0), none) << "no transient yet, frame " << n;
        EXPECT_EQ(f.any, 0);
        EXPECT_EQ(f.det.slots[3].detected[3], 1);  // detected, just not flagged
    }
    EXPECT_EQ(f.frame(1), flagged);
    EXPECT_EQ(f.any, 1);
    for (int n = 0; n < 10; ++n) EXPECT_EQ(f.frame(0), flagged) << "held, frame " << n;
    // The tone stops: the flag goes.
    f.tone(41, 100);
    f.frame(0);
    EXPECT_EQ(f.frame(0), none);
}

TEST(SbrHarmonics, OneWideBandByThePlainTonalityTest) {
    // Band 0 is two QMF bands wide; use a table with a one-wide band instead.
    const int16_t borders[4] = {32, 33, 36, 40};
    Fixture f;
    for (auto& r : f.rows) std::fill(r.begin(), r.end(), 0);
    f.tone(32, 32768);  // 16.0 in one band, below the 20.0 difference threshold
    int16_t add[3], comp[3], any;
    const int16_t info[2] = {2, 1};
    SbrDetectMissingHarmonics(&f.det, f.ptr, f.source, &f.grid, info, &any, add, borders, 3, comp);
    EXPECT_EQ(add[0], 1);
    EXPECT_EQ(add[1], 0);
    // Just below 15.0 it is not.
    Fixture g;
    for (auto& r : g.rows) std::fill(r.begin(), r.end(), 0);
    g.tone(32, 0x7800);
    SbrDetectMissingHarmonics(&g.det, g.ptr, g.source, &g.grid, info, &any, add, borders, 3, comp);
    EXPECT_EQ(add[0], 0);
}

TEST(SbrHarmonics, OneSinusoidAtABandBorderKeepsTheStrongerBand) {
    for (bool lowerStronger : {true, false}) {
        Fixture f;
        f.tone(39, lowerStronger ? 1 << 21 : 1 << 20);  // top of band 2
        f.tone(40, lowerStronger ? 1 << 20 : 1 << 21);  // bottom of band 3
        auto got = f.frame(1);
        EXPECT_EQ(got[2], lowerStronger ? 1 : 0);
        EXPECT_EQ(got[3], lowerStronger ? 0 : 1);
    }
}

TEST(SbrHarmonics, SilenceFlagsNothing) {
    Fixture f;
    for (auto& r : f.rows) std::fill(r.begin(), r.end(), 0);
    for (int n = 0; n < 3; ++n) {
        f.frame(n == 1);
        EXPECT_EQ(f.any, 0);
        for (int b = 0; b < kBands; ++b) EXPECT_EQ(f.comp[b], 0);
    }
}

}  // namespace
