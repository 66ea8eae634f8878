// The encoder interface end to end: configuration rules, ADTS framing, the bit
// budget, and Debian's ffmpeg (errors set to explode) as the decoding oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "aac/aac_core.h"
#include "aac_oracle.h"
#include "codec/aacenc.h"

using namespace aactest;

namespace {

AacEncConfig lcConfig(int rate, int bitRate, int channelsOut = 2) {
    // Starts from the AAC-LC defaults and overrides only rate, bit rate and output channels, so
    // every other field keeps its default value.
    AacEncConfig c;
    AacEncDefaultConfig(&c, 0);
    c.sampleRate = rate;
    c.bitRate = bitRate;
    c.nChannelsOut = (int16_t)channelsOut;
    return c;
}

TEST(AacEncInterface, VersionAndDefaults) {
    // 40 bytes hold the 39-character version string plus its terminator.
    char buf[40];
    EXPECT_EQ(AacEncGetVersion(buf), 0);
    EXPECT_STREQ(buf, "VX_AACENC_VERSION=VxKit_AACENC_V2.0.0.0");
    EXPECT_EQ(AacEncGetVersion(nullptr), -1);
    AacEncConfig c;
    EXPECT_EQ(AacEncDefaultConfig(nullptr, 0), -1);
    struct Row {
        int format, bitRate, out;
    } rows[] = {{0, 128000, 2}, {1, 48000, 2}, {2, 24000, 1}};
    for (const Row& r : rows) {
        ASSERT_EQ(AacEncDefaultConfig(&c, r.format), 0);
        EXPECT_EQ(c.quality, 1);
        EXPECT_EQ(c.coderFormat, r.format);
        EXPECT_EQ(c.bitsPerSample, 16);
        EXPECT_EQ(c.sampleRate, 48000);
        EXPECT_EQ(c.bitRate, r.bitRate);
        EXPECT_EQ(c.nChannelsIn, 2);
        EXPECT_EQ(c.nChannelsOut, r.out);
        EXPECT_EQ(c.bandwidth, 18000);
        EXPECT_EQ(AacEncCheckConfig(&c), 0) << r.format;
    }
    // Filling the struct with 0x55 first shows that defaulting an unknown format (7) still returns
    // 0 and zeroes every byte, padding included, instead of leaving the old contents.
    std::memset(&c, 0x55, sizeof c);
    EXPECT_EQ(AacEncDefaultConfig(&c, 7), 0);
    AacEncConfig zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
}

TEST(AacEncInterface, CheckAndOpenRules) {
    struct Row {
        int format, rate, bitRate, out, check, open;
    } rows[] = {
        {0, 48000, 47999, 2, -1, 0},   // open alone accepts from 32001
        {0, 48000, 48000, 2, 0, 0},     {0, 48000, 320000, 2, 0, 0},   {0, 48000, 320001, 2, -1, 0},
        {0, 48000, 32000, 2, -1, 1},    {0, 48000, 320002, 2, -1, 1},  {0, 44100, 32000, 2, 0, 0},
        {0, 32000, 24000, 2, 0, 0},     {0, 24000, 24000, 2, 0, 0},    {0, 22050, 20000, 2, 0, 0},
        {0, 16000, 16000, 2, 0, 0},     {0, 16000, 96001, 2, -1, 0},   {0, 8000, 24000, 2, -1, 1},
        {0, 11025, 24000, 2, -1, 1},    {0, 48000, 128000, 1, -1, 0},  // mono: open only
        {0, 48000, 7999, 1, -1, 1},     {3, 48000, 128000, 2, -1, 1},  // format above 2 refused
    };
    // Check and open keep separate ranges. At 48000 Hz, check accepts 48000 to 320000, while open
    // still accepts 47999 and 320001, and mono passes only open. A failing check returns -1 and a
    // failing open returns 1.
    for (const Row& r : rows) {
        AacEncConfig c = lcConfig(r.rate, r.bitRate, r.out);
        c.coderFormat = r.format;
        EXPECT_EQ(AacEncCheckConfig(&c), r.check) << r.format << " " << r.rate << " " << r.bitRate;
        AacPlusEncoder* h = nullptr;
        EXPECT_EQ(AacEncOpen(&h, &c), r.open) << r.format << " " << r.rate << " " << r.bitRate;
        // A failed open leaves the handle null, and AacEncClose is still called on it, just as it
        // is called with null at the end.
        EXPECT_EQ(h != nullptr, r.open == 0);
        AacEncClose(h);
    }
    EXPECT_EQ(AacEncCheckConfig(nullptr), -1);
    AacPlusEncoder* h = nullptr;
    EXPECT_EQ(AacEncOpen(&h, nullptr), -1);
    AacEncConfig c = lcConfig(48000, 128000);
    EXPECT_EQ(AacEncOpen(nullptr, &c), -1);
    AacEncClose(nullptr);
}

// Open writes the format in force back: format 2 keeps its mono core where a
// mono row exists inside its bit-rate window, else it tries format 1; without
// a row the format becomes AAC-LC.
TEST(AacEncInterface, SbrFormatFallBacks) {
    struct Case {
        int format, rate, bitRate;
        int openResult, formatAfter, channelsAfter;
        uint8_t adtsByte2;  // core rate index and channels; 0: not opened
    };
    const Case cases[] = {
        {1, 48000, 24000, 0, 1, 2, 0x58}, {2, 48000, 24000, 0, 2, 1, 0x58}, {2, 32000, 18000, 0, 1, 2, 0x60},
        {2, 48000, 40000, 0, 1, 2, 0x58}, {1, 22050, 64000, 0, 0, 2, 0x5C}, {2, 22050, 64000, 0, 0, 1, 0x5C},
        {1, 44100, 36000, 0, 1, 2, 0x5C}, {2, 44100, 11000, 1, 0, 2, 0},
    };
    for (const Case& k : cases) {
        AacEncConfig c;
        AacEncDefaultConfig(&c, k.format);
        c.sampleRate = k.rate;
        c.bitRate = k.bitRate;
        AacPlusEncoder* h = nullptr;
        // Open writes format and channel count back even when it fails: the last case returns 1
        // yet leaves format 0 and two channels.
        ASSERT_EQ(AacEncOpen(&h, &c), k.openResult) << k.format << " " << k.rate << " " << k.bitRate;
        EXPECT_EQ(c.coderFormat, k.formatAfter) << k.format << " " << k.rate << " " << k.bitRate;
        EXPECT_EQ(c.nChannelsOut, k.channelsAfter) << k.format << " " << k.rate << " " << k.bitRate;
        if (h == nullptr) continue;
        // One frame of constant input, sized by the format in force after open: 2048 samples for
        // AAC-LC, 4096 for SBR.
        std::vector<int16_t> pcm(k.formatAfter == 0 ? 2048 : 4096, 100);
        std::vector<uint8_t> out(kAacEncMinOutputBytes);
        int32_t len = 0;
        ASSERT_EQ(AacEncEncodeFrame(h, pcm.data(), out.data(), &len), 0);
        // Cases whose core runs at the same rate share a byte, so 48000 Hz gives 0x58 whether
        // format 1 or format 2 opened.
        EXPECT_EQ(out[2], k.adtsByte2) << k.format << " " << k.rate << " " << k.bitRate;
        AacEncClose(h);
    }
}

TEST(AacEncInterface, NullArgumentsOfTheFramePath) {
    AacEncConfig c = lcConfig(48000, 128000);
    AacPlusEncoder* h = nullptr;
    ASSERT_EQ(AacEncOpen(&h, &c), 0);
    std::vector<int16_t> pcm(2048);
    std::vector<uint8_t> out(kAacEncMinOutputBytes);
    int32_t len = 0;
    // Each null argument on its own is refused with -1, and the handle stays open for the close
    // below.
    EXPECT_EQ(AacEncEncodeFrame(nullptr, pcm.data(), out.data(), &len), -1);
    EXPECT_EQ(AacEncEncodeFrame(h, nullptr, out.data(), &len), -1);
    EXPECT_EQ(AacEncEncodeFrame(h, pcm.data(), nullptr, &len), -1);
    EXPECT_EQ(AacEncEncodeFrame(h, pcm.data(), out.data(), nullptr), -1);
    AacEncClose(h);
}

// Every frame starts with the fixed header and carries its own length.
TEST(AacEncFraming, AdtsHeaderAndDeterminism) {
    Pcm pcm = makeSignal(Signal::Music, 48000, 0.5);
    Encoded a = encode(lcConfig(48000, 128000), pcm);
    // Two separate handles given the same input must produce identical bytes, so no state may leak
    // between encoders.
    Encoded b = encode(lcConfig(48000, 128000), pcm);
    ASSERT_EQ(a.openResult, 0);
    ASSERT_EQ(a.failedFrames, 0);
    EXPECT_EQ(a.stream, b.stream);
    size_t pos = 0;
    // pos advances by each frame's length, so the length field counts the header too and frames
    // must follow one another with no gap.
    for (int32_t len : a.frameLengths) {
        const uint8_t* f = &a.stream[pos];
        EXPECT_EQ(f[0], 0xFF);
        EXPECT_EQ(f[1], 0xF1);
        EXPECT_EQ(f[2], 0x4C);
        EXPECT_EQ(f[3] & 0xFC, 0x80);
        // The 13-bit frame length is made of the low two bits of byte 3, all of byte 4 and the top
        // three bits of byte 5.
        const int32_t field = ((f[3] & 3) << 11) | (f[4] << 3) | (f[5] >> 5);
        EXPECT_EQ(field, len);
        // The remaining bits of byte 5 and the top six bits of byte 6 are all set, and the low two
        // bits of byte 6 are zero.
        EXPECT_EQ(f[5] & 0x1F, 0x1F);
        EXPECT_EQ(f[6], 0xFC);
        EXPECT_LE(len, kAacEncMinOutputBytes - 1);
        pos += (size_t)len;
    }
    Encoded mono = encode(lcConfig(24000, 64000, 1), makeSignal(Signal::Tones, 24000, 0.2));
    ASSERT_EQ(mono.openResult, 0);
    // Byte 2 holds the rate index in bits 5 to 2, here 6 for 24000 Hz; the top two bits of byte 3
    // carry channel configuration 1 for mono, where stereo gives the 0x80 checked above.
    EXPECT_EQ(mono.stream[2], 0x40 + (6 << 2));
    EXPECT_EQ(mono.stream[3] >> 6, 1);
}

// ffmpeg decodes every configuration's whole stream at the right rate and
// channel count: stereo at the check's limits and the default, mono at open's.
TEST(AacEncOracle, DecodesAtEveryRateAndLimit) {
    struct Rate {
        int rate, checkMin, def, checkMax;
    } rates[] = {{16000, 16000, 64000, 96000},   {22050, 20000, 64000, 128000}, {24000, 24000, 64000, 128000},
                 {32000, 24000, 128000, 256000}, {44100, 32000, 128000, 320000}, {48000, 48000, 128000, 320000}};
    for (const Rate& r : rates) {
        // Open's mono lower bound: at 48000 Hz, 24000 * 24000 / 18000 + 1 = 32001; at 16000 Hz the
        // formula gives 3556, so the floor of 8000 wins.
        const int monoMin = std::max(8000, (r.rate / 2) * (r.rate / 2) / 18000 + 1);
        // At 48000 Hz, 6 * rate is 288000, so the cap of 160000 applies; at 16000 Hz the limit is
        // 96000.
        const int monoMax = std::min(160000, 6 * r.rate);
        struct Run {
            int bitRate, out;
        } runs[] = {{r.checkMin, 2}, {r.def, 2}, {r.checkMax, 2}, {monoMin, 1}, {monoMax, 1}};
        for (const Run& run : runs) {
            AacEncConfig c = lcConfig(r.rate, run.bitRate, run.out);
            // Only stereo runs are checked, since check refused the mono row in CheckAndOpenRules;
            // the mono limits come from open's formula.
            if (run.out == 2) {
                ASSERT_EQ(AacEncCheckConfig(&c), 0);
            }
            Pcm pcm = makeSignal(Signal::Music, r.rate, 0.35);
            Encoded e = encode(c, pcm);
            ASSERT_EQ(e.openResult, 0) << r.rate << " " << run.bitRate;
            ASSERT_EQ(e.failedFrames, 0);
            Decoded d = decode(e.stream);
            EXPECT_EQ(d.exitCode, 0) << r.rate << " " << run.bitRate << " " << run.out;
            EXPECT_EQ(d.errors, "") << r.rate << " " << run.bitRate;
            EXPECT_EQ(d.rate, r.rate);
            EXPECT_EQ(d.channels, run.out);
            // AAC-LC decodes to 1024 samples per channel per frame, so this count catches ffmpeg
            // dropping any frame.
            EXPECT_EQ(d.pcm.size(), e.frameLengths.size() * 1024 * (size_t)run.out) << r.rate << " " << run.bitRate;
        }
    }
}

// Mono codes the left input channel.
TEST(AacEncOracle, MonoCodesTheLeftChannel) {
    Pcm pcm = makeSignal(Signal::Tones, 44100, 0.8);
    Encoded e = encode(lcConfig(44100, 96000, 1), pcm);
    Decoded d = decode(e.stream);
    ASSERT_EQ(d.exitCode, 0);
    ASSERT_EQ(d.channels, 1);
    auto left = channel(pcm, 2, 0), right = channel(pcm, 2, 1), out = channel(d.pcm, 1, 0);
    // Skips 4096 samples at each end, so the 1600-sample lag passed to snrDb stays inside both
    // buffers.
    const size_t from = 4096, count = left.size() - 8192;
    EXPECT_GT(snrDb(left, out, 1600, from, count), 30);
    // Left and right carry different tones, so the output must match the left closely and share
    // almost nothing with the right.
    EXPECT_LT(snrDb(right, out, 1600, from, count), 3);
}

}  // namespace
