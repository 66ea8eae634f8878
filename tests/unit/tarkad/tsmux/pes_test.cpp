// PES packetiser: access unit delimiters and parameter sets, splitting of
// large access units, header fields per stream kind, and frames dropped when
// an allocation fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "buffers/buffer.h"
#include "tsmux/pes.h"

using namespace tsmux;

namespace {

// Wraps a copy of the bytes in a new block with the given timestamps and length, and marks it with
// block_flag_type_i when key is set.
block_t* frame_block(const std::vector<uint8_t>& bytes, int64_t pts, int64_t dts, bool key, int64_t length = 40000) {
    block_t* b = block_create(bytes.size());
    std::copy(bytes.begin(), bytes.end(), b->p_buffer);
    b->pts = pts;
    b->dts = dts;
    b->length = length;
    if (key) b->flags |= block_flag_type_i;
    return b;
}

std::vector<uint8_t> bytes_of(const block_t* b) { return std::vector<uint8_t>(b->p_buffer, b->p_buffer + b->i_buffer); }

es_format h264_format(std::vector<uint8_t> extra = {}) {
    es_format f;
    f.category = es_video;
    f.codec = fourcc("h264");
    f.extra = std::move(extra);
    return f;
}

// Reads a 33-bit PES timestamp from five bytes, taking 3, 8, 7, 8 and 7 bits in turn and skipping
// the marker bit at the bottom of bytes 0, 2 and 4.
int64_t read_timestamp(const uint8_t* p) {
    return (int64_t(p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
           (p[4] >> 1);
}

const std::vector<uint8_t> idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0x43};
const std::vector<uint8_t> sps_pps = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
int g_fail_at = -1, g_calls = 0;
// Fails the allocation whose zero-based number is g_fail_at; every other allocation goes to
// malloc.
void* failing_alloc(size_t n) { return g_calls++ == g_fail_at ? nullptr : std::malloc(n); }

}  // namespace

TEST(pes, h264_key_frame_gets_delimiter_then_parameter_sets) {
    es_format f = h264_format(sps_pps);
    block_t* pes = nullptr;
    es_to_pes(&pes, frame_block(idr, 10000000, 10000000, true), &f, 0xe0, 1, 1, 0, 0);
    ASSERT_NE(pes, nullptr);
    ASSERT_EQ(pes->next, nullptr);
    std::vector<uint8_t> b = bytes_of(pes);
    // 00 00 01 E0, length, 0x84 (aligned), 0xC0 (PTS+DTS), 10
    ASSERT_GE(b.size(), 19u);
    // The length byte traced: 3 bytes of flags and header length, 10 of PTS and DTS, 6 of
    // delimiter, 16 of parameter sets and 9 of the frame, 44 in all.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 9),
              (std::vector<uint8_t>{0, 0, 1, 0xe0, 0, uint8_t(3 + 10 + 6 + 16 + 9), 0x84, 0xc0, 10}));
    // The expected 900000 is the input 10000000 times 9/100. The high nibble 3 marks a PTS with a
    // DTS following; 1 marks the DTS itself.
    EXPECT_EQ(read_timestamp(&b[9]), 900000);
    EXPECT_EQ(b[9] >> 4, 3);
    EXPECT_EQ(read_timestamp(&b[14]), 900000);
    EXPECT_EQ(b[14] >> 4, 1);
    std::vector<uint8_t> want = {0, 0, 0, 1, 0x09, 0xf0};
    want.insert(want.end(), sps_pps.begin(), sps_pps.end());
    want.insert(want.end(), idr.begin(), idr.end());
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 19, b.end()), want);
    block_release(pes);

    // An access unit that starts with a delimiter gets none added; a non-key
    // frame no parameter sets.
    std::vector<uint8_t> with_aud = {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 0, 1, 0x41, 0x9a, 0x02};
    es_to_pes(&pes, frame_block(with_aud, 10040000, 10040000, false), &f, 0xe0, 1, 1, 0, 0);
    ASSERT_NE(pes, nullptr);
    b = bytes_of(pes);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 19, b.end()), with_aud);
    block_release(pes);
}

TEST(pes, large_access_unit_splits_with_timestamps_on_the_first) {
    // 100000 bytes that start with a delimiter and a non-key unit, so nothing is added and the
    // payload splits into 65500 and 34500 bytes.
    std::vector<uint8_t> au(100000, 0x5a);
    const uint8_t head[] = {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 0, 1, 0x41};
    std::copy(std::begin(head), std::end(head), au.begin());
    es_format f = h264_format();
    block_t* pes = nullptr;
    es_to_pes(&pes, frame_block(au, 20000000, 20000000, false, 40000), &f, 0xe0, 1, 1, 0, 0);
    ASSERT_NE(pes, nullptr);
    ASSERT_NE(pes->next, nullptr);
    ASSERT_EQ(pes->next->next, nullptr);
    // Only the first piece carries the 10 timestamp bytes: it has 19 header bytes against 9 for
    // the second. The second piece's flags and header length are 0, and its length field is 34500
    // + 3.
    EXPECT_EQ(pes->i_buffer - 19u, 65500u);
    EXPECT_EQ(pes->next->i_buffer - 9u, 34500u);
    EXPECT_EQ(pes->p_buffer[7], 0xc0);
    EXPECT_EQ(pes->next->p_buffer[7], 0x00);
    EXPECT_EQ(pes->next->p_buffer[8], 0);
    EXPECT_EQ(pes->next->p_buffer[4] << 8 | pes->next->p_buffer[5], 34500 + 3);
    // The frame length of 40000 is shared out as 20000 per piece, and the second piece's dts is
    // the first's plus that share.
    EXPECT_EQ(pes->length, 20000);
    EXPECT_EQ(pes->next->length, 20000);
    EXPECT_EQ(pes->dts, 20000000);
    EXPECT_EQ(pes->next->dts, 20020000);
    block_chain_release(pes);
}

TEST(pes, header_fields_by_stream_kind) {
    es_format aac;
    aac.category = es_audio;
    aac.codec = fourcc("mp4a");
    es_format mpgv;
    mpgv.category = es_video;
    mpgv.codec = fourcc("mpgv");
    es_format h264 = h264_format();
    es_format dirac;
    dirac.category = es_video;
    dirac.codec = fourcc("drac");
    // Each row gives the format, stream id and timestamps, the requested header size (0 for none),
    // then the expected flags byte, header data length and id byte at offset 3.
    struct row {
        const char* what;
        const es_format* f;
        int stream_id;
        int64_t pts, dts;
        int header_size;
        int want_flags, want_hdl, want_id;
    } rows[] = {
        {"aac pts=dts", &aac, 0xc0, 10000000, 10000000, 0, 0x80, 5, 0xc0},
        {"h264 pts=dts", &h264, 0xe0, 10000000, 10000000, 0, 0xc0, 10, 0xe0},
        {"mpgv pts=dts", &mpgv, 0xe0, 10000000, 10000000, 0, 0x80, 5, 0xe0},
        {"h264 pts>dts", &h264, 0xe0, 10080000, 10000000, 0, 0xc0, 10, 0xe0},
        {"no timestamps", &aac, 0xc0, 0, 0, 0, 0x00, 0, 0xc0},
        {"fixed header size", &aac, 0xbd, 10000000, 10000000, 0x24, 0x80, 0x24, 0xbd},
        {"extended id", &dirac, 0xfd60, 10000000, 10000000, 0, 0xc1, 13, 0xfd},
    };
    std::vector<uint8_t> payload(100, 0x11);
    for (const row& r : rows) {
        block_t* pes = nullptr;
        es_to_pes(&pes, frame_block(payload, r.pts, r.dts, false), r.f, r.stream_id, 1, 0, r.header_size, 0);
        ASSERT_NE(pes, nullptr) << r.what;
        const uint8_t* p = pes->p_buffer;
        EXPECT_EQ(p[3], r.want_id) << r.what;
        EXPECT_EQ(p[7], r.want_flags) << r.what;
        EXPECT_EQ(p[8], r.want_hdl) << r.what;
        // PES_packet_length counts everything after its own two bytes, so it equals the block size
        // less the 6 bytes of start code, id and length.
        EXPECT_EQ(p[4] << 8 | p[5], int(pes->i_buffer) - 6) << r.what;
        // The block is the fixed 9 bytes, then the header data, then the 100-byte payload
        // unchanged. For the 0x24 row the header data grows to 36 bytes, padded after the 5-byte
        // PTS.
        EXPECT_EQ(pes->i_buffer, 9u + r.want_hdl + payload.size()) << r.what;
        if (r.want_hdl == 0x24) {
            EXPECT_EQ(p[9 + 5], 0xff) << r.what;  // stuffing after the PTS
        }
        // An id above 0xff is written as 0xfd. Its low byte 0x60 goes, with the top bit set, into
        // the last of three extension bytes that follow the 10 timestamp bytes.
        if (r.want_id == 0xfd) {
            EXPECT_EQ(p[9 + 10 + 2], 0x80 | 0x60) << r.what;
        }
        block_chain_release(pes);
    }
}

// Every allocation of one conversion failed in turn: the frame is dropped and
// nothing leaks or is touched after release (ASan).
TEST(pes, failed_allocation_drops_the_frame) {
    es_format f = h264_format(sps_pps);
    std::vector<uint8_t> au(70000, 0x33);
    std::copy(idr.begin(), idr.end(), au.begin());
    int dropped = 0;
    // Passes 0 to 7 each fail a different allocation of one conversion. The 70000-byte key frame
    // forces a split, so there are several allocations to hit.
    for (int n = 0; n < 8; ++n) {
        block_t* in = frame_block(au, 10000000, 10000000, true);
        g_calls = 0;
        g_fail_at = n;
        dizu::set_alloc_fn(failing_alloc);
        // A non-null sentinel, so a dropped frame shows only if es_to_pes writes nullptr over it.
        block_t* pes = reinterpret_cast<block_t*>(1);
        es_to_pes(&pes, in, &f, 0xe0, 1, 1, 0, 0);
        dizu::set_alloc_fn(nullptr);
        if (!pes) {
            ++dropped;
        } else {
            // A failed move that only would have given storage back keeps the
            // frame whole.
            size_t payload = 0;
            // When the frame survives, each piece adds its size less 9 less its header data
            // length. The sum must equal the 6-byte delimiter plus the parameter sets plus the
            // whole frame.
            for (block_t* b = pes; b; b = b->next) {
                ASSERT_EQ(b->p_buffer[3], 0xe0) << n;
                payload += b->i_buffer - 9u - b->p_buffer[8];
            }
            EXPECT_EQ(payload, 6 + sps_pps.size() + au.size()) << n;
        }
        block_chain_release(pes);
    }
    // At least one of the eight failures must hit an allocation the frame cannot do without.
    EXPECT_GE(dropped, 1);
}
