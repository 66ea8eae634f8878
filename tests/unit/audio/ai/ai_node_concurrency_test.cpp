// A frame request waiting in "/dev/ai" while another thread disables the
// channel: the wait ends with the channel gone, not with a frame.
#include <fcntl.h>
#include <time.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "mkp_ai.h"
#include "platform/platform.h"
#include "vboard/media.h"

namespace {

int64_t mono_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

TEST(ai_node_concurrency, DisablingTheChannelEndsAWaitingRequest) {
    vboard::media::reset();
    int d = plat_open("/dev/ai", O_RDWR);
    ASSERT_GE(d, 0);
    VX_U32 index = 2 * 20;
    ASSERT_EQ(plat_ioctl(d, AI_BIND_CHN, &index), 0);
    AIO_ATTR_S a = {8000, 1, 1, 0, 1, 4, 4096, 2, 2, 0};  // a frame every 512 ms
    ASSERT_EQ(plat_ioctl(d, AI_SET_PUB_ATTR, &a), 0);
    ASSERT_EQ(plat_ioctl(d, AI_ENABLE, nullptr), 0);
    const int64_t t0 = mono_us();
    ASSERT_EQ(plat_ioctl(d, AI_ENABLE_CHN, nullptr), 0);
    std::atomic<bool> started{false};
    int ret = 1;
    std::thread waiter([&] {
        AI_FRAME_REQ_S req{};
        req.s32MilliSec = -1;
        started.store(true);
        ret = plat_ioctl(d, AI_GET_FRAME, &req);
        if (ret == 0) {
            AI_FRAME_REL_S rel{};
            rel.stFrame = req.stFrame;
            plat_ioctl(d, AI_RELEASE_FRAME, &rel);
        }
    });
    while (!started.load()) std::this_thread::yield();
    ASSERT_EQ(plat_ioctl(d, AI_DISABLE_CHN, nullptr), 0);
    const int64_t disabled_at = mono_us();
    waiter.join();
    if (ret == 0) {
        EXPECT_GE(disabled_at - t0, 512000);  // the frame was due before the disable came
    } else {
        EXPECT_EQ(ret, (int)0xA0158005);
    }
    EXPECT_EQ(plat_ioctl(d, AI_DISABLE, nullptr), 0);
    plat_close(d);
    vboard::media::reset();
}
