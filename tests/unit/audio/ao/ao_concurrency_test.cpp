// The output module stopped while a sender is inside its frame path: the stop
// takes each channel mutex to free the channel's buffers, so the sender either
// finishes first or finds the channel closed (0xA0168005); the mutexes stay.
#include <atomic>
#include <thread>
#include <vector>

#include "ao_test_util.h"
#include "mpi_sys.h"

using namespace ao_test;

namespace {

class ao_concurrency : public module {};

}  // namespace

TEST_F(ao_concurrency, StopBesideASenderLeavesItAClosedChannel) {
    media::ao_step_mode(false); // the sink plays in real time
    MPI_AO_Exit();
    ASSERT_EQ(MPI_AUDIO_Init(), 0); // the media system's own start and stop
    for (int round = 0; round < 20; ++round) {
        start(0, attr(48000, 1, 0, 4, 48), 0);
        std::atomic<int> sent{0};
        std::atomic<bool> closed{false};
        std::thread sender([&] {
            std::vector<int16_t> pcm(48, 100);
            AUDIO_FRAME_S f = frame(1, 0, pcm.data(), nullptr, 96, 0);
            for (int i = 0; i < 1000000; ++i) {
                VX_S32 ret = MPI_AO_ReceiveFrm(0, 0, 0, MPP_DATA_AUDIO_FRAME, &f);
                if (ret == (VX_S32)0xA0168005) break;
                EXPECT_TRUE(ret == 0 || ret == (VX_S32)0xA016800F) << std::hex << ret;
                sent.fetch_add(1);
            }
            closed.store(true);
        });
        while (sent.load() < 3) std::this_thread::yield();
        ASSERT_EQ(MPI_AUDIO_Exit(), 0);
        sender.join();
        EXPECT_TRUE(closed.load());
        std::vector<int16_t> pcm(48, 1);
        AUDIO_FRAME_S f = frame(1, 0, pcm.data(), nullptr, 96, 0);
        EXPECT_EQ(VX_MPI_AO_SendFrame(0, 0, &f, 0), (VX_S32)0xA0168005);
        ASSERT_EQ(MPI_AUDIO_Init(), 0);
        ASSERT_EQ(VX_MPI_AO_DisableChn(0, 0), 0);
        ASSERT_EQ(VX_MPI_AO_Disable(0), 0);
    }
    MPI_AUDIO_Exit();
}
