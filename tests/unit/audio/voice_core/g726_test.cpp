// G.726 frames: ffmpeg's G.726 decoder on our packed streams (both bit orders,
// all four code sizes), the packing worked values and the frame sizes.
#include <gtest/gtest.h>
#include <string.h>

#include "g726.h"
#include "voice_codec.h"
#include "voice_oracle.h"

using namespace voicetest;

namespace {

struct g726_run {
    bytes payload;             // the frames' payloads, concatenated
    std::vector<int16_t> ours; // our decoder's output
    std::vector<std::vector<int16_t>> frames;
};

g726_run encode_decode(int16_t type, const std::vector<int16_t>& pcm, int n) {
    g726_run r;
    voice::G726_STATE_S enc, dec;
    EXPECT_EQ(VoiceEncReset(&enc, type), 0u);
    EXPECT_EQ(VoiceDecReset(&dec, type), 0u);
    for (size_t off = 0; off + n <= pcm.size(); off += n) {
        std::vector<int16_t> f(2 + 256);
        EXPECT_EQ(VoiceEncodeFrame(&enc, pcm.data() + off, f.data(), static_cast<int16_t>(n)), 0u);
        f.resize(2 + f[1]);
        r.frames.push_back(f);
        const auto* p = reinterpret_cast<const uint8_t*>(f.data() + 2);
        r.payload.insert(r.payload.end(), p, p + 2 * f[1]);
        std::vector<int16_t> copy = f;
        int16_t out[VOICE_MAX_DEC_SAMPLES], cnt = 0;
        EXPECT_EQ(VoiceDecodeFrame(&dec, copy.data(), out, &cnt), 0u);
        EXPECT_EQ(cnt, n);
        r.ours.insert(r.ours.end(), out, out + cnt);
    }
    return r;
}

struct rate_row {
    int16_t lsb_type, msb_type;
    int bits;
    int words_per_160;
    double min_snr;     // of our own coder on the test signal
    double min_ffmpeg;  // ffmpeg's decoding against ours
};
// ffmpeg's G.726 decoder is not bit-exact with ours. Measured on this signal
// (Debian 12, ffmpeg 5.1): 33.4, 17.4, 38.9 and 7.6 dB at 16, 24, 32 and
// 40 kbit/s. At 40 kbit/s its zero-predictor leak is 2^-8 where ours is 2^-9
// (with 2^-8 ours would match it to 40.7 dB), so its output drifts there.
const rate_row kRates[] = {{VOICE_G726_16K, VOICE_MEDIA_G726_16K, 2, 20, 10.0, 30.0},
                           {VOICE_G726_24K, VOICE_MEDIA_G726_24K, 3, 30, 15.0, 15.0},
                           {VOICE_G726_32K, VOICE_MEDIA_G726_32K, 4, 40, 20.0, 35.0},
                           {VOICE_G726_40K, VOICE_MEDIA_G726_40K, 5, 50, 24.0, 5.0}};

TEST(g726_test, ffmpeg_decodes_both_bit_orders_at_every_code_size) {
    std::vector<int16_t> pcm = test_signal(160 * 100, 16000, 21);
    for (const rate_row& rr : kRates) {
        std::vector<int16_t> lsb_out;
        for (bool msb : {false, true}) {
            int16_t type = msb ? rr.msb_type : rr.lsb_type;
            SCOPED_TRACE(type);
            g726_run r = encode_decode(type, pcm, 160);
            for (auto& f : r.frames) ASSERT_EQ(f[1], rr.words_per_160);
            EXPECT_GT(snr_db(pcm, r.ours), rr.min_snr);
            // Both bit orders carry the same codes: the same samples come out.
            if (msb)
                EXPECT_EQ(r.ours, lsb_out);
            else
                lsb_out = r.ours;
            temp_dir d;
            write_file(d.path("in.g726"), r.payload);
            int code = run(std::string("ffmpeg -nostdin -v error -f ") + (msb ? "g726" : "g726le") +
                               " -code_size " + std::to_string(rr.bits) + " -sample_rate 8000 -i " +
                               d.path("in.g726") + " -f s16le -acodec pcm_s16le " + d.path("out.raw"),
                           d.path("log"));
            bytes log = read_file(d.path("log"));
            ASSERT_EQ(code, 0) << std::string(log.begin(), log.end());
            EXPECT_TRUE(log.empty()) << std::string(log.begin(), log.end());
            std::vector<int16_t> theirs = from_le16(read_file(d.path("out.raw")));
            ASSERT_EQ(theirs.size(), r.ours.size());
            double snr = snr_db(r.ours, theirs);
            EXPECT_GT(snr, rr.min_ffmpeg);
            RecordProperty("ffmpeg_snr_db_" + std::to_string(type), std::to_string(snr));
        }
    }
}

// The codes an encoder produces for `pcm`, one per sample.
std::vector<int> codes_of(int bits, const std::vector<int16_t>& pcm) {
    voice::G726_STATE_S st;
    st.s16Type = 0;
    voice::G726_Reset(&st, bits);
    std::vector<int> codes;
    for (int16_t x : pcm) codes.push_back(voice::g726_encode_sample(&st, x));
    return codes;
}

TEST(g726_test, packing_of_codes_in_both_orders) {
    std::vector<int16_t> pcm = test_signal(80, 20000, 4);
    for (const rate_row& rr : kRates) {
        SCOPED_TRACE(rr.bits);
        std::vector<int> codes = codes_of(rr.bits, pcm);
        int16_t lsb[2 + 60], msb[2 + 60], st[VOICE_STATE_BYTES / 2];
        ASSERT_EQ(VoiceEncReset(st, rr.lsb_type), 0u);
        ASSERT_EQ(VoiceEncodeFrame(st, pcm.data(), lsb, 80), 0u);
        ASSERT_EQ(VoiceEncReset(st, rr.msb_type), 0u);
        ASSERT_EQ(VoiceEncodeFrame(st, pcm.data(), msb, 80), 0u);
        const int nbytes = 80 * rr.bits / 8;
        ASSERT_EQ(lsb[1], nbytes / 2);
        ASSERT_EQ(msb[1], nbytes / 2);
        const auto* l = reinterpret_cast<const uint8_t*>(lsb + 2);
        const auto* m = reinterpret_cast<const uint8_t*>(msb + 2);
        // Every code read back bit by bit: upwards from bit 0 of byte 0 in one
        // order, downwards from bit 7 in the other.
        for (int i = 0; i < 80; ++i) {
            int a = 0, b = 0;
            for (int j = 0; j < rr.bits; ++j) {
                int pos = i * rr.bits + j;
                a |= (l[pos / 8] >> (pos % 8) & 1) << j;
                b |= (m[pos / 8] >> (7 - pos % 8) & 1) << (rr.bits - 1 - j);
            }
            ASSERT_EQ(a, codes[i]) << i;
            ASSERT_EQ(b, codes[i]) << i;
        }
        switch (rr.bits) {
            case 2:  // first code in bits 1-0 (type 4) and bits 7-6 (type 36)
                EXPECT_EQ(nbytes, 20);
                EXPECT_EQ(l[0] & 3, codes[0]);
                EXPECT_EQ(m[0] >> 6, codes[0]);
                break;
            case 3:  // third code: bits 7-6 of byte 0 and bit 0 of byte 1; ninth at bit 0 of byte 3
                EXPECT_EQ(nbytes, 30);
                EXPECT_EQ((l[0] >> 6) | (l[1] & 1) << 2, codes[2]);
                EXPECT_EQ(l[3] & 7, codes[8]);
                break;
            case 5:  // type 39: first code in bits 7-3
                EXPECT_EQ(m[0] >> 3, codes[0]);
                break;
            default: break;
        }
    }
    // A type-37 payload whose bit count is not a multiple of 3 stays as it is.
    uint8_t odd[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(voice::G726_RepackLsbFirst(odd, 4, 3), -1);
    EXPECT_EQ(odd[0], 0x12);
    EXPECT_EQ(odd[3], 0x78);
}

TEST(g726_test, decoder_tracks_the_encoder_and_stays_on_the_output_grid) {
    std::vector<int16_t> pcm = test_signal(480 * 20, 32767, 9);
    uint32_t x = 99;
    for (size_t i = 480 * 15; i < pcm.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        pcm[i] = static_cast<int16_t>(x >> 16);
    }
    for (const rate_row& rr : kRates) {
        SCOPED_TRACE(rr.bits);
        voice::G726_STATE_S enc, dec;
        ASSERT_EQ(VoiceEncReset(&enc, rr.lsb_type), 0u);
        ASSERT_EQ(VoiceDecReset(&dec, rr.lsb_type), 0u);
        for (size_t off = 0; off < pcm.size(); off += 480) {
            int16_t f[2 + 160], out[VOICE_MAX_DEC_SAMPLES], n = 0;
            ASSERT_EQ(VoiceEncodeFrame(&enc, pcm.data() + off, f, 480), 0u);
            ASSERT_EQ(VoiceDecodeFrame(&dec, f, out, &n), 0u);
            ASSERT_EQ(n, 480);
            for (int i = 0; i < n; ++i) ASSERT_EQ(out[i] % 4, 0) << out[i];
            // The decoder adapts exactly as the encoder did.
            ASSERT_EQ(memcmp(&enc, &dec, sizeof enc), 0) << "frame at " << off;
        }
        EXPECT_EQ(enc.s16Law, 2);
    }
    // Random payloads: outputs stay in -32768..32764.
    voice::G726_STATE_S dec;
    ASSERT_EQ(VoiceDecReset(&dec, VOICE_G726_40K), 0u);
    for (int rep = 0; rep < 50; ++rep) {
        int16_t f[2 + 150] = {0x0100, 150}, out[VOICE_MAX_DEC_SAMPLES], n = 0;
        for (int i = 2; i < 152; ++i) {
            x = x * 1664525u + 1013904223u;
            f[i] = static_cast<int16_t>(x >> 8);
        }
        ASSERT_EQ(VoiceDecodeFrame(&dec, f, out, &n), 0u);
        for (int i = 0; i < n; ++i) ASSERT_LE(out[i], 32764);
    }
}

}  // namespace
