// HE-AAC (format 1): the SBR payload rides in the core's fill elements; Debian's
// ffmpeg (errors set to explode) decodes it at twice the core rate from the
// first frame, with the high band rebuilt above the crossover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "aac/aac_core.h"
#include "aac_oracle.h"
#include "codec/aacenc.h"
#include "sbr/sbr_encoder.h"

using namespace aactest;

namespace {

AacEncConfig heConfig(int rate, int bitRate, int format = 1) {
    AacEncConfig c;
    AacEncDefaultConfig(&c, format);
    c.sampleRate = rate;
    c.bitRate = bitRate;
    c.nChannelsOut = format == 2 ? 1 : 2;
    return c;
}

TEST(HeAacOracle, DecodesAsHeAacAtTwiceTheCoreRate) {
    struct Case {
        int rate, bitRate;
    };
    const Case cases[] = {{32000, 18000}, {32000, 23000}, {44100, 24000}, {44100, 28000}, {44100, 44000},
                          {44100, 51000}, {48000, 24000}, {48000, 28000}, {48000, 36000}, {48000, 44000},
                          {48000, 51000}};
    for (const Case& k : cases) {
        const Pcm pcm = makeSignal(Signal::Music, k.rate, 1.0);
        const Encoded e = encode(heConfig(k.rate, k.bitRate), pcm);
        ASSERT_EQ(e.openResult, 0) << k.rate << " " << k.bitRate;
        EXPECT_EQ(e.config.coderFormat, 1);
        EXPECT_EQ(e.config.nChannelsOut, 2);
        expectSbrStream(e, k.rate, "HE-AAC");
    }
}

}  // namespace

namespace {

// Row 17 at 48000 Hz: core up to 5625 Hz, SBR up to 15375 Hz. White noise must
// come back with its level in the replicated band and nothing above the stop.
TEST(HeAacOracle, HighBandRebuiltOnNoise) {
    const Pcm pcm = makeSignal(Signal::Noise, 48000, 3.0, true);
    const Encoded e = encode(heConfig(48000, 28000), pcm);
    ASSERT_EQ(e.openResult, 0);
    const Decoded d = decode(e.stream);
    ASSERT_EQ(d.exitCode, 0);
    ASSERT_EQ(d.rate, 48000);
    const std::vector<double> in = channel(pcm, 2, 0), out = channel(d.pcm, 2, 0);
    const size_t from = 24000, count = 96000;
    const std::vector<double> pin = powerSpectrum(in, from, count), pout = powerSpectrum(out, from, count);
    for (double f0 = 6000; f0 < 15000; f0 += 1500) {
        const double diff = bandEnergyDb(pout, 48000, f0, f0 + 1500) - bandEnergyDb(pin, 48000, f0, f0 + 1500);
        // Envelopes are quantised in 3 dB steps, rounded to the nearest.
        EXPECT_LT(std::fabs(diff), 3.0) << f0 << " Hz";
    }
    const double above = bandEnergyDb(pout, 48000, 16500, 23000) - bandEnergyDb(pin, 48000, 16500, 23000);
    EXPECT_LT(above, -40.0);
    const double core = bandEnergyDb(pout, 48000, 1000, 5000) - bandEnergyDb(pin, 48000, 1000, 5000);
    EXPECT_LT(std::fabs(core), 1.0);
}

// Row 14 spans too many bands for SBR: format 1 stays, codes AAC-LC at the core rate.
TEST(HeAacOracle, RowWithoutValidBandsCodesTheCoreAlone) {
    const Pcm pcm = makeSignal(Signal::Music, 44100, 1.0);
    const Encoded e = encode(heConfig(44100, 36000), pcm);
    ASSERT_EQ(e.openResult, 0);
    EXPECT_EQ(e.config.coderFormat, 1);
    const Decoded d = decode(e.stream);
    EXPECT_EQ(d.exitCode, 0);
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(d.rate, 22050);
    EXPECT_EQ(d.pcm.size(), e.frameLengths.size() * 1024 * 2);
    EXPECT_EQ(probeProfile(e.stream), "LC");
}

// Identical channels decode equal; a left-only input leaves the right silent
// once the core's side attenuation has let go.
TEST(HeAacOracle, StereoImage) {
    const Pcm same = makeSignal(Signal::Music, 48000, 2.0, true);
    const Encoded e = encode(heConfig(48000, 36000), same);
    const Decoded d = decode(e.stream);
    ASSERT_EQ(d.exitCode, 0);
    const std::vector<double> l = channel(d.pcm, 2, 0), r = channel(d.pcm, 2, 1);
    double ll = 0, rr = 0, lr = 0;
    for (size_t i = 4096; i < l.size(); ++i) {
        ll += l[i] * l[i];
        rr += r[i] * r[i];
        lr += l[i] * r[i];
    }
    EXPECT_GE(lr / std::sqrt(ll * rr), 0.99);
    EXPECT_LT(std::fabs(10 * std::log10(ll / rr)), 0.5);

    Pcm left = makeSignal(Signal::Music, 48000, 3.0);
    for (size_t i = 1; i < left.size(); i += 2) left[i] = 0;
    const Encoded el = encode(heConfig(48000, 36000), left);
    const Decoded dl = decode(el.stream);
    ASSERT_EQ(dl.exitCode, 0);
    const std::vector<double> ol = channel(dl.pcm, 2, 0), orr = channel(dl.pcm, 2, 1);
    const size_t from = 48000, count = ol.size() - 48000;
    const double down = rmsDb(ol, from, count) - rmsDb(orr, from, count);
    EXPECT_GE(down, 20.0);
}

}  // namespace

namespace {

// The SBR payload is part of the frame's budget: over 10 s the raw data blocks
// spend the bit rate within one bit reservoir.
TEST(HeAacOracle, SbrPayloadStaysInsideTheBitBudget) {
    for (int bitRate : {24000, 51000}) {
        const Pcm pcm = makeSignal(Signal::Music, 48000, 10.0);
        const Encoded e = encode(heConfig(48000, bitRate), pcm);
        ASSERT_EQ(e.openResult, 0);
        ASSERT_EQ(e.config.coderFormat, 1);
        int64_t bits = 0;
        for (int32_t len : e.frameLengths) bits += 8 * (int64_t)(len - 7);
        const double budget = (double)bitRate * (double)e.frameLengths.size() * 2048 / 48000;
        EXPECT_NEAR((double)bits, budget, 2 * 6144) << bitRate;
    }
}

}  // namespace

namespace {

// Encodes frame by frame, noting after each frame whether the first channel
// asked the decoder to add harmonics.
struct FlaggedEncode {
    Encoded e;
    std::vector<int> flags;
};
FlaggedEncode encodeWithFlags(AacEncConfig cfg, const Pcm& pcm) {
    FlaggedEncode r;
    AacPlusEncoder* h = nullptr;
    r.e.openResult = AacEncOpen(&h, &cfg);
    if (r.e.openResult != 0) return r;
    std::vector<uint8_t> out(kAacEncMinOutputBytes);
    for (size_t f = 0; f + 4096 <= pcm.size(); f += 4096) {
        int32_t len = 0;
        if (AacEncEncodeFrame(h, pcm.data() + f, out.data(), &len) != 0) {
            ++r.e.failedFrames;
            continue;
        }
        r.flags.push_back(h->hEnvEnc->channel[0]->envData.addHarmonicFlag);
        r.e.frameLengths.push_back(len);
        r.e.stream.insert(r.e.stream.end(), out.begin(), out.begin() + len);
    }
    AacEncClose(h);
    return r;
}

// Peak bin over the band's median bin (dB) in [f0, f1).
double peakOverFloorDb(const std::vector<double>& power, int rate, double f0, double f1) {
    const int n = 2 * (int)power.size();
    std::vector<double> bins(power.begin() + (long)std::ceil(f0 * n / rate), power.begin() + (long)std::ceil(f1 * n / rate));
    const double peak = *std::max_element(bins.begin(), bins.end());
    std::nth_element(bins.begin(), bins.begin() + (long)bins.size() / 2, bins.end());
    return 10 * std::log10(peak / (bins[bins.size() / 2] + 1e-30));
}

// A steady tone above the crossover with nothing below it: the decoder has no
// source to rebuild it from, so until a transient allows the encoder to flag the
// missing harmonic it comes back as band noise; from the click on the decoder
// adds a sinusoid in the tone's band carrying the tone's level.
TEST(HeAacOracle, MissingHarmonicAddedAfterAClick) {
    const int rate = 48000;
    const double tone = 9000;  // above row 17's crossover (5625 Hz)
    const size_t clickAt = (size_t)(1.0 * rate);
    Pcm pcm(2 * 3 * rate);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        // Faded in, so that the onset itself is no transient.
        const double fade = std::min(1.0, (double)i / (0.6 * rate));
        double v = 6000 * fade * fade * std::sin(2 * M_PI * tone * (double)i / rate);
        if (i >= clickAt && i < clickAt + 4) v += 24000;
        pcm[2 * i] = pcm[2 * i + 1] = (int16_t)std::lround(v);
    }
    const FlaggedEncode fe = encodeWithFlags(heConfig(rate, 28000), pcm);
    ASSERT_EQ(fe.e.openResult, 0);
    const size_t clickFrame = clickAt / 2048;
    ASSERT_GT(fe.flags.size(), clickFrame + 20);
    for (size_t f = 0; f < fe.flags.size(); ++f) {
        if (f < clickFrame) {
            EXPECT_EQ(fe.flags[f], 0) << "frame " << f << ", before the click";
        } else if (f >= clickFrame + 3) {
            EXPECT_EQ(fe.flags[f], 1) << "frame " << f << ", held after the click";
        }
    }
    const Decoded d = decode(fe.e.stream);
    ASSERT_EQ(d.exitCode, 0);
    const std::vector<double> in = channel(pcm, 2, 0), out = channel(d.pcm, 2, 0);
    // Windows: the tone at full level before the click, and well after it.
    const auto before = powerSpectrum(out, 30000, 16384), after = powerSpectrum(out, 72000, 60000);
    const auto source = powerSpectrum(in, 72000, 60000);
    // Band noise: a Hann-windowed noise band's strongest bin stays within
    // about 10 dB of its median; a sinusoid stands tens of dB above it.
    EXPECT_LT(peakOverFloorDb(before, rate, 8250, 9750), 15.0);
    EXPECT_GT(peakOverFloorDb(after, rate, 8250, 9750), 40.0);
    // The added sinusoid has the tone's level; envelopes step by 3 dB.
    EXPECT_NEAR(bandEnergyDb(after, rate, 7500, 10500), bandEnergyDb(source, rate, 7500, 10500), 3.0);
}

}  // namespace
