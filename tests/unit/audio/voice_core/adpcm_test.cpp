// IMA/DVI4 ADPCM frames: codes and coder state against audioop, type 3 and 35
// headers, IMA WAV blocks decoded by ffmpeg, and frames with a bad header index.
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>

#include "adpcm.h"
#include "voice_codec.h"
#include "voice_oracle.h"

using namespace voicetest;

namespace {

// The frames encode() produced, each cut to its header plus L payload words, with the encoder's
// predictor and step index after the last frame, so they can be compared with audioop's final
// state.
struct enc_run {
    std::vector<std::vector<int16_t>> frames;
    int predictor = 0, index = 0;
};

// Encodes `pcm` in frames of `n` samples with one state, as a channel would.
enc_run encode(int16_t type, const std::vector<int16_t>& pcm, int n) {
    enc_run r;
    voice::adpcm_state st;
    // Every frame below shares `st`, so each frame's codes continue from the predictor and index
    // the previous frame left.
    EXPECT_EQ(VoiceEncReset(&st, type), 0u);
    // A trailing run shorter than `n` is dropped, so callers use signals whose length is a
    // multiple of `n`.
    for (size_t off = 0; off + n <= pcm.size(); off += n) {
        // The 0x5555 fill shows any word the encoder did not write; 256 payload words hold the
        // 122-word frames used here.
        std::vector<int16_t> f(2 + 256, 0x5555);
        EXPECT_EQ(VoiceEncodeFrame(&st, pcm.data() + off, f.data(), static_cast<int16_t>(n)), 0u);
        // Only the low byte of word 1 is L, as the decoder reads it. A type-67 frame of 480
        // samples has L = 120 (four 4-bit codes a word), so 122 words are kept.
        f.resize(2 + (f[1] & 0xFF));
        r.frames.push_back(f);
    }
    r.predictor = st.predictor;
    r.index = st.index;
    return r;
}

// Returns the payload bytes in the host's memory order, leaving out `skip_words` leading payload
// words, such as the {predictor, index} pair of a type-3 frame.
bytes payload_bytes(const std::vector<int16_t>& frame, int skip_words) {
    const auto* p = reinterpret_cast<const uint8_t*>(frame.data() + 2 + skip_words);
    // 2 × (L − skip_words) bytes: a type-3 frame with L = 122 and skip 2 gives 240 bytes, the same
    // as the 120-word type-67 payload.
    return bytes(p, p + 2 * ((frame[1] & 0xFF) - skip_words));
}

// The oracle's output is audioop's final predictor and index as two little-endian 16-bit words,
// then the codes at two per byte, then adpcm2lin's decoding of those codes; the size check below
// depends on this layout.
const char* kAdpcmOracle = R"(
import sys, struct, audioop
data = open(sys.argv[1], 'rb').read()
codes, (pred, index) = audioop.lin2adpcm(data, 2, None)
pcm, _ = audioop.adpcm2lin(codes, 2, None)
open(sys.argv[2], 'wb').write(struct.pack('<hH', pred, index) + codes + pcm)
)";

TEST(adpcm_test, type_67_codes_and_state_equal_audioop_and_type_3_adds_the_header) {
    // Quiet, loud and clipped passages: the index runs over its whole range.
    std::vector<int16_t> pcm = test_signal(480 * 40, 32767, 3);
    // Samples 14400 to 16799 become a square wave that switches between the two extremes every 7
    // samples, which pushes the step index toward its upper limit.
    for (size_t i = 480 * 30; i < 480 * 35; ++i) pcm[i] = (i / 7) % 2 ? 32767 : -32768;
    bytes want = python(kAdpcmOracle, le16(pcm));
    // 4 state bytes, plus half a byte of codes per sample, plus 2 bytes of decoded PCM per sample:
    // 4 + 9600 + 38400 for 19200 samples.
    ASSERT_EQ(want.size(), 4 + pcm.size() / 2 + 2 * pcm.size());

    enc_run org = encode(VOICE_ADPCM_ORG, pcm, 480);
    bytes codes;
    for (auto& f : org.frames) {
        // 480 samples × 4 bits = 1920 bits = 120 words, with no header for type 67.
        EXPECT_EQ(f[1], 120);
        bytes b = payload_bytes(f, 0);
        codes.insert(codes.end(), b.begin(), b.end());
    }
    ASSERT_EQ(codes.size(), pcm.size() / 2);
    // The codes must match audioop byte for byte, so the nibble order within each byte is fixed
    // too.
    EXPECT_TRUE(std::equal(codes.begin(), codes.end(), want.begin() + 4));
    // Bytes 0 and 1 are a little-endian signed predictor; the cast sign-extends it before the
    // comparison.
    EXPECT_EQ(org.predictor, static_cast<int16_t>(want[0] | want[1] << 8));
    EXPECT_EQ(org.index, want[2] | want[3] << 8);

    // Decoding the frames in order gives audioop's adpcm2lin.
    std::vector<int16_t> ref = from_le16(bytes(want.begin() + 4 + codes.size(), want.end()));
    // One decoder state runs across all frames, because a type-67 frame starts from the state the
    // previous frame left.
    voice::adpcm_state dec;
    ASSERT_EQ(VoiceDecReset(&dec, VOICE_ADPCM_ORG), 0u);
    std::vector<int16_t> out;
    for (auto& f : org.frames) {
        int16_t pcm_out[VOICE_MAX_DEC_SAMPLES], n = 0;
        ASSERT_EQ(VoiceDecodeFrame(&dec, f.data(), pcm_out, &n), 0u);
        ASSERT_EQ(n, 480);
        out.insert(out.end(), pcm_out, pcm_out + n);
    }
    EXPECT_EQ(out, ref);

    // Type 3: the same codes behind {predictor, index} of the state before each
    // frame; a reset encoder's first header is {0, 0}. Each frame decodes alone.
    enc_run dvi = encode(VOICE_ADPCM_DVI4, pcm, 480);
    ASSERT_EQ(dvi.frames.size(), org.frames.size());
    // In type 3, payload words 2 and 3 of the frame are the header predictor and index.
    EXPECT_EQ(dvi.frames[0][2], 0);
    EXPECT_EQ(dvi.frames[0][3], 0);
    size_t at = 0;
    for (size_t i = 0; i < dvi.frames.size(); ++i) {
        const auto& f = dvi.frames[i];
        EXPECT_EQ(f[1], 122);
        // Skipping the two header words leaves exactly the type-67 codes.
        EXPECT_EQ(payload_bytes(f, 2), payload_bytes(org.frames[i], 0));
        // A fresh decoder for each frame shows that the header alone restores the state the codes
        // need.
        voice::adpcm_state alone;
        ASSERT_EQ(VoiceDecReset(&alone, VOICE_ADPCM_DVI4), 0u);
        int16_t pcm_out[VOICE_MAX_DEC_SAMPLES], n = 0;
        // Decoding goes through a copy so the later comparison can catch any write the decoder
        // makes to its input.
        std::vector<int16_t> copy = f;
        ASSERT_EQ(VoiceDecodeFrame(&alone, copy.data(), pcm_out, &n), 0u);
        ASSERT_EQ(n, 480);
        EXPECT_TRUE(std::equal(pcm_out, pcm_out + n, ref.begin() + at)) << "frame " << i;
        EXPECT_EQ(copy, f);  // the decoder works on a copy
        at += n;
        // The state left after decoding frame i on its own must be the header of frame i + 1; the
        // last frame has no successor to check.
        if (i + 1 < dvi.frames.size()) {
            EXPECT_EQ(dvi.frames[i + 1][2], static_cast<int16_t>(alone.predictor));
            EXPECT_EQ(dvi.frames[i + 1][3], alone.index);
        }
    }
}

TEST(adpcm_test, ima_frames_sizes_and_first_sample) {
    std::vector<int16_t> pcm = test_signal(481, 20000, 5);
    struct row {
        int n, words;
    };
    // Rows of {samples, L}: the first sample goes in the header and each further sample takes 4
    // bits. So 81 samples give 80 codes = 20 words, plus 2 header words = 22, and 1 sample gives a
    // header-only frame with L = 2.
    for (row r : {row{81, 22}, row{161, 42}, row{481, 122}, row{1, 2}}) {
        SCOPED_TRACE(r.n);
        voice::adpcm_state enc, dec;
        ASSERT_EQ(VoiceEncReset(&enc, VOICE_ADPCM_IMA), 0u);
        std::vector<int16_t> f(2 + 256);
        ASSERT_EQ(VoiceEncodeFrame(&enc, pcm.data(), f.data(), static_cast<int16_t>(r.n)), 0u);
        EXPECT_EQ(f[0], 0x0100);
        EXPECT_EQ(f[1], r.words);  // L counts the two header words
        // Word 2 holds the first sample unchanged and word 3 holds the starting index, 0 after a
        // reset.
        EXPECT_EQ(f[2], pcm[0]);
        EXPECT_EQ(f[3], 0);
        ASSERT_EQ(VoiceDecReset(&dec, VOICE_ADPCM_IMA), 0u);
        int16_t out[VOICE_MAX_DEC_SAMPLES], n = 0;
        ASSERT_EQ(VoiceDecodeFrame(&dec, f.data(), out, &n), 0u);
        ASSERT_EQ(n, r.n);
        EXPECT_EQ(out[0], pcm[0]);
        // A single sample travels only in the header and should come back exactly, hence the much
        // higher bound.
        EXPECT_GT(snr_db(std::vector<int16_t>(pcm.begin(), pcm.begin() + n), std::vector<int16_t>(out, out + n)),
                  r.n > 1 ? 6.0 : 100.0);
    }
}

// A type-35 payload is an IMA WAV block: {x0, index, 0}, then codes low nibble
// first. A RIFF file of such blocks (format 0x11, 81 samples in 44 bytes).
const char* kImaWav = R"(
import sys, struct
blocks = open(sys.argv[1], 'rb').read()
fmt = struct.pack('<HHIIHHHH', 0x11, 1, 8000, 8000 * 44 // 81, 44, 4, 2, 81)
fact = struct.pack('<I', len(blocks) // 44 * 81)
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'fact' + struct.pack('<I', 4) + fact + \
       b'data' + struct.pack('<I', len(blocks)) + blocks
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
)";

TEST(adpcm_test, ima_blocks_decode_in_ffmpeg) {
    // 200 blocks of 81 samples each, matching the samples-per-block value written into the WAV
    // format chunk.
    std::vector<int16_t> pcm = test_signal(81 * 200, 24000, 11);
    enc_run ima = encode(VOICE_ADPCM_IMA, pcm, 81);
    bytes blocks;
    std::vector<int16_t> ours;
    voice::adpcm_state dec;
    ASSERT_EQ(VoiceDecReset(&dec, VOICE_ADPCM_IMA), 0u);
    for (auto& f : ima.frames) {
        // 22 words are the 44-byte block that the WAV header declares.
        ASSERT_EQ(f[1], 22);
        bytes b = payload_bytes(f, 0);
        blocks.insert(blocks.end(), b.begin(), b.end());
        int16_t out[VOICE_MAX_DEC_SAMPLES], n = 0;
        ASSERT_EQ(VoiceDecodeFrame(&dec, f.data(), out, &n), 0u);
        ours.insert(ours.end(), out, out + n);
    }
    ASSERT_EQ(blocks.size(), 44u * ima.frames.size());
    temp_dir d;
    write_file(d.path("ima.wav"), python(kImaWav, blocks));
    // -xerror makes ffmpeg stop at a decoding error, and the log must also be empty, so a warning
    // fails the test as well.
    int r = run("ffmpeg -nostdin -v error -xerror -i " + d.path("ima.wav") + " -f s16le -acodec pcm_s16le " +
                    d.path("out.raw"),
                d.path("ffmpeg.log"));
    bytes log = read_file(d.path("ffmpeg.log"));
    ASSERT_EQ(r, 0) << std::string(log.begin(), log.end());
    EXPECT_TRUE(log.empty()) << std::string(log.begin(), log.end());
    std::vector<int16_t> theirs = from_le16(read_file(d.path("out.raw")));
    ASSERT_EQ(theirs.size(), ours.size());
    double snr = snr_db(ours, theirs);
    // ffmpeg rounds the difference as (2d + 1) x step >> 3: close, not bit-exact.
    EXPECT_GT(snr, 40.0);
    RecordProperty("ffmpeg_snr_db", std::to_string(snr));
    // Our decoder is also checked against the original input, not only against ffmpeg.
    EXPECT_GT(snr_db(pcm, ours), 15.0);
}

TEST(adpcm_test, header_index_above_88_is_refused) {
    struct row {
        int16_t type;
        uint8_t index;
        uint32_t result;
    };
    const row rows[] = {{VOICE_ADPCM_DVI4, 88, 0},
                        {VOICE_ADPCM_DVI4, 89, VOICE_ERR_DEC_LENGTH},
                        {VOICE_ADPCM_DVI4, 255, VOICE_ERR_DEC_LENGTH},
                        {VOICE_ADPCM_IMA, 88, 0},
                        {VOICE_ADPCM_IMA, 89, VOICE_ERR_DEC_LENGTH},
                        {VOICE_ADPCM_IMA, 255, VOICE_ERR_DEC_LENGTH}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " index " << int(r.index));
        // Only the low byte of word 3 is the index: the 0x33 high byte is there to show it is
        // ignored, since index 88 must still be accepted.
        int16_t frame[2 + 22] = {0x0100, 22, 1000, static_cast<int16_t>(0x3300 | r.index)};
        for (int i = 4; i < 24; ++i) frame[i] = static_cast<int16_t>(0x7F08);
        voice::adpcm_state st;
        ASSERT_EQ(VoiceDecReset(&st, r.type), 0u);
        // The state is preset to non-reset values so a refused frame can be shown to leave it
        // untouched.
        st.predictor = -5;
        st.index = 17;
        // n starts at 99 so the test shows that a refusal sets it to 0.
        int16_t out[VOICE_MAX_DEC_SAMPLES], n = 99;
        EXPECT_EQ(VoiceDecodeFrame(&st, frame, out, &n), r.result);
        if (r.result) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(st.predictor, -5);
            EXPECT_EQ(st.index, 17);
        } else {
            // The 20 code words give 80 samples. IMA adds the header's first sample to make 81,
            // while the type-3 header carries only state.
            EXPECT_EQ(n, r.type == VOICE_ADPCM_IMA ? 81 : 80);
            EXPECT_LE(st.index, 88);
        }
    }
}

TEST(adpcm_test, state_stays_in_range_for_any_input) {
    // Full-scale alternation and random words, all three frame types.
    std::vector<int16_t> pcm(481 * 30);
    // A linear congruential generator: its upper 16 bits supply random samples for the first half,
    // and the second half alternates full scale on every sample.
    uint32_t x = 12345;
    for (size_t i = 0; i < pcm.size(); ++i) {
        x = x * 1103515245u + 12345u;
        pcm[i] = i < pcm.size() / 2 ? static_cast<int16_t>(x >> 16) : (i & 1 ? 32767 : -32768);
    }
    for (int16_t type : {VOICE_ADPCM_DVI4, VOICE_ADPCM_ORG, VOICE_ADPCM_IMA}) {
        // IMA takes 481 samples so that its 480 codes fill the same 120 words as the other types.
        int n = type == VOICE_ADPCM_IMA ? 481 : 480;
        voice::adpcm_state dec;
        ASSERT_EQ(VoiceDecReset(&dec, type), 0u);
        for (auto& f : encode(type, pcm, n).frames) {
            int16_t out[VOICE_MAX_DEC_SAMPLES], cnt = 0;
            ASSERT_EQ(VoiceDecodeFrame(&dec, f.data(), out, &cnt), 0u);
            ASSERT_LE(dec.index, 88);
            // Type 67 frames have no header, so word 3 is an index only in types 3 and 35.
            if (type != VOICE_ADPCM_ORG) {
                // The word is read as unsigned, so a negative word fails the check as well.
                ASSERT_LE(static_cast<uint16_t>(f[3]), 88);
            }
        }
    }
}

}  // namespace
