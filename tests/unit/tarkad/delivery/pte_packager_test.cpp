// Private stream framing: frame headers, the datagram cut, which audio goes in.
#include "delivery/pte_packager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeder.h"
#include "config/settings.h"

namespace {

// One captured output call: the stream it was for and a copy of its bytes.
struct sent {
    int stream;
    std::vector<uint8_t> bytes;
};
// Both recorders are cleared in SetUp and again before each table row.
std::vector<sent> g_http, g_udp;

void to_http(int s, const uint8_t* b, uint32_t n) { g_http.push_back({s, std::vector<uint8_t>(b, b + n)}); }
void to_udp(int s, const uint8_t* b, uint32_t n) { g_udp.push_back({s, std::vector<uint8_t>(b, b + n)}); }

// The top byte is widened before the shift by 24, because shifting a promoted int with the high
// bit set would overflow.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint64_t le64(const std::vector<uint8_t>& b, size_t at) {
    return le32(b, at) | static_cast<uint64_t>(le32(b, at + 4)) << 32;
}

// The i / 256 term makes each 256-byte block differ from the one before it, so pieces that are
// swapped, dropped or repeated fail the comparison.
std::vector<uint8_t> payload(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 13 + i / 256);
    return p;
}

// The payload rejoined from datagrams, each checked against its neighbours.
std::vector<uint8_t> rejoin(const std::vector<sent>& d) {
    // Datagram layout as checked: bytes 0–3 hold its own size, 4–15 repeat the first datagram's,
    // 16–19 hold the datagram count, 20–23 its 1-based index, and the payload starts at 24.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < d.size(); ++i) {
        const std::vector<uint8_t>& b = d[i].bytes;
        EXPECT_EQ(le32(b, 0), b.size());
        EXPECT_EQ(le32(b, 16), d.size());
        EXPECT_EQ(le32(b, 20), i + 1);
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 4, b.begin() + 16),
                  std::vector<uint8_t>(d[0].bytes.begin() + 4, d[0].bytes.begin() + 16));
        out.insert(out.end(), b.begin() + 24, b.end());
    }
    return out;
}

// Routes both outputs to the recorders, sets the piece size to 1400 and turns on pte_g711 for
// every group. TearDown removes the routing so that later tests do not write into these vectors.
class Pte : public ::testing::Test {
protected:
    void SetUp() override {
        deltest::reset_settings(640, 360, 25);
        pte_set_outputs(to_http, to_udp);
        g_http.clear();
        g_udp.clear();
        g_settings.rtp_multicast = 3;
        g_settings.udp_private_package_size = 1400;
        for (auto& g : g_settings.groups) g.pte_g711 = 1;
    }
    void TearDown() override { pte_set_outputs(nullptr, nullptr); }
    // Stream s is stream s % 4 of group s / 4; for example, 6 is group 1, stream 2.
    void multicast(int s) { g_settings.groups[s / 4].streams[s % 4].multicast_enable = 1; }
};

TEST_F(Pte, KeyFrameOfStreamSixInDatagrams) {
    multicast(6);
    const std::vector<uint8_t> p = payload(3000);
    pte_write_video(6, 96, p.data(), 3000, 1, 0x123456789aLL);
    ASSERT_EQ(g_http.size(), 1u);
    const std::vector<uint8_t>& f = g_http[0].bytes;
    EXPECT_EQ(g_http[0].stream, 6);
    // The HTTP frame is a 16-byte header plus the payload: 3000 + 16 = 3016.
    ASSERT_EQ(f.size(), 3016u);
    EXPECT_EQ(le32(f, 0), 3016u);
    // Byte 5 is the channel (100 for payload type 96), byte 6 the stream number, and bytes 8–15
    // the 64-bit timestamp.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 4, f.begin() + 8), (std::vector<uint8_t>{1, 100, 6, 1}));
    EXPECT_EQ(le64(f, 8), 0x123456789aULL);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 16, f.end()), p);

    ASSERT_EQ(g_udp.size(), 3u);
    std::vector<size_t> sizes;
    for (const sent& d : g_udp) {
        sizes.push_back(d.bytes.size());
        EXPECT_EQ(d.stream, 6);
    }
    // 3000 bytes in 1400-byte pieces gives 1400, 1400 and 200, each plus a 24-byte header: 1424,
    // 1424 and 224.
    EXPECT_EQ(sizes, (std::vector<size_t>{1424, 1424, 224}));
    EXPECT_EQ(std::vector<uint8_t>(g_udp[0].bytes.begin() + 4, g_udp[0].bytes.begin() + 16),
              std::vector<uint8_t>(f.begin() + 4, f.begin() + 16));
    EXPECT_EQ(rejoin(g_udp), p);
}

TEST_F(Pte, VideoCases) {
    struct row {
        int payload, type;
        size_t size;
        bool udp_mode;
        size_t http, datagrams;
        int channel;
    } rows[] = {
        {96, 0, 2800, true, 1, 2, 100},   // exactly two full pieces
        {265, 1, 100, true, 1, 1, 101},
        {96, 2, 40, true, 0, 0, 0},       // parameter sets alone
        {96, 0, 3000, false, 1, 0, 100},  // clients only
        {96, 0, 0, true, 1, 0, 100},      // nothing to cut
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.payload) + "/" + std::to_string(r.size));
        g_http.clear();
        g_udp.clear();
        // Stream 2 is group 0's third stream, so this switch alone picks whether datagrams are
        // sent.
        g_settings.groups[0].streams[2].multicast_enable = r.udp_mode;
        const std::vector<uint8_t> p = payload(r.size);
        pte_write_video(2, r.payload, p.data(), static_cast<uint32_t>(r.size), r.type, 7);
        ASSERT_EQ(g_http.size(), r.http);
        ASSERT_EQ(g_udp.size(), r.datagrams);
        if (r.http) {
            EXPECT_EQ(g_http[0].bytes[5], r.channel);
        }
        if (r.datagrams) {
            EXPECT_EQ(rejoin(g_udp), p);
        }
    }
}

TEST_F(Pte, AudioByCodecAndGroupSetting) {
    multicast(8);
    struct row {
        uint32_t pte_g711;
        int channel;
        uint32_t rate;
        bool taken;
        int flag;
    } rows[] = {
        {1, 110, 8000, true, 8}, {1, 110, 48000, true, 48}, {1, 111, 0, false, 0},
        {0, 111, 0, true, 0},    {0, 113, 0, true, 0},      {0, 110, 8000, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.pte_g711) + "/" + std::to_string(r.channel));
        g_http.clear();
        g_udp.clear();
        g_settings.groups[2].pte_g711 = r.pte_g711;
        const std::vector<uint8_t> p = payload(500);
        pte_write_audio(2, p.data(), 500, 99, r.channel, r.rate);
        if (!r.taken) {
            EXPECT_TRUE(g_http.empty());
            EXPECT_TRUE(g_udp.empty());
            continue;
        }
        ASSERT_EQ(g_http.size(), 1u);
        EXPECT_EQ(g_http[0].stream, 8);
        EXPECT_EQ(std::vector<uint8_t>(g_http[0].bytes.begin() + 4, g_http[0].bytes.begin() + 8),
                  (std::vector<uint8_t>{1, static_cast<uint8_t>(r.channel), 8, static_cast<uint8_t>(r.flag)}));
        EXPECT_EQ(le64(g_http[0].bytes, 8), 99u);
        ASSERT_EQ(g_udp.size(), 1u);
        EXPECT_EQ(g_udp[0].stream, 8);
    }
}

TEST_F(Pte, PackageSizeBounds) {
    multicast(1);
    // A size of 0 falls back to 1400, and 70000 is capped at 65483; 65483 + 24 = 65507, the
    // largest UDP payload over IPv4, which the check on every datagram uses.
    const uint32_t configured[] = {0, 1, 1400, 65483, 70000};
    const uint32_t effective[] = {1400, 1, 1400, 65483, 65483};
    const size_t frames[] = {1, 1400, 3000, 70000, 140000};
    for (int c = 0; c < 5; ++c) {
        g_settings.udp_private_package_size = configured[c];
        for (size_t n : frames) {
            // At one byte per datagram, a 70000-byte frame would mean 70000 datagrams.
            if (effective[c] == 1 && n > 3000) continue;  // a datagram per byte: the small frames show it
            SCOPED_TRACE(std::to_string(configured[c]) + " x " + std::to_string(n));
            g_udp.clear();
            const std::vector<uint8_t> p = payload(n);
            pte_write_video(1, 96, p.data(), static_cast<uint32_t>(n), 0, 1);
            // This is a ceiling division: 3000 bytes at 1400 → (3000 + 1399) / 1400 = 3 datagrams.
            ASSERT_EQ(g_udp.size(), (n + effective[c] - 1) / effective[c]);
            for (const sent& d : g_udp) EXPECT_LE(d.bytes.size(), 65507u);
            // The first datagram carries the whole frame when it fits; for example, a 1-byte frame
            // at 1400 is 1 + 24 = 25 bytes.
            EXPECT_EQ(g_udp[0].bytes.size(), std::min<size_t>(n, effective[c]) + 24);
            EXPECT_EQ(rejoin(g_udp), p);
        }
    }
}

}  // namespace
