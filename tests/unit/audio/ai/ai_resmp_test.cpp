// Resampling of an input channel through the board's converter: the enable
// checks, the board's tone read back at other rates, the resampler pool and
// its one-second release, and frames the engine cannot take.
#include <math.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai_internal.h"
#include "mpi_ai.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "ai_library_fixture.h"
#include "vqe_fixture.h"

namespace {

namespace media = vboard::media;

// Device 0 channel 0 is used throughout. By default open() asks for mono at width 1. held() reads
// the channel's u32FrmOutCnt, and resmp_pool() reads the resampler pool id, which is -1 when no
// pool is kept.
class ai_resmp : public ai_library_test {
protected:
    ai_resmp() : ai_library_test(0) {}
    void open(VX_U32 rate, VX_U32 pt, VX_U32 width = 1, VX_U32 mode = 0) { open_device(rate, pt, width, mode); }
    static VX_U32 held() { return ai::chn(0).u32FrmOutCnt; }
    static VX_S32 resmp_pool() { return g_astVqeState[0][0].s32ResmpPoolId; }
};

// Computes a single DFT bin by direct sums and returns its squared magnitude without normalising.
// Only values taken from the same vector can be compared, as the tone test does.
double power_at(const std::vector<short>& x, double hz, double rate) {
    double re = 0, im = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        re += x[i] * cos(2 * M_PI * hz * i / rate);
        im += x[i] * sin(2 * M_PI * hz * i / rate);
    }
    return re * re + im * im;
}

TEST_F(ai_resmp, enable_checks) {
    struct row {
        const char* what;
        VX_U32 dev_rate, mode, out;
        VX_U32 code;
        std::vector<std::string> lines;
    } rows[] = {
        {"rate outside the list", 16000, 0, 12345, 0xA0158003,
         {"enOutSampleRate:12345 is invalid\n", "Resmp attr check failed!\n"}},
        {"device rate", 16000, 0, 16000, 0xA0158009,
         {"enInSampleRate is same as enOutSampleRate, it's not allowed.\n", "Resmp attr check failed!\n"}},
        {"stereo", 16000, 1, 8000, 0xA0158003, {"resample don't support stereo!\n", "Resmp attr check failed!\n"}},
        {"64 kHz capture", 64000, 0, 16000, 0xA0158009, {"Resmp is not permit when Ai samplerate is 64000!\n"}},
    };
    // Each row opens a device, captures stderr around one enable call, then checks the code, the
    // lines, and that no engine handle was made. It closes the channel and the device again so the
    // next row starts clean.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        open(r.dev_rate, 320, 1, r.mode);
        testing::internal::CaptureStderr();
        EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_EnableReSmp(0, 0, r.out)), r.code);
        EXPECT_EQ(infos_of(testing::internal::GetCapturedStderr()), r.lines);
        EXPECT_EQ(g_astVqeState[0][0].hUpVqe, nullptr);
        ASSERT_EQ(VX_MPI_AI_DisableChn(0, 0), 0);
        ASSERT_EQ(VX_MPI_AI_Disable(0), 0);
    }
    // After the last row the channel is disabled, so the enable returns 0xA0158005 with its one
    // line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_EnableReSmp(0, 0, 8000)), 0xA0158005u);
    EXPECT_EQ(infos_of(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"AI chn 0 is not enable\n"});

    open(16000, 320);
    // Asking for the same rate again returns 0. A different rate while resampling is on returns
    // 0xA0158009.
    ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 0, 8000), 0);
    EXPECT_EQ(VX_MPI_AI_EnableReSmp(0, 0, 8000), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_EnableReSmp(0, 0, 32000)), 0xA0158009u);
    EXPECT_EQ(infos_of(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"Resmp has been enabled but the resamplerate:32000 not the same as before:8000.\n"});
    // The last 'Z' 18 record describes the resampler: 320 points, from 16000 to 8000.
    auto dbg = media::requests_of("/dev/ai", 'Z', 18);
    ASSERT_FALSE(dbg.empty());
    AI_RESMP_DBG_S rec;
    memcpy(&rec, dbg.back().in.data(), sizeof rec);
    EXPECT_EQ(rec.bEnable, 1u);
    EXPECT_EQ(rec.u32PtNumPerFrm, 320u);
    EXPECT_EQ(rec.u32InRate, 16000u);
    EXPECT_EQ(rec.u32OutRate, 8000u);
    EXPECT_EQ(resmp_pool(), -1) << "down-sampling writes into the driver's frame";

    // Disabling sends a record whose four unsigned fields sum to 0, which means each of them is 0.
    ASSERT_EQ(VX_MPI_AI_DisableReSmp(0, 0), 0);
    memcpy(&rec, media::requests_of("/dev/ai", 'Z', 18).back().in.data(), sizeof rec);
    EXPECT_EQ(rec.bEnable + rec.u32PtNumPerFrm + rec.u32InRate + rec.u32OutRate, 0u);
}

// The board's 770 Hz tone at -12 dBFS, read through the converter.
TEST_F(ai_resmp, tone_read_back_at_other_rates) {
    struct row {
        VX_U32 in, out, pt;
    } rows[] = {
        {8000, 16000, 1024}, {16000, 8000, 1024}, {16000, 32000, 1024}, {32000, 44100, 1024},
        {44100, 48000, 1024}, {48000, 44100, 1024}, {48000, 8000, 1024}, {8000, 48000, 320},
    };
    // -12 dBFS of 32767 is 32767·10^-0.6 ≈ 8230.
    const double amp = 32767.0 * pow(10.0, -12.0 / 20.0);
    const double hz = media::audio_tone_hz(0, 0);
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.in) + " -> " + std::to_string(r.out));
        open(r.in, r.pt);
        ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 0, r.out), 0);
        // Only up-sampling gets a pool of its own. Down-sampled frames stay in the device pool and
        // count as held until released.
        const bool up = r.out > r.in;
        EXPECT_EQ(resmp_pool() >= 0, up);
        // most is ceil(out·pt/in), the largest plane in samples: 8000→48000 with 320 points gives
        // 1920, and 16000→8000 with 1024 gives 512.
        const VX_U32 most = static_cast<VX_U32>((uint64_t(r.out) * r.pt + r.in - 1) / r.in);
        std::vector<short> got;
        int frames = 0;
        // About a quarter second of output is collected, r.out/4 samples, for example 12000 at
        // 48000.
        while (got.size() < r.out / 4) {
            AUDIO_FRAME_S f;
            ASSERT_EQ(VX_MPI_AI_GetFrame(0, 0, &f, nullptr, -1), 0);
            ++frames;
            EXPECT_EQ(f.enBitwidth, 1u);
            ASSERT_GT(f.u32Len, 0u);
            ASSERT_LE(f.u32Len / 2, most);
            if (up) {
                EXPECT_EQ(f.u32PoolId[0], static_cast<VX_U32>(resmp_pool()));
                EXPECT_EQ(held(), 0u) << "resampler blocks are not counted";
            } else {
                EXPECT_EQ(f.u32PoolId[0], static_cast<VX_U32>(media::ai_device_pool(0)));
                EXPECT_EQ(held(), 1u);
            }
            const short* s = static_cast<const short*>(f.pVirAddr[0]);
            got.insert(got.end(), s, s + f.u32Len / 2);
            ASSERT_EQ(VX_MPI_AI_ReleaseFrame(0, 0, &f, nullptr), 0);
        }
        EXPECT_EQ(held(), 0u);
        // Every frame but the engine's carry has come out.
        const double due = double(frames) * r.pt * r.out / r.in;
        EXPECT_LE(got.size(), due);
        EXPECT_GE(got.size(), due - most - 160.0 * r.out / r.in);

        double sum = 0;
        for (short v : got) sum += double(v) * v;
        // The mean square divided by a sine's amp²/2 gives 0 dB when the read-back level is -12
        // dBFS.
        const double level = 10 * log10(sum / got.size() / (amp * amp / 2));
        EXPECT_NEAR(level, 0.0, 0.5);
        const double at_tone = power_at(got, hz, r.out);
        // Every 50 Hz step from 100 Hz up to half the output rate, except within 60 Hz of the
        // tone, must carry under 1/100 of the tone's power.
        for (double f = 100; f < r.out / 2.0; f += 50) {
            if (fabs(f - hz) < 60) continue;
            ASSERT_LT(power_at(got, f, r.out), at_tone / 100) << f << " Hz";
        }
        // Disabling the channel also gives up the resampler pool.
        ASSERT_EQ(VX_MPI_AI_DisableChn(0, 0), 0);
        EXPECT_EQ(resmp_pool(), -1);
        ASSERT_EQ(VX_MPI_AI_Disable(0), 0);
    }
}

TEST_F(ai_resmp, output_beyond_the_frame_limit_is_refused) {
    // 1024 points from 16000 to 48000 gives 3072 points, above the 2048 limit in the message, so
    // the frame is refused and given back.
    open(16000, 1024);
    ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 0, 48000), 0);
    AUDIO_FRAME_S f;
    testing::internal::CaptureStderr();
    EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_GetFrame(0, 0, &f, nullptr, -1)), 0xA0158009u);
    EXPECT_EQ(infos_of(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{
                  "PointNum after ai resample is:3072, it's bigger than MAX_AI_POINT_NUM:2048, or smaller than 0\n"});
    EXPECT_EQ(held(), 0u);
    EXPECT_EQ(media::vb_blocks_in_use(media::ai_device_pool(0)), 0u);
}

// A plane over the 4096-byte work buffer once widened, and 24-bit samples,
// cannot go through the 16-bit engine: refused, the frame given back.
TEST_F(ai_resmp, frames_the_engine_cannot_take) {
    // With 2049 points, 16-bit samples take 4098 bytes, and 8-bit samples widened to 16 bits take
    // 4098 too; both exceed 4096. Width 2 is refused at any size.
    struct row {
        VX_U32 width, pt;
    } rows[] = {{1, 2049}, {0, 2049}, {2, 320}};
    for (const row& r : rows) {
        SCOPED_TRACE("width " + std::to_string(r.width) + ", " + std::to_string(r.pt) + " points");
        open(16000, r.pt, r.width);
        ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 0, 8000), 0);
        AUDIO_FRAME_S f;
        testing::internal::CaptureStderr();
        EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_GetFrame(0, 0, &f, nullptr, -1)), 0xA0158008u);
        // stderr is captured only to keep it out of the test output; its lines are not checked.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(held(), 0u);
        EXPECT_EQ(media::vb_blocks_in_use(media::ai_device_pool(0)), 0u);
        ASSERT_EQ(VX_MPI_AI_DisableChn(0, 0), 0);
        ASSERT_EQ(VX_MPI_AI_Disable(0), 0);
    }
    // 8-bit samples that fit are widened: the high byte of the 16-bit tone.
    open(16000, 320, 0);
    ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 0, 8000), 0);
    AUDIO_FRAME_S f;
    ASSERT_EQ(VX_MPI_AI_GetFrame(0, 0, &f, nullptr, -1), 0);
    EXPECT_EQ(f.enBitwidth, 1u);
    int peak = 0;
    for (VX_U32 i = 0; i < f.u32Len / 2; ++i) {
        short v = static_cast<const short*>(f.pVirAddr[0])[i];
        EXPECT_EQ(v & 0xff, 0) << i;
        peak = std::max(peak, abs(v));
    }
    EXPECT_GT(peak, 4000);
    ASSERT_EQ(VX_MPI_AI_ReleaseFrame(0, 0, &f, nullptr), 0);
}

// One held resampler block keeps the pool mapped: the disable gives up after a
// second of the monotonic clock, resampling on as before.
TEST_F(ai_resmp, disable_with_a_block_held) {
    open(8000, 320);
    ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 0, 16000), 0);
    const VX_S32 pool = resmp_pool();
    ASSERT_GE(pool, 0);
    // Counts the logged '/dev/vb' 'B' 25 records. A new one marks the moment DisableReSmp reached
    // that request, so the clock step and the release land after its wait has begun.
    auto unmap_tries = [] { return media::requests_of("/dev/vb", 'B', 25).size(); };
    struct row {
        const char* what;
        int64_t step_us; // board clock step once the wait has begun
        bool release;    // give the block back during the wait
    } rows[] = {
        {"held, clock an hour back", -3600LL * 1000000, false},
        {"held, clock an hour on", 3600LL * 1000000, false},
        {"released within the second", 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        AUDIO_FRAME_S f;
        ASSERT_EQ(VX_MPI_AI_GetFrame(0, 0, &f, nullptr, -1), 0);
        ASSERT_EQ(f.u32PoolId[0], static_cast<VX_U32>(pool));
        const size_t tries = unmap_tries();
        std::atomic<VX_S32> ret{-1};
        std::atomic<bool> done{false};
        const auto t0 = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        std::thread t([&] {
            ret = VX_MPI_AI_DisableReSmp(0, 0);
            done = true;
        });
        while (unmap_tries() == tries && !done) std::this_thread::yield();
        // The board clock is stepped an hour either way. Steady time must still show between 1 and
        // 30 seconds, so the step neither ends nor stretches the wait.
        if (r.step_us) vboard::set_clock_offset_us(r.step_us);
        if (r.release) {
            EXPECT_EQ(VX_MPI_AI_ReleaseFrame(0, 0, &f, nullptr), 0);
        }
        t.join();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        testing::internal::GetCapturedStderr();
        // The offset is cleared before the next row runs.
        vboard::set_clock_offset_us(0);
        // A release during the wait lets the disable succeed and drop the pool. Otherwise
        // resampling stays as before, and the frame is released afterwards so the next row starts
        // with no block held.
        if (r.release) {
            EXPECT_EQ(ret.load(), 0);
            EXPECT_EQ(resmp_pool(), -1);
            EXPECT_EQ(g_astVqeState[0][0].bResmpEnable, 0u);
        } else {
            EXPECT_EQ(static_cast<VX_U32>(ret.load()), 0xA0158012u);
            EXPECT_GE(secs, 1.0);
            EXPECT_LT(secs, 30.0) << "the wait must not follow the wall clock";
            EXPECT_EQ(resmp_pool(), pool);
            EXPECT_EQ(g_astVqeState[0][0].bResmpEnable, 1u);
            EXPECT_NE(g_astVqeState[0][0].hUpVqe, nullptr);
            EXPECT_TRUE(media::ai_channel_enabled(0, 0));
            ASSERT_EQ(VX_MPI_AI_ReleaseFrame(0, 0, &f, nullptr), 0);
        }
    }
}

}  // namespace
