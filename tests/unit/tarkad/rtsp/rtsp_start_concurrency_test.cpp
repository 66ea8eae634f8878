// The RTSP server takes connections from the moment its TCP service runs: a
// client that gets in during start-up must already be told the UDP ports the
// server sends from.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rtsp/rtsp_manager.h"
#include "netns.h"
#include "rtsp_client.h"

namespace {

const bool g_isolated = deltest::isolate_in_netns();

TEST(rtsp_start, a_client_accepted_during_start_gets_the_bound_udp_ports) {
    ASSERT_TRUE(g_isolated);
    // The first quadruple is taken: the server moves to the next one.
    int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(rtsp_manager::first_udp_port + 1);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int port = 18554;
    const std::string expected = "server_port=" + std::to_string(rtsp_manager::first_udp_port + 4) + "-" +
                                 std::to_string(rtsp_manager::first_udp_port + 5);

    // Clients knock until the server answers, from before it starts.
    const int clients = 4;
    std::string replies[clients];
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < give_up) {
                deltest::raw_rtsp c(port);
                if (!c.connected()) {
                    std::this_thread::yield();
                    continue;
                }
                c.send("SETUP rtsp://127.0.0.1/0/track1 RTSP/1.0\r\nCSeq: 1\r\nTransport: "
                       "RTP/AVP;unicast;client_port=40000-40001\r\n\r\n");
                replies[i] = c.reply(5000);
                return;
            }
        });
    testing::internal::CaptureStdout();
    start_rtsp_manager_on(port, port);
    for (std::thread& t : threads) t.join();
    ASSERT_NE(rtsp_manager_instance(), nullptr);
    EXPECT_EQ(rtsp_manager_instance()->base_port(), rtsp_manager::first_udp_port + 4);
    // The clients' closes are handled before the server goes.
    for (int i = 0; i < 2000 && rtsp_manager_instance()->session_count() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop_rtsp_manager();
    testing::internal::GetCapturedStdout();
    ::close(blocker);
    for (int i = 0; i < clients; ++i) EXPECT_NE(replies[i].find(expected), std::string::npos) << replies[i];
}

}  // namespace
