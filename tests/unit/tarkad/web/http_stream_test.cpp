// Stream clients and HLS windows against a recording service: who gets which
// bytes, in which order, and what the playlists say.
#include <gtest/gtest.h>

#include <mutex>

#include "web/hls.h"
#include "web/http_stream.h"
#include "config/settings.h"
#include "ts_support.h"
#include "web_test_support.h"

using namespace webtest;
using muxtest::ts_piece;

namespace {

// The length goes separately to each push, so the string's terminating zero is never sent.
const uint8_t* b(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

class HttpStream : public ::testing::Test {
protected:
    // Defaults are restored under the settings lock because tests below set g_settings.audio_only,
    // which would otherwise carry over.
    void SetUp() override
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        config_set_defaults();
    }
    fake_service service;
    // The fake service records what each connection id is sent, and the assertions read those
    // bytes back.
    http_stream streams{&service};
};

TEST_F(HttpStream, PushesReachOnlyTheStreamsClientsAfterTheirHeader)
{
    // None of these pushes has a client yet, so they are dropped and no later client sees them.
    streams.push_ts(0, b("early"), 5);
    streams.push_private(0, b("early"), 5);
    streams.push_flv(0, b("early"), 5, flv_piece_key_video);
    EXPECT_EQ(service.sent(100), "");

    streams.request_ts(0, 100);
    streams.request_private(0, 102);
    // The client on stream 1 must get nothing from stream 0's pushes.
    streams.request_ts(1, 104);
    const std::string ts1 = ts_piece("Pk", '1');
    streams.push_ts(0, b(ts1.c_str()), uint32_t(ts1.size()));
    streams.push_private(0, b("PTE1"), 4);
    // The header and the piece arrive together: the piece is a PAT then a key frame, a start
    // point, so the client starts on it.
    EXPECT_EQ(service.sent(100), "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: "
                                 "no-cache\r\nAccess-Control-Allow-Origin: *\r\nServer: Tarka\r\n\r\n" + ts1);
    // The private client gets its header and then each push straight away, with no start point to
    // wait for.
    EXPECT_EQ(service.sent(102), "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 0\r\nContent-Type: \r\n"
                                 "Access-Control-Allow-Origin: *\r\n\r\nPTE1");
    EXPECT_EQ(body_of(service.sent(104)), "");
    EXPECT_EQ(streams.ts_client_count(0), 1u);
    EXPECT_EQ(streams.private_client_count(0), 1u);

    // Once removed, a connection gets no more pushes and stops counting as a client.
    streams.remove_connection(100);
    streams.remove_connection(102);
    streams.push_ts(0, b("TS2"), 3);
    streams.push_private(0, b("PTE2"), 4);
    EXPECT_EQ(service.sent(100).find("TS2"), std::string::npos);
    EXPECT_EQ(service.sent(102).find("PTE2"), std::string::npos);
    EXPECT_EQ(streams.ts_client_count(0), 0u);
}

// A TS client gets, after its header, the pieces from the one holding a PAT
// whose first following video PES is a key frame; bytes and piece bounds as
// they came.
TEST_F(HttpStream, TsClientStartsAtAPatBeforeAKeyFrame)
{
    struct scenario {
        const char* name;
        // In these letters P marks a PAT, k a key-frame video packet and v another video packet.
        std::vector<std::string> pieces; // packet letters of each piece
        size_t joins_before;             // the client asks before this piece
        size_t first;                    // the first piece it must get
    } cases[] = {
        {"mid-GOP join waits for the forced PAT", {"cv", "cc", "Pak", "cc", "vc"}, 0, 2},
        {"the key frame begins pieces after its PAT", {"vc", "aP", "aa", "ck", "cv"}, 0, 1},
        {"a PAT before a non-key frame is no start", {"vc", "Pav", "cc", "Pk", "v"}, 0, 3},
        {"joined after the PAT left, before its key frame", {"cv", "P", "a", "k", "v"}, 2, 1},
        {"GOP of 1: the periodic PAT serves", {"k", "k", "Pk", "k"}, 0, 2},
        {"no start point yet: nothing but the header", {"v", "Pv", "c"}, 0, 3},
    };
    uint32_t conn = 200;
    for (const scenario& c : cases) {
        // Each scenario gets a fresh stream object, but the fixture's service is shared, which is
        // why the connection id changes per scenario.
        http_stream s{&service};
        std::string want;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            if (i == c.joins_before)
                s.request_ts(0, conn);
            // A distinct fill letter per piece makes a reordered or repeated piece show up in the
            // comparison.
            std::string piece = ts_piece(c.pieces[i], char('A' + i));
            s.push_ts(0, b(piece.c_str()), uint32_t(piece.size()));
            if (i >= c.first)
                want += piece;
        }
        EXPECT_EQ(body_of(service.sent(conn)), want) << c.name;
        EXPECT_EQ(s.ts_client_count(0), 1u) << c.name << ": waiting clients count too";
        conn += 2;
    }

    // A client already streaming gets every piece once, across a start point.
    http_stream s{&service};
    std::string want;
    // The client joins before the first Pk. The later Pk is a second start point, and it must
    // neither restart nor repeat delivery.
    for (const char* packets : {"Pk", "cv", "Pk", "c"}) {
        std::string piece = ts_piece(packets, 'x');
        if (want.empty())
            s.request_ts(0, conn);
        s.push_ts(0, b(piece.c_str()), uint32_t(piece.size()));
        want += piece;
    }
    EXPECT_EQ(body_of(service.sent(conn)), want);
    // Each push reaches the client as one buffer of its own, never merged with another or split.
    EXPECT_EQ(service.buffers(conn), 1u + 4u) << "header, then one buffer per piece";

    // Without video a client starts at the next piece.
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        // With audio_only set, any piece is a start point, so the client added below starts at
        // once on an audio-only piece.
        g_settings.audio_only = 1;
    }
    s.request_ts(0, conn + 2);
    std::string audio = ts_piece("aa", 'y');
    s.push_ts(0, b(audio.c_str()), uint32_t(audio.size()));
    EXPECT_EQ(body_of(service.sent(conn + 2)), audio);
}

TEST_F(HttpStream, SnapshotAndMjpegParts)
{
    streams.request_jpg(2, 100);
    // With no picture yet, the snapshot reply carries Content-Length 0 and no body.
    EXPECT_EQ(service.taken(100), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: image/jpeg\r\n"
                                  "Cache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nServer: Tarka\r\n\r\n");
    // No client: the picture still becomes the snapshot.
    streams.push_mjpeg(2, b("JPEG-A"), 6);
    streams.request_jpg(2, 100);
    // The check sees only the second reply, so taken drains what the service recorded for the
    // connection.
    EXPECT_EQ(body_of(service.taken(100)), "JPEG-A");

    streams.request_mjpg(2, 102);
    streams.push_mjpeg(2, b("JPEG-B"), 6);
    // The multipart response header is sent first. Each picture then follows as its own part with
    // a boundary line and its own Content-Length.
    EXPECT_EQ(service.sent(102),
              "HTTP/1.1 200 OK\r\nPragma: no-cache\r\nContent-Type: multipart/x-mixed-replace;boundary=mjpeg88888888\r\n"
              "Access-Control-Allow-Origin: *\r\nServer: Tarka\r\nConnection: keep-alive\r\n\r\n"
              "--mjpeg88888888\r\nContent-Type: image/jpeg\r\nContent-Length: 6\r\n\r\nJPEG-B\r\n");
}

TEST_F(HttpStream, FlvClientStartsAtTheNextKeyFrameWithTheStoredHeader)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/flv\r\nServer: Tarka\r\nConnection: close\r\n"
                             "Pragma: no-cache\r\nCache-Control: no-cache, no-store, must-revalidate\r\n"
                             "Access-Control-Allow-Origin: *\r\n\r\n";
    streams.push_flv(0, b("HDR1"), 4, flv_piece_header);
    streams.push_flv(0, b("HDR2"), 4, flv_piece_header); // the newest header counts
    // The client waits past the mid-GOP and other pieces below; until the key frame it has only
    // the response header.
    streams.request_flv(0, 100);
    streams.push_flv(0, b("[p]"), 3, flv_piece_other_video); // mid-GOP
    streams.push_flv(0, b("[a]"), 3, flv_piece_other);
    EXPECT_EQ(service.sent(100), head);
    streams.push_flv(0, b("[K]"), 3, flv_piece_key_video);
    streams.push_flv(0, b("[p]"), 3, flv_piece_other_video);
    // A second request sends the response header again but keeps streaming.
    streams.request_flv(0, 100);
    streams.push_flv(0, b("[a]"), 3, flv_piece_other);
    EXPECT_EQ(service.sent(100), head + "HDR2[K][p]" + head + "[a]");
    EXPECT_EQ(streams.flv_client_count(0), 1u);

    // With audio only, any piece is a start point.
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.audio_only = 1;
    }
    streams.request_flv(0, 102);
    streams.push_flv(0, b("[a]"), 3, flv_piece_other);
    // Even with audio only, the stored header HDR2 comes before the first piece.
    EXPECT_EQ(service.sent(102), head + "HDR2[a]");
}

// The segment number is carried in pts and the duration in milliseconds in spare.
hls_segment segment(int64_t number, int32_t ms, const std::string& bytes = "SEG")
{
    hls_segment s;
    s.buffer->assign(b(bytes.c_str()), uint32_t(bytes.size()));
    s.pts = number;
    s.spare = ms;
    return s;
}

TEST(Hls, FirstPlaylistWorkedValue)
{
    hls_state st;
    st.stream = 3;
    // Traced: 9999 ms lists as EXTINF:9 (whole seconds, rounded down). The target duration given
    // as 10 prints as 11. No segment has left yet, so the sequence is 101.
    hls_update_playlist(st, segment(0, 9999), 5, 10);
    EXPECT_EQ(st.playlist, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:101\n#EXT-X-TARGETDURATION:11\n#EXTINF:9,\n3_0.ts\n");
}

// Each listed name keeps its media sequence number (sequence + position)
// from playlist to playlist, so a client never fetches one twice; with the
// counter rising per added segment, every playlist while the window fills
// renumbered the segments already listed.
TEST(Hls, SequenceNumbersStayWithTheirSegments)
{
    for (uint32_t window : {1u, 3u, 5u}) {
        hls_state st;
        std::map<std::string, int64_t> number_of;
        for (int64_t k = 0; k < 12; ++k) {
            hls_update_playlist(st, segment(k, 2000), window, 2);
            std::istringstream lines(st.playlist);
            std::string line;
            int64_t sequence = -1, position = 0;
            while (std::getline(lines, line)) {
                if (line.rfind("#EXT-X-MEDIA-SEQUENCE:", 0) == 0)
                    sequence = std::stoll(line.substr(22));
                else if (!line.empty() && line[0] != '#') {
                    int64_t msn = sequence + position++;
                    auto it = number_of.emplace(line, msn).first;
                    EXPECT_EQ(it->second, msn) << line << " window " << window;
                    // This holds here because numbers start at 0, so a segment's number equals how
                    // many came before it. substr(2) skips the stream-0 prefix "0_", and stoll
                    // stops at ".ts".
                    EXPECT_EQ(msn, 101 + std::stoll(line.substr(2))) << line;
                }
            }
            // The list grows by one per segment until it holds window entries, then stays at that
            // length.
            EXPECT_EQ(position, std::min<int64_t>(k + 1, window));
        }
    }
}

TEST(Hls, WindowRetiredListAndRunTimeChanges)
{
    hls_state st;
    for (int64_t k = 0; k < 3; ++k)
        hls_update_playlist(st, segment(k, 1000), 1, 10);
    // With a window of 1 after segments 0, 1 and 2: 2 is listed, 1 is retired, and 0 is gone.
    ASSERT_EQ(st.window.size(), 1u);
    ASSERT_EQ(st.retired.size(), 1u);
    EXPECT_EQ(st.window.front().pts, 2);
    EXPECT_EQ(st.retired.front().pts, 1);

    // 0 keeps nothing listed.
    hls_state none;
    hls_update_playlist(none, segment(0, 1000), 0, 10);
    // A window of 0 lists nothing. The one segment has already left, so the sequence is 101 + 1 =
    // 102.
    EXPECT_EQ(none.playlist, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:102\n#EXT-X-TARGETDURATION:11\n");

    // Lowering the number does not shorten the lists; raising lets them grow.
    hls_state st5;
    for (int64_t k = 0; k < 12; ++k)
        hls_update_playlist(st5, segment(k, 1000), 5, 10);
    hls_update_playlist(st5, segment(12, 1000), 2, 10);
    // Both lists stay at 5 after the window drops to 2.
    EXPECT_EQ(st5.window.size(), 5u);
    EXPECT_EQ(st5.retired.size(), 5u);
    hls_update_playlist(st5, segment(13, 1000), 7, 10);
    // Raising the window to 7 lets the list grow by only one entry per added segment.
    EXPECT_EQ(st5.window.size(), 6u);
}

TEST(Hls, SegmentNames)
{
    struct row {
        const char* path;
        bool ok;
        uint32_t stream;
        int64_t number;
    } rows[] = {
        {"/3_41.ts", true, 3, 41},  {"/x_1.ts", true, 0, 1},    {"/a/b/15_7.ts", true, 15, 7},
        {"/16_1.ts", false, 0, 0},  {"/3_.ts", false, 0, 0},    {"/_1.ts", false, 0, 0},
        {"/-1_1.ts", false, 0, 0},  {"/3_1.ts/x", false, 0, 0}, {"/a_1/x.ts", false, 0, 0},
        {"/3-1.ts", false, 0, 0},   {"/1.ts_", false, 0, 0},    {"2_5.ts", true, 2, 5},
    };
    for (const row& r : rows) {
        // Sentinels are set first; the outputs are checked only when parsing succeeds.
        uint32_t s = 99;
        int64_t n = -99;
        EXPECT_EQ(hls_parse_segment_name(r.path, s, n), r.ok) << r.path;
        if (r.ok) {
            EXPECT_EQ(s, r.stream) << r.path;
            EXPECT_EQ(n, r.number) << r.path;
        }
    }
}

TEST_F(HttpStream, PlaylistAndSegmentRequests)
{
    // Returning false leaves the request to other handlers while stream 3 has no segment.
    EXPECT_FALSE(streams.request_m3u8(3, 100)); // no segment yet: falls through
    for (int64_t k = 40; k < 52; ++k)
        streams.push_hls_segment(3, segment(k, 10000, "SEG" + std::to_string(k)));
    ASSERT_TRUE(streams.request_m3u8(3, 100));
    std::string reply = service.taken(100);
    std::string text = body_of(reply);
    EXPECT_EQ(reply.substr(0, reply.size() - text.size()),
              "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(text.size()) +
                  "\r\nContent-Type: application/vnd.apple.mpegurl\r\nCache-Control: no-cache, must-revalidate\r\n"
                  "Access-Control-Allow-Origin: *\r\nPramga: no-cache\r\nConnection: keep-alive\r\n\r\n");
    // Offset 8 is just past "#EXTM3U\n". Of the twelve segments 40..51, five are listed (47..51)
    // and seven have left, giving 101 + 7 = 108.
    EXPECT_EQ(text.find("#EXT-X-MEDIA-SEQUENCE:108\n"), 8u);

    // 47..51 listed, 42..46 retired, earlier ones gone.
    EXPECT_TRUE(streams.request_hls_segment("/3_42.ts", 102));
    // Segment 42 has left the playlist but is retired, so it is still served, with its own bytes
    // as the body.
    EXPECT_EQ(service.taken(102), "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 5\r\n"
                                  "Content-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n"
                                  "Connection: keep-alive\r\n\r\nSEG42");
    EXPECT_TRUE(streams.request_hls_segment("/3_51.ts", 102));
    // Segment 41 is older than the retired list, and stream 2 never received a segment, so both
    // requests fall through.
    EXPECT_FALSE(streams.request_hls_segment("/3_41.ts", 102));
    EXPECT_FALSE(streams.request_hls_segment("/2_51.ts", 102));
}

} // namespace
