// The gain calls beside an engine in use: appending the gain module and
// storing the gain word race with the chain unless they take the engine lock.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vboard/vqe_knobs.h"
#include "vqe_fixture.h"
#include "vx_upvqe.h"

TEST(UpVqeConcurrency, GainCallsBesideWritesReadsAndDirectProcessing) {
    vqe_test::install_modules();
    auto c = vqe_test::config(16000, 16000, 16000, 1024);
    c.bHpfOpen = 1;
    UPVQE_HANDLE h = nullptr;
    ASSERT_EQ(VX_UPVQE_Create(&h, &c), 0);
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};
    std::thread user([&] {
        std::vector<short> in(1024, 1000), out(1024), direct(960);
        while (!stop.load()) {
            UPVQE_WRITE_FRAME_S w = {1024, in.data(), nullptr};
            EXPECT_EQ(VX_UPVQE_WriteFrame(h, &w), 0);
            UPVQE_READ_FRAME_S r = {1024, out.data(), nullptr};
            EXPECT_GE(VX_UPVQE_ReadFrame(h, &r, 1), 0);
            EXPECT_EQ(VX_UPVQE_ProcessFrame(h, in.data(), nullptr, direct.data(), nullptr, 960), 0);
            passes.fetch_add(1);
        }
    });
    // Gain calls until the user thread has made many passes beside them.
    for (int i = 0; passes.load() < 200 || i < 200; ++i) {
        ASSERT_EQ(VX_UPVQE_SetGain(h, -(i % 12)), 0);
        VX_S32 g = 0;
        ASSERT_EQ(VX_UPVQE_GetGain(h, &g), 0);
        EXPECT_LE(g, 0);
        std::this_thread::yield();
    }
    stop.store(true);
    user.join();
    EXPECT_EQ(vqe_knobs_init_count("GAIN"), 1);
    VX_UPVQE_Destroy(h);
}
