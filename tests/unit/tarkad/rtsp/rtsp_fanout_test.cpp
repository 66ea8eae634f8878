// Interleaved RTP fan-out: one buffer per channel number shared by the
// clients on it, each client's own channel byte, and a client table change
// seen by the next packet.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rtsp/rtsp_client_table.h"
#include "rtsp/rtsp_manager.h"
#include "config/settings.h"
#include "netns.h"

namespace {

const bool g_isolated = deltest::isolate_in_netns();

int connect_to(uint32_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Exactly n bytes, or what came within the time.
std::string read_n(int fd, size_t n, int timeout_ms = 5000) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[4096];
    while (out.size() < n) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                           .count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) break;
        ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, size_t(got));
    }
    return out;
}

bool nothing_within(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

rtsp_client interleaved(uint32_t conn, int video_channel, int audio_channel) {
    rtsp_client c;
    c.connection_id = conn;
    c.video_rtp = video_channel;
    c.video_rtcp = video_channel + 1;
    c.audio_rtp = audio_channel;
    c.audio_rtcp = audio_channel < 0 ? -1 : audio_channel + 1;
    c.udp = 0;
    return c;
}

std::string framed(int channel, const std::string& rtp) {
    std::string h = {'$', char(channel), char(rtp.size() >> 8), char(rtp.size() & 0xFF)};
    return h + rtp;
}

}  // namespace

TEST(RtspFanout, ClientsShareAPacketPerChannelAndFollowTableChanges) {
    ASSERT_TRUE(g_isolated);
    g_settings.net_packet_drop_threshold = 5000;
    rtsp_manager server;
    testing::internal::CaptureStdout();
    ASSERT_EQ(server.start(0, 0), 0);
    accept_service* svc = server.service();
    int fds[3];
    for (int& fd : fds) {
        fd = connect_to(svc->port());
        ASSERT_GE(fd, 0);
    }
    auto ids_ready = [&] {
        for (int i = 0; i < 500 && svc->connection_ids().size() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return svc->connection_ids();
    };
    std::set<uint32_t> ids = ids_ready();
    ASSERT_EQ(ids.size(), 3u);
    auto it = ids.begin();
    const uint32_t a = *it++, b = *it++, c = *it;  // accepted in connect order: ids ascend
    const int stream = 5;
    rtsp_client_table::add(stream, interleaved(a, 0, 2));
    rtsp_client_table::add(stream, interleaved(b, 0, 2));
    rtsp_client_table::add(stream, interleaved(c, 2, -1));

    // RTP version 2, payload type 96: not RTCP.
    const std::string video = std::string("\x80\x60", 2) + "video-payload";
    const std::string audio = std::string("\x80\x61", 2) + "audio";
    uint32_t sent0 = g_settings.net_packet_sent;
    server.send_to_clients(stream, true, false, reinterpret_cast<const uint8_t*>(video.data()), int(video.size()));
    server.send_to_clients(stream, false, false, reinterpret_cast<const uint8_t*>(audio.data()), int(audio.size()));
    EXPECT_EQ(g_settings.net_packet_sent - sent0, 5u) << "one entry per packet per client";

    const std::string ab = framed(0, video) + framed(2, audio);
    EXPECT_EQ(read_n(fds[0], ab.size()), ab);
    EXPECT_EQ(read_n(fds[1], ab.size()), ab);
    EXPECT_EQ(read_n(fds[2], video.size() + 4), framed(2, video)) << "its own channel byte, no audio";

    // b leaves and c moves to channel 4: the next packet knows.
    rtsp_client_table::remove(stream, b);
    rtsp_client_table::remove(stream, c);
    rtsp_client_table::add(stream, interleaved(c, 4, -1));
    server.send_to_clients(stream, true, false, reinterpret_cast<const uint8_t*>(video.data()), int(video.size()));
    EXPECT_EQ(read_n(fds[0], video.size() + 4), framed(0, video));
    EXPECT_EQ(read_n(fds[2], video.size() + 4), framed(4, video));
    EXPECT_TRUE(nothing_within(fds[1], 200));

    rtsp_client_table::remove_all(a);
    rtsp_client_table::remove_all(c);
    for (int fd : fds) ::close(fd);
    server.stop();
    testing::internal::GetCapturedStdout();
}

// A client that starts playing between two packets of one picture gets video
// from the next picture on (the marker bit ends a picture); audio, and MPEG-TS
// over RTP, reach it at once.
TEST(RtspFanout, AClientJoiningMidPictureStartsAtTheNextPicture) {
    ASSERT_TRUE(g_isolated);
    g_settings.net_packet_drop_threshold = 5000;
    rtsp_manager server;
    testing::internal::CaptureStdout();
    ASSERT_EQ(server.start(0, 0), 0);
    accept_service* svc = server.service();
    int fds[2];
    for (int& fd : fds) {
        fd = connect_to(svc->port());
        ASSERT_GE(fd, 0);
    }
    for (int i = 0; i < 500 && svc->connection_ids().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::set<uint32_t> ids = svc->connection_ids();
    ASSERT_EQ(ids.size(), 2u);
    const uint32_t a = *ids.begin(), b = *ids.rbegin();
    const int stream = 6;
    auto packet = [](int pt, bool marker, const std::string& body) {
        return std::string{char(0x80), char((marker ? 0x80 : 0) | pt)} + body;
    };
    auto send = [&](bool video, const std::string& p) {
        server.send_to_clients(stream, video, false, reinterpret_cast<const uint8_t*>(p.data()), int(p.size()));
    };
    struct step {
        bool video;
        std::string packet;
        bool to_a, to_b;
    };
    const std::vector<step> h264 = {
        {true, packet(96, false, "pic1-part1"), true, false},
        // b starts here, in the middle of picture 1
        {true, packet(96, false, "pic1-part2"), true, false},
        {false, packet(97, true, "audio"), true, true},
        {true, packet(96, true, "pic1-part3"), true, false},
        {true, packet(96, false, "pic2-part1"), true, true},
        {true, packet(96, true, "pic2-part2"), true, true},
    };
    const std::vector<step> ts = {
        {true, packet(33, false, "ts-1"), true, false},
        // b starts here
        {true, packet(33, false, "ts-2"), true, true},
        {true, packet(33, false, "ts-3"), true, true},
    };
    for (const auto* steps : {&h264, &ts}) {
        SCOPED_TRACE(steps == &h264 ? "H.264" : "MPEG-TS");
        rtsp_client_table::add(stream, interleaved(a, 0, 2));
        std::string want_a, want_b;
        for (size_t i = 0; i < steps->size(); ++i) {
            const step& s = (*steps)[i];
            if (i == 1) rtsp_client_table::add(stream, interleaved(b, 0, 2));
            send(s.video, s.packet);
            const std::string f = framed(s.video ? 0 : 2, s.packet);
            if (s.to_a) want_a += f;
            if (s.to_b) want_b += f;
        }
        EXPECT_EQ(read_n(fds[0], want_a.size()), want_a);
        EXPECT_EQ(read_n(fds[1], want_b.size()), want_b);
        EXPECT_TRUE(nothing_within(fds[1], 100));
        rtsp_client_table::remove_all(a);
        rtsp_client_table::remove_all(b);
    }
    for (int fd : fds) ::close(fd);
    server.stop();
    testing::internal::GetCapturedStdout();
}
