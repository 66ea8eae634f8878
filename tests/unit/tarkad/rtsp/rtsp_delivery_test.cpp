// The RTSP server and the RTP muxers end to end, fed by the test source in
// place of the capture pipeline, with ffmpeg as the player. Runs in a network
// namespace of its own (ports 554/8554 and UDP 20080+).
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "delivery/muxer_manager.h"
#include "rtsp/rtsp_client_table.h"
#include "rtsp/rtsp_manager.h"
#include "feeder.h"
#include "config/settings.h"
#include "system/thread_registry.h"
#include "netns.h"
#include "rtsp_client.h"
#include "udp_room.h"

namespace {

const bool g_isolated = deltest::isolate_in_netns();

int open_fds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

struct play_result {
    int status = -1;
    std::string output;
    int frames = 0;
    bool h264_1080p = false;
    bool aac = false;
    int decode_errors = 0;
    double first_time = -1;  // output time of the first decoded picture (after those ahead of the first key frame)
    double start_time = -1;  // where the pictures' time begins: first_time, unless that picture was set apart
    std::string gaps;        // steps of more than one picture period ("t1 -> t2", seconds of output time)
};

// The output times ffmpeg writes per picture (1 ms steps): when the first one
// came, and the steps longer than a picture period. Over UDP one such step may be
// the player moving its clock to the first sender report, not a lost picture.
void read_output_times(const std::string& vstats, int fps, play_result* r) {
    std::ifstream in(vstats);
    std::string line;
    std::regex time_re("time= *([0-9.]+)");
    std::smatch m;
    double last = -1;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, time_re)) continue;
        const double t = std::stod(m[1]);
        if (last < 0) r->first_time = r->start_time = t;
        // ffmpeg hands on the first picture of an RTP H.264 track that starts
        // at a key picture without a time stamp and writes it at the very
        // start of its output; the pictures' own time then begins one period
        // ahead of the second.
        if (last >= 0 && last == r->first_time && std::lround((t - last) * fps) > 1)
            r->start_time = t - 1.0 / fps;
        if (last >= 0 && std::lround((t - last) * fps) > 1)
            r->gaps += " " + std::to_string(last) + " -> " + std::to_string(t);
        last = t;
    }
}

// Over UDP the client asks for room for the largest key frame, so that a missed
// packet means the server lost it, not a player that fell behind on a busy machine.
play_result play(const std::string& transport, const std::string& url, int seconds, int fps = 30) {
    play_result r;
    const std::string room = transport == "udp" ? " -buffer_size " + std::to_string(deltest::kUdpBufferBytes) : "";
    const std::string vstats = deltest::temp_dir() + "/vstats_" + transport + ".txt";
    ::unlink(vstats.c_str());
    r.status = deltest::run_command("ffmpeg -nostdin -hide_banner -rtsp_transport " + transport + room + " -i " +
                                        url + " -t " + std::to_string(seconds) + " -vstats_file " + vstats +
                                        " -f null -",
                                    &r.output);
    read_output_times(vstats, fps, &r);
    std::smatch m;
    std::string rest = r.output;
    std::regex frame_re("frame= *([0-9]+)");
    while (std::regex_search(rest, m, frame_re)) {
        r.frames = std::stoi(m[1]);
        rest = m.suffix();
    }
    r.h264_1080p = std::regex_search(r.output, std::regex("Video: h264[^\\n]*1920x1080"));
    r.aac = std::regex_search(r.output, std::regex("Audio: aac[^\\n]*48000 Hz, stereo"));
    std::regex err("error while decoding|concealing|corrupt|Invalid data");
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), err); it != std::sregex_iterator(); ++it)
        ++r.decode_errors;
    return r;
}

std::string req(const std::string& method, const std::string& uri, int cseq, const std::string& extra = "") {
    return method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra + "\r\n";
}

// Interleaved packets per channel in bytes that follow the replies.
std::map<int, int> channels(const std::string& bytes) {
    std::map<int, int> out;
    size_t i = 0;
    while (i + 4 <= bytes.size()) {
        if (bytes[i] == '$') {
            size_t n = (uint8_t(bytes[i + 2]) << 8 | uint8_t(bytes[i + 3])) + 4u;
            if (i + n > bytes.size()) break;
            ++out[uint8_t(bytes[i + 1])];
            i += n;
        } else {
            size_t h = bytes.find("\r\n\r\n", i);
            if (h == std::string::npos) break;
            i = h + 4;
        }
    }
    return out;
}

class RtspDelivery : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(g_isolated);
        deltest::reset_settings(1920, 1080, 30);
        g_settings.groups[0].streams[0].rtsp_enable = 1;
        // Someone holds one port of the first quadruple.
        blocker_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(20081);
        ASSERT_EQ(::bind(blocker_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        start_rtsp_manager();
        media_ = &deltest::h264_aac(1920, 1080, 30, 30, 2);
        open_all_streams();
        feeder_ = new deltest::feeder(*media_, 0, true);
        feeder_->start();
        // The RTP muxers open at the first key frame and store the description.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    static void TearDownTestSuite() {
        delete feeder_;
        close_all_streams();
        stop_rtsp_manager();
        ::close(blocker_);
    }
    void TearDown() override {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        g_settings.httpts_password_enable = 0;
    }

    static int blocker_;
    static const deltest::media* media_;
    static deltest::feeder* feeder_;
};
int RtspDelivery::blocker_ = -1;
const deltest::media* RtspDelivery::media_ = nullptr;
deltest::feeder* RtspDelivery::feeder_ = nullptr;

TEST_F(RtspDelivery, UdpPortsSkipATakenQuadruple) {
    ASSERT_NE(rtsp_manager_instance(), nullptr);
    EXPECT_EQ(rtsp_manager_instance()->base_port(), 20084);
}

TEST_F(RtspDelivery, FfmpegPlaysOverTcpAndUdpForTenSeconds) {
    const int seconds = 10;
    const uint64_t before = feeder_->video_frames();
    const deltest::udp_counters udp_before = deltest::read_udp_counters();
    auto tcp = std::async(std::launch::async, [] { return play("tcp", "rtsp://127.0.0.1:8554/0", seconds); });
    auto udp = std::async(std::launch::async, [] { return play("udp", "rtsp://127.0.0.1:554/0", seconds); });
    std::vector<play_result> results{tcp.get(), udp.get()};
    // Each client decodes `seconds` of media time: every frame the feeder made in
    // that span from the client's first key frame on, give or take the frame at
    // each end and one step of the player's clock.
    const uint64_t made = feeder_->video_frames() - before;
    const std::string udp_note = deltest::udp_buffer_note(udp_before, deltest::read_udp_counters());
    for (size_t i = 0; i < results.size(); ++i) {
        const play_result& r = results[i];
        const std::string note = i == 1 ? udp_note : "";
        SCOPED_TRACE(i == 0 ? "over TCP" : "over UDP");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.h264_1080p) << r.output;
        EXPECT_TRUE(r.aac) << r.output;
        ASSERT_GE(r.first_time, 0) << "no decoded picture; " << r.output;
        const double span = std::min<double>(double(made), (seconds - r.start_time) * media_->fps);
        EXPECT_GE(r.frames, std::lround(span) - 2)
            << "the feeder made " << made << " frames while the clients played; the first picture came at "
            << r.first_time << " s, its time began at " << r.start_time << " s, longer steps at" << r.gaps << "\n"
            << r.output << note;
        EXPECT_EQ(r.decode_errors, 0) << r.output << note;
    }
}

TEST_F(RtspDelivery, DescribeWithoutCredentialsGetsNothingEvenAfterSetupAndPlay) {
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        g_settings.httpts_password_enable = 1;
        g_settings.html_password = "pw";
    }
    deltest::raw_rtsp tcp(8554);
    tcp.send(req("DESCRIBE", "rtsp://127.0.0.1:8554/0", 1));
    EXPECT_EQ(tcp.reply().rfind("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n", 0), 0u);
    tcp.send(req("SETUP", "rtsp://127.0.0.1:8554/0/track1", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
    EXPECT_EQ(tcp.reply().rfind("RTSP/1.0 200 OK", 0), 0u);
    tcp.send(req("PLAY", "rtsp://127.0.0.1:8554/0", 3, "Session: 5\r\n"));
    EXPECT_EQ(tcp.reply().rfind("RTSP/1.0 200 OK", 0), 0u);

    deltest::udp_port video;
    deltest::raw_rtsp udp(554);
    udp.send(req("DESCRIBE", "rtsp://127.0.0.1/0", 1, "Authorization: Basic YWRtaW46d3Jvbmc=\r\n"));
    EXPECT_EQ(udp.reply().rfind("RTSP/1.0 401", 0), 0u);
    udp.send(req("SETUP", "rtsp://127.0.0.1/0/track1", 2,
                 "Transport: RTP/AVP;unicast;client_port=" + std::to_string(video.port) + "-" +
                     std::to_string(video.port + 1) + "\r\n"));
    EXPECT_EQ(udp.reply().rfind("RTSP/1.0 200 OK", 0), 0u);
    udp.send(req("PLAY", "rtsp://127.0.0.1/0", 3));
    EXPECT_EQ(udp.reply().rfind("RTSP/1.0 200 OK", 0), 0u);

    std::vector<rtsp_client> clients;
    rtsp_client_table::copy(0, clients);
    EXPECT_TRUE(clients.empty());
    EXPECT_EQ(tcp.drain(1500), "");
    EXPECT_EQ(video.count(200), 0);

    play_result r = play("tcp", "rtsp://admin:pw@127.0.0.1:8554/0", 2);
    EXPECT_TRUE(r.h264_1080p) << r.output;
    // Playback starts at the next key frame (one a second).
    EXPECT_GE(r.frames, 25) << r.output;
}

TEST_F(RtspDelivery, AClientWithoutAVideoTrackGetsNoVideo) {
    // DESCRIBE and PLAY with no SETUP: no track at all.
    deltest::udp_port catcher;  // any datagram for port 65535 would land here
    int fd65535 = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(65535);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd65535, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    deltest::raw_rtsp bare(8554);
    bare.send(req("DESCRIBE", "rtsp://127.0.0.1:8554/0", 1));
    EXPECT_NE(bare.reply().find("m=video"), std::string::npos);
    bare.send(req("PLAY", "rtsp://127.0.0.1:8554/0", 2));
    EXPECT_EQ(bare.reply().rfind("RTSP/1.0 200 OK", 0), 0u);

    // Audio only, interleaved on 2-3.
    deltest::raw_rtsp audio(8554);
    audio.send(req("DESCRIBE", "rtsp://127.0.0.1:8554/0", 1));
    audio.reply();
    audio.send(req("SETUP", "rtsp://127.0.0.1:8554/0/track2", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"));
    EXPECT_NE(audio.reply().find("interleaved=2-3"), std::string::npos);
    audio.send(req("PLAY", "rtsp://127.0.0.1:8554/0", 3));
    EXPECT_EQ(audio.reply().rfind("RTSP/1.0 200 OK", 0), 0u);

    std::map<int, int> got = channels(audio.drain(1500));
    EXPECT_GT(got[2], 30);  // AAC at 48 kHz: about 47 frames a second
    got.erase(2);
    got.erase(3);  // the audio track's sender reports
    EXPECT_TRUE(got.empty()) << "packets on channel " << got.begin()->first;
    pollfd p{fd65535, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 100), 0);
    ::close(fd65535);
}

TEST_F(RtspDelivery, AStalledClientDoesNotDelayOthers) {
    deltest::raw_rtsp stalled(8554);
    int small = 4096;
    setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    stalled.send(req("DESCRIBE", "rtsp://127.0.0.1:8554/0", 1));
    stalled.reply();
    stalled.send(req("SETUP", "rtsp://127.0.0.1:8554/0/track1", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
    stalled.reply();
    stalled.send(req("PLAY", "rtsp://127.0.0.1:8554/0", 3));
    // It never reads again.
    const uint64_t before = feeder_->video_frames();
    play_result r = play("tcp", "rtsp://127.0.0.1:8554/0", 4);
    EXPECT_GE(r.frames, 85) << r.output;
    EXPECT_EQ(r.decode_errors, 0) << r.output;
    // The source itself was never held up.
    EXPECT_GE(feeder_->video_frames() - before, 120u);
}

TEST_F(RtspDelivery, HundredClientsComeAndGoWithoutATrace) {
    // Earlier tests' connections may still be closing.
    int fds = open_fds();
    for (int t = 0; t < 50; ++t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int now = open_fds();
        if (now == fds && rtsp_client_count() == 0) break;
        fds = now;
    }
    for (int i = 0; i < 100; ++i) {
        deltest::raw_rtsp c(i % 2 ? 554 : 8554);
        ASSERT_TRUE(c.connected());
        c.send(req("DESCRIBE", "rtsp://127.0.0.1/0", 1));
        c.send(req("SETUP", "rtsp://127.0.0.1/0/track1", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
        c.send(req("PLAY", "rtsp://127.0.0.1/0", 3));
        if (i % 3 == 0) c.drain(50);
    }
    bool clean = false;
    for (int t = 0; t < 100 && !clean; ++t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        clean = rtsp_client_count() == 0 && thread_registry::dump_xml().find("tcp_") == std::string::npos &&
                open_fds() == fds;
    }
    EXPECT_EQ(rtsp_client_count(), 0);
    for (int s = 0; s < 16; ++s) {
        std::vector<rtsp_client> clients;
        rtsp_client_table::copy(s, clients);
        EXPECT_TRUE(clients.empty()) << "stream " << s;
    }
    EXPECT_EQ(thread_registry::dump_xml().find("tcp_"), std::string::npos);
    EXPECT_EQ(open_fds(), fds);
}

// Rebuilds switch the delivery kind: TS over RTSP offers only the TS track,
// and a rebuild with unchanged settings keeps answering before the first key frame.
TEST_F(RtspDelivery, TsOverRtspAfterARebuild) {
    feeder_->stop();
    close_all_streams();
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        g_settings.ts_over_rtsp = 1;
        g_settings.groups[0].streams[0].http_ts_enable = 1;
    }
    open_all_streams();
    feeder_->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    deltest::raw_rtsp c(8554);
    c.send(req("DESCRIBE", "rtsp://127.0.0.1:8554/0", 1));
    const std::string sdp = c.reply();
    EXPECT_NE(sdp.find("m=video 9400 RTP/AVP 33\r\n"), std::string::npos) << sdp;
    EXPECT_EQ(sdp.find("m=audio"), std::string::npos) << sdp;
    EXPECT_EQ(sdp.find("H264"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("a=control:track1"), std::string::npos) << sdp;
    play_result r = play("tcp", "rtsp://127.0.0.1:8554/0", 3);
    EXPECT_NE(r.output.find("Input #0, rtsp"), std::string::npos) << r.output;
    EXPECT_TRUE(r.h264_1080p) << r.output;
    EXPECT_GE(r.frames, 40) << r.output;

    // Back to RTP, then a rebuild with unchanged settings: before any new key
    // frame the H.264 description is still served.
    feeder_->stop();
    close_all_streams();
    g_settings.ts_over_rtsp = 0;
    open_all_streams();
    feeder_->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    feeder_->stop();
    close_all_streams();
    open_all_streams();
    deltest::raw_rtsp again(8554);
    again.send(req("DESCRIBE", "rtsp://127.0.0.1:8554/0", 1));
    const std::string rtp_sdp = again.reply();
    EXPECT_NE(rtp_sdp.find("a=rtpmap:96 H264/90000"), std::string::npos) << rtp_sdp;
    EXPECT_EQ(rtp_sdp.find("RTP/AVP 33"), std::string::npos) << rtp_sdp;
    feeder_->start();
}

}  // namespace
