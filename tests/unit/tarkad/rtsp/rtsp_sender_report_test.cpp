// The sender reports of a stream's two RTP tracks, read by a client over TCP
// (interleaved) and over UDP: a picture and the audio captured at the same
// instant must get the same NTP time, even when the audio reaches the muxers
// later than the pictures (a slower encoder), and a client that joins between
// two of the muxers' reports gets one of each track before its first packet
// of it. Runs in a network namespace of its own (ports 554/8554 and UDP 20080+).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "delivery/muxer_manager.h"
#include "feeder.h"
#include "netns.h"
#include "rtsp/rtsp_manager.h"
#include "rtsp_client.h"

namespace {

const bool g_isolated = deltest::isolate_in_netns();

// The feeder hands each audio frame on this long after its time stamp.
const int64_t kAudioDelayUs = 300000;
const int kVideoRate = 90000;
const int kAudioRate = 48000;
// A picture and its sound further apart than this show on a player.
const double kToleranceMs = 20;
// Long enough for a sender report of each track (one every 5 s) and packets after it.
const int kListenMs = 8000;

int64_t wall_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct track_log {
    int rate = 0;
    std::vector<std::pair<uint32_t, int64_t>> packets;  // RTP time, arrival (wall clock, us)
    std::vector<std::pair<int64_t, uint32_t>> reports;  // NTP time (us since the Unix epoch), RTP time
    size_t before_report = 0;                           // packets that came before the first report

    void add(const uint8_t* d, size_t n, bool rtcp, int64_t arrival) {
        if (n < 12 || (d[0] >> 6) != 2) return;
        if (!rtcp) {
            if (reports.empty()) ++before_report;
            packets.emplace_back(be32(d + 4), arrival);
        } else if (d[1] == 200 && n >= 20) {
            const int64_t seconds = int64_t(be32(d + 8)) - 2208988800LL;  // NTP era 0 to Unix time
            const int64_t fraction = (int64_t(be32(d + 12)) * 1000000) >> 32;
            reports.emplace_back(seconds * 1000000 + fraction, be32(d + 16));
        }
    }

    // How long before its arrival each packet lies on the wall clock by the
    // track's first sender report: the least of them, in ms (the packet that
    // came fastest from its capture to the client). The AAC packetizer holds
    // each frame until the next one comes (held = 1): such a packet is timed by
    // the frame that pushed it out.
    double least_lead_ms(size_t held) const {
        const auto& r = reports.front();
        double least = 1e18;
        for (size_t i = 0; i + held < packets.size(); ++i) {
            const uint32_t sent_with = packets[i + held].first;
            const double ntp_us = double(r.first) + double(int32_t(sent_with - r.second)) * 1e6 / rate;
            least = std::min(least, (double(packets[i].second) - ntp_us) / 1000.0);
        }
        return least;
    }
};

std::string req(const std::string& method, const std::string& uri, int cseq, const std::string& extra = "") {
    return method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra + "\r\n";
}

// DESCRIBE, SETUP of the video and the audio track with these transports, PLAY.
void play(deltest::raw_rtsp& c, const std::string& url, const std::vector<std::string>& transports) {
    ASSERT_TRUE(c.connected());
    c.send(req("DESCRIBE", url, 1));
    ASSERT_NE(c.reply(5000).find("m=audio"), std::string::npos);
    for (size_t i = 0; i < transports.size(); ++i) {
        c.send(req("SETUP", url + "/track" + std::to_string(i + 1), int(i) + 2, "Transport: " + transports[i] + "\r\n"));
        const std::string reply = c.reply();
        ASSERT_EQ(reply.rfind("RTSP/1.0 200 OK", 0), 0u) << reply;
    }
    c.send(req("PLAY", url, 4));
    ASSERT_EQ(c.reply().rfind("RTSP/1.0 200 OK", 0), 0u);
}

class RtspSenderReports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(g_isolated);
        deltest::reset_settings(640, 360, 30);
        g_settings.groups[0].streams[0].rtsp_enable = 1;
        start_rtsp_manager();
        open_all_streams();
        feeder_ = new deltest::feeder(deltest::h264_aac(640, 360, 30, 30, 2), 0, true);
        feeder_->set_audio_delay_us(kAudioDelayUs);
        feeder_->start();
        // Both tracks are described once the first key frame opened their muxers.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string sdp;
        while (std::chrono::steady_clock::now() < end) {
            deltest::raw_rtsp c(8554);
            c.send(req("DESCRIBE", "rtsp://127.0.0.1:8554/0", 1));
            sdp = c.reply(5000);
            if (sdp.find("m=video") != std::string::npos && sdp.find("m=audio") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "stream 0 not described with both tracks: " << sdp;
    }
    static void TearDownTestSuite() {
        delete feeder_;
        close_all_streams();
        stop_rtsp_manager();
    }

    // Both tracks: packets of their own, a sender report ahead of the first
    // of them (the client joined between two of the muxers' reports); then
    // the audio must lie kAudioDelayUs further before its arrival than the
    // pictures, as it was handed on that much later after its capture.
    static void expect_same_instants(const track_log& video, const track_log& audio) {
        ASSERT_FALSE(video.reports.empty()) << "no sender report of the video track";
        ASSERT_FALSE(audio.reports.empty()) << "no sender report of the audio track";
        EXPECT_EQ(video.before_report, 0u) << "video packets before the track's first sender report";
        EXPECT_EQ(audio.before_report, 0u) << "audio packets before the track's first sender report";
        ASSERT_GT(video.packets.size(), 30u);
        ASSERT_GT(audio.packets.size(), 30u);
        const double v = video.least_lead_ms(0), a = audio.least_lead_ms(1);
        EXPECT_NEAR(a - v, kAudioDelayUs / 1000.0, kToleranceMs)
            << "NTP time before arrival: video " << v << " ms, audio " << a << " ms; the audio was handed on "
            << kAudioDelayUs / 1000 << " ms after its capture";
    }

    static deltest::feeder* feeder_;
};
deltest::feeder* RtspSenderReports::feeder_ = nullptr;

TEST_F(RtspSenderReports, BothTracksMapOneCaptureInstantToOneNtpTimeOverTcp) {
    deltest::raw_rtsp c(8554);
    ASSERT_NO_FATAL_FAILURE(play(c, "rtsp://127.0.0.1:8554/0",
                                 {"RTP/AVP/TCP;unicast;interleaved=0-1", "RTP/AVP/TCP;unicast;interleaved=2-3"}));

    track_log video, audio;
    video.rate = kVideoRate;
    audio.rate = kAudioRate;
    std::string pending = c.drain(0);  // what came with the PLAY reply
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{c.fd(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
        ASSERT_GT(n, 0) << "the server closed the connection";
        const int64_t arrival = wall_us();
        pending.append(buf, static_cast<size_t>(n));
        size_t at = 0;
        while (pending.size() - at >= 4) {
            ASSERT_EQ(pending[at], '$') << "not an interleaved packet";
            const size_t len = uint8_t(pending[at + 2]) << 8 | uint8_t(pending[at + 3]);
            if (pending.size() - at < 4 + len) break;
            const int channel = uint8_t(pending[at + 1]);
            const uint8_t* d = reinterpret_cast<const uint8_t*>(pending.data() + at + 4);
            (channel < 2 ? video : audio).add(d, len, channel % 2 == 1, arrival);
            at += 4 + len;
        }
        pending.erase(0, at);
    }
    expect_same_instants(video, audio);
}

TEST_F(RtspSenderReports, BothTracksMapOneCaptureInstantToOneNtpTimeOverUdp) {
    deltest::udp_port ports[4];  // video RTP, video RTCP, audio RTP, audio RTCP
    for (deltest::udp_port& u : ports) {
        const int room = 4 << 20, on = 1;
        ::setsockopt(u.fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        // The kernel's arrival times order datagrams across the four sockets.
        ::setsockopt(u.fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    auto pair = [&](int i) { return std::to_string(ports[i].port) + "-" + std::to_string(ports[i + 1].port); };
    deltest::raw_rtsp c(554);
    ASSERT_NO_FATAL_FAILURE(play(c, "rtsp://127.0.0.1/0",
                                 {"RTP/AVP;unicast;client_port=" + pair(0), "RTP/AVP;unicast;client_port=" + pair(2)}));

    struct datagram {
        int64_t arrival_ns;
        int socket;
        std::vector<uint8_t> bytes;
    };
    std::vector<datagram> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p[4];
        for (int i = 0; i < 4; ++i) p[i] = {ports[i].fd, POLLIN, 0};
        if (::poll(p, 4, 100) <= 0) continue;
        for (int i = 0; i < 4; ++i) {
            if (!(p[i].revents & POLLIN)) continue;
            uint8_t buf[65536];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            iovec io{buf, sizeof buf};
            msghdr m{};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(ports[i].fd, &m, 0);
            if (n <= 0) continue;
            int64_t arrival_ns = wall_us() * 1000;
            for (cmsghdr* h = CMSG_FIRSTHDR(&m); h; h = CMSG_NXTHDR(&m, h)) {
                if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_TIMESTAMPNS) continue;
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(h), sizeof ts);
                arrival_ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
            }
            got.push_back({arrival_ns, i, std::vector<uint8_t>(buf, buf + n)});
        }
    }
    std::sort(got.begin(), got.end(), [](const datagram& a, const datagram& b) { return a.arrival_ns < b.arrival_ns; });
    track_log video, audio;
    video.rate = kVideoRate;
    audio.rate = kAudioRate;
    for (const datagram& d : got)
        (d.socket < 2 ? video : audio).add(d.bytes.data(), d.bytes.size(), d.socket % 2 == 1, d.arrival_ns / 1000);
    expect_same_instants(video, audio);
}

}  // namespace
