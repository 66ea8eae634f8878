// The driver under its lock rules: 128 channels created, encoded, reset and
// destroyed from several threads with the frame cycle on simulated interrupt
// threads (the stand-in aborts on any sleeping call there or under a spin lock),
// resets racing the frame cycle, and stream queries racing the hand-out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

class H264eConcurrency : public ::testing::Test {
protected:
    void SetUp() override {
        blocks_ = vxk_mmz_blocks();
        ASSERT_EQ(load(), 0);
    }
    void TearDown() override {
        unload();
        EXPECT_EQ(vxk_mmz_blocks(), blocks_);
        EXPECT_EQ(vxk_vb_pools(), 0);
    }
    int blocks_ = 0;
};

void drain(int chn) {
    H264eStreamDesc d{};
    while (get(chn, d) == 0) ASSERT_EQ(put(chn, d), 0);
}

TEST_F(H264eConcurrency, AllChannelsCreatedEncodedResetAndDestroyed) {
    const int kThreads = 8, kPer = H264E_MAX_CHN_NUM / kThreads;
    std::atomic<int> failures{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++) {
        ts.emplace_back([t, &failures] {
            for (int round = 0; round < 2; round++) {
                for (int i = 0; i < kPer; i++) {
                    int chn = t * kPer + i;
                    if (create(chn) != 0) failures++;
                }
                // The frame cycle runs as the engine's interrupt path would.
                vxk_irq_enter();
                for (int i = 0; i < kPer; i++) {
                    int chn = t * kPer + i;
                    for (int f = 0; f < 3; f++)
                        if (frame(chn, f == 0 ? 0 : 1, 200 + 50 * f, f) != 0) failures++;
                }
                vxk_irq_exit();
                for (int i = 0; i < kPer; i++) {
                    int chn = t * kPer + i;
                    drain(chn);
                    if (slot<VX_S32 (*)(VX_S32)>(2)(chn) != 0) failures++;
                    if (slot<VX_S32 (*)(VX_S32)>(50)(chn) != 0) failures++;
                    if (destroy(chn) != 0) failures++;
                }
            }
        });
    }
    for (auto& th : ts) th.join();
    EXPECT_EQ(failures.load(), 0);
    for (int c = 0; c < H264E_MAX_CHN_NUM; c++) EXPECT_EQ(g_pstH264EContext[c], nullptr);
    EXPECT_EQ(vxk_panic_count(), 0);
}

// Two creations of one channel at once: exactly one wins, nothing leaks.
TEST_F(H264eConcurrency, RacingCreationsOfOneChannel) {
    for (int round = 0; round < 20; round++) {
        std::atomic<int> ok{0}, exist{0};
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; t++)
            ts.emplace_back([&] {
                VX_S32 r = create(11);
                if (r == 0) ok++;
                if (r == (VX_S32)0xA00A8004) exist++;
            });
        for (auto& th : ts) th.join();
        EXPECT_EQ(ok.load(), 1);
        EXPECT_EQ(exist.load(), 3);
        ASSERT_EQ(destroy(11), 0);
    }
}

// Resets take the channel lock, so they serialise with frame cycles on the
// interrupt path.
TEST_F(H264eConcurrency, ResetRacesTheInterruptPathFrameCycle) {
    ASSERT_EQ(create(0), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread irq([&] {
        vxk_irq_enter();
        for (int f = 0; f < 300; f++) {
            frame_locked(0, f % 10 == 0 ? 0 : 1, 300, f);
            frames++;
        }
        vxk_irq_exit();
        stop = true;
    });
    std::thread resetter([&] {
        while (!stop) {
            slot<VX_S32 (*)(VX_S32)>(2)(0);
            slot<VX_S32 (*)(VX_S32)>(50)(0);
            std::this_thread::yield();
        }
    });
    irq.join();
    resetter.join();
    EXPECT_EQ(frames.load(), 300);
    EXPECT_TRUE(H264eRingConsistent(cb(0)));
}

// The stream-info query reads and clears the handed-out byte count under the same
// lock as the hand-out adds to it: nothing is lost between the two.
TEST_F(H264eConcurrency, StreamInfoQueriesSumToBytesHandedOut) {
    ASSERT_EQ(create(0), 0);
    std::atomic<bool> done{false};
    unsigned long long handed = 0, queried = 0;
    std::thread producer_consumer([&] {
        for (int f = 0; f < 400; f++) {
            vxk_irq_enter();
            frame_locked(0, f % 20 == 0 ? 0 : 1, 100 + (f * 37) % 900, f);
            vxk_irq_exit();
            H264eStreamDesc d{};
            while (get(0, d) == 0) {
                handed += d.u32Len - 64;
                put(0, d);
            }
        }
        done = true;
    });
    std::thread query([&] {
        VX_U32 info[12];
        while (!done) {
            slot<VX_S32 (*)(VX_S32, VX_U32*)>(40)(0, info);
            queried += info[0];
        }
    });
    producer_consumer.join();
    query.join();
    VX_U32 info[12];
    slot<VX_S32 (*)(VX_S32, VX_U32*)>(40)(0, info);
    queried += info[0];
    EXPECT_GT(handed, 0u);
    EXPECT_EQ(queried, handed);
}

}  // namespace
