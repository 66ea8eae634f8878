// SBR frequency band tables: start/stop bands, the master table (against a
// floating-point construction of the decoder's table), and the high- and
// low-resolution tables.
#include "sbr/sbr_freq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace aacenc;

namespace {

TEST(SbrFreq, StartAndStopBands) {
    struct Case {
        int rate, start, stop, k0, k2, fails;
    };
    const Case cases[] = {
        {44100, 7, 5, 16, 34, 0},   // sorted stop differences 2,2,2,2,3: 23 + 11
        {44100, 5, 9, 14, 47, 1},   // 33 bands above k0
        {48000, 7, 14, 15, 30, 0},  // twice k0
        {48000, 7, 15, 15, 45, 1},  // three times k0: 30 bands
        {48000, 7, 8, 15, 41, 0},  {48000, 7, 9, 15, 45, 1}, {48000, 15, 13, 31, 64, 1},
        {32000, 0, 13, 10, 64, 1}, {32000, 8, 0, 20, 32, 0}, {48000, 15, 0, 31, 21, 1},  // stop below start
    };
    for (const Case& c : cases) {
        // Starting both outputs at -1 shows that the call writes k0 and k2 even when it reports
        // failure.
        int16_t k0 = -1, k2 = -1;
        EXPECT_EQ(FindSbrStartStopBands(c.rate, 64, c.start, c.stop, 0, &k0, &k2), c.fails)
            << c.rate << " " << c.start;
        EXPECT_EQ(k0, c.k0) << c.rate << " " << c.start;
        EXPECT_EQ(k2, c.k2) << c.rate << " " << c.stop;
    }
    // Dual rate: k0 may not pass half the bands.
    int16_t k0, k2;
    // k0 = 44 is above 32, half of the 64 bands, so the same header fails with the dual-rate flag
    // set and passes without it.
    EXPECT_EQ(FindSbrStartStopBands(22050, 64, 15, 14, 1, &k0, &k2), 1);
    EXPECT_EQ(FindSbrStartStopBands(22050, 64, 15, 14, 0, &k0, &k2), 0);
    EXPECT_EQ(k0, 44);
    EXPECT_EQ(k2, 64);  // 88, limited to the QMF bands
    EXPECT_EQ(FindSbrStartStopBands(48000, 64, 7, 8, 1, &k0, &k2), 0);

    // The frequency is the band index times 375 Hz (48000 / 2 / 64): start 7 gives k0 = 15 and
    // 5625 Hz, stop 8 gives k2 = 41 and 15375 Hz; index 16 and stop 14 give -1.
    EXPECT_EQ(GetSbrStartFreqHz(5, 64, 48000), 4875);
    EXPECT_EQ(GetSbrStartFreqHz(7, 64, 48000), 5625);
    EXPECT_EQ(GetSbrStartFreqHz(16, 64, 48000), -1);
    EXPECT_EQ(GetSbrStopFreqHz(8, 64, 48000), 15375);
    EXPECT_EQ(GetSbrStopFreqHz(14, 64, 48000), -1);
}

// The decoder's master table in floating point.
std::vector<int> referenceMaster(int k0, int k2, int freqScale, int alterScale) {
    // The table starts at k0, and each band width is added to the last entry.
    std::vector<int> t{k0};
    if (freqScale == 0) {
        // The linear scale uses widths of 1 or 2 and an even band count; a negative remainder r
        // narrows bands from the bottom, a positive one widens them from the top.
        const int dk = alterScale ? 2 : 1;
        const int n =
            alterScale ? 2 * (int)std::lround(std::floor((k2 - k0) / 4.0 + 0.5)) : 2 * ((k2 - k0) / 2);
        std::vector<int> w(n, dk);
        int r = k2 - (k0 + n * dk);
        for (int i = 0; r < 0 && i < n; ++i, ++r) --w[i];
        for (int i = n - 1; r > 0 && i >= 0; --i, --r) ++w[i];
        for (int v : w) t.push_back(t.back() + v);
        return t;
    }
    // The logarithmic scales use 12, 10 or 8 bands per octave for freqScale 1, 2 and 3.
    const int bands = freqScale == 1 ? 12 : (freqScale == 2 ? 10 : 8);
    // Above a ratio of 2.2449 the range splits into two regions at 2 * k0, with separately sized
    // bands in each.
    const bool two = (double)k2 / k0 > 2.2449;
    const int k1 = two ? 2 * k0 : k2;
    // Each region's borders are rounded geometric steps from a to b, and the widths are sorted
    // ascending.
    auto region = [](int a, int b, int n) {
        std::vector<int> w;
        int prev = a;
        for (int i = 1; i <= n; ++i) {
            const int k = (int)std::floor(a * std::pow((double)b / a, (double)i / n) + 0.5);
            w.push_back(k - prev);
            prev = k;
        }
        std::sort(w.begin(), w.end());
        return w;
    };
    const int nb0 = 2 * (int)std::floor(bands * std::log2((double)k1 / k0) / 2 + 0.5);
    auto w0 = region(k0, k1, nb0);
    // An empty result marks the header as invalid, and the test then expects BuildSbrMasterTable
    // to return 1.
    if (nb0 == 0 || w0[0] == 0) return {};  // more bands than QMF bands: invalid
    for (int v : w0) t.push_back(t.back() + v);
    if (two) {
        const double warp = alterScale ? 1.3 : 1.0;
        const int nb1 = 2 * (int)std::floor(bands * std::log2((double)k2 / k1) / (2 * warp) + 0.5);
        auto w1 = region(k1, k2, nb1);
        // If the second region's narrowest band is narrower than the first region's widest, width
        // moves from its widest band into its narrowest, at most half their spread, and the widths
        // are re-sorted.
        if (nb1 > 0 && w1[0] < w0.back()) {
            const int change = std::min(w0.back() - w1[0], (w1.back() - w1[0]) / 2);
            w1[0] += change;
            w1.back() -= change;
            std::sort(w1.begin(), w1.end());
        }
        for (int v : w1) t.push_back(t.back() + v);
    }
    return t;
}

TEST(SbrFreq, MasterTableIsTheDecodersForEveryHeader) {
    int checked = 0;
    for (int rate : {32000, 44100, 48000})
        for (int start = 0; start < 16; ++start)
            for (int stop = 0; stop < 16; ++stop) {
                int16_t k0, k2;
                // Only headers that pass with the dual-rate flag set are checked, across all four
                // scales and both alter settings.
                if (FindSbrStartStopBands(rate, 64, start, stop, 1, &k0, &k2) != 0) continue;
                for (int scale = 0; scale < 4; ++scale)
                    for (int alter = 0; alter < 2; ++alter) {
                        int16_t table[kSbrMaxMasterBands + 1];
                        int16_t count = -1;
                        const auto want = referenceMaster(k0, k2, scale, alter);
                        const int rc = BuildSbrMasterTable(table, &count, k0, k2, scale, alter);
                        if (want.size() < 2) {
                            EXPECT_EQ(rc, 1);
                            continue;
                        }
                        ASSERT_EQ(rc, 0) << k0 << " " << k2 << " " << scale << alter;
                        EXPECT_EQ(std::vector<int>(table, table + count + 1), want)
                            << "k0 " << k0 << " k2 " << k2 << " scale " << scale << " alter " << alter;
                        EXPECT_EQ(table[count], k2);
                        ++checked;
                    }
            }
    EXPECT_GT(checked, 100);
}

TEST(SbrFreq, LinearScaleSpreadsTheRemainderFromTheTop) {
    int16_t table[kSbrMaxMasterBands + 1], count;
    // From 10 to 31 the 21 unit bands are cut to an even 20, and the one spare slot widens the top
    // band: 19 widths of 1, then 2.
    ASSERT_EQ(BuildSbrMasterTable(table, &count, 10, 31, 0, 0), 0);
    ASSERT_EQ(count, 20);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(table[i + 1] - table[i], 1) << i;
    EXPECT_EQ(table[20] - table[19], 2);
    // One band is no table.
    EXPECT_EQ(BuildSbrMasterTable(table, &count, 10, 11, 0, 0), 1);
}

TEST(SbrFreq, HighAndLowResolutionTables) {
    const int16_t master[10] = {15, 16, 17, 18, 20, 22, 25, 28, 32, 41};
    int16_t hi[11], hiCount, lo[11], loCount, xover = 0;
    // A crossover of 0 keeps the whole master table as the high-resolution table.
    BuildSbrHiResTable(hi, &hiCount, master, 9, &xover, 0, 64);
    EXPECT_EQ(xover, 0);
    ASSERT_EQ(hiCount, 9);
    EXPECT_EQ(std::vector<int16_t>(hi, hi + 10), std::vector<int16_t>(master, master + 10));
    // With an odd band count the first band stays one wide and then every second border is kept;
    // from 8 bands at 1 + hi only every second border is kept.
    BuildSbrLoResTable(lo, &loCount, hi, hiCount);
    ASSERT_EQ(loCount, 5);
    EXPECT_EQ(std::vector<int16_t>(lo, lo + 6), (std::vector<int16_t>{15, 16, 18, 22, 28, 41}));
    BuildSbrLoResTable(lo, &loCount, hi + 1, 8);
    ASSERT_EQ(loCount, 4);
    EXPECT_EQ(std::vector<int16_t>(lo, lo + 5), (std::vector<int16_t>{16, 18, 22, 28, 41}));
    // A crossover past the table, or above the dual-rate limit, is pulled
    // back to the last band start below the limit.
    xover = 12;
    BuildSbrHiResTable(hi, &hiCount, master, 9, &xover, 1, 64);
    EXPECT_EQ(xover, 7);  // master[1..7] < 32
    // Starting at master[7] = 28 leaves two bands, 28..32 and 32..41.
    EXPECT_EQ(hiCount, 2);
    EXPECT_EQ(hi[0], 28);
    EXPECT_EQ(hi[2], 41);
}

}  // namespace
