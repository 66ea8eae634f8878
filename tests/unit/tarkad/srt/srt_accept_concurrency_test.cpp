// The listener's accept thread adds peers while the main thread pushes,
// drops broken peers, closes and reopens: no race, no peer left open.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "srt/srt_muxer.h"
#include "fake_srt.h"
#include "feeder.h"

TEST(SrtAcceptConcurrency, PeersArriveDuringPushesAndCloses) {
    deltest::reset_settings(640, 360, 25);
    deltest::fake_srt api;
    std::vector<SRTSOCKET> peers;
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    srt_muxer m(api, 8);
    std::thread arrivals([&] {
        while (!stop.load()) {
            const SRTSOCKET p = api.add_peer(added.load() % 5 == 4 ? SRTS_BROKEN : SRTS_CONNECTED);
            ++added;
            api.wait_accepted();
            (void)p;
        }
    });
    const std::vector<uint8_t> chunk(3000, 0x47);
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(m.open(srt_muxer::mode_listener, 0, "", 9000), 0);
        const int target = added.load() + 5;
        while (added.load() < target) EXPECT_EQ(m.push(chunk.data(), 3000), 0);
        m.close();
        EXPECT_EQ(m.peer_count(), 0u);
    }
    stop = true;
    // Frees a wait on a peer that no listener takes any more.
    m.open(srt_muxer::mode_listener, 0, "", 9000);
    arrivals.join();
    m.close();
}
