// The paced UDP sender: names and destinations, the 200-ms accounting, the
// achieved rate against the limit, an idle thread's CPU, the queue bound and
// the socket closed only after the thread has ended.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "mux_support.h"
#include "netns.h"
#include "tsmux_media.h"
#include "tsmux/udp_sender.h"
#include "udp_receiver.h"

using namespace tsmux;
using tsmuxtest::udp_receiver;

namespace {
const bool g_isolated = deltest::isolate_in_netns();

std::vector<uint8_t> datagram(size_t n = 1316, uint8_t fill = 0x47) { return std::vector<uint8_t>(n, fill); }

int port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}
}  // namespace

TEST(udp_sender, names_and_destinations) {
    ASSERT_TRUE(g_isolated);
    g_settings.udp_sock_buf_size = 1 << 20;
    struct row {
        const char* host;
        int bound;
        const char* destination;  // after start(host): dotted, or "" for unset
    } rows[] = {{"127.0.0.1", 1, "127.0.0.1"}, {"localhost", 1, "127.0.0.1"}, {"no-such-host.invalid", 0, ""}};
    for (const row& r : rows) {
        int fd = 12345;  // untouched when the name does not resolve
        int got = udp_sender::create_socket(fd, r.host, 0);
        EXPECT_EQ(got, r.bound) << r.host;
        if (got) {
            EXPECT_GE(fd, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, 12345) << r.host;
        }
        udp_receiver rx;
        udp_sender s;
        ASSERT_EQ(s.create_socket(nullptr, 0), 1);
        s.set_bitrate(4000000);
        EXPECT_EQ(s.limit(), 4080);
        s.start(r.host, rx.port, 1);
        in_addr a{s.destination_address()};
        EXPECT_EQ(std::string(s.destination_address() ? inet_ntoa(a) : ""), r.destination) << r.host;
        const std::vector<uint8_t> d = datagram(100);
        s.push(d.data(), uint32_t(d.size()));
        uint8_t buf[2048];
        if (*r.destination) {
            EXPECT_EQ(rx.receive(buf, sizeof buf), 100) << r.host;
        } else {
            // Taken from the queue and dropped without sending: the marker
            // sent after it arrives first.
            rx.send_marker();
            const int n = rx.receive(buf, sizeof buf);
            EXPECT_TRUE(udp_receiver::is_marker(buf, n)) << r.host << " " << n;
        }
        s.clear();
    }
}

TEST(udp_sender, accounting_over_the_window) {
    udp_sender s;
    s.set_bitrate(4000000);
    const int64_t t0 = 1000000;
    // The first record, then 99 more within 200 ms: nothing leaves the window.
    for (int i = 0; i < 100; ++i) s.account(1316, t0 + i * 2);
    EXPECT_EQ(s.measured_rate(), 0u);
    // More than 200 ms after the oldest: the rate over every recorded byte.
    s.account(1316, t0 + 250);
    EXPECT_EQ(s.measured_rate(), uint32_t(101 * 1316 / 250 * 8));
    // One record leaves per call.
    s.account(1316, t0 + 251);
    EXPECT_EQ(s.measured_rate(), uint32_t(101 * 1316 / 249 * 8));
}

namespace {

// What a loopback receiver measures over 5 s while a producer keeps the
// sender's queue full, in kbit/s.
double measured_kbps(int bits_per_second) {
    udp_receiver rx;
    udp_sender s;
    if (s.create_socket(nullptr, 0) != 1) return -1;
    s.set_bitrate(bits_per_second);
    s.start("127.0.0.1", rx.port, 1);
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        const std::vector<uint8_t> d = datagram();
        while (producing) {
            if (s.queued() < 500)
                s.push(d.data(), uint32_t(d.size()));
            else
                std::this_thread::yield();
        }
    });
    uint8_t buf[2048];
    uint64_t bytes = 0;
    if (rx.receive(buf, sizeof buf) > 0) {
        // Past the start-up burst of the first window.
        const auto begin = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        const auto end = begin + std::chrono::seconds(5);
        for (;;) {
            int n = rx.receive(buf, sizeof buf);
            auto now = std::chrono::steady_clock::now();
            if (now >= end) break;
            if (n > 0 && now >= begin) bytes += uint64_t(n);
        }
    }
    producing = false;
    producer.join();
    s.clear();
    return bytes * 8.0 / 5000.0;
}

}  // namespace

TEST(udp_sender, holds_the_limit_while_the_producer_pushes_faster) {
    ASSERT_TRUE(g_isolated);
    g_settings.udp_sock_buf_size = 1 << 20;
    for (int bps : {4000000, 20000000}) {
        const double limit = bps / 1000 + 80;
        const double kbps = measured_kbps(bps);
        std::printf("achieved %.0f kbit/s against a limit of %.0f\n", kbps, limit);
        EXPECT_GT(kbps, limit * 0.9) << bps;
        EXPECT_LT(kbps, limit * 1.1) << bps;
    }
}

TEST(udp_sender, idle_thread_sleeps) {
    ASSERT_TRUE(g_isolated);
    udp_receiver rx;
    udp_sender s;
    ASSERT_EQ(s.create_socket(nullptr, 0), 1);
    s.set_bitrate(4000000);
    s.start("127.0.0.1", rx.port, 1);
    const int64_t before = s.thread_cpu_ns();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the measuring window
    const int64_t used = s.thread_cpu_ns() - before;
    s.clear();
    std::printf("idle sender thread: %.3f ms of CPU in 2 s\n", used / 1e6);
    EXPECT_GE(before, 0);
    EXPECT_LT(used, 20 * 1000000);
}

TEST(udp_sender, queue_is_bounded_while_stopped) {
    udp_sender s;
    const std::vector<uint8_t> d = datagram(188);
    for (int i = 0; i < 5000; ++i) s.push(d.data(), uint32_t(d.size()));
    EXPECT_EQ(s.queued(), udp_sender::queue_max);
    EXPECT_EQ(s.dropped(), 4000u);
}

// Cleared while sending: once clear returns, a new socket that takes the old
// number is never sent through by the old thread.
TEST(udp_sender, socket_closed_after_the_thread_has_ended) {
    ASSERT_TRUE(g_isolated);
    g_settings.udp_sock_buf_size = 1 << 20;
    udp_receiver rx;
    for (int round = 0; round < 20; ++round) {
        udp_sender s;
        ASSERT_EQ(s.create_socket(nullptr, 0), 1);
        const int old_fd = s.socket();
        const int old_port = port_of(old_fd);
        s.set_bitrate(1000000000);
        const std::vector<uint8_t> d = datagram(1316, 0x01);
        for (int i = 0; i < 1000; ++i) s.push(d.data(), uint32_t(d.size()));
        s.start("127.0.0.1", rx.port, 1);
        uint8_t buf[2048];
        ASSERT_GT(rx.receive(buf, sizeof buf), 0);  // busy sending
        s.clear();
        EXPECT_FALSE(s.thread_running());
        EXPECT_EQ(s.socket(), -1);
        int fresh = -1;
        ASSERT_EQ(udp_sender::create_socket(fresh, "127.0.0.1", 0), 1);
        EXPECT_EQ(fresh, old_fd);  // the number is reused
        const int fresh_port = port_of(fresh);
        // Anything from the fresh socket before the marker was sent by the
        // old thread; where the fresh socket took the old one's port too, the
        // two cannot be told apart.
        rx.send_marker();
        int from = 0;
        for (;;) {
            int n = rx.receive(buf, sizeof buf, &from);
            ASSERT_NE(n, -1) << "marker lost";
            EXPECT_TRUE(from != fresh_port || fresh_port == old_port)
                << "round " << round << ": from the fresh socket's port " << fresh_port << ", the old one's "
                << old_port;
            if (udp_receiver::is_marker(buf, n)) break;
        }
        close(fresh);
    }
}

namespace {

// A capture file of the datagrams as raw IPv4 (127.0.0.1 to 127.0.0.1).
void write_pcap(const std::string& path, const std::vector<std::vector<uint8_t>>& datagrams, int from_port,
                int to_port) {
    std::vector<uint8_t> f;
    auto le32 = [&f](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    le32(0xa1b2c3d4);
    le32(2 | 4u << 16);  // version 2.4
    le32(0);
    le32(0);
    le32(65535);
    le32(101);  // raw IP
    uint32_t t = 0;
    for (const auto& d : datagrams) {
        const uint32_t ip_len = uint32_t(28 + d.size());
        le32(1000 + t / 1000);
        le32(t % 1000 * 1000);
        t += 1;
        le32(ip_len);
        le32(ip_len);
        const uint8_t ip[20] = {0x45, 0,   uint8_t(ip_len >> 8), uint8_t(ip_len), 0,   0, 0x40, 0, 64, 17,
                                0,    0,   127,                  0,               0,   1, 127,  0, 0,  1};
        f.insert(f.end(), ip, ip + 20);
        const uint32_t udp_len = uint32_t(8 + d.size());
        const uint8_t udp[8] = {uint8_t(from_port >> 8), uint8_t(from_port), uint8_t(to_port >> 8), uint8_t(to_port),
                                uint8_t(udp_len >> 8),   uint8_t(udp_len),   0,                     0};
        f.insert(f.end(), udp, udp + 8);
        f.insert(f.end(), d.begin(), d.end());
    }
    tsmuxtest::write_file(path, f);
}

// The first line of tshark's fields of the frames its filter keeps.
std::string tshark_first(const std::string& args) {
    std::string out;
    deltest::run_command("tshark -n -r " + args + " 2>/dev/null | head -1", &out);
    return out;
}

}  // namespace

// The muxer's chunks sent through the sender and captured at the receiver:
// tshark, told the port carries MPEG-TS, finds the program tables.
TEST(udp_sender, tshark_finds_pat_and_pmt_on_the_port) {
    ASSERT_TRUE(g_isolated);
    g_settings.udp_sock_buf_size = 1 << 20;
    const auto& m = tsmuxtest::make_media(false, tsmuxtest::audio_kind::aac, 2);
    const tsmuxtest::mux_result muxed = tsmuxtest::mux_all(m, tsmuxtest::params_for(m));
    ASSERT_FALSE(muxed.chunks.empty());
    ASSERT_LT(muxed.chunks.size(), udp_sender::queue_max);
    udp_receiver rx;
    udp_sender s;
    ASSERT_EQ(s.create_socket(nullptr, 0), 1);
    s.set_bitrate(20000000);
    s.start("127.0.0.1", rx.port, 1);
    for (const auto& c : muxed.chunks) s.push(c.data(), uint32_t(c.size()));
    std::vector<std::vector<uint8_t>> got;
    uint8_t buf[65536];
    int from = 0;
    while (got.size() < muxed.chunks.size()) {
        const int n = rx.receive(buf, sizeof buf, &from);
        ASSERT_GT(n, 0) << "after " << got.size() << " of " << muxed.chunks.size();
        got.emplace_back(buf, buf + n);
    }
    s.clear();
    EXPECT_EQ(got, muxed.chunks);
    const std::string path = muxtest::work_dir() + "/sender.pcap";
    write_pcap(path, got, from, rx.port);
    const std::string as_ts = path + " -d udp.port==" + std::to_string(rx.port) + ",mp2t";
    // Program 1 on PMT PID 0x42, which lists 0x44 and 0x45.
    EXPECT_EQ(tshark_first(as_ts + " -Y mpeg_pat -T fields -e mpeg_pat.prog_num -e mpeg_pat.prog_map_pid"),
              "0x0001\t0x0042\n");
    EXPECT_EQ(tshark_first(as_ts + " -Y mpeg_pmt -T fields -e mpeg_pmt.pg_num -e mpeg_pmt.stream.elementary_pid"),
              "0x0001\t0x0044,0x0045\n");
}
