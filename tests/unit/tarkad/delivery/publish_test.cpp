// Publishing (RTMP to nginx-rtmp, RTSP to a listening ffmpeg), TS and TS-over-RTP
// to a multicast group, and the publish thread's handling of targets that never
// answer or go away. Runs in a network namespace of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "delivery/muxer_manager.h"
#include "delivery/stream_sinks.h"
#include "feeder.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "system/thread_registry.h"
#include "multicast_receiver.h"
#include "netns.h"
#include "udp_room.h"
#include "vboard/board.h"

extern char** environ;

namespace {

const bool g_isolated = deltest::isolate_in_netns();
using clk = std::chrono::steady_clock;

// nginx with its RTMP module, everything in the test's folder.
class nginx_rtmp {
public:
    explicit nginx_rtmp(const std::string& dir) : dir_(dir) {
        mkdir(dir.c_str(), 0777);
        std::ofstream conf(dir + "/nginx.conf");
        conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                "user root;\ndaemon off;\nmaster_process off;\npid " << dir << "/nginx.pid;\n"
                "error_log " << dir << "/error.log;\nevents { worker_connections 64; }\n"
                "rtmp { server { listen 127.0.0.1:1935; application live { live on; record all; "
                "record_path " << dir << "; } } }\n";
    }
    ~nginx_rtmp() { stop(); }
    void start() {
        std::string p = dir_, e = dir_ + "/error.log", c = dir_ + "/nginx.conf";
        const char* argv[] = {"nginx", "-p", p.c_str(), "-e", e.c_str(), "-c", c.c_str(), nullptr};
        ASSERT_EQ(posix_spawnp(&pid_, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // Usually a few milliseconds; a loaded machine can take seconds to start it.
        for (int i = 0; i < 500 && !listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    static bool listening() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(1935);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

// Accepts connections (through the backlog) and never answers.
// A target that accepts and never says a word. It notes when each peer hangs
// up: a publisher that gives up closes its connection, which stays seen (a
// status word the publish thread rewrites at every frame may be missed).
struct silent_listener {
    explicit silent_listener(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 8);
        watcher = std::thread([this] { watch(); });
    }
    ~silent_listener() {
        stop = true;
        watcher.join();
        for (const pollfd& p : peers) ::close(p.fd);
        ::close(fd);
    }
    // When the first peer that connected at or after `since` hung up; false
    // while none has.
    bool hung_up_since(clk::time_point since, clk::time_point& at) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& c : closed)
            if (c.first >= since) {
                at = c.second;
                return true;
            }
        return false;
    }

    int fd;

private:
    void watch() {
        std::vector<clk::time_point> accepted;
        while (!stop) {
            std::vector<pollfd> all = peers;
            all.push_back({fd, POLLIN, 0});
            if (::poll(all.data(), all.size(), 20) <= 0) continue;
            for (size_t i = 0; i + 1 < all.size(); ++i) {
                if (!all[i].revents) continue;
                char b[512];
                ssize_t n = ::recv(all[i].fd, b, sizeof b, MSG_DONTWAIT);
                if (n > 0 || (n < 0 && errno == EAGAIN)) continue;  // read and never answered
                std::lock_guard<std::mutex> lock(mutex);
                closed.emplace_back(accepted[i], clk::now());
                ::close(peers[i].fd);
                peers[i].fd = -1;  // poll skips it
            }
            if (all.back().revents & POLLIN) {
                int c = ::accept(fd, nullptr, nullptr);
                if (c >= 0) {
                    peers.push_back({c, POLLIN, 0});
                    accepted.push_back(clk::now());
                }
            }
        }
    }
    std::atomic<bool> stop{false};
    std::vector<pollfd> peers;
    std::mutex mutex;
    std::vector<std::pair<clk::time_point, clk::time_point>> closed;  // accepted, hung up
    std::thread watcher;
};

bool wait_for(const std::function<bool()>& pred, int ms) {
    auto end = clk::now() + std::chrono::milliseconds(ms);
    while (clk::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_isolated);
        deltest::reset_settings(640, 360, 30);
        // Up for more than the 14-s gate.
        mark_start_time();
        vboard::set_clock_offset_us(vboard::clock_offset_us() + 20000000);
        set_push_url_reachable_hook(nullptr);
    }
    void TearDown() override {
        feeder_.reset();
        close_all_streams();
        set_push_url_reachable_hook(nullptr);
    }
    void feed(int gop) {
        feeder_.reset(new deltest::feeder(deltest::h264_aac(640, 360, 30, gop, 2), 0, true));
        feeder_->start();
    }
    void publish_to(const std::string& url) {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        g_settings.groups[0].streams[0].rtmp_publish_enable = 1;
        g_settings.groups[0].streams[0].rtmp_publish_uri = url;
    }
    std::unique_ptr<deltest::feeder> feeder_;
};

TEST_F(Publish, RtmpToNginxReadsBackAndResumesAfterTheServerReturns) {
    const std::string dir = deltest::temp_dir() + "/nginx";
    nginx_rtmp server(dir);
    server.start();
    ASSERT_TRUE(nginx_rtmp::listening());
    publish_to("rtmp://user:pw@127.0.0.1/live/cam");  // user information, default port
    open_all_streams();
    feed(10);
    ASSERT_TRUE(wait_for([] { return mux_push_status(0) == 0; }, 5000));
    std::string out;
    deltest::run_command("ffmpeg -nostdin -hide_banner -i rtmp://127.0.0.1/live/cam -t 2 -f null -", &out);
    EXPECT_TRUE(std::regex_search(out, std::regex("Video: h264[^\\n]*640x360"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("Audio: aac[^\\n]*48000 Hz"))) << out;

    // The server goes away: writes fail, and the failing write's error stays
    // shown while the frames of the next three seconds are refused and the
    // reopens fail; it comes back: publishing resumes (at most twenty opening
    // frames later, three a second here).
    server.stop();
    ASSERT_TRUE(wait_for([] { return mux_push_status(0) != 0; }, 5000));
    const int failure = mux_push_status(0);
    EXPECT_LT(failure, -1) << "a write's error, not the status of a stream without a result";
    std::vector<int> seen;
    const uint64_t until = feeder_->video_frames() + 90;
    EXPECT_TRUE(wait_for([&] {
        seen.push_back(mux_push_status(0));
        return feeder_->video_frames() >= until;
    }, 30000));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), failure), static_cast<long>(seen.size()))
        << "first " << failure << ", then " << ::testing::PrintToString(std::set<int>(seen.begin(), seen.end()));
    server.start();
    EXPECT_TRUE(wait_for([] { return mux_push_status(0) == 0; }, 12000));
    deltest::run_command("ffmpeg -nostdin -hide_banner -i rtmp://127.0.0.1/live/cam -t 1 -f null -", &out);
    EXPECT_TRUE(std::regex_search(out, std::regex("Video: h264[^\\n]*640x360"))) << out;
    close_all_streams();
    server.stop();
    // The recording nginx kept decodes too.
    deltest::run_command("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + dir + "/cam*.flv", &out);
    EXPECT_NE(out.find("h264"), std::string::npos) << out;
}

TEST_F(Publish, RtspToAListeningFfmpeg) {
    const std::string file = deltest::temp_dir() + "/rtsp_publish.ts";
    auto receiver = std::async(std::launch::async, [file] {
        std::string out;
        deltest::run_command("ffmpeg -nostdin -hide_banner -y -rtsp_flags listen -i "
                             "rtsp://127.0.0.1:18554/live -t 3 -c copy " + file, &out);
        return out;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A listening ffmpeg takes one connection: the reachability probe would be it.
    set_push_url_reachable_hook([](const char*) { return true; });
    publish_to("rtsp://127.0.0.1:18554/live");
    open_all_streams();
    EXPECT_EQ(muxer_manager::instance().slot(slot_publish, 0).params().type, muxer_type_rtsp_publish);
    feed(10);
    std::string got = receiver.get();
    std::string out;
    deltest::run_command("ffmpeg -nostdin -hide_banner -i " + file + " -f null -", &out);
    EXPECT_TRUE(std::regex_search(out, std::regex("Video: h264[^\\n]*640x360"))) << got << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("Audio: aac"))) << out;
}

TEST_F(Publish, TsAndTsOverRtpReachAMulticastGroup) {
    for (int rtp = 0; rtp <= 1; ++rtp) {
        {
            std::lock_guard<std::recursive_mutex> lock(settings_lock());
            stream_settings& st = g_settings.groups[0].streams[0];
            st.http_ts_enable = 1;
            st.multicast_enable = 1;
            st.multicast_ip = "239.1.2.3";
            st.multicast_port = 5000;
            g_settings.rtp_multicast = static_cast<uint32_t>(rtp);
        }
        open_all_streams();
        feed(30);
        std::string out;
        deltest::run_command(std::string("ffmpeg -nostdin -hide_banner -buffer_size ") +
                                 std::to_string(deltest::kUdpBufferBytes) + " -i " +
                                 (rtp ? "rtp://239.1.2.3:5000" : "udp://239.1.2.3:5000") + " -t 2 -f null -",
                             &out);
        EXPECT_TRUE(std::regex_search(out, std::regex("Input #0, (mpegts|rtp)"))) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("Video: h264[^\\n]*640x360"))) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("Audio: aac"))) << out;
        feeder_.reset();
        close_all_streams();
    }
}

// The HTTP-TS output lets each frame out as it comes, in pieces that end
// with it; TS over UDP still gets the same bytes in datagrams of ts_once
// packets, the last one at the end of the stream shorter.
TEST_F(Publish, TsOverUdpKeepsWholeChunks) {
    std::mutex mutex;
    std::vector<uint8_t> piece_bytes;
    size_t short_pieces = 0;
    delivery_recorder().ts = [&](int s, const uint8_t* d, uint32_t n) {
        if (s != 0 || !d) return;
        std::lock_guard<std::mutex> lock(mutex);
        piece_bytes.insert(piece_bytes.end(), d, d + n);
        short_pieces += n < 7 * 188;
    };
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        stream_settings& st = g_settings.groups[0].streams[0];
        st.http_ts_enable = 1;
        st.multicast_enable = 1;
        st.multicast_ip = "239.1.2.5";
        st.multicast_port = 5004;
        g_settings.rtp_multicast = 0;
        g_settings.ts_once = 7;
    }
    deltest::multicast_receiver rx("239.1.2.5", 5004);
    ASSERT_TRUE(rx.ok());
    open_all_streams();
    feed(30);
    EXPECT_TRUE(wait_for([&] { return feeder_->video_frames() >= 45; }, 60000));
    feeder_.reset();
    close_all_streams();
    delivery_recorder().ts = nullptr;

    std::vector<std::vector<uint8_t>> datagrams = rx.drain();
    ASSERT_GT(datagrams.size(), 20u);
    std::vector<uint8_t> udp_bytes;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        const std::vector<uint8_t>& d = datagrams[i];
        if (i + 1 < datagrams.size())
            EXPECT_EQ(d.size(), 7u * 188) << "datagram " << i << " of " << datagrams.size();
        else
            EXPECT_TRUE(!d.empty() && d.size() <= 7 * 188 && d.size() % 188 == 0) << d.size();
        udp_bytes.insert(udp_bytes.end(), d.begin(), d.end());
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GT(short_pieces, 10u);  // frames left the muxer without waiting for a whole chunk
    EXPECT_TRUE(udp_bytes == piece_bytes) << udp_bytes.size() << " bytes by UDP, " << piece_bytes.size() << " from the muxer";
}

// Without the HTTP-TS output no TS reaches the multicast group.
TEST_F(Publish, MulticastNeedsTheHttpTsOutput) {
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        stream_settings& st = g_settings.groups[0].streams[0];
        st.multicast_enable = 1;
        st.multicast_ip = "239.1.2.4";
        st.multicast_port = 5002;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5002);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = inet_addr("239.1.2.4");
    setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    open_all_streams();
    feed(30);
    char buf[2048];
    EXPECT_LT(::recv(fd, buf, sizeof buf, 0), 0);
    ::close(fd);
}

// A target that accepts and never answers: close_stream does not wait for the
// connect, and left alone the attempt gives up after about 5 s.
TEST_F(Publish, ATargetThatNeverAnswersHoldsNothingUp) {
    silent_listener silent(19350);
    static std::atomic<int64_t> tested_at{0};
    set_push_url_reachable_hook([](const char*) {
        tested_at = clk::now().time_since_epoch().count();
        return true;
    });
    for (const char* url : {"rtmp://127.0.0.1:19350/live/x", "rtsp://127.0.0.1:19350/live"}) {
        SCOPED_TRACE(url);
        publish_to(url);
        tested_at = 0;
        open_all_streams();
        feed(10);
        ASSERT_TRUE(wait_for([] { return tested_at.load() != 0; }, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the connect is pending
        auto t0 = clk::now();
        auto closing = std::async(std::launch::async, [] { muxer_manager::instance().close_stream(0, 0); });
        ASSERT_EQ(closing.wait_for(std::chrono::seconds(3)), std::future_status::ready);
        EXPECT_LT(clk::now() - t0, std::chrono::seconds(1));
        feeder_.reset();

        // Left alone.
        tested_at = 0;
        open_all_streams();
        feed(10);
        ASSERT_TRUE(wait_for([] { return tested_at.load() != 0; }, 3000));
        const clk::time_point began(clk::duration(tested_at.load()));
        // RTMP gives up in the open, RTSP in the header: either way the
        // connection is closed.
        clk::time_point gave_up;
        ASSERT_TRUE(wait_for([&] { return silent.hung_up_since(began, gave_up); }, 25000))
            << "the publisher still holds its connection 25 s after it was allowed to connect";
        double after = std::chrono::duration<double>(gave_up - began).count();
        EXPECT_GT(after, 4.5);
        // About 5 s; a loaded machine (a whole test suite beside it) has been seen to
        // stretch it past 10 s, still far from the kernel's minutes of TCP retries.
        EXPECT_LT(after, 25.0);
        feeder_.reset();
        close_all_streams();
    }
}

// A publish thread that outlives its join (here: stuck 7 s in its reachability
// test) ends by itself; the new thread alone writes the publish slot, in order.
struct write_log {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, int64_t>> writes;
};
write_log g_log;

class logging_muxer : public i_muxer {
public:
    int open(const muxer_params&) override { return 0; }
    int write_video(const uint8_t*, uint32_t, int, int64_t t) override { return log(t); }
    int write_audio(const uint8_t*, uint32_t, int64_t t) override { return log(t); }
    int write_raw(const uint8_t*, uint32_t) override { return 0; }
    int flush() override { return 0; }
    int log(int64_t t) {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.writes.emplace_back(std::this_thread::get_id(), t);
        return 0;
    }
};

TEST_F(Publish, AThreadThatOutlivedItsJoinStepsAside) {
    static std::atomic<int> calls{0};
    calls = 0;
    set_push_url_reachable_hook([](const char*) {
        if (calls++ == 0) std::this_thread::sleep_for(std::chrono::seconds(7));
        return true;
    });
    muxer_slot::set_factory([]() -> i_muxer* { return new logging_muxer; });
    publish_to("rtmp://127.0.0.1/live/x");
    open_all_streams();
    ASSERT_TRUE(wait_for([] { return calls.load() == 1; }, 3000));
    testing::internal::CaptureStdout();
    auto t0 = clk::now();
    muxer_manager::instance().close_stream(0, 0);
    EXPECT_GE(clk::now() - t0, std::chrono::milliseconds(4900));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("muxer_manager.rtmp_thread.0 is running"),
              std::string::npos);
    muxer_manager::instance().open_stream(0, 0);
    feed(10);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_EQ(count_of(thread_registry::dump_xml(), "<name>rtmp0</name>"), 1)
        << thread_registry::dump_xml();
    feeder_.reset();
    close_all_streams();
    muxer_slot::set_factory(nullptr);
    std::lock_guard<std::mutex> lock(g_log.mutex);
    ASSERT_FALSE(g_log.writes.empty());
    for (size_t i = 1; i < g_log.writes.size(); ++i) {
        EXPECT_EQ(g_log.writes[i].first, g_log.writes[0].first);
        EXPECT_GE(g_log.writes[i].second, g_log.writes[i - 1].second);
    }
}

}  // namespace
