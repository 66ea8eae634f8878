// The AAC side of the software encoders against a recording stand-in of the
// library calls whose open keeps the format asked for: HE-AAC takes 2048
// samples a frame, AAC-LC 1024, and every frame carries the stamp of its first
// sample.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/audio_encoder.h"
#include "support/audio_test_sink.h"
#include "codec/aacenc.h"
#include "delivery/i_muxer.h"

namespace {

// One open as AacEncOpen saw it, recorded after any forced format has been written into the
// config, so the format field shows what the handle will encode with rather than what was asked.
struct recorded_open {
    int32_t format, rate, bitrate, channels_out;
};
// Filled by AacEncOpen in call order and emptied by SetUp, so a size of 1 means exactly one open
// in the current test or table row.
std::vector<recorded_open> g_opens;
std::vector<std::vector<int16_t>> g_frames;  // the first and last stereo pair of each call
// Counts only calls that had a non-null handle; a null handle returns -1 before the count.
int g_encode_calls = 0;
// At -1 the open keeps the asked coderFormat; at 0 or above it overwrites the config's coderFormat
// before recording, which lets a test make the open come back with a different format than was
// asked.
int g_open_format = -1;

}  // namespace

struct AacPlusEncoder {
    AacEncConfig config;
};

// Returns -1 for a null config or a format outside 0..2. Otherwise it zeroes the whole config and
// fills 16-bit samples, 48000 Hz rate and bit rate, and two input channels. Output is one channel
// only for format 2, so a row opened as 2 expects 1 output channel and the others expect 2.
int32_t AacEncDefaultConfig(AacEncConfig* c, int32_t format) {
    if (!c || format < 0 || format > 2) return -1;
    // Zeroing first means any config field not set below reads as 0.
    std::memset(c, 0, sizeof *c);
    c->coderFormat = format;
    c->bitsPerSample = 16;
    c->sampleRate = 48000;
    c->bitRate = 48000;
    c->nChannelsIn = 2;
    c->nChannelsOut = format == 2 ? 1 : 2;
    return 0;
}
// Accepts any non-null config and does no range checks.
int32_t AacEncCheckConfig(const AacEncConfig* c) { return c ? 0 : -1; }
// The handle keeps a copy of the config after the override, so frame size in AacEncEncodeFrame
// follows the recorded format. Always returns 0.
int32_t AacEncOpen(AacPlusEncoder** h, AacEncConfig* c) {
    if (g_open_format >= 0) c->coderFormat = g_open_format;  // a fall-back the library chose
    g_opens.push_back({c->coderFormat, c->sampleRate, c->bitRate, c->nChannelsOut});
    *h = new AacPlusEncoder{*c};
    return 0;
}
// Each call consumes one whole interleaved frame. It records the first pair (in[0], in[1]) and the
// last pair, then reports a fixed 9-byte output.
int32_t AacEncEncodeFrame(AacPlusEncoder* h, const int16_t* in, uint8_t* out, int32_t* length) {
    if (!h) return -1;
    ++g_encode_calls;
    // Format 0 takes 1024 stereo pairs and any other format takes 2048. For 2048 the last pair
    // sits at in[4094] and in[4095].
    const int pairs = h->config.coderFormat == 0 ? 1024 : 2048;
    g_frames.push_back({in[0], in[1], in[2 * pairs - 2], in[2 * pairs - 1]});
    // Same content on every call; the tests count calls and inspect the input, not these bytes.
    const uint8_t frame[9] = {0xFF, 0xF1, 1, 2, 3, 4, 5, 6, 7};
    std::memcpy(out, frame, sizeof frame);
    *length = sizeof frame;
    return 0;
}
// Frees the handle allocated by AacEncOpen.
void AacEncClose(AacPlusEncoder* h) { delete h; }

namespace {

// Returns count consecutive values starting at from, each narrowed to int16_t.
std::vector<int16_t> ramp(int from, int count) {
    std::vector<int16_t> v(count);
    for (int i = 0; i < count; ++i) v[i] = static_cast<int16_t>(from + i);
    return v;
}

class aac_calls : public ::testing::Test {
protected:
    // Resets every recorded global and the sink. The table test also calls this by hand at the top
    // of each row, because gtest runs it only once per test.
    void SetUp() override {
        g_opens.clear();
        g_frames.clear();
        g_encode_calls = 0;
        g_open_format = -1;
        audio_test_sink_clear();
        audio_test_sink_enable(true);
    }
    // Turns the sink off again so its recording does not outlast this fixture.
    void TearDown() override { audio_test_sink_enable(false); }
    // Block number pair gives 1024 samples per side: left counts up from pair*1024 and right
    // counts up from -pair*1024-1024. For pair 1, left is 1024..2047 and right is -2048..-1025.
    // The 2048 passed is the byte size of one side's 1024 int16_t samples.
    void feed(audio_encoder& e, int pair, int64_t pts) {
        const std::vector<int16_t> l = ramp(pair * 1024, 1024), r = ramp(-pair * 1024 - 1024, 1024);
        audio_encoder_encode(e, reinterpret_cast<const uint8_t*>(l.data()), reinterpret_cast<const uint8_t*>(r.data()),
                             2048, pts);
    }
};

TEST_F(aac_calls, he_aac_takes_two_pairs_a_frame_and_the_first_ones_pts) {
    audio_encoder e;
    testing::internal::CaptureStdout();
    // Asking for HE-AAC must reach the open as format 1, as the next checks show.
    ASSERT_EQ(audio_encoder_open(e, 2, 48000, 48000, {48000, audio_he_aac}), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_opens.size(), 1u);
    EXPECT_EQ(g_opens[0].format, 1);
    EXPECT_EQ(g_opens[0].rate, 48000);
    // 1024 samples per side is half an HE-AAC frame, so nothing is encoded yet.
    feed(e, 0, 100);
    EXPECT_EQ(g_encode_calls, 0);
    // The second block completes the 2048 pairs, so exactly one frame is encoded.
    feed(e, 1, 200);
    ASSERT_EQ(g_encode_calls, 1);
    // Left and right interleaved, 2048 pairs: first pair (0, -1024), last (2047, -1025).
    EXPECT_EQ(g_frames[0], (std::vector<int16_t>{0, -1024, 2047, -1025}));
    // The encoded frame reaches the sink as a single call.
    const auto calls = audio_test_sink_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 111);
    EXPECT_EQ(calls[0].group, 2);
    EXPECT_EQ(calls[0].pts, 100);  // the frame begins with the first pair
    // The encoder reports the codec it actually opened, here the one asked.
    EXPECT_EQ(audio_encoder_opened(e).codec, audio_he_aac);
    audio_encoder_close(e);
}

TEST_F(aac_calls, the_frame_follows_the_format_the_library_opened) {
    struct row {
        int asked, opened;
        int frames_after_four_pairs;
        int out_codec, out_channels;
    };
    // Each row holds the codec asked for, the format the open is forced to, and the expected frame
    // count after four 1024-sample blocks (4096 samples). That is four frames at 1024 pairs or two
    // at 2048. The row also gives the codec and channel count reported back. For example, HE-AAC
    // v2 asked but opened as 0 gives four frames and reports stereo AAC-LC.
    const row rows[] = {
        {audio_he_aac, 0, 4, audio_aac_lc, 2},
        {audio_he_aac_v2, 0, 4, audio_aac_lc, 2},
        {audio_he_aac_v2, 1, 2, audio_he_aac, 2},
        {audio_he_aac_v2, 2, 2, audio_he_aac_v2, 1},
        {audio_aac_lc, 0, 4, audio_aac_lc, 2},
    };
    for (const row& r : rows) {
        // Resets globals so counts and frames from the previous row do not carry over.
        SetUp();
        // Set before the open so AacEncOpen applies it.
        g_open_format = r.opened;
        audio_encoder e;
        testing::internal::CaptureStdout();
        ASSERT_EQ(audio_encoder_open(e, 0, 44100, 44100, {32000, r.asked}), 0);
        testing::internal::GetCapturedStdout();
        // Stamps 1000, 2000, 3000 and 4000, one per block.
        for (int p = 0; p < 4; ++p) feed(e, p, 1000 * (p + 1));
        EXPECT_EQ(g_encode_calls, r.frames_after_four_pairs) << r.asked << "->" << r.opened;
        // No sample is skipped: each frame starts where the previous one ended.
        const int pairs = r.opened == 0 ? 1024 : 2048;
        for (size_t i = 0; i < g_frames.size(); ++i)
            EXPECT_EQ(g_frames[i][0], static_cast<int16_t>(i * pairs)) << r.asked << "->" << r.opened;
        const audio_encoder_output out = audio_encoder_opened(e);
        EXPECT_EQ(out.codec, r.out_codec);
        EXPECT_EQ(out.channels, r.out_channels);
        // The sample rate given to the open is reported back unchanged.
        EXPECT_EQ(out.sample_rate, 44100u);
        audio_encoder_close(e);
    }
}

}  // namespace
