// Stopping the module while channels receive: the parse thread may be waiting
// for a decoder that only the decode thread gives back, so it has to stop first.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "jpeg_fixture.h"
#include "jpegd_internal.h"  // a channel's record, to hold its mutex as a create does
#include "mpi_peers.h"
#include "mpi_vdec.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "vdec_session.h"

using namespace jpeg_fixture;
using namespace vdec_session;

namespace {

bool wait_lends(size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vboard::media::requests_of("/dev/vdec", 'D', 46).size() < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(JpegdExit, ReturnsWhileMoreChannelsReceiveThanThereAreDecoders) {
    vboard::media::reset();
    vboard::unregister_device("/dev/jpeg");
    const std::vector<uint8_t> pic = make(picture_spec(64, 48, 2, 2));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(MPI_VDEC_Init(), 0);
        // The first report stalls the decode thread, so every decoder is queued
        // and the parse thread waits for one to come back (a channel has one
        // picture in flight: sixteen channels for six decoders).
        vboard::media::delay_next("/dev/vdec", 'D', 50, 1500);
        for (VX_S32 chn = 0; chn < 16; ++chn) {
            const VDEC_CHN_ATTR_S a = jpeg_attr(1920, 1080, 64 * 1024);
            ASSERT_EQ(VX_MPI_VDEC_CreateChn(chn, &a), 0);
            ASSERT_EQ(VX_MPI_VDEC_StartRecvStream(chn), 0);
        }
        for (int i = 0; i < 2; ++i)
            for (VX_S32 chn = 0; chn < 16; ++chn) ASSERT_EQ(send(chn, pic, static_cast<uint64_t>(i)), 0);
        ASSERT_TRUE(wait_lends(6));
        MPI_VDEC_Exit();
        EXPECT_EQ(threads_named("VX_Jpegd", 0), 0);
        vboard::media::reset();
    }
}

// Channels come and go from several threads: the first create starts the
// module's threads and the last destroy stops them, whichever thread it is.
TEST(JpegdChannels, CreateAndDestroyFromSeveralThreads) {
    vboard::media::reset();
    vboard::unregister_device("/dev/jpeg");
    ASSERT_EQ(MPI_VDEC_Init(), 0);
    const std::vector<uint8_t> pic = make(picture_spec(64, 48, 2, 2));
    std::atomic<int> failures{0};
    std::vector<std::thread> users;
    for (VX_S32 chn = 0; chn < 4; ++chn) {
        users.emplace_back([&, chn] {
            const VDEC_CHN_ATTR_S a = jpeg_attr(1920, 1080, 64 * 1024);
            for (int i = 0; i < 5; ++i) {
                VIDEO_FRAME_INFO_S f{};
                const bool ok = VX_MPI_VDEC_CreateChn(chn, &a) == 0 && VX_MPI_VDEC_StartRecvStream(chn) == 0 &&
                                send(chn, pic, static_cast<uint64_t>(i)) == 0 &&
                                VX_MPI_VDEC_GetFrame(chn, &f, 20000) == 0 && f.stVFrame.u64PTS == static_cast<uint64_t>(i) &&
                                VX_MPI_VDEC_ReleaseFrame(chn, &f) == 0 && VX_MPI_VDEC_StopRecvStream(chn) == 0 &&
                                VX_MPI_VDEC_DestroyChn(chn) == 0;
                if (!ok) ++failures;
            }
        });
    }
    for (auto& t : users) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(threads_named("VX_Jpegd", 0), 0);
    MPI_VDEC_Exit();
}

// A create holds its channel's mutex while it waits for the module's init
// mutex, which the last destroy holds while it stops the module's threads: the
// parse thread, passing over the channels meanwhile, must not wait for the first.
TEST(JpegdChannels, LastDestroyReturnsWhileACreateHoldsItsChannel) {
    vboard::media::reset();
    vboard::unregister_device("/dev/jpeg");
    ASSERT_EQ(MPI_VDEC_Init(), 0);
    const VDEC_CHN_ATTR_S a = jpeg_attr(1920, 1080, 64 * 1024);
    ASSERT_EQ(VX_MPI_VDEC_CreateChn(0, &a), 0);
    pthread_mutex_t& held = mpi::jpegd::g_vx_mpi_vdec_stJpegdCtx_pid[1].stMutex;
    ASSERT_EQ(pthread_mutex_lock(&held), 0);
    // The parse thread passes over every channel at least every 9 ms: let it
    // come to channel 1 before the destroy stops it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto destroyed = std::async(std::launch::async, [] { return VX_MPI_VDEC_DestroyChn(0); });
    const bool returned = destroyed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    pthread_mutex_unlock(&held);  // lets a stuck destroy end, so the test can report it
    EXPECT_TRUE(returned) << "the last destroy waited on the parse thread, which waited on channel 1";
    EXPECT_EQ(destroyed.get(), 0);
    EXPECT_EQ(threads_named("VX_Jpegd", 0), 0);
    MPI_VDEC_Exit();
}

}  // namespace
