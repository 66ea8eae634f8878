// The TCP framework under load: a thousand connections on one service with a
// client that stops reading, and ten thousand open/close cycles that must
// leave no descriptor, thread or connection behind.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <thread>

#include "net/accept_service.h"
#include "config/settings.h"
#include "tcp_client.h"

using namespace tcptest;

namespace {

// An echo service: every received chunk goes back to its sender.
struct echo_service {
    echo_service() {
        rec.on_data = [this](uint32_t conn, const std::string& bytes) {
            svc->send_parts(conn, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                            nullptr, 0, nullptr, 0, nullptr, 0);
        };
        svc.reset(accept_service_create());
        svc->set_handler(&rec);
        started = svc->start(0, 0);
    }
    ~echo_service() {
        testing::internal::CaptureStdout();
        svc.reset();
        testing::internal::GetCapturedStdout();
    }
    recorder rec;
    std::unique_ptr<accept_service> svc;
    bool started = false;
};

}  // namespace

TEST(tcp_load, a_thousand_connections_and_a_stalled_reader) {
    if (!raise_descriptor_limit(4096)) GTEST_SKIP() << "descriptor limit too low";
    g_settings.net_packet_drop_threshold = 5000;
    echo_service e;
    ASSERT_TRUE(e.started);
    const uint32_t port = e.svc->port();

    std::vector<int> clients;
    for (int i = 0; i < 1000; ++i) {
        int fd = connect_local(port);
        ASSERT_GE(fd, 0) << i;
        clients.push_back(fd);
    }
    auto round_trip_all = [&](const std::string& tag) {
        auto t0 = std::chrono::steady_clock::now();
        int ok = 0;
        for (size_t i = 0; i < clients.size(); ++i) send_all(clients[i], tag + std::to_string(i) + ";");
        for (size_t i = 0; i < clients.size(); ++i) {
            std::string want = tag + std::to_string(i) + ";";
            ok += recv_n(clients[i], want.size(), 10000) == want;
        }
        std::fprintf(stderr, "round trip %s on 1000 connections: %.2f s\n", tag.c_str(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        return ok;
    };
    EXPECT_EQ(round_trip_all("a"), 1000);
    EXPECT_EQ(e.svc->connection_ids().size(), 1000u);

    // The stalled reader: its socket fills with a first 16 MiB buffer.
    int stalled_fd = connect_local(port);
    ASSERT_GE(stalled_fd, 0);
    ASSERT_TRUE(wait_for([&] { return e.svc->connection_ids().size() == 1001; }));
    uint32_t stalled = *e.svc->connection_ids().rbegin();
    uint32_t sent0 = g_settings.net_packet_sent, dropped0 = g_settings.net_packet_dropped;
    dizu::shared_buffer big;
    ASSERT_TRUE(big.buffer->resize(16u << 20));
    e.svc->send(stalled, big);
    ASSERT_TRUE(wait_for([&] { return e.svc->send_queue_size(stalled) == 0; }));
    auto stall_start = std::chrono::steady_clock::now();

    const uint32_t total = 20000;
    dizu::shared_buffer small;
    ASSERT_TRUE(small.buffer->assign(reinterpret_cast<const uint8_t*>("frame"), 5));
    for (uint32_t i = 0; i < total; ++i) e.svc->send(stalled, small);
    EXPECT_EQ(e.svc->send_queue_size(stalled), 5001u) << "threshold + 1 entries";
    uint32_t sent = g_settings.net_packet_sent - sent0, dropped = g_settings.net_packet_dropped - dropped0;
    EXPECT_EQ(sent, 1u + 5001u);
    EXPECT_EQ(sent + dropped, total + 1) << "every buffer counted once";
    // The queued entries share one block, and the sender thread holds it with
    // one reference for all of them: this test's own, the thread's, and at
    // most one hand-off still in transit on each side of its take.
    EXPECT_GE(small.buffer.use_count(), 2);
    EXPECT_LE(small.buffer.use_count(), 4) << "no reference per queued entry";

    // The others keep flowing while that connection is blocked.
    EXPECT_EQ(round_trip_all("b"), 1000);

    // The blocked write times out and the connection ends, its queue
    // discarded. Ended connections print "closesocket": captured, and checked
    // once the capture is over.
    testing::internal::CaptureStdout();
    bool ended = wait_for([&] { return e.svc->connection_ids().count(stalled) == 0; }, 30000);
    double stalled_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - stall_start).count();
    bool released = wait_for([&] { return small.buffer.use_count() == 1; });
    int after = round_trip_all("c");
    close(stalled_fd);
    for (int fd : clients) close(fd);
    bool all_ended = wait_for([&] { return e.svc->connection_ids().empty(); }, 20000);
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(ended);
    EXPECT_GE(stalled_s, 4.5) << "not before the 5 s send time-out";
    std::fprintf(stderr, "stalled connection ended after %.1f s\n", stalled_s);
    EXPECT_TRUE(released) << "its queue was discarded";
    EXPECT_EQ(after, 1000);
    EXPECT_TRUE(all_ended);
}

TEST(tcp_load, ten_thousand_open_close_cycles_leave_nothing_behind) {
    if (!raise_descriptor_limit(2048)) GTEST_SKIP() << "descriptor limit too low";
    echo_service e;
    ASSERT_TRUE(e.started);
    const uint32_t port = e.svc->port();
    // Every ended connection prints its "closesocket" line: keep them out of
    // the test log, and assert only once the capture has ended.
    testing::internal::CaptureStdout();
    int fds_before = open_descriptor_count();
    int threads_before = thread_count();
    std::atomic<int> echoed{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 100; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                int fd = connect_local(port);
                if (fd < 0) continue;
                if (send_all(fd, "x") && recv_n(fd, 1, 20000) == "x") ++echoed;
                close(fd);
            }
        });
    for (auto& c : clients) c.join();
    bool all_closed = wait_for([&] { return e.rec.count('c') == 10000; }, 60000);
    // Threads of an earlier test may still be on their way out at the start:
    // count only what is left of this one's connection threads.
    auto connection_threads = [] {
        int n = 0;
        for (const auto& name : thread_names())
            n += name.size() > 4 && name.compare(0, 4, "tcp_") == 0 && std::isdigit(uint8_t(name[4]));
        return n;
    };
    bool threads_gone =
        wait_for([&] { return connection_threads() == 0 && thread_count() <= threads_before; }, 20000);
    int fds_after = open_descriptor_count();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(echoed.load(), 10000);
    EXPECT_TRUE(all_closed) << e.rec.count('c');
    EXPECT_EQ(e.rec.count('a'), 10000u);
    EXPECT_TRUE(e.svc->connection_ids().empty());
    EXPECT_TRUE(threads_gone) << thread_count() << " threads, " << threads_before << " before";
    EXPECT_EQ(fds_after, fds_before) << "every socket closed";
}
