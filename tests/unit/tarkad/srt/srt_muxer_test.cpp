// SRT output on a scripted libsrt: caller URLs, message cutting, the
// listener's peers (failures, states, the cap) and the passphrase bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "srt/srt_muxer.h"
#include "fake_srt.h"
#include "feeder.h"
#include "ts_support.h"
#include "config/settings.h"

namespace {

using deltest::fake_srt;

// Polls the condition every 2 ms and gives up with false once 10 s have passed. The listener takes
// peers on its own accept thread, so peer counts and closes must be waited for rather than checked
// at once.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A byte pattern of i*7+3 cut to eight bits: index 1 gives 10 and index 37 gives 262, which wraps
// to 6. Lost, repeated or reordered bytes therefore show up when the sent messages are joined back
// together.
std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// A chunk of seven TS packets that a new peer can start at: a PAT, then a key
// frame's PES.
std::vector<uint8_t> start_chunk(char tag = 's') {
    // The tests read the tag back from byte 187 of each sent message, the last byte of its first
    // packet.
    const std::string ts = muxtest::ts_piece("Pkccccc", tag);
    return std::vector<uint8_t>(ts.begin(), ts.end());
}

std::vector<uint8_t> chunk_of(const char* packets, char tag) {
    const std::string ts = muxtest::ts_piece(packets, tag);
    return std::vector<uint8_t>(ts.begin(), ts.end());
}

// Message lengths in send order, so that how a push was cut into messages can be compared as a
// whole.
std::vector<size_t> sizes(const std::vector<fake_srt::message>& m) {
    std::vector<size_t> out;
    for (const auto& x : m) out.push_back(x.bytes.size());
    return out;
}

class SrtMuxer : public ::testing::Test {
protected:
    void SetUp() override {
        deltest::reset_settings(640, 360, 25);
        // Each case starts from the same latency and hop count; cases that test the hop count
        // lower udp_ttl themselves.
        g_settings.srt_latency = 120;
        g_settings.udp_ttl = 64;
    }
    // Maps a flat stream index onto four streams per group, so index 5 is groups[1].streams[1].
    stream_settings& stream(int s) { return g_settings.groups[s / 4].streams[s % 4]; }
    fake_srt api;
};

TEST_F(SrtMuxer, CallerUrls) {
    struct row {
        const char* url;
        int result;
        const char* line;  // expected "srt begin push" line, or text that must be printed; null: none
        int port;          // connected port when opened
    } rows[] = {
        {"srt://u@127.0.0.1:9001", 0, "srt begin push 127.0.0.1:9001,\n", 9001},
        {"srt://127.0.0.1:9001/live", 0, "srt begin push 127.0.0.1:9001,\n", 9001},
        {"srt://127.0.0.1:9001?streamid=cam1", 0, "srt begin push 127.0.0.1:9001,cam1\n", 9001},
        {"srt://127.0.0.1:9002?streamid=a&b=c", 0, "srt begin push 127.0.0.1:9002,a&b=c\n", 9002},
        {"srt://127.0.0.1", -1, nullptr, 0},
        {"srt://:9001", -1, nullptr, 0},
        {"srt://127.0.0.1:", -1, nullptr, 0},
        {"srt://127.0.0.1:9001?streamid=a@b", -1, nullptr, 0},
        {"rtmp://127.0.0.1:1", -1, "srt url(rtmp://127.0.0.1:1) is error\n", 0},
        {"", -1, nullptr, 0},
    };
    // Each row gets a fresh muxer but shares the one fake, so connected_port() reports this row's
    // connect only when its open succeeded.
    for (const row& r : rows) {
        SCOPED_TRACE(r.url);
        srt_muxer m(api);
        testing::internal::CaptureStdout();
        const int result = m.open(srt_muxer::mode_caller, 0, r.url, 0);
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, r.result);
        if (r.line) {
            EXPECT_NE(out.find(r.line), std::string::npos) << out;
        } else {
            // A refused URL with no expected line must print nothing beyond the open trace itself.
            EXPECT_EQ(out, "srt_muxer::open\n");
        }
        if (r.result == 0) {
            EXPECT_EQ(api.connected_port(), r.port);
            EXPECT_EQ(m.status(), 0);
        } else {
            // After a failed open the muxer is not open, which push reports as -2, apart from the
            // -1 of a failed send.
            EXPECT_EQ(m.push(bytes(188).data(), 188), -2);
        }
    }
}

TEST_F(SrtMuxer, CallerSendsMessagesOfSevenPacketsWithoutTimeToLive) {
    g_settings.udp_ttl = 1;  // a hop count, never a message lifetime
    srt_muxer m(api);
    // The streamid query of the URL must reach the socket as the SRTO_STREAMID option, with the
    // raw value "cam1".
    ASSERT_EQ(m.open(srt_muxer::mode_caller, 3, "srt://127.0.0.1:9001?streamid=cam1", 0), 0);
    bool stream_id = false;
    for (const auto& o : api.options()) stream_id |= o.name == SRTO_STREAMID && o.value == "cam1";
    EXPECT_TRUE(stream_id);

    // The peer's stream begins at a start point.
    const std::vector<uint8_t> start = start_chunk();
    ASSERT_EQ(m.push(start.data(), 1316), 0);
    const std::vector<uint8_t> chunk = bytes(3000);
    ASSERT_EQ(m.push(chunk.data(), 3000), 0);
    // Finds the caller's socket as created()+999. This relies on the fake numbering its sockets
    // from 1000 with nothing else taking a number, since no peer is queued here.
    auto sent = api.messages(api.created() + 999);
    // The first message is the 1316-byte start chunk. The 3000 bytes are cut into messages of
    // seven 188-byte packets: 1316 + 1316 + 368 = 3000.
    ASSERT_EQ(sizes(sent), (std::vector<size_t>{1316, 1316, 1316, 368}));
    sent.erase(sent.begin());
    std::vector<uint8_t> joined;
    for (const auto& x : sent) {
        // The ttl of -1 shows that udp_ttl = 1 was not passed on as a message lifetime.
        EXPECT_EQ(x.ttl, -1);
        joined.insert(joined.end(), x.bytes.begin(), x.bytes.end());
    }
    EXPECT_EQ(joined, chunk);

    // Once sends fail, push reports -1 and status() keeps it; after close(), push reports -2 for
    // not open.
    api.fail_sends(api.created() + 999);
    EXPECT_EQ(m.push(chunk.data(), 3000), -1);
    EXPECT_EQ(m.status(), -1);
    m.close();
    EXPECT_EQ(m.push(chunk.data(), 3000), -2);
}

TEST_F(SrtMuxer, ListenerOptionsInOrderAndPassphraseBounds) {
    struct row {
        int enable;
        size_t length;
        int result;
    } rows[] = {{0, 4, 0}, {1, 9, -1}, {1, 10, 0}, {1, 80, 0}, {1, 81, -1}};
    for (const row& r : rows) {
        for (int mode : {srt_muxer::mode_listener, srt_muxer::mode_caller}) {
            SCOPED_TRACE(std::to_string(r.length) + (mode == srt_muxer::mode_listener ? " listener" : " caller"));
            fake_srt local;
            stream(5).srt_key_enable = static_cast<uint32_t>(r.enable);
            stream(5).srt_key = std::string(r.length, 'k');
            srt_muxer m(local);
            testing::internal::CaptureStdout();
            EXPECT_EQ(m.open(mode, 5, "srt://127.0.0.1:9001", 9000), r.result);
            // The second open repeats the first. A refused key must still be printed only once
            // over both calls and must leave no socket created.
            m.open(mode, 5, "srt://127.0.0.1:9001", 9000);
            fflush(stdout);
            const std::string out = testing::internal::GetCapturedStdout();
            std::vector<SRT_SOCKOPT> names;
            std::string key;
            for (const auto& o : local.options()) {
                names.push_back(o.name);
                if (o.name == SRTO_PASSPHRASE) key = o.value;
            }
            if (r.result != 0) {
                // Refused keys never leave an unencrypted output behind, and are said once.
                EXPECT_EQ(local.created(), 0);
                size_t said = 0;
                for (size_t at = out.find("passphrase"); at != std::string::npos; at = out.find("passphrase", at + 1))
                    ++said;
                EXPECT_EQ(said, 1u) << out;
                continue;
            }
            EXPECT_EQ(key, r.enable ? stream(5).srt_key : "");
            if (mode == srt_muxer::mode_listener) {
                // The listener's options in the order it sets them: the passphrase and key length
                // come only with an enabled key, and SRTO_SENDER comes after them.
                std::vector<SRT_SOCKOPT> want = {SRTO_TRANSTYPE, SRTO_RCVLATENCY, SRTO_PEERLATENCY, SRTO_IPTTL};
                if (r.enable) want.insert(want.end(), {SRTO_PASSPHRASE, SRTO_PBKEYLEN});
                want.push_back(SRTO_SENDER);
                // Only the prefix of the option list is compared, so options set after SRTO_SENDER
                // and those of the second open are ignored.
                names.resize(std::min(names.size(), want.size()));
                EXPECT_EQ(names, want);
                EXPECT_NE(out.find("srt_server is ready at port: 9000\n"), std::string::npos);
            }
            m.close();
        }
    }
}

TEST_F(SrtMuxer, ListenerPushWithoutPeersAndAfterBindFailure) {
    srt_muxer m(api);
    ASSERT_EQ(m.open(srt_muxer::mode_listener, 0, "", 9000), 0);
    const std::vector<uint8_t> chunk = bytes(1316);
    // With no peers a push still succeeds; the data is simply not sent anywhere.
    EXPECT_EQ(m.push(chunk.data(), 1316), 0);
    m.close();
    EXPECT_EQ(m.push(chunk.data(), 1316), -2);

    api.fail_bind = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.open(srt_muxer::mode_listener, 0, "", 9000), -1);
    fflush(stdout);
    // A failed bind returns -1 and prints the fake's last_error text. The listening socket it had
    // created must be closed, and the muxer stays closed.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("srt_bind error scripted failure\n"), std::string::npos);
    EXPECT_TRUE(api.closed(api.created() + 999));
    EXPECT_EQ(m.push(chunk.data(), 1316), -2);
}

TEST_F(SrtMuxer, OneFailedPeerIsDroppedAloneAndBrokenPeersAreClosed) {
    srt_muxer m(api);
    ASSERT_EQ(m.open(srt_muxer::mode_listener, 0, "", 9000), 0);
    const int before = api.created();
    // Six peers: a, b and c connected, then one still connecting, one broken and one that no
    // longer exists.
    const SRTSOCKET a = api.add_peer(), b = api.add_peer(), c = api.add_peer();
    const SRTSOCKET connecting = api.add_peer(SRTS_CONNECTING), broken = api.add_peer(SRTS_BROKEN);
    const SRTSOCKET gone = api.add_peer(SRTS_NONEXIST);
    ASSERT_TRUE(eventually([&] { return m.peer_count() == 6; }));
    api.fail_sends(b);

    const std::vector<uint8_t> chunk = start_chunk();
    // A single push sends to a and c, closes b on its failed send, closes the broken and vanished
    // peers, and keeps the connecting one without sending to it. That leaves a, c and connecting.
    EXPECT_EQ(m.push(chunk.data(), 1316), 0);
    EXPECT_EQ(api.messages(a).size(), 1u);
    EXPECT_EQ(api.messages(c).size(), 1u);
    EXPECT_TRUE(api.closed(b));
    EXPECT_TRUE(api.closed(broken));
    EXPECT_TRUE(api.closed(gone));
    EXPECT_FALSE(api.closed(connecting));
    EXPECT_FALSE(api.closed(a));
    EXPECT_EQ(m.peer_count(), 3u);
    EXPECT_EQ(api.created(), before);  // nothing reopened
    EXPECT_TRUE(m.listening());

    // Once the connecting peer reports connected it gets the next push; the chunk is a start
    // chunk, so it can begin there.
    api.set_state(connecting, SRTS_CONNECTED);
    EXPECT_EQ(m.push(chunk.data(), 1316), 0);
    EXPECT_EQ(api.messages(a).size(), 2u);
    EXPECT_EQ(api.messages(connecting).size(), 1u);

    m.close();
    EXPECT_TRUE(api.closed(a));
    EXPECT_TRUE(api.closed(connecting));
    EXPECT_EQ(m.peer_count(), 0u);
}

TEST_F(SrtMuxer, PeersBeyondTheCapAreClosedAtAccept) {
    // A cap of 2: the third peer is closed by the accept thread and never joins, so it gets no
    // message.
    srt_muxer m(api, 2);
    ASSERT_EQ(m.open(srt_muxer::mode_listener, 0, "", 9000), 0);
    const SRTSOCKET a = api.add_peer(), b = api.add_peer();
    ASSERT_TRUE(eventually([&] { return m.peer_count() == 2; }));
    const SRTSOCKET c = api.add_peer();
    ASSERT_TRUE(eventually([&] { return api.closed(c); }));
    const std::vector<uint8_t> chunk = start_chunk();
    EXPECT_EQ(m.push(chunk.data(), 1316), 0);
    EXPECT_EQ(api.messages(a).size(), 1u);
    EXPECT_EQ(api.messages(b).size(), 1u);
    EXPECT_TRUE(api.messages(c).empty());
    EXPECT_EQ(m.peer_count(), 2u);
}

TEST_F(SrtMuxer, AcceptFailureEndsListeningSoTheManagerReopens) {
    srt_muxer m(api);
    ASSERT_EQ(m.open(srt_muxer::mode_listener, 0, "", 9000), 0);
    const SRTSOCKET a = api.add_peer();
    ASSERT_TRUE(eventually([&] { return m.peer_count() == 1; }));
    api.fail_accept();
    // A failed accept ends listening. Push then reports -2 and sends nothing, not even to peer a,
    // which close() still shuts.
    ASSERT_TRUE(eventually([&] { return !m.listening(); }));
    const std::vector<uint8_t> chunk = bytes(188);
    EXPECT_EQ(m.push(chunk.data(), 188), -2);
    EXPECT_TRUE(api.messages(a).empty());
    m.close();
    EXPECT_TRUE(api.closed(a));
    ASSERT_EQ(m.open(srt_muxer::mode_listener, 0, "", 9000), 0);
    EXPECT_EQ(m.push(chunk.data(), 188), 0);
}

// A peer that joins mid-stream gets the stream from a PAT whose first video
// PES after it is a key frame: the pieces since that PAT, then what follows.
// Peers already playing get each piece once.
TEST_F(SrtMuxer, APeerJoiningMidStreamStartsAtAPatBeforeAKeyFrame) {
    srt_muxer m(api);
    ASSERT_EQ(m.open(srt_muxer::mode_listener, 0, "", 9000), 0);
    const SRTSOCKET a = api.add_peer();
    ASSERT_TRUE(eventually([&] { return m.peer_count() == 1; }));
    // For b, the PAT at the end of '3' does not count, because the next video PES, in '4', is no
    // key frame. The PAT at the end of '5' counts: '6' is audio and '7' starts with a key frame.
    // So b's tags are "5678"; only the end result is checked.
    const std::vector<std::vector<uint8_t>> chunks = {
        start_chunk('0'),          chunk_of("ccccccc", '1'), chunk_of("vcccccc", '2'),  // b joins before '1'
        chunk_of("ccccccP", '3'), chunk_of("vcccccc", '4'), chunk_of("ccccccP", '5'),
        chunk_of("aaccccc", '6'), chunk_of("kcccccc", '7'), chunk_of("ccvcccc", '8'),
    };
    SRTSOCKET b = SRT_INVALID_SOCK;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i == 1) {
            b = api.add_peer();
            ASSERT_TRUE(eventually([&] { return m.peer_count() == 2; }));
        }
        EXPECT_EQ(m.push(chunks[i].data(), 1316), 0);
    }
    auto tags = [&](SRTSOCKET s) {
        std::string out;
        for (const auto& msg : api.messages(s)) out += char(msg.bytes.at(187));
        return out;
    };
    EXPECT_EQ(tags(a), "012345678");
    EXPECT_EQ(tags(b), "5678") << "from the PAT ahead of the key frame";

    // Without video any chunk is a start.
    g_settings.audio_only = 1;
    const SRTSOCKET c = api.add_peer();
    ASSERT_TRUE(eventually([&] { return m.peer_count() == 3; }));
    const std::vector<uint8_t> audio = chunk_of("aaaaaaa", '9');
    EXPECT_EQ(m.push(audio.data(), 1316), 0);
    EXPECT_EQ(tags(c), "9");
    g_settings.audio_only = 0;
}

// The caller's peer, too, gets the stream from a PAT whose first video PES
// after it is a key frame, after every connect and after a failed send; the
// packets ahead of that PAT in its chunk are not sent.
TEST_F(SrtMuxer, TheCallerStartsAtAPatBeforeAKeyFrameAfterEachConnectAndFailedSend) {
    srt_muxer m(api);
    auto connect = [&] {
        EXPECT_EQ(m.open(srt_muxer::mode_caller, 0, "srt://127.0.0.1:9001", 0), 0);
        return api.created() + 999;
    };
    auto tags = [&](SRTSOCKET s) {
        std::string out;
        for (const auto& msg : api.messages(s)) out += char(msg.bytes.at(187));
        return out;
    };
    // '3' has a PAT but the next video PES, in '4', is no key frame. In '5' the PAT is the third
    // packet and the key frame comes in '7', so sending starts from that PAT.
    const std::vector<std::vector<uint8_t>> chunks = {
        chunk_of("ccccccc", '1'), chunk_of("vcccccc", '2'),
        chunk_of("aacPccc", '3'),  // no key frame after '3'
        chunk_of("vcccccc", '4'), chunk_of("acPcccc", '5'),
        chunk_of("ccccccc", '6'), chunk_of("kcccccc", '7'),
        chunk_of("ccvcccc", '8'),
    };
    const SRTSOCKET first = connect();
    for (const auto& c : chunks) EXPECT_EQ(m.push(c.data(), 1316), 0);
    EXPECT_EQ(tags(first), "5678");
    const auto sent = api.messages(first);
    // The first message holds chunk '5' from its PAT onward, 7 - 2 = 5 packets of 188 bytes, then
    // whole 1316-byte chunks follow.
    ASSERT_EQ(sizes(sent), (std::vector<size_t>{5 * 188, 1316, 1316, 1316}));
    // Masking the second header byte with 0x5F keeps the payload-unit-start bit and the high PID
    // bits. Together with a zero third byte this asks for a packet that starts a payload on PID 0,
    // the PAT.
    EXPECT_EQ(sent[0].bytes[1] & 0x5F, 0x40) << "a PAT first";
    EXPECT_EQ(sent[0].bytes[2], 0);

    // A failed send: the same connection starts over at the next start point.
    api.set_state(first, SRTS_BROKEN);
    EXPECT_EQ(m.push(chunks[7].data(), 1316), -1);
    EXPECT_EQ(m.status(), -1);
    api.set_state(first, SRTS_CONNECTED);
    const std::vector<uint8_t> later[] = {chunk_of("ccccccc", 'a'), chunk_of("kcccccc", 'b'),
                                          start_chunk('c'), chunk_of("ccccccc", 'd')};
    // The same socket starts over. 'a' has no start, and 'b' has a key frame but no PAT ahead of
    // it since the failure. 'c' begins with a PAT followed by a key frame, so only 'c' and 'd' are
    // added.
    for (const auto& c : later) EXPECT_EQ(m.push(c.data(), 1316), 0);
    EXPECT_EQ(tags(first), "5678cd");

    // A new connection waits for a start point of its own.
    m.close();
    const SRTSOCKET second = connect();
    // A new connection starts over too: pushed from '4' on, it again begins at '5'.
    for (size_t i = 3; i < chunks.size(); ++i) EXPECT_EQ(m.push(chunks[i].data(), 1316), 0);
    EXPECT_EQ(tags(second), "5678");

    // Without video any chunk is a start.
    m.close();
    // With audio_only set, the first chunk after the connect is already a start.
    g_settings.audio_only = 1;
    const SRTSOCKET third = connect();
    const std::vector<uint8_t> audio = chunk_of("aaaaaaa", '9');
    EXPECT_EQ(m.push(audio.data(), 1316), 0);
    EXPECT_EQ(tags(third), "9");
    g_settings.audio_only = 0;
}

}  // namespace
