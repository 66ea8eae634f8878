// An input channel bound to an encoder channel, as the application binds them:
// the encoder's fetch thread runs the channel's engine while the caller turns
// the volume, and the media stop comes while frames flow.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ai_internal.h"
#include "mpi_aenc.h"
#include "mpi_ai.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "vboard/vqe_knobs.h"
#include "vqe_fixture.h"

namespace {

namespace media = vboard::media;

constexpr int kDev = 2, kChn = 4, kAenc = 0;

class ai_bound : public ::testing::Test {
protected:
    void SetUp() override {
        vqe_test::install_modules();
        media::reset();
        vboard::set_setting("input0.signal", "1");
        ai::drop_fds();
        ASSERT_EQ(MPI_AUDIO_Init(), 0);
    }
    void TearDown() override {
        MPI_AUDIO_Exit();
        media::reset();
    }
    // Capture device 2 at `rate`, its channel 4 feeding encoder channel 0 (LPCM,
    // `points` a frame), resampled to `out_rate` when that differs.
    void start(VX_U32 rate, VX_U32 out_rate, VX_U32 points) {
        AIO_ATTR_S a{rate, 1, 1, 0, 1, 30, 1024, 8, 8, 0};
        ASSERT_EQ(VX_MPI_AI_SetPubAttr(kDev, &a), 0);
        ASSERT_EQ(VX_MPI_AI_Enable(kDev), 0);
        ASSERT_EQ(VX_MPI_AI_EnableChn(kDev, kChn), 0);
        if (out_rate != rate) {
            ASSERT_EQ(VX_MPI_AI_EnableReSmp(kDev, kChn, out_rate), 0);
        }
        static VX_U32 word = 0;
        AENC_CHN_ATTR_S attr{PT_LPCM, points, 30, &word};
        ASSERT_EQ(VX_MPI_AENC_CreateChn(kAenc, &attr), 0);
        MPP_CHN_S src = {VX_ID_AI, kDev, kChn}, dest = {VX_ID_AENC, 0, kAenc};
        ASSERT_EQ(VX_MPI_SYS_Bind(&src, &dest), 0);
    }
    // Waits for `n` packets of `bytes` each; a packet may take a while on a busy machine.
    void take_packets(int n, VX_U32 bytes) {
        for (int k = 0; k < n; ++k) {
            AUDIO_STREAM_S s;
            ASSERT_EQ(VX_MPI_AENC_GetStream(kAenc, &s, 10000), 0) << k;
            EXPECT_EQ(s.u32Len, bytes) << k;
            ASSERT_EQ(VX_MPI_AENC_ReleaseStream(kAenc, &s), 0) << k;
        }
    }
};

// "GAIN" joins the engine's chain while the fetch thread runs the chain.
TEST_F(ai_bound, volume_turned_while_bound_frames_flow) {
    start(16000, 16000, 1024);
    AI_VQE_CONFIG_S v{};
    v.bHpfOpen = 1;
    v.s32WorkSampleRate = 16000;
    v.s32FrameSample = 160;
    ASSERT_EQ(VX_MPI_AI_SetVqeAttr(kDev, kChn, 0, 0, &v), 0);
    ASSERT_EQ(VX_MPI_AI_EnableVqe(kDev, kChn), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> turns{0};
    std::thread volume([&] {
        for (int db = -20; !stop; db = db == 10 ? -20 : db + 1) {
            EXPECT_EQ(VX_MPI_AI_SetVqeVolume(kDev, kChn, db), 0);
            ++turns;
        }
    });
    take_packets(12, 2048);
    stop = true;
    volume.join();
    EXPECT_GT(turns.load(), 0);
    EXPECT_EQ(vqe_knobs_init_count("GAIN"), 1);
    EXPECT_GT(vqe_knobs_process_count("GAIN"), 0) << "the encoder's frames went through the gain";
    MPP_CHN_S src = {VX_ID_AI, kDev, kChn}, dest = {VX_ID_AENC, 0, kAenc};
    EXPECT_EQ(VX_MPI_SYS_UnBind(&src, &dest), 0);
    EXPECT_EQ(VX_MPI_AENC_DestroyChn(kAenc), 0);
    EXPECT_EQ(VX_MPI_AI_DisableVqe(kDev, kChn), 0);
    EXPECT_EQ(VX_MPI_AI_DisableChn(kDev, kChn), 0);
    EXPECT_EQ(VX_MPI_AI_Disable(kDev), 0);
}

// The stop drops the engine the fetch thread uses and the resampler pool its
// frames come in; afterwards the system starts again and the channel runs anew.
// The stop comes while the fetch thread works through a backlog, so that it
// runs the engine the whole time.
TEST_F(ai_bound, media_stop_beside_a_bound_resampling_channel) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        start(24000, 48000, 2048);
        const VX_S32 pool = g_astVqeState[kDev][kChn].s32ResmpPoolId;
        ASSERT_GE(pool, 0);
        take_packets(2, 4096);
        EXPECT_EQ(vqe_knobs_live("RES"), 1);
        // A sibling channel read directly counts the frames the held one misses.
        media::aenc_hold(kAenc, true);
        ASSERT_EQ(VX_MPI_AI_EnableChn(kDev, kChn + 1), 0);
        for (int k = 0; k < 16; ++k) {
            AUDIO_FRAME_S f;
            ASSERT_EQ(VX_MPI_AI_GetFrame(kDev, kChn + 1, &f, nullptr, -1), 0);
            ASSERT_EQ(VX_MPI_AI_ReleaseFrame(kDev, kChn + 1, &f, nullptr), 0);
        }
        media::aenc_hold(kAenc, false);
        take_packets(1, 4096);
        ASSERT_EQ(MPI_AUDIO_Exit(), 0);
        EXPECT_EQ(g_astVqeState[kDev][kChn].hUpVqe, nullptr);
        EXPECT_EQ(vqe_knobs_live("RES"), 0) << "the engine was dropped, not destroyed";
        EXPECT_EQ(g_astVqeState[kDev][kChn].s32ResmpPoolId, -1);
        EXPECT_FALSE(media::aenc_channel_exists(kAenc));
        EXPECT_EQ(media::vb_blocks_in_use(static_cast<uint32_t>(pool)), 0u);
        EXPECT_FALSE(media::vb_destroy_pool(static_cast<uint32_t>(pool))) << "the resampler pool outlived the stop";

        ASSERT_EQ(VX_MPI_SYS_Init(), 0);
        // The library forgot the device and the binding; the drivers still have them.
        MPP_CHN_S src = {VX_ID_AI, kDev, kChn}, dest = {VX_ID_AENC, 0, kAenc};
        ASSERT_EQ(VX_MPI_SYS_UnBind(&src, &dest), 0);
        ASSERT_EQ(VX_MPI_AI_Disable(kDev), 0);
        EXPECT_EQ(media::ai_enabled_objects(), 0u);
    }
    start(24000, 48000, 2048);
    take_packets(3, 4096);
}

// A block of the resampler pool still out when the stop comes (an encoder
// thread encoding into it, here the test) goes back a moment later: the stop
// waits for it and frees the pool rather than leaving it behind.
TEST_F(ai_bound, media_stop_frees_a_resampler_pool_whose_block_comes_back) {
    start(24000, 48000, 2048);
    const VX_S32 pool = g_astVqeState[kDev][kChn].s32ResmpPoolId;
    ASSERT_GE(pool, 0);
    take_packets(1, 4096);
    const VB_BLOCK blk = MPI_VB_GetBlock(static_cast<VB_POOL>(pool), 8192, nullptr);
    ASSERT_NE(blk, VB_INVALID_HANDLE);
    std::thread stop([] { EXPECT_EQ(MPI_AUDIO_Exit(), 0); });
    // The entry is cleared before the pool is let go.
    AI_VQE_STATE_S& st = g_astVqeState[kDev][kChn];
    for (bool cleared = false; !cleared; std::this_thread::yield()) {
        pthread_mutex_lock(&st.mutex);
        cleared = st.s32ResmpPoolId == -1;
        pthread_mutex_unlock(&st.mutex);
    }
    EXPECT_EQ(MPI_VB_ReleaseBlock(blk), 0);
    stop.join();
    EXPECT_EQ(media::vb_blocks_in_use(static_cast<uint32_t>(pool)), 0u);
    EXPECT_FALSE(media::vb_destroy_pool(static_cast<uint32_t>(pool))) << "the resampler pool outlived the stop";
}

}  // namespace
