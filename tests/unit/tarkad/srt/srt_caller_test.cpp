// The muxer manager's SRT caller on real libsrt: what was queued while no
// listener answered never reaches the one that answers, and every connection,
// the first and the one after a failed send, starts at a PAT ahead of a key
// frame, as a new peer of the listener does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <srt/srt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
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

std::vector<uint8_t> chunk_of(const char* packets, char tag) {
    const std::string ts = muxtest::ts_piece(packets, tag);
    return std::vector<uint8_t>(ts.begin(), ts.end());
}

// An SRT server on a free loopback port that answers callers only once it
// listens.
class srt_server {
public:
    srt_server() {
        socket_ = srt_create_socket();
        int live = SRTT_LIVE, latency = 1000, timeout = 10000;
        srt_setsockflag(socket_, SRTO_TRANSTYPE, &live, sizeof live);
        srt_setsockflag(socket_, SRTO_LATENCY, &latency, sizeof latency);
        srt_setsockflag(socket_, SRTO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (srt_bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == SRT_ERROR) return;
        int n = sizeof a;
        srt_getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~srt_server() { srt_close(socket_); }
    int port() const { return port_; }
    bool listen() { return srt_listen(socket_, 1) != SRT_ERROR; }
    // The next caller; SRT_INVALID_SOCK when none came within 20 s.
    SRTSOCKET accept() {
        const int poll = srt_epoll_create();
        int events = SRT_EPOLL_IN;
        srt_epoll_add_usock(poll, socket_, &events);
        SRTSOCKET ready[1];
        int count = 1;
        const bool came = srt_epoll_wait(poll, ready, &count, nullptr, nullptr, 20000, nullptr, nullptr,
                                         nullptr, nullptr) > 0;
        srt_epoll_release(poll);
        return came ? srt_accept(socket_, nullptr, nullptr) : SRT_INVALID_SOCK;
    }

private:
    SRTSOCKET socket_ = SRT_INVALID_SOCK;
    int port_ = 0;
};

// Feeds stream 0 with its current chunks, round and round, until stopped.
class feeder_thread {
public:
    feeder_thread() : thread_([this] { run(); }) {}
    ~feeder_thread() {
        running_ = false;
        thread_.join();
    }
    void play(std::vector<std::vector<uint8_t>> chunks) {
        std::lock_guard<std::mutex> lock(mutex_);
        chunks_ = std::move(chunks);
    }

private:
    void run() {
        for (size_t i = 0; running_.load(); ++i) {
            std::vector<uint8_t> chunk;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!chunks_.empty()) chunk = chunks_[i % chunks_.size()];
            }
            if (!chunk.empty()) mux_write_ts(0, chunk.data(), static_cast<uint32_t>(chunk.size()));
            usleep(2000);
        }
    }
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> chunks_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// A stream whose start point (a PAT mid-chunk, a key frame a chunk later)
// comes round every four chunks, all of them tagged.
std::vector<std::vector<uint8_t>> live(char tag) {
    return {chunk_of("vcccccc", tag), chunk_of("acPcccc", tag), chunk_of("kcccccc", tag),
            chunk_of("ccccccc", tag)};
}

// The first messages a caller sends after it connected: their tags, and whether
// the first one begins with a PAT.
std::string first_messages(SRTSOCKET peer, size_t count, bool* pat_first) {
    std::string tags;
    char buffer[1500];
    for (size_t i = 0; i < count; ++i) {
        const int n = srt_recvmsg(peer, buffer, sizeof buffer);
        if (n < 188) break;
        if (i == 0) *pat_first = buffer[0] == 0x47 && (buffer[1] & 0x5F) == 0x40 && buffer[2] == 0;
        tags += buffer[n - 1];
    }
    return tags;
}

class SrtCaller : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_isolated);
        (void)muxer_manager::instance();
        deltest::reset_settings(640, 360, 25);
    }
    void TearDown() override { muxer_manager::instance().close_stream(0, 0); }
};

TEST_F(SrtCaller, EachConnectionStartsAtAStartPointWithNothingQueuedBeforeIt) {
    srt_server server;
    ASSERT_GT(server.port(), 0);
    stream_settings& st = g_settings.groups[0].streams[0];
    st.srt_publish_enable = 1;
    st.srt_publish_uri = "srt://127.0.0.1:" + std::to_string(server.port());
    muxer_manager::instance().open_stream(0, 0);

    // Queued while nothing answers: start points among them, all stale once
    // the server answers.
    for (int i = 0; i < 50; ++i)
        for (const auto& chunk : live('o')) mux_write_ts(0, chunk.data(), 1316);
    ASSERT_TRUE(server.listen());
    const SRTSOCKET first = server.accept();
    ASSERT_NE(first, SRT_INVALID_SOCK);
    feeder_thread feeder;
    feeder.play(live('L'));
    bool pat_first = false;
    EXPECT_EQ(first_messages(first, 8, &pat_first), "LLLLLLLL");
    EXPECT_TRUE(pat_first);

    // The peer goes away: the caller's next send fails and it connects again,
    // fed meanwhile with chunks none of which is a start.
    feeder.play({chunk_of("vcccccc", 'x'), chunk_of("ccccccc", 'x')});
    srt_close(first);
    const SRTSOCKET second = server.accept();
    ASSERT_NE(second, SRT_INVALID_SOCK);
    feeder.play(live('M'));
    pat_first = false;
    EXPECT_EQ(first_messages(second, 8, &pat_first), "MMMMMMMM");
    EXPECT_TRUE(pat_first);
    srt_close(second);
}

}  // namespace
