// G.711 against Python's audioop (every sample and every code of both laws),
// the law's worked values, the law-to-law tables and the two payload layouts.
#include <gtest/gtest.h>

#include "g711.h"
#include "voice_codec.h"
#include "voice_oracle.h"

using namespace voicetest;

namespace {

// Output layout: one A-law code byte per input sample, then the mu-law codes, then the decodings
// of all 256 A-law codes and all 256 mu-law codes, each as 16-bit little-endian samples.
const char* kAudioop = R"(
import sys, audioop
data = open(sys.argv[1], 'rb').read()
codes = bytes(range(256))
out = audioop.lin2alaw(data, 2) + audioop.lin2ulaw(data, 2) + \
      audioop.alaw2lin(codes, 2) + audioop.ulaw2lin(codes, 2)
open(sys.argv[2], 'wb').write(out)
)";

TEST(g711_test, every_sample_and_code_equals_audioop) {
    std::vector<int16_t> all(65536);
    // Entry i holds the sample i − 32768, so the loops below index audioop's code blocks by i.
    for (int i = 0; i < 65536; ++i) all[i] = static_cast<int16_t>(i - 32768);
    bytes want = python(kAudioop, le16(all));
    // Two 65536-byte code blocks plus two 256-entry tables of 2-byte samples.
    ASSERT_EQ(want.size(), 65536u * 2 + 512u * 2);
    int alaw_diff = 0, ulaw_diff = 0;
    for (int i = 0; i < 65536; ++i) {
        // Mismatches are counted rather than asserted one by one, so a fault yields one failure
        // instead of thousands.
        alaw_diff += voice::linear_to_alaw(all[i]) != want[i];
        ulaw_diff += voice::linear_to_ulaw(all[i]) != want[65536 + i];
    }
    EXPECT_EQ(alaw_diff, 0);
    EXPECT_EQ(ulaw_diff, 0);
    // The decoding tables start after both code blocks, at byte 131072.
    std::vector<int16_t> dec = from_le16(bytes(want.begin() + 2 * 65536, want.end()));
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(a2l_table[c], dec[c]) << "A-law code " << c;
        EXPECT_EQ(u2l_table[c], dec[256 + c]) << "mu-law code " << c;
    }
}

TEST(g711_test, worked_values_and_round_trips) {
    struct row {
        int16_t x;
        uint8_t alaw, ulaw;
    };
    const row rows[] = {{0, 0xD5, 0xFF}, {-1, 0x55, 0x7E}, {32767, 0xAA, 0x80}, {-32768, 0x2A, 0x00}};
    for (const row& r : rows) {
        EXPECT_EQ(voice::linear_to_alaw(r.x), r.alaw) << r.x;
        EXPECT_EQ(voice::linear_to_ulaw(r.x), r.ulaw) << r.x;
    }
    // The full-scale codes decode to these magnitudes, so a round trip of 32767 does not return
    // 32767.
    EXPECT_EQ(a2l_table[0xAA], 32256);
    EXPECT_EQ(a2l_table[0x2A], -32256);
    EXPECT_EQ(u2l_table[0x80], 32124);
    EXPECT_EQ(u2l_table[0x00], -32124);
    // Decoding a code and encoding the result gives the same code back, except for mu-law 0x7F.
    // Both 0x7F and 0xFF decode to 0, and 0 encodes to 0xFF.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(voice::linear_to_alaw(a2l_table[c]), c) << c;
        EXPECT_EQ(voice::linear_to_ulaw(u2l_table[c]), c == 0x7F ? 0xFF : c) << c;
    }
    EXPECT_EQ(u2l_table[0x7F], 0);
    EXPECT_EQ(u2l_table[0xFF], 0);
}

TEST(g711_test, law_to_law_tables) {
    // The published halves (a few rows, including the irregular ones) and the
    // sign-bit symmetry of the upper half.
    const int u2a_rows[][2] = {{0, 42}, {45, 7}, {46, 4}, {47, 26}, {63, 106}, {64, 104}, {92, 75}, {93, 73},
                               {112, 82}, {113, 82}, {127, 85}};
    const int a2u_rows[][2] = {{16, 57}, {47, 5}, {72, 93}, {73, 93}, {106, 63}, {107, 63}, {120, 79}, {127, 81}};
    for (auto& r : u2a_rows) EXPECT_EQ(u2a_table[r[0]], r[1]) << "u2a " << r[0];
    for (auto& r : a2u_rows) EXPECT_EQ(a2u_table[r[0]], r[1]) << "a2u " << r[0];
    for (int c = 0; c < 128; ++c) {
        // The upper half equals the lower half plus 128: the sign bit passes through unchanged.
        EXPECT_EQ(u2a_table[c + 128], u2a_table[c] + 128);
        EXPECT_EQ(a2u_table[c + 128], a2u_table[c] + 128);
    }
    // 128 + 46 uses the upper half: u2a[174] = u2a[46] + 128 = 4 + 128 = 132. Likewise 255 maps to
    // a2u[127] + 128 = 81 + 128.
    int16_t codes[4] = {0, 47, 128 + 46, 255}, out[4];
    voice::G711_UlawToAlaw(codes, out, 4);
    EXPECT_EQ(out[1], 26);
    EXPECT_EQ(out[2], 132);
    voice::G711_AlawToUlaw(codes, out, 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[3], 128 + 81);
}

TEST(g711_test, payload_layout_of_the_four_types) {
    // Word 0x3412 carries code 0x12 first for types 1/2 and 0x34 first for 65/66.
    struct row {
        int16_t type;
        const int16_t* table;
        bool swapped;
    };
    const row rows[] = {{VOICE_G711A, a2l_table, false},
                        {VOICE_G711U, u2l_table, false},
                        {VOICE_G711A_SWAP, a2l_table, true},
                        {VOICE_G711U_SWAP, u2l_table, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        // L = 40 words of two codes each gives 80 samples.
        int16_t frame[2 + 40] = {0x0100, 40};
        for (int i = 0; i < 40; ++i) frame[2 + i] = 0x3412;
        int16_t st[VOICE_STATE_BYTES / 2], pcm[80];
        int16_t n = -1;
        ASSERT_EQ(VoiceDecReset(st, r.type), 0u);
        ASSERT_EQ(VoiceDecodeFrame(st, frame, pcm, &n), 0u);
        ASSERT_EQ(n, 80);
        // The swapped types read the high byte of each word first.
        EXPECT_EQ(pcm[0], r.table[r.swapped ? 0x34 : 0x12]);
        EXPECT_EQ(pcm[1], r.table[r.swapped ? 0x12 : 0x34]);

        // Encoding puts each sample's code where the decoder reads it.
        std::vector<int16_t> in = test_signal(160, 30000, 7);
        int16_t enc[VOICE_STATE_BYTES / 2], out[2 + 80], back[160];
        ASSERT_EQ(VoiceEncReset(enc, r.type), 0u);
        // 160 samples at one byte each fill 80 words.
        ASSERT_EQ(VoiceEncodeFrame(enc, in.data(), out, 160), 0u);
        EXPECT_EQ(out[0], 0x0100);
        EXPECT_EQ(out[1], 80);
        uint8_t c0 = r.table == a2l_table ? voice::linear_to_alaw(in[0]) : voice::linear_to_ulaw(in[0]);
        EXPECT_EQ(r.swapped ? (uint16_t)out[2] >> 8 : out[2] & 0xFF, c0);
        // The decoder state set up above is reused for the round trip.
        ASSERT_EQ(VoiceDecodeFrame(st, out, back, &n), 0u);
        EXPECT_EQ(n, 160);
        for (int i = 0; i < 160; ++i)
            ASSERT_EQ(back[i], r.table[r.table == a2l_table ? voice::linear_to_alaw(in[i]) : voice::linear_to_ulaw(in[i])]);
    }
}

}  // namespace
