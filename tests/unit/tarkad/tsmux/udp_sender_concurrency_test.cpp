// Stopping the paced UDP sender from another thread: idle, busy and pausing
// senders always end their thread, and pushes racing a clear are safe.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "netns.h"
#include "tsmux/udp_sender.h"
#include "udp_receiver.h"

using namespace tsmux;

namespace {
// Runs once during static initialisation, and each test asserts the result before it opens any
// socket.
const bool g_isolated = deltest::isolate_in_netns();
}

TEST(udp_sender_concurrency, clear_always_ends_the_thread) {
    ASSERT_TRUE(g_isolated);
    g_settings.udp_sock_buf_size = 1 << 20;
    tsmuxtest::udp_receiver rx;
    struct row {
        const char* name;
        int bitrate;
        int pushes;
    } rows[] = {{"idle", 4000000, 0}, {"busy", 1000000000, 200}, {"pausing", 8000, 200}};
    const std::vector<uint8_t> d(1316, 0x47);
    for (const row& r : rows) {
        int64_t slowest_ms = 0;
        // A thousand rounds, with a yield on odd rounds, move the point where clear meets the
        // producer thread's pushes.
        for (int i = 0; i < 1000; ++i) {
            udp_sender s;
            ASSERT_EQ(s.create_socket(nullptr, 0), 1);
            s.set_bitrate(r.bitrate);
            for (int k = 0; k < r.pushes; ++k) s.push(d.data(), uint32_t(d.size()));
            s.start("127.0.0.1", rx.port, 1);
            std::thread producer([&] {
                for (int k = 0; k < r.pushes / 4; ++k) s.push(d.data(), uint32_t(d.size()));
            });
            if (i % 2) std::this_thread::yield();
            const auto t0 = std::chrono::steady_clock::now();
            // Only clear is timed. The producer may still be pushing while clear runs, and it is
            // joined afterwards.
            s.clear();
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            producer.join();
            slowest_ms = std::max<int64_t>(slowest_ms, ms);
            ASSERT_FALSE(s.thread_running()) << r.name << " " << i;
            ASSERT_LT(ms, 2000) << r.name << " " << i;
        }
        std::printf("%s: slowest clear %lld ms\n", r.name, static_cast<long long>(slowest_ms));
    }
}
