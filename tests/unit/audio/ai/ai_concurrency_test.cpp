// The media system stopped while a reader takes up-sampled, enhanced frames
// and another caller turns the volume: the stop destroys the engine under the
// channel's locks, frees the resampler pool, and the system starts again.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ai_internal.h"
#include "mpi_ai.h"
#include "mpi_sys.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "vqe_fixture.h"

namespace media = vboard::media;

TEST(ai_concurrency, media_stop_beside_a_resampling_reader) {
    vqe_test::install_modules();
    media::reset();
    vboard::set_setting("input3.signal", "1");
    ai::drop_fds();
    ASSERT_EQ(MPI_AUDIO_Init(), 0);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        AIO_ATTR_S a{8000, 1, 1, 0, 1, 30, 320, 2, 2, 0};
        ASSERT_EQ(VX_MPI_AI_SetPubAttr(0, &a), 0);
        ASSERT_EQ(VX_MPI_AI_Enable(0), 0);
        ASSERT_EQ(VX_MPI_AI_EnableChn(0, 0), 0);
        ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 0, 16000), 0);
        AI_VQE_CONFIG_S v{};
        v.bHpfOpen = 1;
        v.s32WorkSampleRate = 8000;
        v.s32FrameSample = 80;
        ASSERT_EQ(VX_MPI_AI_SetVqeAttr(0, 0, 0, 0, &v), 0);
        ASSERT_EQ(VX_MPI_AI_EnableVqe(0, 0), 0);
        const VX_S32 pool = g_astVqeState[0][0].s32ResmpPoolId;
        ASSERT_GE(pool, 0);

        std::atomic<int> frames{0};
        std::atomic<VX_S32> last{0};
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            for (;;) {
                AUDIO_FRAME_S f;
                VX_S32 ret = VX_MPI_AI_GetFrame(0, 0, &f, nullptr, 50);
                if (ret == 0) {
                    VX_MPI_AI_ReleaseFrame(0, 0, &f, nullptr);
                    ++frames;
                } else if (ret == static_cast<VX_S32>(0xA0158005)) {
                    last = ret;
                    return;  // the stop closed the channel
                }
            }
        });
        std::thread volume([&] {
            for (int db = -20; !stop; db = db == 10 ? -20 : db + 1) VX_MPI_AI_SetVqeVolume(0, 0, db);
        });
        while (frames.load() < 3) std::this_thread::yield();
        ASSERT_EQ(MPI_AUDIO_Exit(), 0);
        stop = true;
        volume.join();
        reader.join();
        EXPECT_EQ(static_cast<VX_U32>(last.load()), 0xA0158005u);
        EXPECT_EQ(g_astVqeState[0][0].hUpVqe, nullptr);
        EXPECT_EQ(g_astVqeState[0][0].s32ResmpPoolId, -1);
        EXPECT_EQ(media::vb_blocks_in_use(static_cast<uint32_t>(pool)), 0u);

        ASSERT_EQ(MPI_AUDIO_Init(), 0);
        // The library forgot the channel; the driver still has it.
        ASSERT_EQ(VX_MPI_AI_Disable(0), 0);
        EXPECT_EQ(media::ai_enabled_objects(), 0u);
    }
    MPI_AUDIO_Exit();
    media::reset();
}
