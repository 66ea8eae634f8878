// Interleaved RTP fan-out: one buffer per channel number shared by the
// clients on it, each client's own channel byte, and a client table change
// seen by the next packet.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rtsp/rtsp_client_table.h"
#include "rtsp/rtsp_manager.h"
#include "rtsp/rtsp_sdp_cache.h"
#include "config/settings.h"
#include "netns.h"
#include "ts_support.h"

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

// RTP packets of one video track: version 2, the payload type, the marker bit
// on a picture's last packet; the payload given as bytes.
std::string rtp(int pt, bool marker, std::initializer_list<int> head, const std::string& tail = "") {
    std::string p{char(0x80), char((marker ? 0x80 : 0) | pt), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int b : head) p += char(b);
    return p + tail;
}

struct join_step {
    std::string packet;
    bool to_late;  // reaches the client that joined late
};

// A client that starts playing mid-stream gets video from a point its decoder
// can start at: a key picture, with what comes ahead of its first slice (the
// parameter sets); for MPEG-TS over RTP, the PAT ahead of a key frame. A client
// already playing gets every packet. Audio is not held back.
TEST(RtspFanout, AClientJoiningMidStreamStartsWhereItsDecoderCan) {
    ASSERT_TRUE(g_isolated);
    g_settings.net_packet_drop_threshold = 5000;
    g_settings.audio_only = 0;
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

    // H.264 units: SPS 0x67, PPS 0x68, SEI 0x06, IDR slice 0x65, other slice
    // 0x41; STAP-A 0x78; FU-A 0x7C with start 0x80 / end 0x40 and the type.
    const std::vector<join_step> h264 = {
        {rtp(96, false, {0x41}, "P1a"), false},
        // the late client joins here, in the middle of a picture
        {rtp(96, true, {0x41}, "P1b"), false},
        {rtp(96, true, {0x41}, "P2"), false},
        // parameter sets ahead of a picture that is no key picture
        {rtp(96, false, {0x67}, "sps"), false},
        {rtp(96, false, {0x68}, "pps"), false},
        {rtp(96, true, {0x41}, "P3"), false},
        {rtp(96, false, {0x06}, "sei"), true},
        {rtp(96, false, {0x67}, "sps"), true},
        {rtp(96, false, {0x68}, "pps"), true},
        {rtp(96, false, {0x7C, 0x85}, "idr-first"), true},
        {rtp(96, true, {0x7C, 0x45}, "idr-last"), true},
        {rtp(96, true, {0x41}, "P4"), true},
    };
    const std::vector<join_step> h264_stap = {
        {rtp(96, true, {0x41}, "P1"), false},
        {rtp(96, false, {0x7C, 0x81}, "P2-first"), false},
        {rtp(96, true, {0x7C, 0x41}, "P2-last"), false},
        {rtp(96, false, {0x78, 0, 2, 0x67, 0x42, 0, 2, 0x68, 0xCE}), true},
        {rtp(96, true, {0x65}, "idr"), true},
    };
    // H.265 units (two-byte headers): VPS 0x40, SPS 0x42, PPS 0x44, IDR_W_RADL
    // 0x26, TRAIL_R 0x02; AP 0x60; FU 0x62 with start 0x80 and the type.
    const std::vector<join_step> h265 = {
        {rtp(96, false, {0x02, 0x01}, "P1a"), false},
        {rtp(96, true, {0x02, 0x01}, "P1b"), false},
        {rtp(96, false, {0x62, 0x01, 0x81}, "P2-first"), false},
        {rtp(96, true, {0x62, 0x01, 0x41}, "P2-last"), false},
        {rtp(96, false, {0x60, 0x01, 0, 3, 0x40, 0x01, 0x0C, 0, 3, 0x42, 0x01, 0x01, 0, 3, 0x44, 0x01, 0xC1}), true},
        {rtp(96, false, {0x62, 0x01, 0x93}, "idr-first"), true},
        {rtp(96, true, {0x62, 0x01, 0x53}, "idr-last"), true},
        {rtp(96, true, {0x02, 0x01}, "P3"), true},
    };
    // JPEG: every picture stands alone, so the next picture start will do.
    const std::vector<join_step> jpeg = {
        {rtp(26, false, {0}, "pic1a"), false},
        {rtp(26, true, {0}, "pic1b"), false},
        {rtp(26, false, {0}, "pic2a"), true},
        {rtp(26, true, {0}, "pic2b"), true},
    };
    // MPEG-TS over RTP: the PAT that precedes a key frame's PES, which may
    // arrive packets later.
    const std::vector<join_step> ts = {
        {rtp(33, false, {}, muxtest::ts_piece("cc", 'a')), false},
        {rtp(33, false, {}, muxtest::ts_piece("Pa", 'b')), false},
        {rtp(33, false, {}, muxtest::ts_piece("vc", 'c')), false},
        {rtp(33, false, {}, muxtest::ts_piece("cP", 'd')), true},
        {rtp(33, false, {}, muxtest::ts_piece("aa", 'e')), true},
        {rtp(33, false, {}, muxtest::ts_piece("kc", 'f')), true},
        {rtp(33, false, {}, muxtest::ts_piece("cv", 'g')), true},
    };
    const struct {
        const char* name;
        const char* rtpmap;
        const std::vector<join_step>* steps;
    } cases[] = {
        {"H.264", "a=rtpmap:96 H264/90000", &h264},
        {"H.264 parameter sets aggregated", "a=rtpmap:96 H264/90000", &h264_stap},
        {"H.265", "a=rtpmap:96 H265/90000", &h265},
        {"JPEG", "a=rtpmap:26 JPEG/90000", &jpeg},
        {"MPEG-TS", "a=rtpmap:33 MP2T/90000", &ts},
    };
    int stream = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sdp = std::string("m=video 0 RTP/AVP 96\r\n") + c.rtpmap + "\r\n";
        rtsp_sdp_store(stream, true, false, sdp.data(), sdp.size());
        auto send = [&](bool video, const std::string& p) {
            server.send_to_clients(stream, video, false, reinterpret_cast<const uint8_t*>(p.data()), int(p.size()));
        };
        // The first client plays from a key picture on and gets everything.
        const std::string key = c.steps == &ts ? rtp(33, false, {}, muxtest::ts_piece("Pk", 'k'))
                                : c.steps == &h265 ? rtp(96, true, {0x26, 0x01}, "idr")
                                : c.steps == &jpeg ? rtp(26, true, {0}, "pic0")
                                                   : rtp(96, true, {0x65}, "idr");
        rtsp_client_table::add(stream, interleaved(a, 0, 2));
        send(true, key);
        std::string want_a = framed(0, key), want_b;
        for (size_t i = 0; i < c.steps->size(); ++i) {
            const join_step& s = (*c.steps)[i];
            if (i == 1) {
                rtsp_client_table::add(stream, interleaved(b, 0, 2));
                // Audio reaches a client at once.
                const std::string audio = rtp(97, true, {}, "audio");
                send(false, audio);
                want_a += framed(2, audio);
                want_b += framed(2, audio);
            }
            send(true, s.packet);
            want_a += framed(0, s.packet);
            if (s.to_late) want_b += framed(0, s.packet);
        }
        EXPECT_EQ(read_n(fds[0], want_a.size()), want_a);
        EXPECT_EQ(read_n(fds[1], want_b.size()), want_b);
        EXPECT_TRUE(nothing_within(fds[1], 100));
        rtsp_client_table::remove_all(a);
        rtsp_client_table::remove_all(b);
        ++stream;
    }
    for (int fd : fds) ::close(fd);
    server.stop();
    // The server's lines are kept out of the log, the failures' text is not.
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cout << printed;
}
