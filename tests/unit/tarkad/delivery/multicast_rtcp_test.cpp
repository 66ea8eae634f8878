// TS over RTP multicast: RTP to the stream's group and port, its sender
// reports to port + 1, and none where port + 1 is another stream's.
#include "delivery/multicast_rtcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "delivery/muxer_manager.h"
#include "feeder.h"
#include "multicast_receiver.h"
#include "netns.h"

namespace {

const bool g_isolated = deltest::isolate_in_netns();

multicast_endpoint at(const char* group, uint16_t port) {
    multicast_endpoint e;
    e.address = inet_addr(group);
    e.port = port;
    return e;
}

TEST(MulticastRtcpPort, NextPortOfTheGroupUnlessAnotherStreamsIsThere) {
    const struct {
        const char* what;
        multicast_endpoint own;
        std::vector<multicast_endpoint> taken;
        uint16_t rtcp;
    } rows[] = {
        {"nothing else", at("239.1.2.3", 5004), {}, 5005},
        {"others elsewhere", at("239.1.2.3", 5004), {at("239.1.2.3", 5006), at("239.1.2.3", 5003)}, 5005},
        {"port + 1 of another group", at("239.1.2.3", 5004), {at("239.1.2.4", 5005)}, 5005},
        {"port + 1 taken", at("239.1.2.3", 5004), {at("239.1.2.4", 5006), at("239.1.2.3", 5005)}, 0},
        {"odd port, the defaults", at("238.0.0.1", 1234), {at("238.0.0.1", 1235)}, 0},
        {"no port after 65535", at("239.1.2.3", 65535), {}, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(multicast_rtcp_port(r.own, r.taken), r.rtcp) << r.what;
}

std::vector<uint8_t> rtp_packet(uint16_t sequence) {
    std::vector<uint8_t> p = {0x80, 33, uint8_t(sequence >> 8), uint8_t(sequence)};
    p.insert(p.end(), {0, 0, 0x0b, 0xb8, 1, 2, 3, 4});  // time stamp, SSRC
    for (int i = 0; i < 7; ++i) {
        p.push_back(0x47);
        p.resize(p.size() + 187, 0xff);
    }
    return p;
}

std::vector<uint8_t> sender_report() {
    std::vector<uint8_t> p = {0x80, 200, 0, 6, 1, 2, 3, 4};
    p.resize(28, 0);
    return p;
}

void send(int stream, const std::vector<uint8_t>& p) {
    mux_send_rtp(stream, p.data(), uint32_t(p.size()));
}

// "rtp <sequence>" or "sr" for each datagram that is one of the above.
std::string seen(const std::vector<std::vector<uint8_t>>& datagrams) {
    std::string out;
    for (const std::vector<uint8_t>& d : datagrams) {
        if (!out.empty()) out += ", ";
        if (d == sender_report())
            out += "sr";
        else if (d.size() > 4 && d == rtp_packet(uint16_t(d[2] << 8 | d[3])))
            out += "rtp " + std::to_string(d[2] << 8 | d[3]);
        else
            out += "other";
    }
    return out;
}

stream_settings& multicast_to(int stream, const char* group, uint32_t port, bool on) {
    stream_settings& st = g_settings.groups[stream / 4].streams[stream % 4];
    st.multicast_enable = on ? 1 : 0;
    st.multicast_ip = group;
    st.multicast_port = port;
    return st;
}

class MulticastRtcp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_isolated);
        deltest::reset_settings(640, 360, 25);
        g_settings.rtp_multicast = 1;
        multicast_to(0, "239.1.2.3", 5004, true);
        ASSERT_TRUE(rtp_.ok() && rtcp_.ok());
    }
    void TearDown() override {
        muxer_manager::instance().close_stream(0, 0);
        muxer_manager::instance().close_stream(1, 1);
    }
    // What stream 0's RTP port and the port after it got from two RTP
    // packets with a sender report between them.
    void exchange(std::string& on_rtp, std::string& on_rtcp) {
        send(0, rtp_packet(1));
        send(0, sender_report());
        send(0, rtp_packet(2));
        // The last RTP packet is in: whatever went to the other port before it is too.
        std::vector<std::vector<uint8_t>> got;
        while (got.empty() || got.back() != rtp_packet(2)) {
            got.push_back(rtp_.next());
            if (got.back().empty()) break;
        }
        on_rtp = seen(got);
        on_rtcp = seen(rtcp_.drain());
    }
    deltest::multicast_receiver rtp_{"239.1.2.3", 5004}, rtcp_{"239.1.2.3", 5005};
};

TEST_F(MulticastRtcp, SenderReportsGoToThePortAfterRtp) {
    muxer_manager::instance().open_stream(0, 0);
    std::string on_rtp, on_rtcp;
    exchange(on_rtp, on_rtcp);
    EXPECT_EQ(on_rtp, "rtp 1, rtp 2");
    EXPECT_EQ(on_rtcp, "sr");
}

TEST_F(MulticastRtcp, NoneWhereAnotherStreamsPortIsAndSaidOnce) {
    muxer_manager& m = muxer_manager::instance();
    std::string on_rtp, on_rtcp;

    // Stream 5's port, its output off: receivers may wait there all the same.
    stream_settings& five = multicast_to(5, "239.1.2.3", 5005, false);
    m.open_stream(0, 0);
    testing::internal::CaptureStdout();
    exchange(on_rtp, on_rtcp);
    exchange(on_rtp, on_rtcp);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(on_rtp, "rtp 1, rtp 2");
    EXPECT_EQ(on_rtcp, "");
    EXPECT_EQ(log, "rtp multicast 0: no rtcp, 239.1.2.3:5005 is another stream's port\n");

    // Stream 5 sending there, its settings already moved on: the port stays
    // its own until it is reopened.
    five.multicast_enable = 1;
    m.open_stream(1, 1);
    five.multicast_port = 5007;
    exchange(on_rtp, on_rtcp);
    EXPECT_EQ(on_rtp, "rtp 1, rtp 2");
    EXPECT_EQ(on_rtcp, "");
    m.close_stream(1, 1);
    m.open_stream(1, 1);
    exchange(on_rtp, on_rtcp);
    EXPECT_EQ(on_rtp, "rtp 1, rtp 2");
    EXPECT_EQ(on_rtcp, "sr");
}

}  // namespace
