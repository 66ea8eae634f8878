// The voice frame calls: argument and frame checks with their codes, resets,
// the version banner, the transcoder and the code-68 coder.
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>

#include "g726l.h"
#include "voice_codec.h"
#include "voice_oracle.h"

using namespace voicetest;

namespace {

// A raw buffer of VOICE_STATE_BYTES for any coder's state, aligned to 8 so the code-68 tests can
// view it as G726L_STATE_S.
struct state {
    alignas(8) uint8_t bytes[VOICE_STATE_BYTES];
};

TEST(voice_frame_test, encoder_sample_counts_by_type) {
    struct row {
        int16_t type;
        int16_t n;
        uint32_t result;
        int words;  // L + 2 when accepted
    };
    // Worked sizes: 24 kbit/s with 80 samples is 80 × 3 = 240 bits = 15 words, so L + 2 = 17. IMA
    // with 81 samples is 20 code words + 2 header words = 22, so 24. Refused rows include 0, a
    // negative count, IMA 80 and G.711 560.
    const row rows[] = {
        {VOICE_G726_32K, 160, 0, 42},          {VOICE_ADPCM_IMA, 81, 0, 24},
        {VOICE_ADPCM_IMA, 1, 0, 4},            {VOICE_ADPCM_IMA, 481, 0, 124},
        {VOICE_ADPCM_IMA, 80, VOICE_ERR_ENC_SAMPLES, 0}, {VOICE_G711A, 81, VOICE_ERR_ENC_SAMPLES, 0},
        {VOICE_G711U, 480, 0, 242},            {VOICE_G711U, 560, VOICE_ERR_ENC_SAMPLES, 0},
        {VOICE_ADPCM_DVI4, 0, VOICE_ERR_ENC_SAMPLES, 0}, {VOICE_ADPCM_ORG, -80, VOICE_ERR_ENC_SAMPLES, 0},
        {VOICE_ADPCM_ORG, 480, 0, 122},        {VOICE_ADPCM_DVI4, 80, 0, 24},
        {VOICE_G726_24K, 80, 0, 17},           {VOICE_G726_40K, 480, 0, 152},
        {VOICE_MEDIA_G726_16K, 240, 0, 32},    {VOICE_G726L_16K, 480, 0, 62},
        {VOICE_G711A_SWAP, 160, 0, 82},
    };
    // 481 samples cover the largest n in the table.
    std::vector<int16_t> pcm = test_signal(481, 12000, 1);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " n " << r.n);
        state st;
        ASSERT_EQ(VoiceEncReset(st.bytes, r.type), 0u);
        // A byte copy of the state, so a refused call can be checked for leaving it untouched.
        state before = st;
        // 400 words filled with 0x7777 expose any write beyond the frame the encoder reports.
        std::vector<int16_t> out(400, 0x7777);
        EXPECT_EQ(VoiceEncodeFrame(st.bytes, pcm.data(), out.data(), r.n), r.result);
        if (r.result) {
            // A refused call touches neither the state nor the output.
            EXPECT_EQ(memcmp(&st, &before, sizeof st), 0);
            EXPECT_EQ(out[0], 0x7777);
            continue;
        }
        EXPECT_EQ(out[0], 0x0100);
        EXPECT_EQ(out[1] + 2, r.words);
        // out[r.words] is the first word after the L + 2 words the encoder wrote.
        EXPECT_EQ(out[r.words - 1 + 1], 0x7777) << "wrote past L + 2 words";
    }
}

TEST(voice_frame_test, null_arguments_and_unsupported_types) {
    state st;
    // n starts at 5 so the test shows that null-argument refusals leave it unchanged, unlike the
    // type refusal further down, which sets it to 0.
    int16_t pcm[80] = {}, frame[2 + 60] = {0x0100, 40}, out[VOICE_MAX_DEC_SAMPLES], n = 5;
    EXPECT_EQ(VoiceEncReset(nullptr, VOICE_G711A), VOICE_ERR_NULL_STATE);
    EXPECT_EQ(VoiceDecReset(nullptr, VOICE_G711A), VOICE_ERR_NULL_STATE);
    ASSERT_EQ(VoiceEncReset(st.bytes, VOICE_G711A), 0u);
    EXPECT_EQ(VoiceEncodeFrame(nullptr, pcm, frame, 80), VOICE_ERR_NULL_STATE);
    EXPECT_EQ(VoiceEncodeFrame(st.bytes, nullptr, frame, 80), VOICE_ERR_NULL_INPUT);
    EXPECT_EQ(VoiceEncodeFrame(st.bytes, pcm, nullptr, 80), VOICE_ERR_NULL_OUTPUT);
    EXPECT_EQ(VoiceDecodeFrame(nullptr, frame, out, &n), VOICE_ERR_NULL_STATE);
    EXPECT_EQ(VoiceDecodeFrame(st.bytes, nullptr, out, &n), VOICE_ERR_NULL_INPUT);
    EXPECT_EQ(VoiceDecodeFrame(st.bytes, frame, nullptr, &n), VOICE_ERR_NULL_OUTPUT);
    // A null count pointer is reported with the same code as a null output buffer.
    EXPECT_EQ(VoiceDecodeFrame(st.bytes, frame, out, nullptr), VOICE_ERR_NULL_OUTPUT);
    EXPECT_EQ(n, 5);

    // An unknown type is stored all the same, and later calls refuse it.
    EXPECT_EQ(VoiceEncReset(st.bytes, 9), VOICE_ERR_ENC_TYPE);
    int16_t type = 0;
    // The coder type is kept in the first two bytes of the state.
    memcpy(&type, st.bytes, 2);
    EXPECT_EQ(type, 9);
    EXPECT_EQ(VoiceEncodeFrame(st.bytes, pcm, frame, 80), VOICE_ERR_ENC_TYPE);
    EXPECT_EQ(VoiceDecReset(st.bytes, 64), VOICE_ERR_DEC_TYPE);
    EXPECT_EQ(VoiceDecodeFrame(st.bytes, frame, out, &n), VOICE_ERR_DEC_TYPE);
    EXPECT_EQ(n, 0);
}

TEST(voice_frame_test, decoder_frame_checks) {
    struct row {
        int16_t type;
        uint16_t word0, word1;
        uint32_t result;
        int samples;
    };
    // In these rows, G.711 and G.726 accept only frames that decode to a multiple of 80 samples up
    // to 480. The ADPCM rows differ: type 67 with L = 255 gives 1020 samples, IMA with L = 255
    // gives 253 × 4 + 1 = 1013, and a header-only type-3 frame gives 0.
    const row rows[] = {
        {VOICE_G711A, 0x0200, 40, VOICE_ERR_DEC_KIND, 0},   {VOICE_G711A, 0x0000, 40, VOICE_ERR_DEC_KIND, 0},
        {VOICE_G711A, 0xFD00, 40, 0, 80},                   // bits 2-7 of byte 1 are ignored
        {VOICE_G711A, 0x0100, 0, VOICE_ERR_DEC_LENGTH, 0},  {VOICE_G711A, 0x0100, 30, VOICE_ERR_DEC_LENGTH, 0},
        {VOICE_G711U, 0x0100, 0x0528, 0, 80},               // only byte 2 of the length is read
        {VOICE_G711U, 0x0100, 280, VOICE_ERR_DEC_LENGTH, 0}, {VOICE_G711U, 0x0100, 240, 0, 480},
        {VOICE_ADPCM_ORG, 0x0100, 1, VOICE_ERR_DEC_LENGTH, 0}, {VOICE_ADPCM_ORG, 0x0100, 255, 0, 1020},
        {VOICE_ADPCM_DVI4, 0x0100, 2, 0, 0},                {VOICE_ADPCM_IMA, 0x0100, 2, 0, 1},
        {VOICE_ADPCM_IMA, 0x0100, 255, 0, 1013},            {VOICE_G726_16K, 0x0100, 15, VOICE_ERR_DEC_LENGTH, 0},
        {VOICE_G726_16K, 0x0100, 60, 0, 480},               {VOICE_G726_16K, 0x0100, 70, VOICE_ERR_DEC_LENGTH, 0},
        {VOICE_MEDIA_G726_24K, 0x0100, 15, 0, 80},          {VOICE_G726_24K, 0x0100, 20, VOICE_ERR_DEC_LENGTH, 0},
        {VOICE_G726_32K, 0x0100, 120, 0, 480},              {VOICE_G726_40K, 0x0100, 25, 0, 80},
        {VOICE_G726_40K, 0x0100, 175, VOICE_ERR_DEC_LENGTH, 0}, {VOICE_G726L_16K, 0x0100, 10, 0, 80},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " " << std::hex << r.word0 << " " << r.word1);
        state st;
        ASSERT_EQ(VoiceDecReset(st.bytes, r.type), 0u);
        // The payload is zero and 256 words long, so even L = 255 stays inside the vector.
        std::vector<int16_t> frame(2 + 256, 0);
        frame[0] = static_cast<int16_t>(r.word0);
        frame[1] = static_cast<int16_t>(r.word1);
        // One word past the largest sample count, so out[r.samples] exists in every row and shows
        // nothing was written beyond n.
        std::vector<int16_t> out(VOICE_MAX_DEC_SAMPLES + 1, 0x5A5A);
        int16_t n = -1;
        EXPECT_EQ(VoiceDecodeFrame(st.bytes, frame.data(), out.data(), &n), r.result);
        EXPECT_EQ(n, r.samples);
        EXPECT_EQ(out[r.samples], 0x5A5A) << "wrote past the samples it reported";
    }
}

TEST(voice_frame_test, version_banner) {
    char buf[80];
    // Filling with 'x' shows exactly where the writing stops.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(VoiceGetVersion(nullptr), -1);
    EXPECT_EQ(VoiceGetVersion(buf), 0);
    EXPECT_STREQ(buf, "VxKit_AUDIO_VERSION_V3.0.7.33 Build Time:[Mar 16 2018, 17:30:36]");
    // 64 characters plus the terminator at buf[64]; buf[65] still being 'x' shows nothing more was
    // written.
    EXPECT_EQ(strlen(buf), 64u);
    EXPECT_EQ(buf[65], 'x');
}

// The transcoder's buffer. As the reads below show, the encoder part's type sits at offset 0 and
// the decoder part's type at VOICE_TRANS_DEC_OFFSET.
struct trans {
    alignas(8) uint8_t bytes[VOICE_TRANS_BYTES];
};

TEST(voice_frame_test, transcoder_turns_65_to_68_into_1_to_4) {
    std::vector<int16_t> pcm = test_signal(480, 15000, 2);
    struct row {
        int16_t ttype, from, to;
        int16_t n;
    };
    // Each row gives the transcoder type, the source type it decodes, the target type it encodes,
    // and the samples in one frame.
    const row rows[] = {{VOICE_TRANS_G711A, VOICE_G711A_SWAP, VOICE_G711A, 160},
                        {VOICE_TRANS_G711U, VOICE_G711U_SWAP, VOICE_G711U, 160},
                        {VOICE_TRANS_ADPCM, VOICE_ADPCM_ORG, VOICE_ADPCM_DVI4, 160},
                        {VOICE_TRANS_G726, VOICE_G726L_16K, VOICE_G726_16K, 160}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.ttype);
        trans t;
        ASSERT_EQ(VoiceTranscodeReset(t.bytes, r.ttype), 0u);
        int16_t enc_type = 0, dec_type = 0;
        memcpy(&enc_type, t.bytes, 2);
        memcpy(&dec_type, t.bytes + VOICE_TRANS_DEC_OFFSET, 2);
        EXPECT_EQ(enc_type, r.to);
        EXPECT_EQ(dec_type, r.from);

        // A frame of the source type, converted in place ...
        state src;
        ASSERT_EQ(VoiceEncReset(src.bytes, r.from), 0u);
        std::vector<int16_t> frame(2 + 256);
        ASSERT_EQ(VoiceEncodeFrame(src.bytes, pcm.data(), frame.data(), r.n), 0u);
        // ... equals what decoding it and encoding the samples as the target gives.
        state dec, enc;
        ASSERT_EQ(VoiceDecReset(dec.bytes, r.from), 0u);
        ASSERT_EQ(VoiceEncReset(enc.bytes, r.to), 0u);
        // The reference path decodes a copy, so the in-place call below starts from the untouched
        // frame.
        std::vector<int16_t> copy = frame, samples(VOICE_MAX_DEC_SAMPLES), want(2 + 256);
        int16_t n = 0;
        ASSERT_EQ(VoiceDecodeFrame(dec.bytes, copy.data(), samples.data(), &n), 0u);
        ASSERT_EQ(VoiceEncodeFrame(enc.bytes, samples.data(), want.data(), n), 0u);
        ASSERT_EQ(VoiceTranscodeFrame(t.bytes, frame.data()), 0u);
        // Only the header and the L words of the reference are compared.
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + 2 + want[1], frame.begin()));
    }
}

TEST(voice_frame_test, transcoder_reports_what_its_codecs_return) {
    trans t;
    int16_t frame[2 + 256] = {0x0100, 0};
    EXPECT_EQ(VoiceTranscodeReset(nullptr, VOICE_TRANS_G711A), VOICE_ERR_TRANS_NULL);
    EXPECT_EQ(VoiceTranscodeReset(t.bytes, 96), VOICE_ERR_TRANS_TYPE);
    EXPECT_EQ(VoiceTranscodeReset(t.bytes, 101), VOICE_ERR_TRANS_TYPE);
    EXPECT_EQ(VoiceTranscodeFrame(nullptr, frame), VOICE_ERR_TRANS_NULL);
    ASSERT_EQ(VoiceTranscodeReset(t.bytes, VOICE_TRANS_ADPCM), 0u);
    // A null frame is reported with the codec's own code, not the transcoder's.
    EXPECT_EQ(VoiceTranscodeFrame(t.bytes, nullptr), VOICE_ERR_NULL_INPUT);
    // L = 0 does not decode; the frame is not converted.
    EXPECT_EQ(VoiceTranscodeFrame(t.bytes, frame), VOICE_ERR_DEC_LENGTH);
    // L is still 0, so no conversion was written.
    EXPECT_EQ(frame[1], 0);
    // 25 words of type 67 are 100 samples, which type 3 cannot take.
    frame[1] = 25;
    EXPECT_EQ(VoiceTranscodeFrame(t.bytes, frame), VOICE_ERR_ENC_SAMPLES);
    EXPECT_EQ(frame[1], 25);
    // An encoder part outside 1..4.
    int16_t bad = VOICE_G726_24K;
    // The encoder part's type is overwritten through its first two bytes.
    memcpy(t.bytes, &bad, 2);
    EXPECT_EQ(VoiceTranscodeFrame(t.bytes, frame), VOICE_ERR_TRANS_TYPE);
}

TEST(voice_frame_test, code_68_coder_on_a_full_scale_square) {
    // Full-scale input drives the 32-bit sums and the x 2^13 shift to their
    // limits; under UBSan any overflow or negative shift ends the test.
    std::vector<int16_t> pcm(480 * 20);
    // A square wave of period 40 samples at the two extremes.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (i / 20) % 2 ? 32767 : -32768;
    state enc, dec;
    ASSERT_EQ(VoiceEncReset(enc.bytes, VOICE_G726L_16K), 0u);
    ASSERT_EQ(VoiceDecReset(dec.bytes, VOICE_G726L_16K), 0u);
    std::vector<int16_t> out;
    for (size_t off = 0; off < pcm.size(); off += 480) {
        int16_t f[2 + 60], s[VOICE_MAX_DEC_SAMPLES], n = 0;
        ASSERT_EQ(VoiceEncodeFrame(enc.bytes, pcm.data() + off, f, 480), 0u);
        // 480 two-bit codes = 960 bits = 60 words.
        ASSERT_EQ(f[1], 60);
        ASSERT_EQ(VoiceDecodeFrame(dec.bytes, f, s, &n), 0u);
        ASSERT_EQ(n, 480);
        out.insert(out.end(), s, s + n);
    }
    // The encoder and decoder states are byte-identical after the last frame, so both adapted the
    // same way.
    EXPECT_EQ(memcmp(enc.bytes, dec.bytes, sizeof(voice::G726L_STATE_S)), 0);
    const auto* st = reinterpret_cast<const voice::G726L_STATE_S*>(dec.bytes);
    // YU stays between its reset value of 544, checked in the next test, and 5120.
    EXPECT_GE(st->YU, 544);
    EXPECT_LE(st->YU, 5120);
    EXPECT_GE(st->A2, -12288);
    EXPECT_LE(st->A2, 12288);

    // On an ordinary signal the coder follows its input.
    std::vector<int16_t> speech = test_signal(480 * 20, 12000, 8);
    ASSERT_EQ(VoiceEncReset(enc.bytes, VOICE_G726L_16K), 0u);
    ASSERT_EQ(VoiceDecReset(dec.bytes, VOICE_G726L_16K), 0u);
    out.clear();
    for (size_t off = 0; off < speech.size(); off += 480) {
        int16_t f[2 + 60], s[VOICE_MAX_DEC_SAMPLES], n = 0;
        ASSERT_EQ(VoiceEncodeFrame(enc.bytes, speech.data() + off, f, 480), 0u);
        ASSERT_EQ(VoiceDecodeFrame(dec.bytes, f, s, &n), 0u);
        out.insert(out.end(), s, s + n);
    }
    EXPECT_GT(snr_db(speech, out), 3.0);
}

TEST(voice_frame_test, code_68_worked_values) {
    // Reset values.
    state st;
    ASSERT_EQ(VoiceEncReset(st.bytes, VOICE_G726L_16K), 0u);
    const auto* s = reinterpret_cast<const voice::G726L_STATE_S*>(st.bytes);
    EXPECT_EQ(s->YU, 544);
    // These reset values are what the worked step below starts from.
    EXPECT_EQ(s->YL, 34816);
    EXPECT_EQ(s->SR1, 16);
    EXPECT_EQ(s->DQ[0], 32);
    EXPECT_EQ(s->AP, 0);
    // Eight codes a word, the first in bits 15-14: silence after a reset codes
    // 0 first (d = 0, L = LOG(0) - 544 / 4 = -264), then the positive
    // reconstruction pulls the prediction up and a negative difference follows.
    int16_t zeros[80] = {}, f[2 + 10];
    ASSERT_EQ(VoiceEncodeFrame(st.bytes, zeros, f, 80), 0u);
    // 80 codes at eight a word fill 10 words.
    EXPECT_EQ(f[1], 10);
    EXPECT_EQ((static_cast<uint16_t>(f[2]) >> 14) & 3, 0);
    // A nonzero DQ entry after 80 zero samples shows the coder did not settle into an all-zero
    // state.
    EXPECT_EQ(s->DQ[5] > 0 || s->DQ[5] < 0, true);
}

}  // namespace
