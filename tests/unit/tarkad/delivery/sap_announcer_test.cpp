// SAP announcements: the description text, the packet prefix, what is sent
// and when the version moves.
#include "delivery/sap_announcer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeder.h"
#include "config/settings.h"
#include "multicast_receiver.h"
#include "netns.h"

namespace {

const bool g_isolated = deltest::isolate_in_netns();

const char common[] =
    "v=0\r\n"
    "o=Encoder 105 1 IN IP4 tarka\r\n"
    "s=GROUP_1_STREAM_1\r\n"
    "u=http://tarka/\r\n"
    "c=IN IP4 239.1.2.3/255\r\n"
    "t=0 0\r\n"
    "a=tool:Encoder 1.49\r\n"
    "a=type:broadcast\r\n"
    "a=charset:UTF-8\r\n"
    "a=cat:192_168_1_168\r\n"
    "a=x-plgroup:192_168_1_168\r\n";

class Sap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_isolated);
        deltest::reset_settings(640, 360, 25);
        g_settings.ip = "192.168.1.168";
        g_settings.sap_enable = 1;
        g_settings.rtp_multicast = 0;
        stream_settings& st = g_settings.groups[1].streams[1];
        st.multicast_ip = "239.1.2.3";
        st.multicast_port = 5004;
    }
    void TearDown() override { sap_announcer::set_build_hook(nullptr); }
    void enable_stream5(bool on) { g_settings.groups[1].streams[1].multicast_enable = on ? 1 : 0; }
};

// First in this file: no start may have run in the process yet.
TEST_F(Sap, NothingBeforeTheFirstStartWhichAnnouncesVersion100) {
    deltest::multicast_receiver rx("224.2.127.254", 9875);
    ASSERT_TRUE(rx.ok());
    enable_stream5(true);
    // The timer runs before the first pipeline is built.
    sap_announcer::send();
    sap_announcer::send();
    EXPECT_TRUE(rx.drain().empty());
    sap_announcer::start();
    sap_announcer::send();
    const std::vector<std::vector<uint8_t>> got = rx.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(got[0].begin(), got[0].begin() + 4),
              (std::vector<uint8_t>{0x20, 0x00, 0x69, 0x00}));
    EXPECT_EQ(std::string(got[0].begin() + 24, got[0].end()), sap_build_sdp(100, 1, 1));
}

TEST_F(Sap, DescriptionByTransport) {
    enable_stream5(true);
    struct row {
        uint32_t rtp_multicast;
        const char* media;
    } rows[] = {
        {0, "m=video 5004 udp mpeg\r\n"},
        {1, "m=video 5004 RTP/AVP 33\r\na=rtpmap:33 MP2T/90000\r\n"},
        {3, ""},
    };
    for (const row& r : rows) {
        g_settings.rtp_multicast = r.rtp_multicast;
        EXPECT_EQ(sap_build_sdp(100, 1, 1), std::string(common) + r.media) << r.rtp_multicast;
    }
    // RTCP goes nowhere when the port after the stream's is another stream's
    // (whether that one is on or not), and the description says so.
    g_settings.rtp_multicast = 1;
    stream_settings& six = g_settings.groups[1].streams[2];
    six.multicast_ip = "239.1.2.3";
    six.multicast_port = 5005;
    EXPECT_EQ(
        sap_build_sdp(100, 1, 1),
        std::string(common) + "m=video 5004 RTP/AVP 33\r\nb=RS:0\r\nb=RR:0\r\na=rtpmap:33 MP2T/90000\r\n");
    six.multicast_ip = "239.1.2.4";
    EXPECT_EQ(sap_build_sdp(100, 1, 1), std::string(common) + rows[1].media);
    enable_stream5(false);
    EXPECT_EQ(sap_build_sdp(100, 1, 1), "");
    EXPECT_EQ(sap_build_packet(100, 1, 1, 1).buffer->size, 0u);
}

TEST_F(Sap, PacketPrefix) {
    enable_stream5(true);
    const dizu::shared_buffer p = sap_build_packet(100, 1, 1, 1);
    const std::vector<uint8_t> b(p.buffer->data, p.buffer->data + p.buffer->size);
    const std::vector<uint8_t> head = {0x20, 0x00, 0x69, 0x00, 0xC0, 0xA8, 0x01, 0xA8};
    ASSERT_EQ(b.size(), 24 + std::string(common).size() + std::string("m=video 5004 udp mpeg\r\n").size());
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), head);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 24), std::string("application/sdp") + '\0');
    EXPECT_EQ(std::string(b.begin() + 24, b.end()), sap_build_sdp(100, 1, 1));
    EXPECT_NE(b.back(), 0);
    // Past 255 the hash carries into its second byte.
    const dizu::shared_buffer q = sap_build_packet(300, 1, 1, 1);
    EXPECT_EQ(q.buffer->data[2], 305 & 0xff);
    EXPECT_EQ(q.buffer->data[3], 305 >> 8);
}

TEST_F(Sap, SendsOnlyMulticastStreamsAndRebuildsOnStart) {
    deltest::multicast_receiver rx("224.2.127.254", 9875);
    ASSERT_TRUE(rx.ok());
    // Disabled: nothing, not even a socket.
    g_settings.sap_enable = 0;
    sap_announcer::start();
    sap_announcer::send();
    // Enabled without multicast streams: nothing.
    g_settings.sap_enable = 1;
    sap_announcer::start();
    sap_announcer::send();
    EXPECT_TRUE(rx.drain().empty());
    const int v = sap_announcer::instance().version();

    // A start while the rebuild runs is not lost: the next send rebuilds again.
    enable_stream5(true);
    sap_announcer::start();
    int fired = 0;
    sap_announcer::set_build_hook([&] {
        if (fired++ == 0) sap_announcer::start();
    });
    sap_announcer::send();
    std::vector<std::vector<uint8_t>> got = rx.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][2] | got[0][3] << 8, 5 + v);
    sap_announcer::send();
    got = rx.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][2] | got[0][3] << 8, 5 + v + 1);
    EXPECT_NE(std::string(got[0].begin() + 24, got[0].end()).find("o=Encoder " + std::to_string(5 + v + 1) + " "),
              std::string::npos);
    // No start since: the same packet again.
    sap_announcer::send();
    got = rx.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][2] | got[0][3] << 8, 5 + v + 1);
    EXPECT_EQ(fired, 2);
}

}  // namespace
