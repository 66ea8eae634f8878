// The TS packet checker: splitting by adaptation_field_control and length,
// malformed packets, PCR reading and writing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tsmux/ts_check.h"

using namespace tsmux;

namespace {

// Everything ts_split_packet returns for one packet, plus what it printed to stdout.
struct split_result {
    int rc, pid, start, af_len, payload_len;
    bool has_af, has_payload;
    std::string out;
};

// Calls ts_split_packet with stdout captured, records whether the adaptation field and payload
// pointers were set, and checks that any payload ends at byte 188.
split_result split(const uint8_t* p) {
    split_result r{};
    const uint8_t* af = nullptr;
    const uint8_t* payload = nullptr;
    testing::internal::CaptureStdout();
    r.rc = ts_split_packet(p, &r.pid, &r.start, &af, &r.af_len, &payload, &r.payload_len);
    r.out = testing::internal::GetCapturedStdout();
    r.has_af = af != nullptr;
    r.has_payload = payload != nullptr;
    if (payload) {
        EXPECT_EQ(payload + r.payload_len, p + 188);  // never past the packet
    }
    return r;
}

// A 188-byte packet filled with 0xff: sync byte 0x47, payload_unit_start set, the PID, the control
// in bits 4 and 5 of byte 3, the adaptation length in byte 4, and the PCR flag 0x10 in byte 5.
std::array<uint8_t, 188> packet(int control, int af_length, int pid = 0x44) {
    std::array<uint8_t, 188> p;
    p.fill(0xff);
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>(0x40 | pid >> 8);
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>(control << 4);
    p[4] = static_cast<uint8_t>(af_length);
    p[5] = 0x10;
    return p;
}

}  // namespace

TEST(ts_check, adaptation_lengths_by_control) {
    // Control 2 is adaptation field only, 3 is field and payload, 1 is payload only. Lengths up to
    // 183 fit; 184 and above return 1. A length of 0 gives no field pointer, and with control 3
    // the payload is 183 less the length.
    struct row {
        int control, length;
        int rc;
        bool has_af;
        int payload;  // -1: none
    } rows[] = {
        {2, 0, 0, false, -1},  {2, 1, 0, true, -1},   {2, 6, 0, true, -1},   {2, 7, 0, true, -1},
        {2, 183, 0, true, -1}, {2, 184, 1, false, -1}, {2, 255, 1, false, -1},
        {3, 0, 0, false, 183}, {3, 1, 0, true, 182},   {3, 6, 0, true, 177},  {3, 7, 0, true, 176},
        {3, 183, 0, true, 0},  {3, 184, 1, false, -1}, {3, 255, 1, false, -1},
        {1, 50, 0, false, 184},
    };
    for (const row& r : rows) {
        auto p = packet(r.control, r.length);
        split_result s = split(p.data());
        EXPECT_EQ(s.rc, r.rc) << r.control << "/" << r.length;
        EXPECT_EQ(s.has_af, r.has_af) << r.control << "/" << r.length;
        EXPECT_EQ(s.has_payload, r.payload >= 0) << r.control << "/" << r.length;
        if (r.payload >= 0) {
            EXPECT_EQ(s.payload_len, r.payload) << r.control << "/" << r.length;
        }
        // A report is printed exactly when the return code is non-zero.
        EXPECT_EQ(s.rc != 0, !s.out.empty()) << r.control << "/" << r.length << ": " << s.out;
        EXPECT_EQ(s.pid, 0x44);
        EXPECT_EQ(s.start, 1);
    }
}

TEST(ts_check, malformed_and_special_packets) {
    auto bad = packet(1, 0);
    bad[0] = 0x00;
    testing::internal::CaptureStdout();
    ts_check_packet(bad.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "### TS packet starts 00, not 47\n### Error interpreting TS packet\n");

    auto null_packet = packet(0, 0, 0x1fff);  // control 0 would be reported
    split_result s = split(null_packet.data());
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.out, "");
    EXPECT_FALSE(s.has_af);
    EXPECT_FALSE(s.has_payload);

    // Any other PID with control 0 is reported, yet still returns 0 with no payload.
    auto reserved = packet(0, 0, 0x100);
    s = split(reserved.data());
    EXPECT_EQ(s.rc, 0);
    EXPECT_NE(s.out.find("### Packet PID 0100 has adaptation field control = 0"), std::string::npos);
    EXPECT_FALSE(s.has_payload);

    // 400 bytes: two packets checked, the last 24 ignored.
    std::vector<uint8_t> buffer(400, 0);
    testing::internal::CaptureStdout();
    ts_check_buffer(buffer.data(), buffer.size());
    std::string out = testing::internal::GetCapturedStdout();
    size_t reports = 0;
    for (size_t at = out.find("### Error interpreting"); at != std::string::npos; at = out.find("### Error interpreting", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2u);
}

TEST(ts_check, pcr_round_trip_keeps_reserved_bits) {
    struct row {
        uint64_t base;
        int extension;
    } rows[] = {{0, 0}, {1, 1}, {0x1ffffffffULL, 299}, {0x100000000ULL, 256}, {0x0abcdef12ULL, 5}};
    for (const row& r : rows) {
        auto p = packet(3, 7);
        // af points at the flags byte, so af[1] to af[6] hold the PCR. af[5] carries the six
        // reserved bits between base and extension, preset here so the check can see that writing
        // keeps them.
        uint8_t* af = p.data() + 5;
        af[5] = 0x7e;
        ts_set_pcr(af, r.base, r.extension);
        EXPECT_EQ(af[5] & 0x7e, 0x7e);
        int got = 0;
        uint64_t base = 0;
        int extension = 0;
        ts_pcr_parts(af, 7, &got, &base, &extension);
        EXPECT_EQ(got, 1);
        EXPECT_EQ(base, r.base);
        EXPECT_EQ(extension, r.extension);
        uint64_t pcr = 0;
        ts_pcr_27mhz(af, 7, &got, &pcr);
        // The 27 MHz value is base * 300 + extension. For example, 0x1ffffffff and 299 give
        // 8589934591 * 300 + 299 = 2576980377599.
        EXPECT_EQ(pcr, r.base * 300 + uint64_t(r.extension));
        // A field too short for the six PCR bytes holds none.
        ts_pcr_parts(af, 6, &got, &base, &extension);
        EXPECT_EQ(got, 0);
    }
    // Checking a buffer that holds a packet with the PCR flag set must move ts_first_pcr_time
    // above 0.
    EXPECT_EQ(ts_first_pcr_time, 0);
    auto p = packet(3, 7);
    ts_check_buffer(p.data(), 188);
    EXPECT_GT(ts_first_pcr_time, 0);
}
