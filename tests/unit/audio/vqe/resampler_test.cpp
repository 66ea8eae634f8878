// The resampler over the board's "RES" converter: random frame sizes in push,
// exact-pull and partial-pull mode give what one call on the whole input gives.
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resampler.h"
#include "vboard/vqe_knobs.h"
#include "vqe_fixture.h"

namespace {

// Holds one resampler handle, which TearDown destroys. Tests that create several in a loop destroy
// and null the handle themselves.
class Resampler : public ::testing::Test {
protected:
    void SetUp() override { vqe_test::install_modules(); }
    void TearDown() override { ReSampler_Destroy(r_); }
    ReSampler* r_ = nullptr;
};

// The pairs cover whole ratios both ways (3 and 1/3), ratio 4 (32000 -> 8000 and 64000 -> 16000),
// and rates that do not divide (44100 and 48000, 22050 -> 8000).
const std::pair<int, int> kRates[] = {{48000, 16000}, {16000, 48000}, {44100, 48000}, {48000, 44100},
                                      {8000, 48000},  {32000, 8000},  {64000, 16000}, {22050, 8000}};

}  // namespace

TEST_F(Resampler, PushModeOverRandomFramesEqualsOneRunLessTheCarried) {
    for (auto [in_rate, out_rate] : kRates) {
        SCOPED_TRACE(std::to_string(in_rate) + " -> " + std::to_string(out_rate));
        ASSERT_EQ(ReSampler_Create(&r_, in_rate, out_rate, RESAMPLER_MODE_PUSH), 0);
        ASSERT_NE(r_, nullptr);
        auto in = vqe_test::random_samples(60000, in_rate);
        std::mt19937 rng(out_rate);
        std::vector<short> got, buf(12288);
        size_t pos = 0;
        while (pos < in.size()) {
            // Pieces are 0 to 1499 samples, so some pushes are empty.
            int n = std::min<int>(in.size() - pos, rng() % 1500);
            VX_S32 cnt = -1;
            ASSERT_EQ(ReSampler_ProcessFrame(r_, in.data() + pos, buf.data(), n, &cnt, RESAMPLER_PUSH), 0);
            // In push mode cnt comes back as the number of output samples this call produced.
            got.insert(got.end(), buf.begin(), buf.begin() + cnt);
            pos += n;
        }
        // Samples still carried at the end were never converted, so the reference runs over the
        // input without them.
        std::vector<short> fed(in.begin(), in.end() - r_->s32CarryCnt);
        EXPECT_EQ(got, vqe_test::resample_once(fed, in_rate, out_rate));
        ReSampler_Destroy(r_);
        r_ = nullptr;
    }
}

TEST_F(Resampler, PullModesOverRandomFramesEqualOneRunLessTheCarried) {
    for (int type : {RESAMPLER_PULL_EXACT, RESAMPLER_PULL_PARTIAL}) {
        for (auto [in_rate, out_rate] : kRates) {
            SCOPED_TRACE(std::to_string(type) + ": " + std::to_string(in_rate) + " -> " + std::to_string(out_rate));
            if (out_rate > 48000) continue;
            ASSERT_EQ(ReSampler_Create(&r_, in_rate, out_rate, RESAMPLER_MODE_PULL), 0);
            auto in = vqe_test::random_samples(60000, in_rate + 1);
            std::mt19937 rng(in_rate);
            std::vector<short> got;
            size_t pos = 0;
            for (;;) {
                int wanted = 1 + rng() % 1200;
                // A partial pull gets up to 60 samples less than it needs, as at a stream's end.
                int n = ReSampler_GetInputCount(r_, wanted, RESAMPLER_PULL_EXACT);
                // An exact need of 960, for example, becomes anything from 901 to 960, and it
                // never drops below 0.
                if (type == RESAMPLER_PULL_PARTIAL) n = std::max(0, n - static_cast<int>(rng() % 60));
                // The loop ends at the first pull whose input would run past the 60000 samples.
                if (pos + n > in.size()) break;
                // One guard sample past the wanted count, set to 0x7777, catches any write beyond
                // it.
                std::vector<short> out(wanted + 1, 0x7777);
                // In pull mode cnt goes in as the wanted count and comes back as the count
                // delivered.
                VX_S32 cnt = wanted;
                ASSERT_EQ(ReSampler_ProcessFrame(r_, in.data() + pos, out.data(), n, &cnt, type), 0);
                if (type == RESAMPLER_PULL_EXACT) {
                    ASSERT_EQ(cnt, wanted);
                }
                ASSERT_LE(cnt, wanted);
                ASSERT_EQ(out[wanted], 0x7777) << "wrote past the wanted count";
                got.insert(got.end(), out.begin(), out.begin() + cnt);
                pos += n;
            }
            auto ref = vqe_test::resample_once(std::vector<short>(in.begin(), in.begin() + pos), in_rate, out_rate);
            // Carried samples were converted but not yet handed out, so delivered plus carried
            // equals the one-run total.
            ASSERT_EQ(got.size() + r_->s32CarryCnt, ref.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.begin()));
            ReSampler_Destroy(r_);
            r_ = nullptr;
        }
    }
}

TEST_F(Resampler, WorkedValues) {
    // 48000 -> 16000 in push mode: ratio 3, three pushes of 1024.
    ASSERT_EQ(ReSampler_Create(&r_, 48000, 16000, RESAMPLER_MODE_PUSH), 0);
    EXPECT_EQ(r_->s32Ratio, 3);
    auto in = vqe_test::random_samples(1024, 1);
    std::vector<short> out(2048);
    // Each push converts only a multiple of 3 and carries the rest. 1024 converts 1023 and carries
    // 1; 1 + 1024 converts 1023 and carries 2; 2 + 1024 = 1026 converts all. The outputs are 341,
    // 341 and 342 samples.
    const int converted[] = {1023, 1023, 1026}, carried[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        VX_S32 cnt = 0;
        ASSERT_EQ(ReSampler_ProcessFrame(r_, in.data(), out.data(), 1024, &cnt, RESAMPLER_PUSH), 0);
        EXPECT_EQ(cnt, converted[i] / 3);
        EXPECT_EQ(r_->s32CarryCnt, carried[i]);
    }
    // A push handle asked for an input count gives 0.
    EXPECT_EQ(ReSampler_GetInputCount(r_, 100, RESAMPLER_PUSH), 0);
    ReSampler_Destroy(r_);
    // Pull: input for a wanted count.
    ASSERT_EQ(ReSampler_Create(&r_, 48000, 16000, RESAMPLER_MODE_PULL), 0);
    // 320 wanted at ratio 3 needs 960 input samples.
    EXPECT_EQ(ReSampler_GetInputCount(r_, 320, RESAMPLER_PULL_EXACT), 960);
    ReSampler_Destroy(r_);
    ASSERT_EQ(ReSampler_Create(&r_, 44100, 48000, RESAMPLER_MODE_PULL), 0);
    EXPECT_EQ(r_->s32Ratio, 0);
    // 1024 wanted at 48000 needs 941 samples at 44100, just above 1024 x 44100 / 48000 = 940.8.
    EXPECT_EQ(ReSampler_GetInputCount(r_, 1024, RESAMPLER_PULL_EXACT), 941);
    EXPECT_EQ(ReSampler_GetInputCount(nullptr, 1024, RESAMPLER_PULL_EXACT), -1);
    // Bad types and arguments.
    VX_S32 cnt = 10;
    // On this pull handle, type 3 and a push call are refused with 0xA3340002, and a null count
    // pointer with -1.
    EXPECT_EQ(ReSampler_ProcessFrame(r_, in.data(), out.data(), 10, &cnt, 3), (int)0xA3340002);
    EXPECT_EQ(ReSampler_ProcessFrame(r_, in.data(), out.data(), 10, nullptr, RESAMPLER_PULL_EXACT), -1);
    EXPECT_EQ(ReSampler_ProcessFrame(r_, in.data(), out.data(), 10, &cnt, RESAMPLER_PUSH), (int)0xA3340002);
    EXPECT_EQ(ReSampler_Destroy(nullptr), -1);
}

TEST_F(Resampler, RatesNeedingNoConversionMakeNoHandle) {
    // These pairs return 0 but set r from its non-null start to null: equal rates, 96000 in, 64000
    // out, and 7999 on either side.
    for (auto [in, out] : {std::pair{48000, 48000}, {96000, 48000}, {8000, 64000}, {7999, 16000}, {16000, 7999}}) {
        ReSampler* r = reinterpret_cast<ReSampler*>(0x1);
        EXPECT_EQ(ReSampler_Create(&r, in, out, RESAMPLER_MODE_PUSH), 0) << in << " " << out;
        EXPECT_EQ(r, nullptr);
    }
    // None of these creations initialised the RES module.
    EXPECT_EQ(vqe_knobs_init_count("RES"), 0);
    ::testing::internal::CaptureStderr();
    // Mode 5 is refused with 0xA3340002 and a message that names it.
    EXPECT_EQ(ReSampler_Create(&r_, 16000, 8000, 5), (int)0xA3340002);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Resample can't use param 5!\n"), std::string::npos);
    EXPECT_EQ(r_, nullptr);
    EXPECT_EQ(vqe_knobs_live("RES"), 0);
}

// The pull carry holds output samples: at 48 kHz up to 481 of them.
TEST_F(Resampler, OverProducedSamplesAreCarriedWithinTheCarryBuffer) {
    ASSERT_EQ(ReSampler_Create(&r_, 16000, 48000, RESAMPLER_MODE_PULL), 0);
    // The board's RES module is told to return 300 output samples more than the conversion makes.
    vqe_knobs_res_extra(300);
    auto in = vqe_test::random_samples(400, 3);
    std::vector<short> out(960);
    VX_S32 cnt = 960;
    int n = ReSampler_GetInputCount(r_, 960, RESAMPLER_PULL_EXACT);
    // 960 wanted at 48000 from 16000 needs 321 input samples.
    ASSERT_EQ(n, 321);
    ASSERT_EQ(ReSampler_ProcessFrame(r_, in.data(), out.data(), n, &cnt, RESAMPLER_PULL_EXACT), 0);
    // 321 inputs give 963 outputs; adding 300 extra and removing the 960 handed out leaves 303
    // carried.
    EXPECT_EQ(r_->s32CarryCnt, 963 + 300 - 960);
    // Beyond the buffer the module's output is refused.
    vqe_knobs_res_extra(600);
    cnt = 960;
    // With 600 extra, at least 963 + 600 - 960 = 603 samples would be left over. That is beyond
    // the 481 the carry holds, so the call is refused with 0xA3340004.
    EXPECT_EQ(ReSampler_ProcessFrame(r_, in.data(), out.data(), 321, &cnt, RESAMPLER_PULL_EXACT), (int)0xA3340004);
}

TEST_F(Resampler, AShortExactPullFailsAndAPartialPullShortens) {
    ASSERT_EQ(ReSampler_Create(&r_, 16000, 48000, RESAMPLER_MODE_PULL), 0);
    auto in = vqe_test::random_samples(400, 3);
    std::vector<short> out(960);
    VX_S32 cnt = 960;
    ::testing::internal::CaptureStderr();
    // 100 inputs make only 300 of the 960 wanted. An exact pull refuses with 0xA3340004 and prints
    // both counts.
    EXPECT_EQ(ReSampler_ProcessFrame(r_, in.data(), out.data(), 100, &cnt, RESAMPLER_PULL_EXACT), (int)0xA3340004);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "306: Err: ReSampler_ProcessFrame Err, s32Ret is 300, s32ReadSample is 960\n"),
              std::string::npos);
    cnt = 960;
    // The same short input in a partial pull succeeds and delivers the 300 it could make.
    EXPECT_EQ(ReSampler_ProcessFrame(r_, in.data(), out.data(), 100, &cnt, RESAMPLER_PULL_PARTIAL), 0);
    EXPECT_EQ(cnt, 300);
}
