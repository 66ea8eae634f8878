// SBR tuning rows: which bit rates open SBR at which rates, and that every
// row's start and stop frequencies give valid band tables except the one that
// spans more than 27 bands.
#include "sbr/sbr_tuning.h"

#include <gtest/gtest.h>

#include "sbr/sbr_freq.h"

using namespace aacenc;

namespace {

// Each case gives the tuning row expected for a rate, bit rate and channel count, with -1 meaning
// none. The availability call and the row search must agree, and the bit-rate edges are tested on
// both sides, for example 43999 against 44000 at 44.1 kHz.
TEST(SbrTuning, RowsForTheOpenedFormats) {
    struct Case {
        uint32_t rate, bitRate;
        int channels, row;  // -1: none
    };
    const Case cases[] = {
        {32000, 18000, 2, 11}, {32000, 23000, 2, 11}, {32000, 24000, 2, -1}, {44100, 24000, 2, 12},
        {44100, 28000, 2, 13}, {44100, 36000, 2, 14}, {44100, 43999, 2, 14}, {44100, 44000, 2, 15},
        {44100, 51000, 2, 15}, {44100, 52000, 2, -1}, {48000, 24000, 2, 16}, {48000, 28000, 2, 17},
        {48000, 36000, 2, 18}, {48000, 44000, 2, 19}, {48000, 51000, 2, 19}, {48000, 23999, 2, -1},
        {44100, 12000, 1, 3},  {44100, 17000, 1, 3},  {44100, 11000, 1, -1}, {48000, 12000, 1, 7},
        {48000, 18000, 1, 8},  {48000, 22000, 1, 9},  {48000, 28000, 1, 10}, {48000, 35000, 1, 10},
        {48000, 40000, 1, -1}, {32000, 10000, 1, 0},  {22050, 24000, 2, -1}, {22050, 12000, 1, -1},
    };
    for (const Case& c : cases) {
        // core is seeded with 12345 so the test can see that a failed lookup leaves it untouched;
        // a successful one sets it to half the rate.
        uint32_t core = 12345;
        const int found = SbrTuningAvailable(c.bitRate, c.channels, c.rate, &core);
        EXPECT_EQ(found, c.row >= 0 ? 1 : 0) << c.rate << " " << c.bitRate << " " << c.channels;
        EXPECT_EQ(core, c.row >= 0 ? c.rate / 2 : 12345u) << c.rate << " " << c.bitRate;
        const SbrTuningRow* row =
            c.rate >= 32000 ? SbrFindTuningRow(c.bitRate, c.channels, c.rate / 2) : nullptr;
        // Subtracting the table's start address from the returned pointer gives the row index.
        EXPECT_EQ(row == nullptr ? -1 : (int)(row - sbrTuningRows), c.row) << c.rate << " " << c.bitRate;
    }
}

TEST(SbrTuning, EveryRowButOneGivesValidBandTables) {
    for (int i = 0; i < kSbrTuningRowCount; ++i) {
        const SbrTuningRow& r = sbrTuningRows[i];
        int16_t k0, k2;
        const int bad =
            FindSbrStartStopBands((int)(2 * r.coreSampleRate), 64, r.startFreq, r.stopFreq, 1, &k0, &k2);
        // Row 14 is the single row expected to fail; the search still reports the k0 and k2 it
        // found.
        if (i == 14) {
            // 44.1 kHz, 36000-43999 bit/s: k0 19, k2 47 is 28 bands, one too many.
            EXPECT_EQ(bad, 1);
            EXPECT_EQ(k0, 19);
            EXPECT_EQ(k2, 47);
            continue;
        }
        ASSERT_EQ(bad, 0) << "row " << i;
        int16_t master[kSbrMaxMasterBands + 1], n;
        EXPECT_EQ(BuildSbrMasterTable(master, &n, k0, k2, r.freqScale, 1), 0) << "row " << i;
    }
    // Rows 9 and 17 (48 kHz): crossover 5625 Hz and stop 15375 Hz.
    for (int i : {9, 17}) {
        int16_t k0, k2;
        const SbrTuningRow& r = sbrTuningRows[i];
        ASSERT_EQ(FindSbrStartStopBands(48000, 64, r.startFreq, r.stopFreq, 1, &k0, &k2), 0);
        EXPECT_EQ(k0, 15);
        EXPECT_EQ(k2, 41);
        // At 48 kHz with 64 bands, each band spans 24000 / 64 = 375 Hz, so k0 15 gives 15 × 375 =
        // 5625 Hz and k2 41 gives 41 × 375 = 15375 Hz.
        EXPECT_EQ(GetSbrStartFreqHz(r.startFreq, 64, 48000), 5625);
        EXPECT_EQ(GetSbrStopFreqHz(r.stopFreq, 64, 48000), 15375);
    }
}

}  // namespace
