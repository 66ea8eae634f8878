// HE-AAC v2 (format 2): a mono core with SBR and parametric stereo; Debian's
// ffmpeg (errors set to explode) decodes it as stereo at twice the core rate
// from the first frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "aac_oracle.h"
#include "codec/aacenc.h"

using namespace aactest;

namespace {

AacEncConfig v2Config(int rate, int bitRate) {
    AacEncConfig c;
    AacEncDefaultConfig(&c, 2);
    c.sampleRate = rate;
    c.bitRate = bitRate;
    return c;
}

TEST(HeAacV2Oracle, DecodesAsHeAacV2Stereo) {
    struct Case {
        int rate, bitRate;
    };
    const Case cases[] = {{44100, 12000}, {44100, 17000}, {48000, 12000}, {48000, 18000},
                          {48000, 22000}, {48000, 28000}, {48000, 35000}};
    for (const Case& k : cases) {
        const Pcm pcm = makeSignal(Signal::Music, k.rate, 1.0);
        const Encoded e = encode(v2Config(k.rate, k.bitRate), pcm);
        ASSERT_EQ(e.openResult, 0) << k.rate << " " << k.bitRate;
        EXPECT_EQ(e.config.coderFormat, 2);
        EXPECT_EQ(e.config.nChannelsOut, 1);
        expectSbrStream(e, k.rate, "HE-AACv2");
    }
}

}  // namespace

namespace {

struct Image {
    double leftDb, rightDb, correlation;
};

// Levels and correlation of the decoded channels from `from` on.
Image imageOf(const Decoded& d, size_t from) {
    const std::vector<double> l = channel(d.pcm, 2, 0), r = channel(d.pcm, 2, 1);
    double ll = 0, rr = 0, lr = 0;
    for (size_t i = from; i < l.size(); ++i) {
        ll += l[i] * l[i];
        rr += r[i] * r[i];
        lr += l[i] * r[i];
    }
    const double n = (double)(l.size() - from);
    return {10 * std::log10(ll / n + 1e-9), 10 * std::log10(rr / n + 1e-9), lr / std::sqrt(ll * rr + 1e-30)};
}

// The stereo image survives the mono core: identical channels stay identical
// at their level, a left-only input keeps the right silent, and an inverted,
// quieter right channel decodes negatively correlated.
TEST(HeAacV2Oracle, StereoImage) {
    for (int bitRate : {18000, 28000}) {  // 10 and 20 stereo bands
        const Pcm same = makeSignal(Signal::Music, 48000, 2.0, true);
        const Decoded d = decode(encode(v2Config(48000, bitRate), same).stream);
        ASSERT_EQ(d.exitCode, 0);
        ASSERT_EQ(d.channels, 2);
        const Image im = imageOf(d, 4096);
        EXPECT_GE(im.correlation, 0.99) << bitRate;
        EXPECT_LT(std::fabs(im.leftDb - im.rightDb), 0.5) << bitRate;
        const double inDb = rmsDb(channel(same, 2, 0), 4096, same.size() / 2 - 8192);
        EXPECT_NEAR(im.leftDb, inDb, 1.0) << bitRate;

        Pcm left = makeSignal(Signal::Music, 48000, 2.0);
        for (size_t i = 1; i < left.size(); i += 2) left[i] = 0;
        const Decoded dl = decode(encode(v2Config(48000, bitRate), left).stream);
        ASSERT_EQ(dl.exitCode, 0);
        const Image il = imageOf(dl, 4096);
        EXPECT_GE(il.leftDb - il.rightDb, 20.0) << bitRate;

        Pcm anti(2 * 96000);
        for (size_t i = 0; i < anti.size() / 2; ++i) {
            const double v = 12000 * std::sin(2 * M_PI * 700.0 * (double)i / 48000);
            anti[2 * i] = (int16_t)std::lround(v);
            anti[2 * i + 1] = (int16_t)std::lround(-v / 2);
        }
        const Decoded da = decode(encode(v2Config(48000, bitRate), anti).stream);
        ASSERT_EQ(da.exitCode, 0);
        const Image ia = imageOf(da, 8192);
        EXPECT_LT(ia.correlation, -0.5) << bitRate;
        EXPECT_NEAR(ia.leftDb - ia.rightDb, 6.0, 3.0) << bitRate;
        std::printf("%d: same %.3f %.2f/%.2f dB (in %.2f); left-only %.1f dB; anti %.3f %.2f dB\n", bitRate,
                    im.correlation, im.leftDb, im.rightDb, inDb, il.leftDb - il.rightDb, ia.correlation,
                    ia.leftDb - ia.rightDb);
    }
}

// Rows 9 (48 kHz, 22000 bit/s): core up to 5625 Hz, SBR up to 15375 Hz.
TEST(HeAacV2Oracle, HighBandRebuiltOnNoise) {
    const Pcm pcm = makeSignal(Signal::Noise, 48000, 3.0, true);
    const Decoded d = decode(encode(v2Config(48000, 22000), pcm).stream);
    ASSERT_EQ(d.exitCode, 0);
    ASSERT_EQ(d.rate, 48000);
    const std::vector<double> in = channel(pcm, 2, 0);
    const size_t from = 24000, count = 96000;
    const std::vector<double> pin = powerSpectrum(in, from, count);
    for (int c = 0; c < 2; ++c) {
        const std::vector<double> pout = powerSpectrum(channel(d.pcm, 2, c), from, count);
        for (double f0 = 6000; f0 < 15000; f0 += 1500) {
            const double diff = bandEnergyDb(pout, 48000, f0, f0 + 1500) - bandEnergyDb(pin, 48000, f0, f0 + 1500);
            std::printf("ch %d %5.0f Hz: %+.2f dB\n", c, f0, diff);
            EXPECT_LT(std::fabs(diff), 3.0) << c << " " << f0 << " Hz";
        }
        const double above = bandEnergyDb(pout, 48000, 16500, 23000) - bandEnergyDb(pin, 48000, 16500, 23000);
        EXPECT_LT(above, -40.0);
        const double core = bandEnergyDb(pout, 48000, 1000, 5000) - bandEnergyDb(pin, 48000, 1000, 5000);
        std::printf("ch %d core %+.2f dB above %+.1f dB\n", c, core, above);
        // A mono core at 22 kbit/s adds its quantisation noise to a noise input.
        EXPECT_LT(std::fabs(core), 1.5);
    }
}

}  // namespace

namespace {

// The SBR and PS payload is part of the frame's budget: over 10 s the raw data
// blocks spend the bit rate within one bit reservoir of the mono core, and the
// same input gives the same stream.
TEST(HeAacV2Oracle, PayloadStaysInsideTheBitBudget) {
    for (int bitRate : {12000, 35000}) {
        const Pcm pcm = makeSignal(Signal::Music, 48000, 10.0);
        const Encoded e = encode(v2Config(48000, bitRate), pcm);
        ASSERT_EQ(e.openResult, 0);
        ASSERT_EQ(e.config.coderFormat, 2);
        int64_t bits = 0;
        for (int32_t len : e.frameLengths) bits += 8 * (int64_t)(len - 7);
        const double budget = (double)bitRate * (double)e.frameLengths.size() * 2048 / 48000;
        EXPECT_NEAR((double)bits, budget, 6144) << bitRate;
        if (bitRate == 12000) {
            const Encoded again = encode(v2Config(48000, bitRate), pcm);
            EXPECT_EQ(again.stream, e.stream) << "deterministic";
        }
    }
}

// Sudden changes of level and image (silence, then a loud burst in one
// channel, then both) decode without a message.
TEST(HeAacV2Oracle, BurstAfterSilenceDecodesCleanly) {
    Pcm pcm(2 * 48000 * 2, 0);
    const Pcm noise = makeSignal(Signal::LoudNoise, 48000, 2.0);
    for (size_t i = 48000; i < 72000; ++i) pcm[2 * i] = noise[2 * i];
    for (size_t i = 72000; i < 96000; ++i) {
        pcm[2 * i] = noise[2 * i];
        pcm[2 * i + 1] = noise[2 * i + 1];
    }
    for (int bitRate : {12000, 28000}) {
        const Encoded e = encode(v2Config(48000, bitRate), pcm);
        ASSERT_EQ(e.failedFrames, 0);
        const Decoded d = decode(e.stream);
        EXPECT_EQ(d.exitCode, 0) << bitRate;
        EXPECT_EQ(d.errors, "") << bitRate;
        EXPECT_EQ(d.pcm.size(), e.frameLengths.size() * 2048 * 2) << bitRate;
    }
}

}  // namespace
