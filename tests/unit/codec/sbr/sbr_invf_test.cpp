// SBR inverse-filtering levels and noise-floor estimates on hand-made
// tonality matrices.
#include "sbr/sbr_invf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/fixpoint.h"
#include "sbr/sbr_noise_floor.h"

using namespace aacenc;

namespace {

struct Tonality {
    std::vector<std::vector<int32_t>> rows =
        std::vector<std::vector<int32_t>>(4, std::vector<int32_t>(64, 0));
    int32_t* ptr[4];
    int32_t energy[4] = {};
    int16_t source[64];
    Tonality() {
        for (int t = 0; t < 4; ++t) ptr[t] = rows[t].data();
        // Bands 32..63 copied from 8..39, the rest have no source.
        for (int k = 0; k < 64; ++k) source[k] = (int16_t)(k >= 32 ? k - 24 : -1);
    }
    void set(int value, int from, int to) {
        for (auto& r : rows)
            for (int k = from; k < to; ++k) r[k] = value;
    }
};

const int16_t kNoiseBorders[3] = {32, 44, 64};

TEST(SbrInvf, SilenceGivesLevelZero) {
    SbrInvfDetector det;
    ASSERT_EQ(SbrCreateInvfDetector(&det, kNoiseBorders, 2, 0), 0);
    Tonality t;
    int32_t levels[2] = {-1, -1};
    for (int f = 0; f < 3; ++f) {
        SbrDetectInvfLevels(&det, t.ptr, t.energy, t.source, 0, 2, 0, levels);
        EXPECT_EQ(levels[0], 0);
        EXPECT_EQ(levels[1], 0);
        EXPECT_EQ(det.prevRegionSbr[0], 0);
        EXPECT_EQ(det.prevRegionInput[0], 0);
    }
}

TEST(SbrInvf, TonalInputOverNoisySourceRaisesTheLevel) {
    // Strongly tonal input in the high band copied from a noisy low band: the
    // decoder must keep the transposed tonality (no inverse filtering, low
    // level); a tonal low band under a noisy high band needs strong filtering.
    struct Case {
        int high, low, transient, minLevel, maxLevel;
    };
    for (const Case& c :
         {Case{1 << 20, 0, 0, 0, 0}, Case{0, 1 << 20, 0, 3, 3}, Case{1 << 20, 1 << 20, 0, 0, 0}}) {
        SbrInvfDetector det;
        SbrCreateInvfDetector(&det, kNoiseBorders, 2, 0);
        Tonality t;
        t.set(c.low, 8, 40);
        t.set(c.high, 32, 64);
        for (auto& e : t.energy) e = 1 << 28;
        int32_t levels[2] = {-1, -1};
        for (int f = 0; f < 4; ++f)
            SbrDetectInvfLevels(&det, t.ptr, t.energy, t.source, 0, 2, c.transient, levels);
        EXPECT_GE(levels[0], c.minLevel) << c.high << " " << c.low;
        EXPECT_LE(levels[0], c.maxLevel) << c.high << " " << c.low;
    }
}

TEST(SbrInvf, PreviousRegionWidensItsThresholds) {
    // An input tonality scoring 2 (thresholds 0, 3, 7, 10) is region 1, but
    // stays in region 2 when the previous frame chose it (thresholds then 0,
    // 2, 8, 10). Find a steady tonality whose smoothed score is 2.
    auto settle = [](int32_t value, SbrInvfDetector& det) {
        SbrCreateInvfDetector(&det, kNoiseBorders, 2, 0);
        Tonality t;
        t.set(value, 32, 64);
        int32_t levels[2];
        for (int f = 0; f < 3; ++f) SbrDetectInvfLevels(&det, t.ptr, t.energy, t.source, 0, 2, 0, levels);
        return shr16Sat(sat16(3 * sat16(log4Int(det.bands[0].meanInputSmooth) + 80)), 2);
    };
    int32_t value = 0;
    SbrInvfDetector det;
    for (double v = 2147483648.0 * std::pow(2.0, -20); v < 2147483648.0 * std::pow(2.0, -17); v *= 1.02)
        if (settle((int32_t)v, det) == 2) {
            value = (int32_t)v;
            break;
        }
    ASSERT_NE(value, 0);
    EXPECT_EQ(det.prevRegionInput[0], 1);
    det.prevRegionInput[0] = 2;
    Tonality t;
    t.set(value, 32, 64);
    int32_t levels[2];
    SbrDetectInvfLevels(&det, t.ptr, t.energy, t.source, 0, 2, 0, levels);
    EXPECT_EQ(det.prevRegionInput[0], 2);
    // Region 3 as the previous one leaves 2 alone (thresholds 0, 3, 6, 11).
    det.prevRegionInput[0] = 3;
    SbrDetectInvfLevels(&det, t.ptr, t.energy, t.source, 0, 2, 0, levels);
    EXPECT_EQ(det.prevRegionInput[0], 1);
}

TEST(SbrNoiseFloor, BandTableAndFixedLowTonalityLevel) {
    SbrNoiseFloorEstimator est;
    const int16_t oneOctave[5] = {16, 20, 24, 28, 32};
    ASSERT_EQ(SbrCreateNoiseFloorEstimator(&est, 6, oneOctave, 4, 2, 0, 0), 0);
    EXPECT_EQ(est.noiseBandCount, 2);
    EXPECT_EQ(est.noiseBandBorders[0], 16);
    EXPECT_EQ(est.noiseBandBorders[1], 24);
    EXPECT_EQ(est.noiseBandBorders[2], 32);
    EXPECT_EQ(est.maxLevel, 0x7FFFFFFF);  // 0x20000000 << 2 saturates
    // More noise bands than the table has bands: refused.
    SbrNoiseFloorEstimator bad;
    EXPECT_EQ(SbrCreateNoiseFloorEstimator(&bad, 6, oneOctave, 4, 16, 0, 0), 1);

    // Tonality below 3 everywhere: mo = ms = 208064, the level is 512 / 208064
    // as a Q31 fraction times the band factor; the first envelope's smoothed
    // value is the newest weight (0.4) of it.
    Tonality t;
    for (int k = 0; k < 64; ++k) t.source[k] = (int16_t)(k >= 16 ? k - 8 : -1);
    SbrEnvLayout one{};
    one.noiseEnvCount = 1;
    int32_t levels[2];
    const int32_t prev[2] = {0, 0};
    SbrEstimateNoiseFloor(&est, &one, levels, t.ptr, t.source, 0, 0, prev);
    const int32_t raw = divQ31(512, 208064);
    EXPECT_NEAR(raw, 512.0 * 2147483648.0 / 208064, 16);
    const int32_t want = (int32_t)(((int64_t)raw * 0x33333333) >> 31);
    EXPECT_NEAR(levels[0], want, 2);
    EXPECT_NEAR(levels[1], want, 2);
    // Steady input: after four envelopes the smoothing weights sum to one.
    for (int f = 0; f < 3; ++f) SbrEstimateNoiseFloor(&est, &one, levels, t.ptr, t.source, 0, 0, prev);
    EXPECT_NEAR(levels[0], raw, 16);
    // Two noise envelopes shift the history twice.
    SbrEnvLayout two{};
    two.noiseEnvCount = 2;
    int32_t four[4];
    SbrEstimateNoiseFloor(&est, &two, four, t.ptr, t.source, 0, 0, prev);
    EXPECT_NEAR(four[2], raw, 16);
}

TEST(SbrNoiseFloor, TonalSourceUnderNoisyInputAddsNoise) {
    // A noisy input band (low tonality) whose transposed source is tonal needs
    // more noise than one whose source is just as noisy.
    const int16_t table[5] = {16, 20, 24, 28, 32};
    auto estimate = [&](int32_t sourceTonality, int32_t inputTonality) {
        SbrNoiseFloorEstimator est;
        SbrCreateNoiseFloorEstimator(&est, 6, table, 4, 1, 0, 0);
        Tonality t;
        for (int k = 0; k < 64; ++k) t.source[k] = (int16_t)(k >= 16 ? k - 8 : -1);
        t.set(sourceTonality, 8, 16);
        t.set(inputTonality, 16, 32);
        SbrEnvLayout one{};
        one.noiseEnvCount = 1;
        int32_t levels[1];
        const int32_t prev[1] = {3};
        for (int f = 0; f < 4; ++f) SbrEstimateNoiseFloor(&est, &one, levels, t.ptr, t.source, 0, 0, prev);
        return levels[0];
    };
    const int32_t tonalSource = estimate(1 << 22, 4096), noisySource = estimate(4096, 4096);
    EXPECT_GT(tonalSource, noisySource);
}

}  // namespace
