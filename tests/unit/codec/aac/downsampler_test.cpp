// The stereo 2:1 downsampler of the SBR format: gain, history across calls,
// saturation, and the low-pass that keeps the core band and removes the top.
#include "aac/downsampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace aacenc;

namespace {

std::vector<int16_t> run(AacEncDownsampler& ds, const std::vector<int16_t>& in) {
    std::vector<int16_t> out(in.size() / 2);
    int frames = -1;
    EXPECT_EQ(AacEncDownsample2(&ds, in.data(), (int)in.size() / 2, 2, out.data(), &frames), 0);
    EXPECT_EQ(frames, (int)in.size() / 4);
    return out;
}

TEST(Downsampler, ConstantInputsAndSaturation) {
    EXPECT_EQ(std::accumulate(AacEnc_downsampleTaps, AacEnc_downsampleTaps + 49, 0), 16501);
    struct Case {
        int16_t left, right, wantLeft, wantRight;
    };
    const Case cases[] = {
        {16384, -16384, 16501, -16501},
        {1000, 0, 1007, 0},              // 1000 * 16501 / 16384 = 1007.14
        {32767, -32768, 32767, -32768},  // saturates instead of wrapping
        {-3, 7, -3, 7},
    };
    for (const Case& c : cases) {
        AacEncDownsampler ds;
        EXPECT_EQ(AacEncDownsamplerInit(&ds, 48000, 24000), 25);
        std::vector<int16_t> in(2 * 2048);
        for (size_t i = 0; i < in.size(); i += 2) {
            in[i] = c.left;
            in[i + 1] = c.right;
        }
        auto first = run(ds, in);
        // The first call filters against 47 zero pairs: its first output sees
        // the last two taps only.
        EXPECT_EQ(first[0], (int16_t)std::lround(c.left * (-5.0 - 6) / 16384)) << c.left;
        auto second = run(ds, in);
        for (size_t i = 0; i < second.size(); i += 2) {
            ASSERT_EQ(second[i], c.wantLeft) << c.left << " at " << i;
            ASSERT_EQ(second[i + 1], c.wantRight) << c.right << " at " << i;
        }
    }
    int frames = -1;
    int16_t in[4] = {}, out[2];
    EXPECT_EQ(AacEncDownsample2(nullptr, in, 2, 2, out, &frames), 0);
    EXPECT_EQ(frames, 0);
}

TEST(Downsampler, SplitCallsMatchOneCallAndTheTopBandIsRemoved) {
    // A 3 kHz tone on the left and a 20 kHz tone on the right at 48 kHz: the
    // first passes, the second (above the half-rate Nyquist) is removed.
    std::vector<int16_t> in(2 * 4096);
    for (int n = 0; n < 4096; ++n) {
        in[2 * n] = (int16_t)std::lround(10000 * std::sin(2 * M_PI * 3000 * n / 48000));
        in[2 * n + 1] = (int16_t)std::lround(10000 * std::sin(2 * M_PI * 20000 * n / 48000));
    }
    AacEncDownsampler a, b;
    AacEncDownsamplerInit(&a, 48000, 24000);
    AacEncDownsamplerInit(&b, 48000, 24000);
    auto whole = run(a, std::vector<int16_t>(in.begin(), in.begin() + 4096));
    auto second = run(a, std::vector<int16_t>(in.begin() + 4096, in.end()));
    whole.insert(whole.end(), second.begin(), second.end());
    std::vector<int16_t> pieces;
    for (int part = 0; part < 8; ++part) {
        auto p = run(b, std::vector<int16_t>(in.begin() + part * 1024, in.begin() + (part + 1) * 1024));
        pieces.insert(pieces.end(), p.begin(), p.end());
    }
    EXPECT_EQ(whole, pieces);
    double left = 0, right = 0;
    for (size_t i = 1024; i < whole.size(); i += 2) {
        left += (double)whole[i] * whole[i];
        right += (double)whole[i + 1] * whole[i + 1];
    }
    const double frames = (whole.size() - 1024) / 2.0;
    EXPECT_NEAR(10 * std::log10(left / frames * 2 / 1e8), 0.0, 0.1);
    EXPECT_LT(10 * std::log10(right / frames * 2 / 1e8), -60.0);
    // The centre tap meets the input 23 samples before 2k (47 history pairs, tap 24).
    for (int k = 200; k < 210; ++k) {
        const double want = 10000 * std::sin(2 * M_PI * 3000 * (2 * k - 23) / 48000);
        EXPECT_NEAR(whole[2 * k], want, 40) << k;  // passband gain -0.02 dB
    }
}

}  // namespace
