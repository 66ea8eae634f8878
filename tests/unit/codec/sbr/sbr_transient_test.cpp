// SBR transient detector and frame splitter on hand-made QMF energy frames.
#include "sbr/sbr_transient.h"

#include <gtest/gtest.h>

#include <vector>

using namespace aacenc;

namespace {

struct Fixture {
    int32_t thresholds[2 * 64] = {};
    int32_t candidates[2 * 96] = {};
    SbrTransientDetector det;
    std::vector<std::vector<int32_t>> energy =
        std::vector<std::vector<int32_t>>(32, std::vector<int32_t>(64, 0));
    int32_t* rows[32];
    std::vector<std::vector<int32_t>> work =
        std::vector<std::vector<int32_t>>(16, std::vector<int32_t>(64, 0));
    int32_t* workRows[16];
    int16_t scales[2] = {0, 0};
    // High-resolution bands of 48 kHz, start 7, stop 8 (k0 15, k2 41).
    const int16_t bands[9] = {15, 17, 19, 21, 24, 27, 31, 36, 41};

    explicit Fixture(int codecBitrate = 0, int totalBitrate = 0) {
        CreateSbrTransientDetector(1, &det, 48000, totalBitrate, codecBitrate, 13000, 0, 0, 32, 64,
                                   thresholds, candidates);
        for (int j = 0; j < 32; ++j) rows[j] = energy[j].data();
        for (int k = 0; k < 16; ++k) workRows[k] = work[k].data();
    }
    // Rows from `from` on get `level` in the bands [lo, hi), the others `base`.
    void fill(int32_t base, int32_t level, int from, int lo = 0, int hi = 64) {
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 64; ++i) energy[j][i] = (j >= from && i >= lo && i < hi) ? level : base;
    }
    std::pair<int, int> frame() {
        int16_t info[2] = {-1, -1};
        DetectSbrTransient(rows, scales, &det, info, 2, 4);
        SplitSbrFrame(rows, scales, &det, bands, 8, 2, 32, info, workRows);
        return {info[0], info[1]};
    }
};

TEST(SbrTransient, CreationFromRateAndBitRates) {
    Fixture plain;
    EXPECT_EQ(plain.det.splitThreshold, 70);  // frame 426 (0.1 ms), 326 past 10 ms
    EXPECT_EQ(plain.det.transientThr, 203);
    EXPECT_EQ(plain.det.candidateCount, 96);
    EXPECT_EQ(plain.det.bandThresholds, plain.thresholds + 64);  // channel 1's slices
    EXPECT_EQ(plain.det.candidates, plain.candidates + 96);
    Fixture scaled(24000, 48000);
    EXPECT_EQ(scaled.det.splitThreshold, 140);
}

TEST(SbrTransient, SilenceAndSteadyNoiseStayQuiet) {
    Fixture f;
    for (int n = 0; n < 4; ++n) EXPECT_EQ(f.frame(), std::make_pair(0, 0));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(f.det.bandThresholds[i], 16);
    f.fill(1 << 20, 1 << 20, 0);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(f.frame(), std::make_pair(0, 0)) << n;
}

TEST(SbrTransient, AClickIsFoundInItsSlot) {
    // Row j of the frame's energies lands at candidate 32 + 2j; the decision
    // window starts at 40, so a rise at row j is reported near slot j - 4.
    for (int row : {9, 12, 16, 19}) {
        Fixture f;
        f.fill(1 << 12, 1 << 12, 0);
        for (int n = 0; n < 3; ++n) f.frame();
        f.fill(1 << 12, 1 << 24, row);
        auto [pos, flag] = f.frame();
        EXPECT_EQ(flag, 1) << row;
        EXPECT_GE(pos, row - 5) << row;
        EXPECT_LE(pos, row - 3) << row;
    }
}

TEST(SbrTransient, DecisionWindowAndItsThreshold) {
    // Candidates planted in the previous frame's tail: a fall below 0.9 of a
    // predecessor above the threshold is slot 0 of the window.
    for (int32_t peak : {204, 203}) {
        Fixture f;
        f.det.candidates[71] = peak;  // moves to index 39
        f.det.candidates[72] = 0;     // moves to 40
        int16_t info[2] = {-1, -1};
        DetectSbrTransient(f.rows, f.scales, &f.det, info, 2, 4);
        EXPECT_EQ(info[1], peak > 203 ? 1 : 0) << peak;
        EXPECT_EQ(info[0], 0);
    }
}

TEST(SbrTransient, SplitterWeighsTheHalves) {
    // The SBR range loud in the first half and quiet in the second, with a
    // steady low band: two envelopes.
    Fixture f;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 64; ++i) f.energy[j][i] = (i < 15) ? 1 << 20 : (j < 8 ? 1 << 22 : 1 << 12);
    int16_t info[2] = {0, 0};
    SplitSbrFrame(f.rows, f.scales, &f.det, f.bands, 8, 2, 32, info, f.workRows);
    EXPECT_EQ(info[0], 1);
    EXPECT_GT(f.det.lastLowEnergy, 0);
    // Even energy: one envelope.
    f.fill(1 << 20, 1 << 20, 0);
    SplitSbrFrame(f.rows, f.scales, &f.det, f.bands, 8, 2, 32, info, f.workRows);
    EXPECT_EQ(info[0], 0);
    // A transient frame is left alone.
    const int32_t low = f.det.lastLowEnergy;
    f.fill(0, 0, 0);
    int16_t flagged[2] = {7, 1};
    SplitSbrFrame(f.rows, f.scales, &f.det, f.bands, 8, 2, 32, flagged, f.workRows);
    EXPECT_EQ(flagged[0], 7);
    EXPECT_EQ(f.det.lastLowEnergy, low);
}

}  // namespace
