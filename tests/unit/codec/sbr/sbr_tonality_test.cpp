// SBR tonality correction: the prediction-based tonality measure on silent,
// tonal and noisy QMF bands; the patch layout over real band tables; and the
// per-frame hand-over to the detectors.
#include "sbr/sbr_tonality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sbr/sbr_freq.h"

using namespace aacenc;

namespace {

// Tables builds the master, high-resolution and low-resolution band tables for one rate and one
// start/stop index pair, in the shape the tonality corrector's create call takes: tables[0] and
// counts[0] hold the low-resolution table, and tables[1] and counts[1] hold the high-resolution
// one.
struct Tables {
    int16_t master[kSbrMaxMasterBands + 1], hi[kSbrMaxMasterBands + 1], lo[kSbrMaxMasterBands + 1];
    int16_t numMaster = 0, hiCount = 0, loCount = 0, k0 = 0, k2 = 0;
    const int16_t* tables[2];
    int16_t counts[2];
    // ok is false when the start/stop band search or the master table build returns non-zero, so
    // the tests assert it before using any table.
    bool ok;
    Tables(int rate, int start, int stop) {
        // Because of the &&, the master table is built only after the start/stop search has
        // succeeded.
        ok = FindSbrStartStopBands(rate, 64, start, stop, 0, &k0, &k2) == 0 &&
             BuildSbrMasterTable(master, &numMaster, k0, k2, 2, 1) == 0;
        // xover is passed by address to the high-resolution build and is not read again here.
        int16_t xover = 0;
        BuildSbrHiResTable(hi, &hiCount, master, numMaster, &xover, 0, 64);
        BuildSbrLoResTable(lo, &loCount, hi, hiCount);
        tables[0] = lo;
        tables[1] = hi;
        counts[0] = loCount;
        counts[1] = hiCount;
    }
};

// Corr pairs one SbrTonalityCorr with a 512-entry scratch buffer that is handed to the create call
// and lives as long as the wrapper.
struct Corr {
    std::vector<int32_t> scratch = std::vector<int32_t>(512, 0);
    SbrTonalityCorr tc;
    // The high band starts at master[0] (k0) unless a non-negative highBandStart is given;
    // CrossoverOffsetAndTooManyPatches passes 17 this way. The other arguments are fixed, and the
    // create call's status is returned unchanged.
    int create(const Tables& t, int rate, int transposerControl = 0, int highBandStart = -1) {
        return CreateSbrTonalityCorr(0, &tc, 16, 32, rate, 64, transposerControl,
                                     highBandStart < 0 ? t.master[0] : highBandStart, t.master, t.numMaster,
                                     6, t.tables, t.counts, 2, 6, 0, scratch.data());
    }
};

// Sweeps the three rates over start indices 0..11 and stop indices 0..13. Pairs whose tables or
// corrector cannot be built are skipped, and the patch layout is checked for all the others.
TEST(SbrTonality, PatchesMapEveryHighBandToALowBand) {
    for (int rate : {32000, 44100, 48000})
        for (int start = 0; start < 12; ++start)
            for (int stop = 0; stop < 14; ++stop) {
                int16_t k0, k2;
                // These first builds only decide whether to skip; Tables below repeats the same
                // calls.
                if (FindSbrStartStopBands(rate, 64, start, stop, 0, &k0, &k2) != 0) continue;
                int16_t m[kSbrMaxMasterBands + 1], n;
                if (BuildSbrMasterTable(m, &n, k0, k2, 2, 1) != 0) continue;
                Tables t(rate, start, stop);
                Corr c;
                if (c.create(t, rate) != 0) continue;  // more than six patches
                ASSERT_GT(c.tc.patchCount, 0);
                ASSERT_LE(c.tc.patchCount, 6);
                // Consecutive patches cover the high band from k0 without gaps,
                // each copying from below k0 and from band 1 upwards.
                int next = t.master[0];
                for (int p = 0; p < c.tc.patchCount; ++p) {
                    const SbrPatch& P = c.tc.patches[p];
                    EXPECT_EQ(P.dstStart, next) << rate << " " << start << " " << stop << " patch " << p;
                    EXPECT_GE(P.srcStart, 1);
                    EXPECT_LE(P.srcStop, t.master[0]);
                    EXPECT_EQ(P.bandShift % 2, 0);
                    // The shift is the distance from source to destination. For example, copying
                    // from band 1 to band 15 needs a shift of 14, which also passes the even check
                    // above.
                    EXPECT_EQ(P.dstStart - P.srcStart, P.bandShift);
                    for (int i = 0; i < P.bandCount; ++i)
                        EXPECT_EQ(c.tc.sourceBand[P.dstStart + i], P.srcStart + i);
                    next = P.dstStart + P.bandCount;
                }
                // Below k0 no copying happens, so each band maps to itself.
                for (int k = 0; k < t.master[0]; ++k) EXPECT_EQ(c.tc.sourceBand[k], k);
                // Stops at the first failing combination so one error does not repeat across the
                // whole sweep.
                if (::testing::Test::HasFailure()) return;
            }
}

TEST(SbrTonality, CrossoverOffsetAndTooManyPatches) {
    Tables t(48000, 7, 8);  // k0 15, k2 41
    ASSERT_TRUE(t.ok);
    Corr plain, control;
    ASSERT_EQ(plain.create(t, 48000, 0, 17), 0);
    // With transposerControl 1 and a high band start of 17, the first patch starts at 17 instead
    // of k0 15, and its shift is still even.
    ASSERT_EQ(control.create(t, 48000, 1, 17), 0);
    EXPECT_EQ(control.tc.patches[0].dstStart, 17);
    EXPECT_EQ(control.tc.patches[0].bandShift % 2, 0);
    // A high band from band 4 to 64 copied from bands 1..3 needs far more than
    // six patches.
    int16_t master[61];
    // 61 borders from 4 to 64 give 60 master bands, each one band wide.
    for (int i = 0; i <= 60; ++i) master[i] = (int16_t)(4 + i);
    SbrTonalityCorr tc;
    // Zeroing gives every field that BuildSbrPatches reads a known value; only shiftStartBand is
    // then set.
    std::memset(&tc, 0, sizeof tc);
    tc.shiftStartBand = 1;
    EXPECT_EQ(BuildSbrPatches(&tc, 0, 4, master, 60, 48000, 64), 1);
}

TEST(SbrTonality, MeasureOfSilenceToneAndNoise) {
    Tables t(48000, 7, 8);
    ASSERT_TRUE(t.ok);
    Corr c;
    ASSERT_EQ(c.create(t, 48000), 0);
    // The input is 32 time slots by 64 QMF bands, all zero except bands 20 and 30 filled below.
    std::vector<std::vector<int16_t>> re(32, std::vector<int16_t>(64, 0)), im = re;
    int16_t* rr[32];
    int16_t* ii[32];
    // The fixed seed makes the noise band the same on every run.
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0, 3000);
    for (int l = 0; l < 32; ++l) {
        rr[l] = re[l].data();
        ii[l] = im[l].data();
        // Band 20: a complex exponential; band 30: noise; band 40: silent.
        re[l][20] = (int16_t)std::lround(10000 * std::cos(0.7 * l));
        im[l][20] = (int16_t)std::lround(10000 * std::sin(0.7 * l));
        re[l][30] = (int16_t)std::lround(noise(rng));
        im[l][30] = (int16_t)std::lround(noise(rng));
    }
    CalcSbrTonalityQuotas(&c.tc, rr, ii, 41, 0);
    // A near-singular second-order system (det just above 0 after rounding)
    // caps the measure at its small denominator; the first-order path is huge.
    EXPECT_GT(std::max(c.tc.tonality[2][20], c.tc.tonality[3][20]), 1000 * 2048);
    for (int row : {2, 3}) {
        // Both rows must rank the bands the same way against multiples of 2048: above four of them
        // for the tone, and in [0, 2048) for the noise.
        EXPECT_GT(c.tc.tonality[row][20], 4 * 2048) << row;
        EXPECT_LT(c.tc.tonality[row][30], 2048) << row;
        EXPECT_GE(c.tc.tonality[row][30], 0) << row;
        // A band with no energy must give exactly zero.
        EXPECT_EQ(c.tc.tonality[row][40], 0) << row;
        EXPECT_GT(c.tc.energy[row], 0) << row;
    }
    // The next call moves rows 2, 3 to 0, 1.
    const int32_t tone = c.tc.tonality[2][20];
    CalcSbrTonalityQuotas(&c.tc, rr, ii, 41, 0);
    // The same input is fed again, so row 0 must now hold exactly what row 2 held before.
    EXPECT_EQ(c.tc.tonality[0][20], tone);
}

TEST(SbrTonality, FrameHandOver) {
    Tables t(48000, 7, 8);
    ASSERT_TRUE(t.ok);
    Corr c;
    ASSERT_EQ(c.create(t, 48000), 0);
    // Turns on the inverse-filtering detector, whose levels are checked at the end.
    c.tc.useInvfDetector = 1;
    // The layout has one envelope ending at slot 16 and one noise envelope.
    SbrEnvLayout layout{};
    layout.envCount = 1;
    layout.envBorders[1] = 16;
    layout.noiseEnvCount = 1;
    int32_t invf[kSbrMaxInvfBands], noise[2 * kSbrMaxNoiseFloorBands];
    // flag and index start non-zero (7 and 5) so the test can see the call clear them.
    int16_t flag = 7, index[27], comp[27];
    for (auto& v : index) v = 5;
    struct Case {
        int pos, transient, late;
    };
    // A transient at position 11 is not late, but transients at 12 and 15 are, so the boundary
    // lies between 11 and 12. A non-transient frame at 12 is never late.
    for (const Case& k : {Case{11, 1, 0}, Case{12, 1, 1}, Case{15, 1, 1}, Case{12, 0, 0}}) {
        const int16_t info[2] = {(int16_t)k.pos, (int16_t)k.transient};
        ExtractSbrTonalityParams(&c.tc, invf, noise, &flag, index, comp, &layout, info, t.hi, t.hiCount, 0);
        EXPECT_EQ(c.tc.lateTransient, k.late) << k.pos << " " << k.transient;
        EXPECT_EQ(flag, 0);
        // Every high-resolution band's index is cleared to zero.
        for (int b = 0; b < t.hiCount; ++b) EXPECT_EQ(index[b], 0);
    }
    // The detector's levels are kept for the next frame's noise floor.
    for (int u = 0; u < c.tc.invf.noiseBandCount; ++u) EXPECT_EQ(c.tc.invfLevels[u], invf[u]);
}

}  // namespace
