// The muxer manager's SRT listener on real libsrt: a held port is retried about
// once a second, not at every chunk, and is joined once free; a burst after an
// idle second reaches the peer whole whatever the IP time-to-live.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <srt/srt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "delivery/muxer_manager.h"
#include "feeder.h"
#include "ts_support.h"
#include "config/settings.h"
#include "netns.h"

namespace {

const bool g_isolated = deltest::isolate_in_netns();

using clock_type = std::chrono::steady_clock;

// A UDP socket holding a free port; returns the port.
int hold_port(int* fd) {
    *fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    socklen_t n = sizeof a;
    getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// A receiving SRT peer (caller) of 127.0.0.1:port; SRT_INVALID_SOCK when it cannot join.
SRTSOCKET join(int port) {
    SRTSOCKET s = srt_create_socket();
    int live = SRTT_LIVE, latency = 1000, timeout = 3000;
    srt_setsockflag(s, SRTO_TRANSTYPE, &live, sizeof live);
    srt_setsockflag(s, SRTO_LATENCY, &latency, sizeof latency);
    srt_setsockflag(s, SRTO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (srt_connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SRT_ERROR) {
        srt_close(s);
        return SRT_INVALID_SOCK;
    }
    return s;
}

// Seven TS packets a new peer starts at: a PAT, then a key frame's PES.
std::vector<uint8_t> start_chunk() {
    const std::string ts = muxtest::ts_piece("Pkccccc", 's');
    return std::vector<uint8_t>(ts.begin(), ts.end());
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SrtListener : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_isolated);
        // Its SRT objects hold libsrt started; a start of our own would keep it
        // running past their cleanup at exit.
        (void)muxer_manager::instance();
        deltest::reset_settings(640, 360, 25);
        g_settings.srt_latency = 1000;
    }
    void TearDown() override { muxer_manager::instance().close_stream(0, 0); }
    void open(int port) {
        stream_settings& st = g_settings.groups[0].streams[0];
        st.srt_enable = 1;
        st.srt_port = static_cast<uint32_t>(port);
        muxer_manager::instance().open_stream(0, 0);
    }
};

TEST_F(SrtListener, HeldPortIsRetriedOnceASecondAndJoinedOnceFree) {
    int held = -1;
    const int port = hold_port(&held);
    ASSERT_GT(port, 0);
    const std::vector<uint8_t> chunk = start_chunk();

    testing::internal::CaptureStdout();
    const auto start = clock_type::now();
    open(port);
    int chunks = 0;
    while (clock_type::now() - start < std::chrono::seconds(3)) {
        mux_write_ts(0, chunk.data(), 1316);
        ++chunks;
        usleep(1000);
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    fflush(stdout);
    const size_t opens = count(testing::internal::GetCapturedStdout(), "srt_muxer::open");
    EXPECT_GE(opens, 2u);
    EXPECT_LE(static_cast<double>(opens), seconds + 2);
    EXPECT_GT(chunks, 20 * static_cast<int>(opens));

    ::close(held);
    std::atomic<bool> feeding{true};
    std::thread feed([&] {
        while (feeding.load()) {
            mux_write_ts(0, chunk.data(), 1316);
            usleep(2000);
        }
    });
    // Retried within a second; the join itself may take a loaded machine longer.
    SRTSOCKET peer = SRT_INVALID_SOCK;
    const auto freed = clock_type::now();
    while (peer == SRT_INVALID_SOCK && clock_type::now() - freed < std::chrono::seconds(15)) peer = join(port);
    ASSERT_NE(peer, SRT_INVALID_SOCK);
    char buffer[1500];
    const int got = srt_recvmsg(peer, buffer, sizeof buffer);
    feeding = false;
    feed.join();
    EXPECT_EQ(got, 1316);
    srt_close(peer);
}

TEST_F(SrtListener, BurstAfterIdleArrivesWholeWithHopLimitOne) {
    g_settings.udp_ttl = 1;  // a hop count: it must not become a message lifetime
    int held = -1;
    const int port = hold_port(&held);
    ::close(held);
    open(port);
    const SRTSOCKET peer = join(port);
    ASSERT_NE(peer, SRT_INVALID_SOCK);
    const std::vector<uint8_t> first = start_chunk();
    // The peer is taken in by the accept thread; a chunk reaches it once it is.
    char buffer[1500];
    std::atomic<bool> joined{false};
    std::thread poke([&] {
        while (!joined.load()) {
            mux_write_ts(0, first.data(), 1316);
            usleep(20000);
        }
    });
    const int got = srt_recvmsg(peer, buffer, sizeof buffer);
    joined = true;
    poke.join();
    ASSERT_EQ(got, 1316);
    // Drain what the poking left in flight.
    int quiet = 200;
    srt_setsockflag(peer, SRTO_RCVTIMEO, &quiet, sizeof quiet);
    while (srt_recvmsg(peer, buffer, sizeof buffer) > 0) {
    }
    int patient = 5000;
    srt_setsockflag(peer, SRTO_RCVTIMEO, &patient, sizeof patient);
    sleep(1);

    const size_t total = 4 << 20;
    std::vector<uint8_t> burst(total - total % 1316);
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i / 1316 + i);
    std::vector<uint8_t> received;
    received.reserve(burst.size());
    std::thread reader([&] {
        while (received.size() < burst.size()) {
            const int n = srt_recvmsg(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            received.insert(received.end(), buffer, buffer + n);
        }
    });
    for (size_t at = 0; at < burst.size(); at += 1316) mux_write_ts(0, burst.data() + at, 1316);
    reader.join();
    EXPECT_EQ(received.size(), burst.size());
    EXPECT_TRUE(received == burst);
    srt_close(peer);
}

}  // namespace
