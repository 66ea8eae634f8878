// The alternative TS muxer in place of every slot's muxer, driven through the
// real muxer manager by the feeder: a multicast player started first decodes
// what reaches the group. Runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "delivery/muxer_manager.h"
#include "delivery/muxer_slot.h"
#include "feeder.h"
#include "config/settings.h"
#include "netns.h"
#include "tsmux/alt_ts_muxer.h"

namespace {

const bool g_isolated = deltest::isolate_in_netns();

// A socket bound to the UDP port in this namespace (hex in /proc/net/udp).
bool udp_port_bound(int port) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    char want[8];
    std::snprintf(want, sizeof want, ":%04X ", port);
    while (std::getline(in, line))
        if (line.find(want) != std::string::npos) return true;
    return false;
}

std::atomic<int> g_made{0};
i_muxer* counted_alt_ts_muxer() {
    g_made++;
    return alt_ts_muxer_create();
}

}  // namespace

TEST(alt_ts_muxer_delivery, multicast_player_decodes) {
    ASSERT_TRUE(g_isolated);
    deltest::reset_settings(640, 360, 25);
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        stream_settings& st = g_settings.groups[0].streams[0];
        st.http_ts_enable = 1;
        st.multicast_enable = 1;
        st.multicast_ip = "238.0.0.1";
        st.multicast_port = 1234;
        g_settings.rtp_multicast = 0;
        g_settings.ts_once = 7;
    }
    muxer_slot::set_factory(counted_alt_ts_muxer);
    auto player = std::async(std::launch::async, [] {
        std::string out;
        int rc = deltest::run_command(
            "ffmpeg -nostdin -v error -xerror -buffer_size 4194304 -i udp://238.0.0.1:1234 -t 10 -f null -", &out);
        return std::make_pair(rc, out);
    });
    // The player listens before anything is sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!udp_port_bound(1234) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(udp_port_bound(1234));

    open_all_streams();
    deltest::feeder feed(deltest::h264_aac(640, 360, 25, 25, 4), 0, true);
    feed.start();
    auto result = player.get();
    feed.stop();
    close_all_streams();
    muxer_slot::set_factory(nullptr);
    EXPECT_EQ(result.first, 0) << result.second;
    EXPECT_EQ(result.second, "");
    EXPECT_GE(feed.video_frames(), 250u);  // ten seconds went through
    EXPECT_GE(g_made.load(), 1);
}
