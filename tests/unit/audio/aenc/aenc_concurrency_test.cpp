// Channels created and destroyed over and over while their fetch threads run,
// a reader takes packets and another caller sends frames of its own: the frame
// path reads the channel's state before it takes the channel mutex.
#include <atomic>
#include <thread>

#include "aenc_fixture.h"
#include "mpi_sys.h"
#include "mpi_vb.h"

namespace {

// Capture device 2's channels 4 and 5 feed encoder channels 0 and 1.
class aenc_flow_test : public aenc_test {
protected:
    void SetUp() override {
        aenc_test::SetUp();
        ASSERT_EQ(MPI_VB_InitMapTables(), 0);
        VB_POOL pool = MPI_VB_CreatePool(2048, 8, nullptr);
        ASSERT_NE(pool, VB_INVALID_POOLID);
        ASSERT_EQ(MPI_VB_MmapPool(pool), 0);
        vboard::media::audio_set_frame_pool(2, pool);
        for (int c = 0; c < 2; ++c) {
            MPP_CHN_S src = {VX_ID_AI, 2, 4 + c}, dest = {VX_ID_AENC, 0, c};
            ASSERT_EQ(VX_MPI_SYS_Bind(&src, &dest), 0);
        }
    }
};

TEST_F(aenc_flow_test, create_and_destroy_while_frames_flow) {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // A caller of its own on channel 1 while that channel comes and goes.
    std::thread sender([&] {
        std::vector<int16_t> pcm = aenc_ramp(1024, 0);
        AUDIO_FRAME_S f = aenc_frame(pcm);
        while (!stop) {
            if (VX_MPI_AENC_SendFrame(1, &f, nullptr) == 0) ++sent;
            std::this_thread::yield();
        }
    });
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 30);
    int packets = 0;
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(VX_MPI_AENC_CreateChn(0, &attr), 0);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(1, &attr), 0);
        // Channel 0's own fetch thread delivers a captured frame.
        AUDIO_STREAM_S s;
        ASSERT_EQ(VX_MPI_AENC_GetStream(0, &s, 20000), 0);
        ASSERT_EQ(VX_MPI_AENC_ReleaseStream(0, &s), 0);
        ++packets;
        // Channel 1 gets both captured frames and the sender's: drain it.
        while (VX_MPI_AENC_GetStream(1, &s, 0) == 0) ASSERT_EQ(VX_MPI_AENC_ReleaseStream(1, &s), 0);
        ASSERT_EQ(VX_MPI_AENC_DestroyChn(0), 0);
        ASSERT_EQ(VX_MPI_AENC_DestroyChn(1), 0);
    }
    stop = true;
    sender.join();
    EXPECT_EQ(packets, 20);
    EXPECT_GT(sent.load(), 0);
    EXPECT_FALSE(vboard::media::aenc_channel_exists(0));
    EXPECT_FALSE(vboard::media::aenc_channel_exists(1));
}

}  // namespace

namespace {

// The module's stop gives up on a channel whose packet is held and ends its
// fetch thread while that thread is fetching and encoding.
TEST_F(aenc_flow_test, stop_with_a_held_packet_while_frames_flow) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 30);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(0, &attr), 0);
    AUDIO_STREAM_S s;
    ASSERT_EQ(VX_MPI_AENC_GetStream(0, &s, 20000), 0);
    ASSERT_EQ(MPI_AENC_Exit(), 0);
    EXPECT_FALSE(aenc::chn(0).bRun);
    EXPECT_FALSE(aenc::chn(0).thread.joinable());
}

}  // namespace
