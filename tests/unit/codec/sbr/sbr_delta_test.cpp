// SBR envelope and noise-floor delta coding: direction choice, the band
// mapping between resolutions, balance coding, and out-of-book jumps, checked
// by decoding the coded values the way a decoder does.
#include "sbr/sbr_delta.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sbr/sbr_tables.h"

using namespace aacenc;

namespace {

// Pairs a fresh envelope coder and noise coder with zeroed codebook data, so each test starts with
// no previous envelope and with books chosen for one amplitude resolution.
struct Coders {
    SbrEnvData data;
    SbrDeltaCoder env, noise;
    Coders(int lo, int hi, int ampRes, int across = 1) {
        // Zeroing first means any codebook pointer that SbrSelectCodebooks leaves unset stays null
        // rather than holding garbage.
        std::memset(&data, 0, sizeof data);
        const int16_t counts[2] = {(int16_t)lo, (int16_t)hi};
        // The noise coder always gets 3 bands at both resolutions, whatever the envelope sizes
        // are.
        const int16_t noiseCounts[2] = {3, 3};
        SbrInitDeltaCoder(&env, counts, across);
        SbrInitDeltaCoder(&noise, noiseCounts, across);
        // A nonzero return would mean the amplitude resolution was refused, and every test built
        // on this helper would then run with unset books.
        EXPECT_EQ(SbrSelectCodebooks(&data, &env, &noise, ampRes), 0);
    }
};

// A decoder's view: rebuilds absolute values from the coded ones.
struct Decoder {
    const SbrDeltaCoder& c;
    // Holds the last decoded value for every high-resolution band; time-direction codes are added
    // to it, and it persists across calls the way a decoder's state persists across frames.
    std::vector<int> prev = std::vector<int>(kSbrMaxHiBands, 0);
    std::vector<int> envelope(const int16_t* coded, bool high, int dir, int shift) {
        const int n = high ? c.bandsHi : c.bandsLo;
        std::vector<int> out(n);
        for (int j = 0; j < n; ++j) {
            // Each low-resolution band j starts at high band first and spans cover high bands.
            // With offset 1, band 3 starts at 2*3-1 = 5 and spans bands 5 and 6. With offset -1,
            // band 0 spans bands 0 to 2 and band 1 starts at 2+1 = 3 and spans bands 3 and 4.
            int first = j, cover = 1;
            if (!high) {
                const int off = c.offset;
                if (off >= 0) {
                    if (j >= off) first = 2 * j - off, cover = 2;
                } else if (j < -off) {
                    first = 3 * j, cover = 3;
                } else {
                    first = 2 * j - off, cover = 2;
                }
            }
            // Direction 1 adds the code to the previous value of the band's first high band.
            // Otherwise the code is a step from the band below, and band 0 steps from zero. The
            // shift restores values that were coded at half resolution.
            if (dir == 1)
                out[j] = prev[first] + coded[j] * (1 << shift);
            else
                out[j] = (j == 0 ? 0 : out[j - 1]) + coded[j] * (1 << shift);
            // Every high band the low band spans gets the new value, so a later high-resolution
            // envelope coded in time finds the right reference.
            for (int k = 0; k < cover; ++k) prev[first + k] = out[j];
        }
        return out;
    }
};

TEST(SbrDelta, CodebookSelection) {
    Coders fine(7, 13, 0), coarse(7, 13, 1);
    EXPECT_EQ(fine.env.lavTime, 60);
    EXPECT_EQ(fine.env.lavBalanceFreq, 24);
    EXPECT_EQ(fine.env.startBits, 7);
    EXPECT_EQ(fine.env.startBitsBalance, 6);
    EXPECT_EQ(fine.data.envFreqLen, AacEnc_v_Huff_envelopeLevelL10F);
    EXPECT_EQ(coarse.env.lavLevelTime, 31);
    EXPECT_EQ(coarse.env.startBits, 6);
    EXPECT_EQ(coarse.data.envBalanceTimeCode, AacEnc_bookSbrEnvBalanceC11T);
    // Noise books do not depend on the resolution; frequency uses the envelope books.
    EXPECT_EQ(fine.data.noiseFreqLen, AacEnc_v_Huff_envelopeLevelL11F);
    EXPECT_EQ(fine.data.noiseTimeCode, AacEnc_v_Huff_NoiseLevelC11T);
    EXPECT_EQ(fine.noise.startBits, 5);
    // Resolution 2 is refused with a return of 1, yet it is still stored in the data.
    EXPECT_EQ(SbrSelectCodebooks(&fine.data, &fine.env, &fine.noise, 2), 1);
    EXPECT_EQ(fine.data.ampRes, 2);
    EXPECT_EQ(SbrSelectCodebooks(&fine.data, nullptr, &fine.noise, 0), 1);
    // A difference of 61 lies outside the book's range of plus or minus 60 and is priced at the
    // 10000-bit sentinel.
    EXPECT_EQ(SbrDeltaBits(61, 60, 24, AacEnc_v_Huff_envelopeLevelL10T, AacEnc_bookSbrEnvBalanceL10T, 0, 0),
              10000);
    // With both flags set, the cost comes from the balance book at index value plus 24, its range.
    EXPECT_EQ(SbrDeltaBits(0, 60, 24, AacEnc_v_Huff_envelopeLevelL10T, AacEnc_bookSbrEnvBalanceL10T, 1, 1),
              AacEnc_bookSbrEnvBalanceL10T[24]);
}

TEST(SbrDelta, BalanceIsCodedAtHalfResolution) {
    Coders c(3, 3, 0);
    int16_t v[3] = {24, 26, 22};
    const int32_t res[1] = {1};
    int16_t dir[1] = {-1};
    // Balance values are halved before coding: 24 becomes 12 and goes out whole in frequency. 26/2
    // = 13 gives 13-12 = 1, and 22/2 = 11 gives 11-13 = -2.
    SbrDeltaCode(v, res, &c.env, dir, 1, 1, 1, 0);
    EXPECT_EQ(dir[0], 0);
    EXPECT_EQ(std::vector<int16_t>(v, v + 3), (std::vector<int16_t>{12, 1, -2}));
}

TEST(SbrDelta, LowResolutionUsesTheMappedHighBands) {
    Coders c(7, 13, 1);  // offset 1
    ASSERT_EQ(c.env.offset, 1);
    std::vector<int16_t> v(13 + 7);
    for (int i = 0; i < 13; ++i) v[i] = (int16_t)(10 + 2 * i);
    const int mapped[7] = {0, 1, 3, 5, 7, 9, 11};
    // Each low band copies the value of the high band it starts at, so coding in time against the
    // first envelope gives all zeros.
    for (int j = 0; j < 7; ++j) v[13 + j] = (int16_t)(10 + 2 * mapped[j]);
    v[13 + 3] = 20;  // band 3 vs high band 5 (value 20): no change
    const int32_t res[2] = {1, 0};
    int16_t dir[2];
    // The header flag is 0, yet the first envelope must still use frequency because the coder has
    // no previous envelope.
    SbrDeltaCode(v.data(), res, &c.env, dir, 0, 2, 0, 0);
    EXPECT_EQ(dir[0], 0);  // first envelope of the first frame
    EXPECT_EQ(dir[1], 1);
    for (int j = 0; j < 7; ++j) EXPECT_EQ(v[13 + j], 0) << j;
    EXPECT_EQ(c.env.prev[5], 20);
    EXPECT_EQ(c.env.prev[6], 20);  // low band 3 covers high bands 5 and 6
    // Low band 2 starts at 2*2-1 = 3, and that band's value is 10+2*3 = 16.
    EXPECT_EQ(c.env.prev[4], 16);  // low band 2 covers 3 and 4
}

TEST(SbrDelta, DirectionRules) {
    // Find a time difference priced exactly at the 7 start bits of a frequency
    // envelope, and a cheaper one: equal costs choose frequency.
    int equal = 99, cheaper = 99;
    // 99 is a sentinel outside the searched range of plus or minus 60, so it marks a difference
    // not yet found.
    for (int d = -60; d <= 60; ++d) {
        if (AacEnc_v_Huff_envelopeLevelL10T[d + 60] == 7 && equal == 99) equal = d;
        if (AacEnc_v_Huff_envelopeLevelL10T[d + 60] < 7 && cheaper == 99) cheaper = d;
    }
    ASSERT_NE(equal, 99);
    ASSERT_NE(cheaper, 99);
    const int32_t res[2] = {1, 1};
    // With a single band, frequency coding costs only the 7 start bits, so the time cost alone
    // decides the direction.
    for (auto [delta, want] : {std::pair<int, int>{equal, 0}, std::pair<int, int>{cheaper, 1}}) {
        Coders c(1, 1, 0);
        int16_t v[2] = {70, (int16_t)(70 + delta)};
        int16_t dir[2];
        SbrDeltaCode(v, res, &c.env, dir, 0, 2, 0, 0);
        EXPECT_EQ(dir[1], want) << delta;
    }
    // A header frame, or no coding across frames, starts in frequency; the
    // second envelope may still use time.
    for (int across : {1, 0}) {
        Coders c(4, 4, 1, across);
        int16_t first[4] = {20, 21, 22, 23};
        int16_t dir[2];
        SbrDeltaCode(first, res, &c.env, dir, 0, 1, 0, 0);
        int16_t v[8] = {20, 21, 22, 23, 20, 21, 22, 23};
        // The header flag is set only when coding across frames; with no coding across frames, the
        // first envelope goes out in frequency even without a header.
        SbrDeltaCode(v, res, &c.env, dir, 0, 2, 0, across == 1 ? 1 : 0);
        EXPECT_EQ(dir[0], 0) << across;
        // The second envelope repeats the first, so all-zero time differences win.
        EXPECT_EQ(dir[1], 1) << across;
    }
}

TEST(SbrDelta, JumpsBeyondTheBookStayInsideIt) {
    // After an all-zero envelope, {0, 70, 0, ...} at 1.5 dB is out of range in
    // both directions: the codes stay within +-60 and the decoder follows the
    // coder's own record, reaching 70 one envelope later.
    Coders c(8, 8, 0);
    Decoder dec{c.env};
    const int32_t res[1] = {1};
    int16_t zero[8] = {};
    int16_t dir[1];
    SbrDeltaCode(zero, res, &c.env, dir, 0, 1, 0, 0);
    // Decoding the zero envelope puts the decoder's state in step with the coder's before the
    // jump.
    dec.envelope(zero, true, dir[0], 0);
    for (int frame = 0; frame < 3; ++frame) {
        int16_t v[8] = {0, 70, 0, 0, 0, 0, 0, 0};
        SbrDeltaCode(v, res, &c.env, dir, 0, 1, 0, 0);
        for (int j = 0; j < 8; ++j) {
            EXPECT_GE(v[j], -60) << frame << " " << j;
            EXPECT_LE(v[j], 60) << frame << " " << j;
        }
        auto got = dec.envelope(v, true, dir[0], 0);
        // The decoder is compared with the coder's record of what it actually sent, not with the
        // input, because the first frame cannot reach 70 within the book.
        for (int j = 0; j < 8; ++j) EXPECT_EQ(got[j], c.env.prev[j]) << frame << " " << j;
        if (frame >= 1) {
            EXPECT_EQ(got[1], 70) << frame;
        }
    }
}

TEST(SbrDelta, RandomEnvelopesDecodeExactly) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; ++trial) {
        // High band counts run from 6 to 25, and the low count is half of that, rounded either
        // down or up.
        const int hi = 6 + (int)(rng() % 20), lo = (hi + (int)(rng() % 2)) / 2;
        const int coupling = (int)(rng() % 2), channel = (int)(rng() % 2), ampRes = (int)(rng() % 2);
        Coders c(lo, hi, ampRes);
        Decoder dec{c.env};
        // Only the second channel of a coupled pair is balance-coded; its levels are kept even so
        // that halving them loses nothing.
        const bool balance = coupling && channel;
        const int shift = balance ? 1 : 0;
        int level = balance ? 12 : 30;
        for (int frame = 0; frame < 20; ++frame) {
            const int envs = 1 + (int)(rng() % 4);
            std::vector<int32_t> res(envs);
            std::vector<int16_t> v, orig;
            for (int e = 0; e < envs; ++e) {
                res[e] = (int32_t)(rng() % 2);
                const int n = res[e] ? hi : lo;
                for (int j = 0; j < n; ++j) {
                    level += (int)(rng() % 7) - 3;
                    level = level < 0 ? 0 : (level > 24 ? 24 : level);
                    v.push_back((int16_t)(balance ? 2 * (level / 2) : level));
                }
            }
            orig = v;
            std::vector<int16_t> dir(envs);
            // A header arrives every seventh frame. The decoder keeps its state across frames, so
            // time differences that span frame boundaries are checked too.
            SbrDeltaCode(v.data(), res.data(), &c.env, dir.data(), coupling, envs, channel, frame % 7 == 0);
            size_t at = 0;
            for (int e = 0; e < envs; ++e) {
                auto got = dec.envelope(v.data() + at, res[e] == 1, dir[e], shift);
                for (size_t j = 0; j < got.size(); ++j)
                    ASSERT_EQ(got[j], orig[at + j])
                        << "trial " << trial << " frame " << frame << " env " << e;
                // Envelopes are packed back to back, each with the length its resolution gives, so
                // the read position advances by that length.
                at += got.size();
            }
        }
    }
}

}  // namespace
