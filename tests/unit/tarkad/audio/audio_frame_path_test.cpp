// Volume gain, G.711 sample-and-hold counts, the code tables against Python's
// audioop, and the frame path's order through dispatch_audio_frame.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_frame_path.h"
#include "support/audio_test_sink.h"
#include "capture/frame_dispatch.h"
#include "config/settings.h"

namespace {

// SetUp starts from device defaults and builds the G.711 tables before any test reads them, then
// routes audio output into the test sink; TearDown disables and empties the sink so no calls carry
// over into the next test.
class audio_frame_path : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings = device_settings();
        g711_tables_init();
        audio_test_sink_clear();
        audio_test_sink_enable(true);
    }
    void TearDown() override {
        audio_test_sink_enable(false);
        audio_test_sink_clear();
    }
};

// Scales one sample in place through its two bytes and returns it, so each table row can check a
// single value.
int16_t gain_one(int16_t s, int32_t volume) {
    audio_gain(reinterpret_cast<uint8_t*>(&s), 2, volume);
    return s;
}

TEST_F(audio_frame_path, gain_in_single_precision_toward_zero_and_saturated) {
    struct row {
        int32_t volume;
        int16_t in, out;
    };
    // Rows pin rounding and clamping: volume 10 doubles 1000 to 2000 but clips 20000 to 32767,
    // volume -10 halves 3001 to 1500 and -3 to -1 (fractions cut toward zero), and volume 0 leaves
    // 12345 as it is.
    const row rows[] = {
        {0, 12345, 12345},   {10, 20000, 32767},  {10, -20000, -32768}, {10, 1000, 2000}, {-10, -3, -1},
        {-10, 3001, 1500},   {3, 10, 13},         {3, -25200, -32759},  {-3, 100, 76},    {-5, -13, -8},
        {-5, 32767, 21844},  {30, -32768, -32768}, {1, -1, -1},
    };
    for (const row& r : rows) EXPECT_EQ(gain_one(r.in, r.volume), r.out) << r.volume << " " << r.in;

    // Odd byte counts leave the trailing byte alone; every whole sample is scaled.
    uint8_t buf[5] = {0x10, 0x00, 0x20, 0x00, 0x77};
    // Samples are read little-endian, so 0x0010 (16) doubles to 0x0020 and 0x0020 to 0x0040, while
    // the fifth byte stands outside any whole sample.
    audio_gain(buf, 5, 10);
    EXPECT_EQ(buf[0], 0x20);
    EXPECT_EQ(buf[2], 0x40);
    EXPECT_EQ(buf[4], 0x77);
}

// Codes per call for each right-channel frame of 1024 samples.
std::vector<size_t> g711_counts(uint32_t in, uint32_t out, int frames, bool eight_k = false) {
    // The 8 kHz flag is set before the rates because audio_set_group_rates reads it; the rates
    // test below shows the flag overriding the requested output rate.
    g_settings.groups[1].rtsp_g711_8k = eight_k ? 1 : 0;
    audio_set_group_rates(1, in, out);
    audio_test_sink_clear();
    std::vector<int16_t> pcm(1024);
    // A ramp of i * 17 stays within int16 (1023 * 17 = 17391), so every held sample differs from
    // its neighbour.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 17);
    std::vector<size_t> per_frame;
    for (int f = 0; f < frames; ++f) {
        // Cleared per frame so n counts only the codes this frame produced.
        audio_test_sink_clear();
        g711_encode_group(1, reinterpret_cast<const uint8_t*>(pcm.data()), 2048, 1000 + f);
        size_t n = 0;
        for (const audio_out_call& c : audio_test_sink_calls()) {
            EXPECT_EQ(c.id, 110);
            EXPECT_EQ(c.group, 1);
            EXPECT_EQ(c.pts, 1000 + f);
            // A frame yielding more codes than one chunk holds arrives as several calls, and their
            // sizes are summed.
            EXPECT_LE(c.bytes.size(), kG711ChunkSamples);
            n += c.bytes.size();
        }
        per_frame.push_back(n);
    }
    return per_frame;
}

TEST_F(audio_frame_path, g711_counts_carry_the_phase_across_frames) {
    struct row {
        uint32_t in, out;
        bool eight_k;
        std::vector<size_t> want;
    };
    // The counts show the phase surviving across frames: 48000 to 8000 gives 1024 / 6 = 170.67
    // codes a frame, seen as 171, 171, 170 (512 per three frames), and the first frame of a ratio
    // above 1 is short (6138 rather than 6144) because a sample is emitted only while input
    // remains.
    const row rows[] = {
        {48000, 8000, false, {171, 171, 170, 171, 171, 170}},
        {0, 0, true, {171, 171, 170, 171, 171, 170}},  // 8 kHz flag over the default capture rate
        {48000, 44100, false, {940, 941, 941, 941, 941, 940, 941}},
        {48000, 48000, false, {1023, 1024, 1024}},
        {0, 0, false, {1023, 1024, 1024}},
        {8000, 48000, false, {6138, 6144, 6144}},
        // Above eight times the input rate: split into 8192-code calls, nothing lost.
        {8000, 96000, false, {12276, 12288, 12288}},
        {8000, 192000, false, {24552, 24576}},
    };
    for (const row& r : rows) {
        const std::vector<size_t> got = g711_counts(r.in, r.out, static_cast<int>(r.want.size()), r.eight_k);
        EXPECT_EQ(got, r.want) << r.in << " -> " << r.out;
    }
    g_settings.groups[1].rtsp_g711_8k = 0;
}

TEST_F(audio_frame_path, rates_default_and_reset_the_phase) {
    // With the flag set, a zero input rate defaults to 48000 and the requested 32000 output yields
    // to 8000; the accumulator starts at that output rate.
    g_settings.groups[2].rtsp_g711_8k = 1;
    audio_set_group_rates(2, 0, 32000);
    sample_hold_state st = audio_group_rate_state(2);
    EXPECT_EQ(st.input_rate, 48000u);
    EXPECT_EQ(st.output_rate, 8000u);
    EXPECT_EQ(st.accumulator, 8000);
    g_settings.groups[2].rtsp_g711_8k = 0;
    // With the flag off, a zero output rate defaults to 48000 and the held sample restarts at 0.
    audio_set_group_rates(2, 16000, 0);
    st = audio_group_rate_state(2);
    EXPECT_EQ(st.input_rate, 16000u);
    EXPECT_EQ(st.output_rate, 48000u);
    EXPECT_EQ(st.last_sample, 0);
}

TEST_F(audio_frame_path, g711_path_carries_the_right_law_and_the_held_samples) {
    g_settings.groups[3].rtsp_g711_mu = 1;
    audio_set_group_rates(3, 48000, 48000);
    const int16_t pcm[4] = {0, -1, 1000, -1000};
    g711_encode_group(3, reinterpret_cast<const uint8_t*>(pcm), sizeof pcm, 77);
    auto calls = audio_test_sink_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The first call emits 3 of 4: a sample is emitted only while input remains.
    const std::vector<uint8_t> mu = {0xFF, 0x7E, g711_ulaw_table()[(1000 + 32768) >> 2]};
    EXPECT_EQ(calls[0].bytes, mu);
    EXPECT_EQ(calls[0].rate, 48000u);

    audio_test_sink_clear();
    g_settings.groups[3].rtsp_g711_mu = 0;
    // Setting the rates again restarts the phase, so the A-law call also yields exactly three
    // codes.
    audio_set_group_rates(3, 48000, 48000);
    g711_encode_group(3, reinterpret_cast<const uint8_t*>(pcm), sizeof pcm, 78);
    calls = audio_test_sink_calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<uint8_t> a = {0xD5, 0x55, g711_alaw_table()[(1000 + 32768) >> 2]};
    EXPECT_EQ(calls[0].bytes, a);
}

TEST_F(audio_frame_path, codes_of_zero_and_minus_one) {
    const int16_t s[2] = {0, -1};
    uint8_t a[2], u[2];
    g711_encode_alaw(s, 4, a);
    g711_encode_ulaw(s, 4, u);
    EXPECT_EQ(a[0], 0xD5);
    EXPECT_EQ(a[1], 0x55);
    EXPECT_EQ(u[0], 0xFF);
    EXPECT_EQ(u[1], 0x7E);
    // Index 8192 is where sample 0 lands ((0 + 32768) >> 2) and 8191 is where -1 lands, so the
    // table's midpoint must agree with the direct encoders.
    EXPECT_EQ(g711_alaw_table()[8192], 0xD5);
    EXPECT_EQ(g711_alaw_table()[8191], 0x55);
    const uint8_t codes[3] = {0xD5, 0x55, 0x2A};
    int16_t lin[3];
    g711_decode_alaw(codes, 3, lin);
    EXPECT_EQ(lin[0], 8);
    EXPECT_EQ(lin[1], -8);
    EXPECT_EQ(lin[2], -32256);
}

// Python's audioop decodes every code of both tables: each must be a nearest
// level to the position's value and the levels must not fall as the position
// rises; the 256-entry expansion must equal alaw2lin.
TEST_F(audio_frame_path, tables_against_audioop) {
    // Scratch files beside the test's own board root.
    const char* root = getenv("TARKA_BOARD_ROOT");
    // mkdtemp replaces the XXXXXX in the string's own buffer, so base holds the directory actually
    // created.
    std::string tmpl = std::string(root ? root : ".") + "-g711-XXXXXX";
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    const std::string base = tmpl;
    auto dump = [&](const std::string& name, const void* p, size_t n) {
        FILE* f = fopen((base + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(p, 1, n, f), n);
        fclose(f);
    };
    // Each encode table has 16384 one-byte entries; the linear table holds 256 int16 values, 512
    // bytes.
    dump("alaw", g711_alaw_table(), 16384);
    dump("ulaw", g711_ulaw_table(), 16384);
    dump("alaw_lin", g711_alaw_linear_table(), 512);
    // Position p stands for the sample value 4 * (p - 8192), the inverse of the index shift; entry
    // 0 is skipped in the scan and must only equal entry 1, and the script prints "bad 0 []" when
    // every check passes.
    const std::string script = R"PY(
import audioop, struct, sys, warnings
warnings.simplefilter('ignore')
base = sys.argv[1]
bad = []
for law, dec in (('alaw', audioop.alaw2lin), ('ulaw', audioop.ulaw2lin)):
    t = open(base + '/' + law, 'rb').read()
    levels = sorted(set(struct.unpack('<h', dec(bytes([c]), 2))[0] for c in range(256)))
    prev = -99999
    for p in range(1, 16384):
        v = 4 * (p - 8192)
        got = struct.unpack('<h', dec(bytes([t[p]]), 2))[0]
        best = min(abs(l - v) for l in levels)
        if abs(got - v) != best: bad.append((law, p, got, v))
        if got < prev: bad.append((law, 'order', p))
        prev = got
    if t[0] != t[1]: bad.append((law, 0))
lin = struct.unpack('<256h', open(base + '/alaw_lin', 'rb').read())
for c in range(256):
    if lin[c] != struct.unpack('<h', audioop.alaw2lin(bytes([c]), 2))[0]: bad.append(('lin', c))
print('bad', len(bad), bad[:5])
)PY";
    dump("check.py", script.data(), script.size());
    // stderr is merged into the read stream, so a missing module or a Python error shows up in the
    // compared text rather than passing silently.
    FILE* p = popen(("/usr/bin/python3 -W ignore " + base + "/check.py " + base + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[512] = {};
    // At most 511 bytes are read; longer output is cut off but still fails the comparison.
    const size_t n = fread(out, 1, sizeof out - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(out, n), "bad 0 []\n");
    const std::string rm = "rm -rf " + base;
    EXPECT_EQ(system(rm.c_str()), 0);
}

TEST_F(audio_frame_path, dispatch_counts_right_frames_and_g711_takes_the_gained_right_channel) {
    audio_frame_counters_reset();
    g_settings.groups[0].digital_vol = 10;
    g_settings.groups[0].rtsp_g711_mu = 0;
    audio_set_group_rates(0, 48000, 48000);
    dizu::shared_buffer left, right;
    left.index = 0;
    right.index = 1;
    left.pts = right.pts = 5000;
    const int16_t l[2] = {100, 100}, r[2] = {-2000, -2000};
    left.buffer->assign(reinterpret_cast<const uint8_t*>(l), 4);
    right.buffer->assign(reinterpret_cast<const uint8_t*>(r), 4);
    // A left frame (index 0) neither counts nor produces G.711; only the right frame of a pair
    // does both.
    dispatch_audio_frame(left);
    EXPECT_EQ(audio_frame_counter(0), 0);
    EXPECT_TRUE(audio_test_sink_calls().empty());
    dispatch_audio_frame(right);
    EXPECT_EQ(audio_frame_counter(0), 1);
    int16_t gained[2];
    // Gain is applied to the dispatched buffer itself: volume 10 turns -2000 into -4000, and the
    // A-law code comes from that gained value at index (-4000 + 32768) >> 2 = 7192.
    memcpy(gained, right.buffer->data, 4);
    EXPECT_EQ(gained[0], -4000);
    const auto calls = audio_test_sink_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].id, 110);
    EXPECT_EQ(calls[0].bytes[0], g711_alaw_table()[(-4000 + 32768) >> 2]);

    // With video_only set, dispatch leaves the counter untouched even for a right frame.
    g_settings.video_only = 1;
    dispatch_audio_frame(right);
    EXPECT_EQ(audio_frame_counter(0), 1);
    g_settings.video_only = 0;
    audio_frame_counters_reset();
    EXPECT_EQ(audio_frame_counter(0), 0);
}

}  // namespace
