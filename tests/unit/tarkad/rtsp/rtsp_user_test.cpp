// RTSP session requests without sockets: a recording service stands in for
// the TCP framework, and each case feeds raw bytes as they would arrive.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "rtsp/rtsp_client_table.h"
#include "rtsp/rtsp_sdp_cache.h"
#include "rtsp/rtsp_user.h"
#include "feeder.h"
#include "config/settings.h"

namespace {

// Takes the place of the TCP framework for one rtsp_user. Whatever is sent on any connection is
// appended, in order, to one string, and every close is counted, so a case can read all replies as
// text and tell whether the connection was dropped.
class recording_service : public tcp_service {
public:
    void set_handler(tcp_handle*) override {}
    bool start(uint32_t, uint32_t) override { return true; }
    void stop() override {}
    void send(uint32_t, const dizu::shared_buffer& b) override {
        // The connection id is ignored, and the bytes of the shared buffer are copied as they are.
        out.append(reinterpret_cast<const char*>(b.buffer->data), b.buffer->size);
    }
    void send_to_set(const std::set<uint32_t>&, const uint8_t*, uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                     uint32_t, const uint8_t*, uint32_t) override {}
    void send_parts(uint32_t, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2, const uint8_t*,
                    uint32_t, const uint8_t*, uint32_t) override {
        // Each of the first two parts is appended when its pointer is not null; the later two
        // parts are not recorded.
        if (d1) out.append(reinterpret_cast<const char*>(d1), l1);
        if (d2) out.append(reinterpret_cast<const char*>(d2), l2);
    }
    void send_and_close(uint32_t c, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2, const uint8_t* d3,
                        uint32_t l3, const uint8_t* d4, uint32_t l4) override {
        // Sends first and then counts a close, so a reply sent with a close both shows in out and
        // makes closes positive.
        send_parts(c, d1, l1, d2, l2, d3, l3, d4, l4);
        ++closes;
    }
    void close(uint32_t) override { ++closes; }
    void close_all() override {}
    std::string out;
    // Only compared as closes > 0 against request_case::closed, so one close and several look
    // alike.
    int closes = 0;
};

// Wraps text as one incoming segment. The default peer is the loopback address in host byte order,
// stored in the buffer's signed peer field.
dizu::shared_buffer bytes(const std::string& s, uint32_t peer = 0x7F000001) {
    dizu::shared_buffer b;
    b.buffer->assign(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
    b.peer = static_cast<int32_t>(peer);
    return b;
}

// Builds an RTSP interleaved frame: '$', the channel byte, the payload length as two big-endian
// bytes, then n filler bytes. For interleaved(1, 60) that is '$', 0x01, 0x00, 0x3C and 60 bytes,
// 64 in all. Lengths over 65535 lose their high bits.
std::string interleaved(int channel, size_t n) {
    std::string p = "$";
    p += char(channel);
    p += char(n >> 8);
    p += char(n & 0xFF);
    p += std::string(n, '\x80');
    return p;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // The next search starts one past the last hit, so overlapping matches count: count_of("aaa",
    // "aa") is 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One row of RawRequestTable. The segments are fed with one on_data call each, then the reply
// count and the ordered fragments are checked against everything the user sent.
struct request_case {
    const char* name;
    std::vector<std::string> segments;
    std::vector<std::string> replies_contain;  // in this order
    int replies;                               // "RTSP/1.0 " lines expected
    // Whether the user must have closed the connection at least once.
    bool closed;
};

// The smallest description the tests store: a version line and one H264 video media line.
const std::string h264_sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n\r\n";

// Resets the video, audio and TS entry of every stream under the cache's own mutex, so
// descriptions stored by an earlier test or case are not seen by the next one.
void forget_descriptions() {
    rtsp_sdp_cache& c = rtsp_sdp_cache::instance();
    std::lock_guard<std::recursive_mutex> lock(c.mutex);
    for (int s = 0; s < rtsp_sdp_cache::streams; ++s) c.video[s] = c.audio[s] = c.ts[s] = rtsp_sdp_entry();
}

class RtspUser : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings go back to a known state before each test, since some tests switch password
        // checking on.
        deltest::reset_settings(640, 360, 30);
        // The client table outlives each test, so every client still registered on any of the 16
        // streams is removed by its connection id.
        for (int s = 0; s < 16; ++s) {
            std::vector<rtsp_client> cs;
            rtsp_client_table::copy(s, cs);
            for (auto& c : cs) rtsp_client_table::remove(s, c.connection_id);
        }
        // Every stream described, as once its muxers have opened.
        forget_descriptions();
        // Stores the description as video (second argument true) and not as TS (third argument
        // false), so DESCRIBE on any stream can succeed.
        for (int s = 0; s < 16; ++s) rtsp_sdp_store(s, true, false, h264_sdp.data(), h264_sdp.size());
    }
};

TEST_F(RtspUser, RawRequestTable) {
    const std::string opt = "OPTIONS rtsp://h/0 RTSP/1.0\r\nCSeq: 2\r\n\r\n";
    const std::string get = "GET_PARAMETER rtsp://h/0 RTSP/1.0\r\nCSeq: 3\r\nSession: 9\r\n\r\n";
    // Content-Length 26 covers exactly the second SET_PARAMETER segment: "OPTIONS x RTSP/1.0" is
    // 18 bytes, plus four CRLFs. That segment is read as body, so only the OPTIONS after it is
    // answered. With base port 20080, track2 is answered with server_port 20082-20083. A
    // Content-Length that is not a number closes the connection before the OPTIONS behind it is
    // answered.
    const request_case cases[] = {
        {"split over segments", {"OPTIONS rtsp://h/0 RT", "SP/1.0\r\nCSeq: 2\r\n", "\r\n"}, {"CSeq: 2\r\n"}, 1, false},
        {"two in one segment", {opt + get}, {"CSeq: 2\r\n", "CSeq: 3\r\nSession: 9\r\n"}, 2, false},
        {"interleaved packet alone", {interleaved(1, 60)}, {}, 0, false},
        {"interleaved packet in pieces, then a request", {interleaved(1, 60).substr(0, 10), interleaved(1, 60).substr(10) + opt},
         {"CSeq: 2"}, 1, false},
        {"RTCP packet and GET_PARAMETER in one segment", {interleaved(1, 52) + get}, {"200 OK\r\nCSeq: 3"}, 1, false},
        {"CSeq without blank", {"OPTIONS rtsp://h/0 RTSP/1.0\r\nCSeq:5\r\n\r\n"}, {"CSeq: 5\r\n"}, 1, false},
        {"unknown method", {"FOO rtsp://h/0 RTSP/1.0\r\nCSeq: 5\r\n\r\n"}, {}, 0, false},
        {"DESCRIBE without URI", {"DESCRIBE\r\nCSeq: 5\r\n\r\n"}, {}, 0, false},
        {"SETUP without a usable transport", {"SETUP rtsp://h/0/track1 RTSP/1.0\r\nCSeq: 5\r\nTransport: RTP/AVP\r\n\r\n"},
         {}, 0, false},
        {"SETUP track2 with client ports",
         {"SETUP rtsp://h/0/track2 RTSP/1.0\r\nCSeq: 5\r\nTransport: RTP/AVP;unicast;client_port=6000-6001\r\n\r\n"},
         {"client_port=6000-6001;server_port=20082-20083\r\n"}, 1, false},
        {"SETUP with both transports interleaves",
         {"SETUP rtsp://h/0/track1 RTSP/1.0\r\nCSeq: 5\r\nTransport: RTP/AVP/TCP;client_port=6000-6001;interleaved=0-1\r\n\r\n"},
         {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"}, 1, false},
        {"SET_PARAMETER body is not a request",
         {"SET_PARAMETER rtsp://h/0 RTSP/1.0\r\nCSeq: 4\r\nContent-Length: 26\r\n\r\n", "OPTIONS x RTSP/1.0\r\n\r\n\r\n\r\n",
          opt},
         {"CSeq: 4", "CSeq: 2"}, 2, false},
        {"long CSeq is echoed whole, with the end of the headers",
         {"OPTIONS rtsp://h/0 RTSP/1.0\r\nCSeq: " + std::string(3000, '7') + "\r\n\r\n"},
         {"CSeq: " + std::string(3000, '7') + "\r\nServer:", "TEARDOWN\r\n\r\n"}, 1, false},
        {"request without end grows past the limit", {std::string(200 * 1024, 'A')}, {}, 0, true},
        {"huge Content-Length", {"SET_PARAMETER rtsp://h/0 RTSP/1.0\r\nCSeq: 4\r\nContent-Length: 4000000000\r\n\r\n"}, {},
         0, true},
        {"Content-Length not a number", {"SET_PARAMETER rtsp://h/0 RTSP/1.0\r\nContent-Length: 12x\r\n\r\n" + opt}, {}, 0,
         true},
    };
    // Each case gets a fresh service and user, so partial input buffered in one case cannot reach
    // the next.
    for (const request_case& c : cases) {
        recording_service svc;
        // Connection id 7 and base UDP port 20080; the server ports in SETUP replies are derived
        // from the base.
        rtsp_user user(&svc, 7, 20080);
        for (const std::string& seg : c.segments) user.on_data(bytes(seg));
        EXPECT_EQ(count_of(svc.out, "RTSP/1.0 "), c.replies) << c.name << "\n" << svc.out;
        // Each search starts after the end of the previous match, so fragments must appear in the
        // listed order. A missing fragment leaves the position where it was, so the later ones are
        // still checked.
        size_t at = 0;
        for (const std::string& want : c.replies_contain) {
            size_t found = svc.out.find(want, at);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << want << "\n" << svc.out;
            if (found != std::string::npos) at = found + want.size();
        }
        EXPECT_EQ(svc.closes > 0, c.closed) << c.name;
    }
}

// A path of digits alone names that stream, with or without scheme, host and port. With a trailing
// slash, as in "/2/", stream 0 is chosen. Content-Base echoes the URI exactly as sent.
TEST_F(RtspUser, DescribeChoosesTheStreamByPath) {
    const struct {
        const char* uri;
        int stream;
    } cases[] = {{"rtsp://192.0.2.10:554/2", 2}, {"rtsp://192.0.2.10/2/", 0}, {"/5", 5}, {"rtsp://h/15", 15}};
    for (const auto& c : cases) {
        recording_service svc;
        rtsp_user user(&svc, 7, 20080);
        user.on_data(bytes(std::string("DESCRIBE ") + c.uri + " RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
        EXPECT_EQ(user.stream_index(), c.stream) << c.uri;
        EXPECT_NE(svc.out.find(std::string("Content-Base: ") + c.uri + "\r\nContent-Type: application/sdp"),
                  std::string::npos);
    }
}

TEST_F(RtspUser, OnlyAnAuthorisedDescribeLetsPlayRegister) {
    {
        // Password checking is switched on under the settings lock; SetUp resets it for the next
        // test.
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        g_settings.httpts_password_enable = 1;
        g_settings.html_password = "secret";
    }
    const struct {
        const char* authorization;
        bool ok;
    } cases[] = {{"", false},
                 {"Authorization: Basic YWRtaW46d3Jvbmc=\r\n", false},  // admin:wrong
                 {"Authorization: Digest username=\"admin\", response=\"x\"\r\n", false},
                 {"Authorization: Basic YWRtaW46c2VjcmV0\r\n", true}};  // admin:secret
    for (const auto& c : cases) {
        recording_service svc;
        rtsp_user user(&svc, 11, 20080);
        // The DESCRIBE ends with the blank line after the optional Authorization header, so the
        // empty case sends no credentials at all.
        user.on_data(bytes(std::string("DESCRIBE rtsp://h/0 RTSP/1.0\r\nCSeq: 1\r\n") + c.authorization + "\r\n"));
        user.on_data(bytes("SETUP rtsp://h/0/track1 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n"));
        user.on_data(bytes("PLAY rtsp://h/0 RTSP/1.0\r\nCSeq: 3\r\n\r\n"));
        EXPECT_EQ(svc.out.find("401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"kivra\"") !=
                      std::string::npos,
                  !c.ok)
            << c.authorization;
        // After a refused DESCRIBE, SETUP and PLAY are still answered 200 OK; only the client
        // registration at PLAY is withheld, which is checked below.
        EXPECT_EQ(count_of(svc.out, "RTSP/1.0 200 OK"), c.ok ? 3 : 2);
        std::vector<rtsp_client> clients;
        rtsp_client_table::copy(0, clients);
        EXPECT_EQ(clients.size(), c.ok ? 1u : 0u) << c.authorization;
        // Connection 11 is removed from stream 0 so the next case starts with an empty table.
        rtsp_client_table::remove(0, 11);
    }
}

// A description without media is never a success: while the stream's RTSP
// output is on its muxers have just not opened yet (start-up, a rebuild), so
// the client is asked to come back; with the output off there is nothing.
TEST_F(RtspUser, DescribeAnswersOnlyWithMedia) {
    const std::string video = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    const std::string audio = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n";
    const std::string later = "RTSP/1.0 503 Service Unavailable\r\nCSeq: 7\r\nRetry-After: 1\r\n\r\n";
    const std::string none = "RTSP/1.0 404 Not Found\r\nCSeq: 7\r\n\r\n";
    // Which description a case stores: video or audio through rtsp_sdp_store, a TS entry, or video
    // attributes written straight into the cache with no media line.
    enum what { nothing, rtp_video, rtp_audio, ts, attributes_only };
    const struct {
        const char* name;
        const char* path;
        int rtsp_on;  // stream whose rtsp_enable is set, -1 none
        bool ts_over_rtsp;
        int described;  // stream given a description, -1 none
        what kind;
        bool password;      // authentication on, no credentials sent
        const char* reply;  // "200": described with media
        int stream;         // the session's stream afterwards
    } cases[] = {
        {"described", "/0", 0, false, 0, rtp_video, false, "200", 0},
        {"audio described first", "/0", 0, false, 0, rtp_audio, false, "200", 0},
        {"TS over RTSP described", "/0", 0, true, 0, ts, false, "200", 0},
        {"on, not described yet", "/0", 0, false, -1, nothing, false, "503", -1},
        {"TS over RTSP on, not described yet", "/0", 0, true, -1, nothing, false, "503", -1},
        {"on, attributes without a media line", "/0", 0, false, 0, attributes_only, false, "503", -1},
        {"off, never described", "/0", -1, false, -1, nothing, false, "404", -1},
        {"off, described before it was switched off", "/0", -1, false, 0, rtp_video, false, "200", 0},
        {"another stream off while stream 0 is described", "/5", -1, false, 0, rtp_video, false, "404", -1},
        {"another stream on, not described yet", "/5", 5, false, 0, rtp_video, false, "503", -1},
        {"another stream described", "/5", 5, false, 5, rtp_video, false, "200", 5},
        {"unmatched path: stream 0 described", "/nothing", 0, false, 0, rtp_video, false, "200", 0},
        {"unmatched path: stream 0 not described yet", "/nothing", 0, false, 5, rtp_video, false, "503", -1},
        {"unmatched path: stream 0 off", "/nothing", 5, false, 5, rtp_video, false, "404", -1},
        {"credentials are asked first", "/0", 0, false, -1, nothing, true, "401", -1},
    };
    // Cases of note. A description stored while the output is off is still answered 200. An
    // unmatched path falls back to stream 0 and takes that stream's answer. With the password on,
    // 401 comes before the 503 that the missing description would give.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings are reset for each case, since cases switch RTSP output, TS over RTSP and the
        // password on and off.
        deltest::reset_settings(640, 360, 30);
        {
            std::lock_guard<std::recursive_mutex> lock(settings_lock());
            g_settings.ts_over_rtsp = c.ts_over_rtsp;
            g_settings.httpts_password_enable = c.password;
            // Streams map to four per group: stream 5 is groups[1].streams[1].
            if (c.rtsp_on >= 0) g_settings.groups[c.rtsp_on / 4].streams[c.rtsp_on % 4].rtsp_enable = 1;
        }
        forget_descriptions();
        // The second argument of rtsp_sdp_store marks video and the third marks TS; the TS entry
        // carries no text.
        if (c.kind == rtp_video) rtsp_sdp_store(c.described, true, false, video.data(), video.size());
        if (c.kind == rtp_audio) rtsp_sdp_store(c.described, false, false, audio.data(), audio.size());
        if (c.kind == ts) rtsp_sdp_store(c.described, false, true, nullptr, 0);
        // Bypasses rtsp_sdp_store to leave text that has attributes but no "m=" line, which must
        // still count as not described.
        if (c.kind == attributes_only) {
            rtsp_sdp_cache& cache = rtsp_sdp_cache::instance();
            std::lock_guard<std::recursive_mutex> lock(cache.mutex);
            cache.video[c.described].text = "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n";
        }

        recording_service svc;
        rtsp_user user(&svc, 41, 20080);
        user.on_data(bytes(std::string("DESCRIBE rtsp://h") + c.path + " RTSP/1.0\r\nCSeq: 7\r\n\r\n"));
        const std::string answer = svc.out;
        // A success is checked by its start and by an "m=" line after the end of the headers, not
        // by the whole text.
        if (std::string(c.reply) == "200") {
            EXPECT_EQ(answer.rfind("RTSP/1.0 200 OK\r\nCSeq: 7\r\n", 0), 0u) << answer;
            const size_t body = answer.find("\r\n\r\n");
            ASSERT_NE(body, std::string::npos) << answer;
            EXPECT_NE(answer.find("\r\nm=", body), std::string::npos) << answer;
        } else if (std::string(c.reply) == "503") {
            // 503 and 404 are compared whole: they carry only the CSeq, and 503 also carries
            // Retry-After.
            EXPECT_EQ(answer, later);
        } else if (std::string(c.reply) == "404") {
            EXPECT_EQ(answer, none);
        } else {
            EXPECT_EQ(answer.rfind("RTSP/1.0 401 Unauthorized\r\nCSeq: 7\r\n", 0), 0u) << answer;
        }
        // A refused DESCRIBE leaves the session's stream at -1.
        EXPECT_EQ(user.stream_index(), c.stream);
        // A refused DESCRIBE leaves nothing to play: PLAY registers no client.
        user.on_data(bytes(
            "SETUP rtsp://h/0/track1 RTSP/1.0\r\nCSeq: 8\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n"));
        user.on_data(bytes("PLAY rtsp://h/0 RTSP/1.0\r\nCSeq: 9\r\n\r\n"));
        int registered = 0;
        // The client may be registered under any stream, so all 16 are counted. Connection 41 is
        // removed from each one for the next case.
        for (int s = 0; s < 16; ++s) {
            std::vector<rtsp_client> clients;
            rtsp_client_table::copy(s, clients);
            registered += static_cast<int>(clients.size());
            rtsp_client_table::remove(s, 41);
        }
        EXPECT_EQ(registered, c.stream >= 0 ? 1 : 0);
    }
}

// SETUP and PLAY arrive from a second peer address, and the registered client carries that
// address. Only track1 was set up, so the audio port stays -1.
TEST_F(RtspUser, TeardownThenPlayResumes) {
    recording_service svc;
    rtsp_user user(&svc, 21, 20080);
    user.on_data(bytes("DESCRIBE rtsp://h/3 RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
    user.on_data(bytes("SETUP rtsp://h/3/track1 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;client_port=7000-7001\r\n\r\n",
                       0x7F000002));
    std::vector<rtsp_client> clients;
    user.on_data(bytes("PLAY rtsp://h/3 RTSP/1.0\r\nCSeq: 3\r\n\r\n", 0x7F000002));
    rtsp_client_table::copy(3, clients);
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].video_rtp, 7000);
    EXPECT_EQ(clients[0].audio_rtp, -1);
    EXPECT_EQ(clients[0].udp, 1);
    EXPECT_EQ(clients[0].address, 0x7F000002u);
    // TEARDOWN removes the client. A later PLAY registers it again without a new SETUP, keeping
    // the transport from before.
    user.on_data(bytes("TEARDOWN rtsp://h/3 RTSP/1.0\r\nCSeq: 4\r\n\r\n"));
    // Emptied so the result does not rest on whether copy replaces or appends.
    clients.clear();
    rtsp_client_table::copy(3, clients);
    EXPECT_TRUE(clients.empty());
    user.on_data(bytes("PLAY rtsp://h/3 RTSP/1.0\r\nCSeq: 5\r\n\r\n"));
    rtsp_client_table::copy(3, clients);
    EXPECT_EQ(clients.size(), 1u);
    // Cleanup, so later tests see stream 3 empty.
    rtsp_client_table::remove(3, 21);
}

// Header names as RTSP has them: at the start of a header line, in any case,
// then the colon; the value without the blanks around it.
TEST(RtspHeaderValue, NamesMatchOnlyAtTheStartOfAHeaderLine) {
    const struct {
        const char* name;
        std::vector<std::string> headers;  // after the request line
        bool found;
        const char* value;  // "-": left as it was
    } cases[] = {
        {"plain", {"CSeq: 4"}, true, "4"},
        {"any case", {"cseq: 4"}, true, "4"},
        {"upper case", {"CSEQ: 4"}, true, "4"},
        {"no blank after the colon", {"CSeq:4"}, true, "4"},
        {"tabs and blanks around the value", {"CSeq:\t 4 \t"}, true, "4"},
        {"another header ending in the name", {"X-CSeq: 9"}, false, "-"},
        {"a value holding the name", {"User-Agent: agent CSeq: 9", "CSeq: 3"}, true, "3"},
        {"a value holding the name, no CSeq", {"User-Agent: agent CSeq: 9"}, false, "-"},
        {"a longer name", {"CSeqs: 9"}, false, "-"},
        {"no colon", {"CSeq 9"}, false, "-"},
        {"blank before the colon is no match", {"CSeq : 9"}, false, "-"},
        {"empty value keeps the default", {"CSeq: "}, true, "-"},
        {"the first of two", {"CSeq: 1", "cseq: 2"}, true, "1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = {"OPTIONS rtsp://h/0 RTSP/1.0"};
        lines.insert(lines.end(), c.headers.begin(), c.headers.end());
        // Starts as "-" so that a match with an empty value, which returns true but leaves value
        // alone, can be told apart from one that writes.
        std::string value = "-";
        // rtsp_header_value gets the whole request as lines, with the request line first; that
        // line is skipped.
        EXPECT_EQ(rtsp_header_value(lines, "CSeq", value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // The request line is no header, whatever it holds.
    std::string value = "-";
    // The vector holds only a request line, so even a line starting with "CSeq:" is not searched.
    EXPECT_FALSE(rtsp_header_value({"CSeq: 7 rtsp://h/0 RTSP/1.0"}, "CSeq", value));
}

// Client ports that no datagram could reach, and interleaved channels that the
// one-byte channel of the interleaved header cannot name, are refused at SETUP,
// and the session keeps the transport it had.
TEST_F(RtspUser, SetupRefusesTransportNumbersOutOfRange) {
    const struct {
        const char* transport;
        bool accepted;
        int rtp, rtcp;
    } cases[] = {
        {"RTP/AVP;unicast;client_port=0-1", false, 0, 0},
        {"RTP/AVP;unicast;client_port=0", false, 0, 0},
        {"RTP/AVP;unicast;client_port=65536-65537", false, 0, 0},
        {"RTP/AVP;unicast;client_port=70000-70001", false, 0, 0},
        {"RTP/AVP;unicast;client_port=-1", false, 0, 0},
        {"RTP/AVP;unicast;client_port=6000-0", false, 0, 0},
        {"RTP/AVP;unicast;client_port=6000-70000", false, 0, 0},
        {"RTP/AVP;unicast;client_port=x", false, 0, 0},
        {"RTP/AVP;unicast;client_port=99999999999-1", false, 0, 0},
        {"RTP/AVP;unicast;client_port=1-2", true, 1, 2},
        {"RTP/AVP;unicast;client_port=65534-65535", true, 65534, 65535},
        {"RTP/AVP;unicast;client_port=6000", true, 6000, -1},
        {"RTP/AVP/TCP;unicast;interleaved=256-257", false, 0, 0},
        {"RTP/AVP/TCP;unicast;interleaved=0-256", false, 0, 0},
        {"RTP/AVP/TCP;unicast;interleaved=-1", false, 0, 0},
        {"RTP/AVP/TCP;unicast;interleaved=x", false, 0, 0},
        {"RTP/AVP/TCP;unicast;interleaved=0-1", true, 0, 1},
        {"RTP/AVP/TCP;unicast;interleaved=254-255", true, 254, 255},
        {"RTP/AVP/TCP;unicast;interleaved=4", true, 4, -1},
    };
    for (const auto& c : cases) {
        recording_service svc;
        rtsp_user user(&svc, 31, 20080);
        // DESCRIBE on stream 4 comes first, so PLAY registers a client even when the SETUP is
        // refused.
        user.on_data(bytes("DESCRIBE rtsp://h/4 RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
        user.on_data(bytes(std::string("SETUP rtsp://h/4/track1 RTSP/1.0\r\nCSeq: 2\r\nTransport: ") + c.transport +
                           "\r\n\r\n"));
        user.on_data(bytes("PLAY rtsp://h/4 RTSP/1.0\r\nCSeq: 3\r\n\r\n"));
        // A refused transport is answered 461 with only the CSeq.
        EXPECT_EQ(svc.out.find("RTSP/1.0 461 Unsupported Transport\r\nCSeq: 2\r\n\r\n") != std::string::npos,
                  !c.accepted)
            << c.transport << "\n" << svc.out;
        std::vector<rtsp_client> clients;
        rtsp_client_table::copy(4, clients);
        // The client exists in every case. A refused SETUP leaves both ports at -1, since no
        // transport was set before. A single accepted port leaves RTCP at -1: client_port=6000
        // gives 6000 and -1.
        ASSERT_EQ(clients.size(), 1u) << c.transport;
        EXPECT_EQ(clients[0].video_rtp, c.accepted ? c.rtp : -1) << c.transport;
        EXPECT_EQ(clients[0].video_rtcp, c.accepted ? c.rtcp : -1) << c.transport;
        rtsp_client_table::remove(4, 31);
    }
}

}  // namespace
