// Echo cancellation on an input channel read directly: frames whose echo
// reference the board withholds pass unprocessed until the channel's miss
// allowance runs out, and every reference block the board hands out comes back,
// also to a reader that does not ask for the reference.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "ai_internal.h"
#include "ai_library_fixture.h"
#include "mpi_ai.h"
#include "vboard/media.h"
#include "vboard/vqe_knobs.h"

namespace {

namespace media = vboard::media;

class ai_echo : public ai_library_test {
protected:
    ai_echo() : ai_library_test(1) {}
    // Device 0 at `rate`, `pt` points a frame, channel 1 cancelling echo.
    void open_with_aec(VX_U32 rate, VX_U32 pt, VX_U32 resample_to = 0) {
        open_device(rate, pt, 1, 0);
        if (resample_to) {
            ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 1, resample_to), 0);
        }
        AI_VQE_CONFIG_S v{};
        v.bAecOpen = 1;
        v.s32WorkSampleRate = static_cast<VX_S32>(rate);
        v.s32FrameSample = 80;
        ASSERT_EQ(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &v), 0);
        ASSERT_EQ(VX_MPI_AI_EnableVqe(0, 1), 0);
        pool_ = static_cast<uint32_t>(media::ai_device_pool(0));
    }
    ai::channel& chn1() { return ai::chn(ai::index_of(0, 1)); }
    uint32_t pool_ = 0;
};

VX_U32 u32(VX_S32 v) { return static_cast<VX_U32>(v); }

// The allowance is the channel parameter: that many frames in a row come back as
// captured, the next is refused (and given back) and the count starts over.
TEST_F(ai_echo, missing_reference_passes_frames_then_refuses_one) {
    open_with_aec(16000, 160);
    media::audio_echo_ref(true, 0, 0, 1);  // withheld
    for (VX_U32 allowance : {0u, 2u}) {
        SCOPED_TRACE(allowance);
        AI_CHN_PARAM_S p{allowance};
        ASSERT_EQ(VX_MPI_AI_SetChnParam(0, 1, &p), 0);
        for (int round = 0; round < 2; ++round) {
            for (VX_U32 k = 1; k <= allowance; ++k) {
                AUDIO_FRAME_S f;
                AEC_FRAME_S aec;
                memset(&aec, 0xA5, sizeof aec);
                ASSERT_EQ(VX_MPI_AI_GetFrame(0, 1, &f, &aec, -1), 0);
                EXPECT_EQ(chn1().u32AecMissCnt, k);
                EXPECT_EQ(aec.bValid, 0u);
                EXPECT_EQ(f.u32Len, 320u);
                EXPECT_EQ(f.u32PoolId[0], pool_) << "the driver's own block";
                EXPECT_EQ(chn1().u32FrmOutCnt, 1u);
                EXPECT_EQ(VX_MPI_AI_ReleaseFrame(0, 1, &f, &aec), 0);
            }
            EXPECT_EQ(vqe_knobs_process_count("AEC"), 0) << "a frame without reference went to the engine";
            AUDIO_FRAME_S f;
            AEC_FRAME_S aec;
            EXPECT_EQ(u32(VX_MPI_AI_GetFrame(0, 1, &f, &aec, -1)), 0xA0158009u);
            EXPECT_EQ(chn1().u32AecMissCnt, 0u);
            EXPECT_EQ(chn1().u32FrmOutCnt, 0u);
            EXPECT_EQ(media::vb_blocks_in_use(pool_), 0u) << "the refused frame stays with the caller";
        }
    }
    // Echo cancellation needs somewhere to put the reference.
    AUDIO_FRAME_S f;
    EXPECT_EQ(u32(VX_MPI_AI_GetFrame(0, 1, &f, nullptr, -1)), 0xA0158006u);
    EXPECT_EQ(media::vb_blocks_in_use(pool_), 0u);
}

// With the reference there the engine runs, the caller gets the reference with
// bSysBind cleared, and its release gives both blocks back.
TEST_F(ai_echo, reference_goes_to_the_engine_and_back_to_the_board) {
    open_with_aec(16000, 160);
    media::audio_echo_ref(true, 2500, 1, 1);
    AI_CHN_PARAM_S p{0};
    ASSERT_EQ(VX_MPI_AI_SetChnParam(0, 1, &p), 0);
    for (int k = 0; k < 6; ++k) {
        AUDIO_FRAME_S f;
        AEC_FRAME_S aec;
        ASSERT_EQ(VX_MPI_AI_GetFrame(0, 1, &f, &aec, -1), 0) << k;
        EXPECT_EQ(aec.bValid, 1u);
        EXPECT_EQ(aec.bSysBind, 0u) << "already cancelled here";
        EXPECT_EQ(aec.stRefFrame.u64TimeStamp, f.u64TimeStamp + 2500);
        ASSERT_NE(aec.stRefFrame.pVirAddr[0], nullptr);
        const auto* ref = static_cast<const int16_t*>(aec.stRefFrame.pVirAddr[0]);
        const uint64_t first = static_cast<uint64_t>(aec.stRefFrame.u32Seq) * 160;
        std::vector<int16_t> want(160), got(ref, ref + 160);
        for (uint64_t i = 0; i < 160; ++i) want[i] = media::audio_echo_sample(0, 1, first + i, 16000);
        EXPECT_EQ(got, want);
        EXPECT_EQ(VX_MPI_AI_ReleaseFrame(0, 1, &f, &aec), 0);
        EXPECT_EQ(media::vb_blocks_in_use(pool_), 0u) << k;
    }
    EXPECT_EQ(chn1().u32AecMissCnt, 0u);
    EXPECT_GT(vqe_knobs_process_count("AEC"), 0);
}

// Up-sampling with echo cancellation: the driver frame goes back early, the
// reference with the caller's release; the first frame, half a work frame, gives
// no output and is dropped with its reference.
TEST_F(ai_echo, upsampled_frames_give_every_reference_back) {
    open_with_aec(8000, 40, 16000);
    media::audio_echo_ref(true, 0, 1, 1);
    AUDIO_FRAME_S f;
    AEC_FRAME_S aec;
    EXPECT_EQ(u32(VX_MPI_AI_GetFrame(0, 1, &f, &aec, 10000)), 0xA0158041u);
    EXPECT_EQ(media::vb_blocks_in_use(pool_), 0u);
    for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(VX_MPI_AI_GetFrame(0, 1, &f, &aec, -1), 0) << k;
        EXPECT_NE(f.u32PoolId[0], pool_) << "a block of the resampler pool";
        EXPECT_EQ(aec.bValid, 1u);
        EXPECT_EQ(media::vb_blocks_in_use(pool_), 1u) << "only the reference stays out";
        EXPECT_EQ(VX_MPI_AI_ReleaseFrame(0, 1, &f, &aec), 0);
        EXPECT_EQ(media::vb_blocks_in_use(pool_), 0u) << k;
    }
}

// A reader that passes no AEC_FRAME_S never sees the reference, so it cannot
// give it back: the library does, on every path a frame takes, and the device's
// pool ends as full as it started.
TEST_F(ai_echo, reader_without_reference_leaves_the_pool_as_it_was) {
    struct row {
        const char* path;
        VX_U32 rate, pt, resample_to;
        int reads;
    } rows[] = {
        {"unchanged", 96000, 16, 0, 10000},
        {"down-sampled in the driver's block", 48000, 48, 16000, 300},
        {"up-sampled into the resampler pool", 24000, 24, 48000, 300},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        open_device(r.rate, r.pt, 1, 0);
        if (r.resample_to) {
            ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 1, r.resample_to), 0);
        }
        const uint32_t pool = static_cast<uint32_t>(media::ai_device_pool(0));
        const size_t start = media::vb_blocks_in_use(pool);
        media::audio_echo_ref(true, 0, 1, 1);
        for (int k = 0; k < r.reads; ++k) {
            AUDIO_FRAME_S f;
            ASSERT_EQ(VX_MPI_AI_GetFrame(0, 1, &f, nullptr, -1), 0) << "read " << k;
            ASSERT_EQ(VX_MPI_AI_ReleaseFrame(0, 1, &f, nullptr), 0) << "read " << k;
        }
        EXPECT_EQ(media::vb_blocks_in_use(pool), start);
        media::audio_echo_ref(false);
        if (r.resample_to) {
            ASSERT_EQ(VX_MPI_AI_DisableReSmp(0, 1), 0);
        }
        ASSERT_EQ(VX_MPI_AI_DisableChn(0, 1), 0);
        ASSERT_EQ(VX_MPI_AI_Disable(0), 0);
    }
}

}  // namespace
