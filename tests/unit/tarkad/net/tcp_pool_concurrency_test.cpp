// The sender pool under real loopback clients: a client that stops reading
// while others take every byte, a client that closes in the middle of a long
// write, and a thousand connections opened and closed again and again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "net/accept_service.h"
#include "system/thread_registry.h"
#include "tcp_client.h"

using namespace tcptest;

namespace {

struct pool_fixture : testing::Test {
    void SetUp() override {
        threshold0 = g_settings.net_packet_drop_threshold;
        svc.reset(accept_service_create());
        svc->set_handler(&rec);
        ASSERT_TRUE(svc->start(0, 0));
        port = svc->port();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();  // "closesocket" lines
        svc.reset();
        testing::internal::GetCapturedStdout();
        g_settings.net_packet_drop_threshold = threshold0;
    }

    // Connects (with a receive buffer of rcvbuf bytes when not 0) and waits
    // for the accept; returns the id.
    uint32_t connect_client(int& fd, int rcvbuf = 0) {
        size_t before = rec.count('a');
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_TRUE(wait_for([&] { return rec.count('a') > before; }, 30000));
        return rec.events().back().conn;
    }

    static dizu::shared_buffer piece(uint32_t number, uint32_t size) {
        dizu::shared_buffer p;
        EXPECT_TRUE(p.buffer->resize(size));
        for (uint32_t i = 0; i < size; ++i) p.buffer->data[i] = uint8_t(number * 7 + i / 64);
        return p;
    }

    uint32_t threshold0 = 0;
    recorder rec;
    std::unique_ptr<accept_service> svc;
    uint32_t port = 0;
};

}  // namespace

// A client that stops reading fills its own queue and loses what comes past
// the drop threshold; while its queue stays full, every other client gets
// every byte in order with nothing dropped.
TEST_F(pool_fixture, a_slow_client_fills_its_queue_while_the_others_keep_full_rate) {
    const uint32_t threshold = 40, size = 16384, slow_pieces = 400, fast_pieces = 100;
    g_settings.net_packet_drop_threshold = threshold;
    int slow_fd;
    const uint32_t slow = connect_client(slow_fd, 4096);
    std::vector<int> fast_fds(8);
    std::vector<uint32_t> fast;
    for (int& fd : fast_fds) fast.push_back(connect_client(fd));

    // The server's side of the slow client's socket gets a small fixed send
    // buffer, so what the socket holds stays far below what it is sent.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ASSERT_EQ(getsockname(slow_fd, reinterpret_cast<sockaddr*>(&local), &len), 0);
    int server_side = -1;
    for (int d = 0; d < 4096 && server_side < 0; ++d) {
        sockaddr_in peer{};
        len = sizeof peer;
        if (d != slow_fd && getpeername(d, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
            peer.sin_family == AF_INET && peer.sin_port == local.sin_port)
            server_side = d;
    }
    ASSERT_GE(server_side, 0);
    int small = 16384;
    ASSERT_EQ(setsockopt(server_side, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

    // 6.4 MB for a client that reads nothing. Sends come from this thread
    // alone, so the counters tell which of them were taken.
    std::vector<dizu::shared_buffer> pieces;
    for (uint32_t n = 0; n < slow_pieces; ++n) pieces.push_back(piece(n, size));
    auto bytes_of = [&](uint32_t n) {
        return std::string(reinterpret_cast<const char*>(pieces[n].buffer->data), size);
    };
    std::string slow_expected;
    auto send_slow = [&](uint32_t n) {
        const uint32_t before = g_settings.net_packet_sent;
        svc->send(slow, pieces[n]);
        if (g_settings.net_packet_sent != before) slow_expected += bytes_of(n);
    };
    const uint32_t dropped0 = g_settings.net_packet_dropped;
    for (uint32_t n = 0; n < slow_pieces; ++n) send_slow(n);
    EXPECT_GT(g_settings.net_packet_dropped - dropped0, 0u) << "nothing dropped for the client that does not read";
    EXPECT_LE(svc->send_queue_size(slow), threshold + 1);

    // The others, each reading on a thread of its own, are sent a piece once
    // every one of them has all but the last four: they never lag far enough
    // to lose anything. The slow client is sent the same pieces meanwhile and
    // reads at half that rate (so its write never stalls long enough to time
    // out, however slow this machine is).
    std::string fast_expected;
    for (uint32_t n = 0; n < fast_pieces; ++n) fast_expected += bytes_of(n);
    std::vector<std::string> got(fast_fds.size());
    std::vector<std::atomic<size_t>> progress(fast_fds.size());
    std::vector<std::thread> readers;
    for (size_t i = 0; i < fast_fds.size(); ++i)
        readers.emplace_back([&, i] {
            while (got[i].size() < fast_expected.size()) {
                std::string more = recv_n(fast_fds[i], std::min<size_t>(65536, fast_expected.size() - got[i].size()), 60000);
                if (more.empty()) break;
                got[i] += more;
                progress[i] = got[i].size();
            }
        });
    const uint32_t slow_before = uint32_t(slow_expected.size() / size);
    std::string slow_got;
    const uint32_t fast_dropped0 = g_settings.net_packet_dropped;
    bool paced = true;
    for (uint32_t n = 0; n < fast_pieces && paced; ++n) {
        paced = wait_for(
            [&] {
                return std::all_of(progress.begin(), progress.end(),
                                   [&](const std::atomic<size_t>& p) { return p + 4 * size >= size_t(n) * size; });
            },
            60000);
        for (uint32_t c : fast) svc->send(c, pieces[n]);
        send_slow(n);
        if (n % 2) slow_got += recv_n(slow_fd, size, 60000);
    }
    for (auto& r : readers) r.join();
    EXPECT_TRUE(paced);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == fast_expected) << "client " << i << ": " << got[i].size() << " bytes";
    const uint32_t slow_taken = uint32_t(slow_expected.size() / size) - slow_before;
    EXPECT_EQ(g_settings.net_packet_dropped - fast_dropped0, fast_pieces - slow_taken)
        << "all that was dropped meanwhile was the slow client's";
    EXPECT_LT(slow_taken, fast_pieces) << "the slow client's queue stayed full";
    EXPECT_LE(svc->send_queue_size(slow), threshold + 1);

    // Reading at last, the slow client gets exactly the pieces it was sent,
    // whole and in order.
    slow_got += recv_n(slow_fd, slow_expected.size() - slow_got.size(), 60000);
    EXPECT_EQ(slow_got.size(), slow_expected.size());
    EXPECT_TRUE(slow_got == slow_expected);

    close(slow_fd);
    for (int fd : fast_fds) close(fd);
    EXPECT_TRUE(wait_for([&] { return rec.count('c') == 1 + fast.size(); }, 30000));
}

// A client that closes while a long write is under way: its connection ends
// (close event, socket closed, queue let go) and the others are not held up.
TEST_F(pool_fixture, a_client_that_closes_mid_write) {
    g_settings.net_packet_drop_threshold = 5000;
    const int fds_before = open_descriptor_count();
    int quitter_fd, other_fd;
    const uint32_t quitter = connect_client(quitter_fd);
    const uint32_t other = connect_client(other_fd);
    dizu::shared_buffer big = piece(1, 1 << 20);
    for (int i = 0; i < 64; ++i) svc->send(quitter, big);
    // It reads a little of the 64 MiB, then closes with the rest unread.
    EXPECT_EQ(recv_n(quitter_fd, 100000, 30000).size(), 100000u);
    close(quitter_fd);
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 1; }, 30000));
    EXPECT_EQ(rec.events_of(quitter).back().what, 'c');
    EXPECT_FALSE(svc->connection_ids().count(quitter));
    EXPECT_TRUE(wait_for([&] { return big.buffer.use_count() == 1; }, 30000)) << "its queue was let go";

    const uint8_t hello[] = "still here";
    svc->send_parts(other, hello, 10, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(recv_n(other_fd, 10, 30000), "still here");
    close(other_fd);
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 2; }, 30000));
    EXPECT_EQ(open_descriptor_count(), fds_before);
}

// A thousand connections at once, each served one reply, all closed; five
// times. Every round ends with its connections gone and the descriptors and
// the thread page's count back where they were.
TEST_F(pool_fixture, a_thousand_connections_opened_and_closed_in_a_loop) {
    if (!raise_descriptor_limit(4096)) GTEST_SKIP() << "descriptor limit too low";
    g_settings.net_packet_drop_threshold = 5000;
    rec.on_data = [this](uint32_t conn, const std::string& bytes) {
        svc->send_parts(conn, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), nullptr, 0,
                        nullptr, 0, nullptr, 0);
    };
    testing::internal::CaptureStdout();  // "closesocket" of every connection
    const int fds_before = open_descriptor_count();
    const int threads_before = thread_count();
    std::vector<int> fds_after, threads_after;
    std::vector<bool> echoed, closed, page_clear;
    for (int round = 0; round < 5; ++round) {
        const size_t closes0 = rec.count('c'), accepts0 = rec.count('a');
        std::vector<int> clients;
        // A hundred at a time, each hundred accepted before the next: the
        // listen queue never overflows into the clients' one-second retries.
        for (int i = 0; i < 1000; ++i) {
            int fd = connect_local(port);
            if (fd < 0) break;
            clients.push_back(fd);
            if (clients.size() % 100 == 0)
                wait_for([&] { return rec.count('a') == accepts0 + clients.size(); }, 30000);
        }
        int ok = 0;
        for (size_t i = 0; i < clients.size(); ++i) send_all(clients[i], std::to_string(i) + ";");
        for (size_t i = 0; i < clients.size(); ++i) {
            std::string want = std::to_string(i) + ";";
            ok += recv_n(clients[i], want.size(), 30000) == want;
        }
        echoed.push_back(ok == 1000);
        for (int fd : clients) close(fd);
        closed.push_back(wait_for([&] { return rec.count('c') == closes0 + 1000; }, 60000) &&
                         svc->connection_ids().empty());
        page_clear.push_back(thread_registry::dump_xml().find("<tcp>0</tcp>") != std::string::npos);
        fds_after.push_back(open_descriptor_count());
        threads_after.push_back(thread_count());
    }
    testing::internal::GetCapturedStdout();
    for (int round = 0; round < 5; ++round) {
        EXPECT_TRUE(echoed[round]) << "round " << round;
        EXPECT_TRUE(closed[round]) << "round " << round;
        EXPECT_TRUE(page_clear[round]) << "round " << round;
        EXPECT_EQ(fds_after[round], fds_before) << "round " << round;
        EXPECT_LE(threads_after[round], threads_before) << "round " << round << ": a thread per connection";
    }
}
