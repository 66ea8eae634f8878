// Program tables of the alternative TS muxer: identifiers, the PAT and PMT
// bytes of the worked sections (CRC included), and the packetising of PSI.
#include <gtest/gtest.h>

#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>

#include "tsmux/ts_mux.h"

using namespace tsmux;

namespace {

// Turns hex text into bytes two digits at a time, high digit first, and skips every non-hex
// character such as spaces. A trailing odd digit is dropped.
std::vector<uint8_t> hex(const char* text) {
    std::vector<uint8_t> out;
    int nibble = -1;
    for (const char* p = text; *p; ++p) {
        int v = isdigit(*p) ? *p - '0' : isxdigit(*p) ? (tolower(*p) - 'a' + 10) : -1;
        if (v < 0) continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<uint8_t>(nibble << 4 | v));
            nibble = -1;
        }
    }
    return out;
}

// Copies out each packet of the chain, then releases the chain so the next table call can fill it
// again.
std::vector<std::vector<uint8_t>> packets_of(block_chain& chain) {
    std::vector<std::vector<uint8_t>> out;
    for (block_t* b = chain.first; b; b = b->next) out.emplace_back(b->p_buffer, b->p_buffer + b->i_buffer);
    chain.release();
    return out;
}

// Section bytes of a one-packet table.
std::vector<uint8_t> section_of(const std::vector<uint8_t>& packet) {
    // Skips the 4-byte header, then the adaptation field when bit 0x20 of byte 3 is set (its
    // length byte plus that length), then the pointer field.
    size_t at = 4;
    if (packet[3] & 0x20) at += 1 + packet[4];
    at += 1 + packet[at];  // pointer field
    // Section length is the low 12 bits of section bytes 1 and 2; adding 3 covers the table id and
    // those two bytes.
    size_t length = ((packet[at + 1] & 0x0f) << 8 | packet[at + 2]) + 3;
    return std::vector<uint8_t>(packet.begin() + at, packet.begin() + at + length);
}

// Opens a mux whose sink releases each chain it receives, then adds the video and/or audio input.
// The destructor closes the mux before destroying the queues the inputs point at.
struct mux_with_inputs {
    ts_mux mux{[](block_t* b) { block_chain_release(b); }};
    es_format video, audio;
    block_queue* vq = block_queue::create();
    block_queue* aq = block_queue::create();
    ts_input vin{&video, vq, nullptr}, ain{&audio, aq, nullptr};
    mux_with_inputs(bool with_video, bool with_audio) {
        ts_mux_config c;
        c.shaping_ms = 200;
        c.pcr_ms = 70;
        c.dts_delay_ms = 400;
        c.alignment = true;
        EXPECT_EQ(mux.open(c), 0);
        video.category = es_video;
        video.codec = fourcc("h264");
        audio.category = es_audio;
        audio.codec = fourcc("mp4a");
        audio.sample_rate = 48000;
        audio.extra = {0x11, 0x90};
        if (with_video) {
            EXPECT_EQ(mux.add_input(&vin), 0);
        }
        if (with_audio) {
            EXPECT_EQ(mux.add_input(&ain), 0);
        }
    }
    ~mux_with_inputs() {
        mux.close();
        block_queue::destroy(vq);
        block_queue::destroy(aq);
    }
};

}  // namespace

TEST(tables, crc_and_identifiers) {
    // CRC-32/MPEG-2 as libdvbpsi computes it.
    dvbpsi_psi_section_t* s = dvbpsi_NewPSISection(1024);
    const char* check = "123456789";
    memcpy(s->p_data, check, 9);
    s->p_payload_end = s->p_data + 9;
    dvbpsi_CalculateCRC32(s);
    EXPECT_EQ(s->i_crc, 0x0376E6E7u);
    dvbpsi_DeletePSISections(s);

    mux_with_inputs none(false, false);
    EXPECT_EQ(none.mux.state()->pat_version, 3);
    EXPECT_EQ(none.mux.state()->tsid, 0x2eaf);
    EXPECT_EQ(none.mux.state()->netid, 0xcd61);
    // The PMT version rises by one per added input: 9 with none, 10 with video, 11 with video and
    // audio. The audio input takes the PID after video's, and the PCR stays on the video PID.
    EXPECT_EQ(none.mux.state()->pmt_version, 9);
    mux_with_inputs video(true, false);
    EXPECT_EQ(video.mux.state()->pmt_version, 10);
    EXPECT_EQ(video.vin.stream->pid, 0x44);
    EXPECT_EQ(video.mux.state()->pcr_pid, 0x44);
    mux_with_inputs both(true, true);
    EXPECT_EQ(both.mux.state()->pmt_version, 11);
    EXPECT_EQ(both.ain.stream->pid, 0x45);
    EXPECT_EQ(both.ain.stream->stream_type, 0x0f);
    EXPECT_EQ(both.mux.state()->pcr_pid, 0x44);
}

TEST(tables, worked_pat_and_pmt_sections) {
    mux_with_inputs video(true, false);
    block_chain chain;
    video.mux.pat_packets(chain);
    auto pat = packets_of(chain);
    ASSERT_EQ(pat.size(), 1u);
    // One packet of 188 bytes: 4 header bytes, an adaptation field of 166 bytes (a flags byte and
    // 165 bytes of 0xff), a zero pointer field, then the 16-byte section.
    std::vector<uint8_t> want = hex("47400030 A600");
    want.insert(want.end(), 165, 0xff);
    want.push_back(0);
    auto section = hex("00B00D2E AFC70000 0001E042 146646FB");
    want.insert(want.end(), section.begin(), section.end());
    EXPECT_EQ(pat[0], want);

    video.mux.pmt_packets(chain);
    auto pmt = packets_of(chain);
    ASSERT_EQ(pmt.size(), 1u);
    // The PMT packet has payload_unit_start_indicator set, with PID 0x42.
    EXPECT_EQ(pmt[0][1], 0x40);
    EXPECT_EQ(pmt[0][2], 0x42);
    EXPECT_EQ(section_of(pmt[0]), hex("02B01800 01D50000 E044F000 1BE044F0 060A0400 00000038 5AE22E"));

    mux_with_inputs both(true, true);
    both.mux.pmt_packets(chain);
    pmt = packets_of(chain);
    ASSERT_EQ(pmt.size(), 1u);
    EXPECT_EQ(section_of(pmt[0]), hex("02B03200 01D70000 E044F00F 1D0D1101 02808007 004FFFFF FEFEFF"
                                      "1BE044F0 060A0400 000000 0FE045F0 060A0400 000000 AF00F622"));
}

TEST(tables, continuity_counters_advance_per_table_and_wrap) {
    mux_with_inputs video(true, false);
    // PAT and PMT keep separate counters. Both start at 0 and advance one per packet, so after 16
    // rounds they wrap back to 0.
    for (int i = 0; i < 20; ++i) {
        block_chain chain;
        video.mux.pat_packets(chain);
        video.mux.pmt_packets(chain);
        auto p = packets_of(chain);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0][3] & 0x0f, i % 16);
        EXPECT_EQ(p[1][3] & 0x0f, i % 16);
    }
}

TEST(tables, psi_to_ts_fills_and_stuffs) {
    // Each row gives the block size and expected packet count, then for the last packet its
    // control nibble (0x10 payload only, 0x30 adaptation field and payload) and adaptation field
    // length.
    struct row {
        size_t bytes;  // block size, pointer field included
        size_t packets;
        int first_control, adaptation_length;  // of the last packet; -1: none
    } rows[] = {
        {184, 1, 0x10, -1},
        {183, 1, 0x30, 0},
        {182, 1, 0x30, 1},
        {185, 2, 0x30, 182},
        {368, 2, 0x10, -1},
        {1, 1, 0x30, 182},
    };
    // 184 bytes fill one payload exactly. 183 leave one byte, taken by an adaptation field of
    // length 0. 185 spill one byte into a second packet, padded by an adaptation field of 188 - 4
    // - 1 - 1 = 182 bytes.
    for (const row& r : rows) {
        block_t* b = block_create(r.bytes);
        for (size_t i = 0; i < r.bytes; ++i) b->p_buffer[i] = static_cast<uint8_t>(i);
        psi_stream stream;
        stream.pid = 0x42;
        stream.cc = 14;
        stream.discontinuity = true;
        block_chain chain;
        psi_to_ts(chain, b, stream);
        auto p = packets_of(chain);
        ASSERT_EQ(p.size(), r.packets) << r.bytes;
        const auto& last = p.back();
        EXPECT_EQ(p[0][1], 0x40) << r.bytes;
        if (p.size() > 1) {
            EXPECT_EQ(p[1][1], 0x00) << r.bytes;
        }
        EXPECT_EQ(last[3] & 0xf0, r.first_control) << r.bytes;
        // The counter starts at 14, so two packets carry 14 and 15 and leave it at 0.
        EXPECT_EQ(last[3] & 0x0f, (14 + static_cast<int>(r.packets) - 1) % 16) << r.bytes;
        EXPECT_EQ(stream.cc, (14 + static_cast<int>(r.packets)) % 16) << r.bytes;
        if (r.adaptation_length >= 0) {
            EXPECT_EQ(last[4], r.adaptation_length) << r.bytes;
            if (r.adaptation_length > 0) {
                EXPECT_EQ(last[5], 0x80) << r.bytes;  // discontinuity, then cleared
                EXPECT_FALSE(stream.discontinuity);
            }
        }
        // The data must end on the packet's last byte. Its first byte, value 0, must sit at byte 4
        // of the first packet when the block fills a payload, or at 188 - size for a shorter
        // block.
        EXPECT_EQ(last[187], static_cast<uint8_t>(r.bytes - 1)) << r.bytes;
        EXPECT_EQ(p[0][p[0].size() - (r.bytes >= 184 ? 184 : r.bytes)], 0) << r.bytes;
    }
}
