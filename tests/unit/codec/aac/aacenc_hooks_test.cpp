// Open under failing allocations, and HE-AAC under SBR settings the tuning rows
// never choose, through the encoder's test seams; Debian's ffmpeg decodes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aac_oracle.h"
#include "codec/aacenc.h"
#include "sbr/sbr_encoder.h"
#include "sbr/test_hooks.h"

using namespace aactest;
using aacenc::g_aacEncTestHooks;

namespace {

struct HookReset {
    ~HookReset() { g_aacEncTestHooks = {0, nullptr}; }
};

AacEncConfig config(int format, int rate, int bitRate) {
    AacEncConfig c;
    AacEncDefaultConfig(&c, format);
    c.sampleRate = rate;
    c.bitRate = bitRate;
    return c;
}

// Allocations in order: handle, SBR encoder (formats 1 and 2), downsampler
// (format 1), core. Without its SBR encoder format 1 still codes AAC-LC at the
// core rate; format 2 would code a core nobody writes, so its open fails.
TEST(AacEncHooks, FailedAllocations) {
    HookReset reset;
    struct Case {
        int format, failAt, result;
    };
    const Case cases[] = {{0, 1, -1}, {0, 2, 1},  {1, 1, -1}, {1, 2, 0}, {1, 3, -1},
                          {1, 4, 1},  {2, 1, -1}, {2, 2, 1},  {2, 3, 1}};
    for (const Case& k : cases) {
        AacEncConfig c = config(k.format, 48000, k.format == 0 ? 128000 : k.format == 1 ? 32000 : 24000);
        g_aacEncTestHooks.failAllocation = k.failAt;
        AacPlusEncoder* h = nullptr;
        EXPECT_EQ(AacEncOpen(&h, &c), k.result) << k.format << " " << k.failAt;
        EXPECT_EQ(h != nullptr, k.result == 0);
        EXPECT_EQ(g_aacEncTestHooks.failAllocation, 0) << "the n-th allocation was reached";
        AacEncClose(h);
    }
    g_aacEncTestHooks.failAllocation = 2;
    const Pcm pcm = makeSignal(Signal::Music, 48000, 1.0);
    const Encoded e = encode(config(1, 48000, 32000), pcm);
    ASSERT_EQ(e.openResult, 0);
    EXPECT_EQ(e.config.coderFormat, 1);
    const Decoded d = decode(e.stream);
    EXPECT_EQ(d.exitCode, 0);
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(d.rate, 24000);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.pcm.size(), e.frameLengths.size() * 1024 * 2);
    EXPECT_EQ(probeProfile(e.stream), "LC");
}

int g_stereoMode, g_ampRes, g_headerMs;
void adjust(aacenc::SbrConfig* c) {
    c->stereoMode = g_stereoMode;
    c->ampRes = (int16_t)g_ampRes;
    c->headerIntervalMs = (int16_t)g_headerMs;
}

// Every stereo coding, both amplitude resolutions, and a header in the first
// frame only: the high band of noise comes back at its level in both channels.
TEST(AacEncHooks, SbrSettingsOutsideTheTuning) {
    HookReset reset;
    g_aacEncTestHooks.adjustSbrConfig = adjust;
    const Pcm pcm = makeSignal(Signal::Noise, 48000, 2.0);
    const std::vector<double> pin[2] = {powerSpectrum(channel(pcm, 2, 0), 24000, 48000),
                                        powerSpectrum(channel(pcm, 2, 1), 24000, 48000)};
    struct Case {
        int stereoMode, ampRes, headerMs;
    };
    const Case cases[] = {{1, 1, 500}, {2, 1, 500}, {3, 1, 500}, {1, 0, 500}, {2, 0, 0}, {3, 0, 0}};
    for (const Case& k : cases) {
        g_stereoMode = k.stereoMode;
        g_ampRes = k.ampRes;
        g_headerMs = k.headerMs;
        const Encoded e = encode(config(1, 48000, 36000), pcm);
        ASSERT_EQ(e.openResult, 0);
        ASSERT_EQ(e.config.coderFormat, 1);
        const Decoded d = decode(e.stream);
        EXPECT_EQ(d.exitCode, 0) << k.stereoMode << " " << k.ampRes << " " << k.headerMs;
        EXPECT_EQ(d.errors, "") << k.stereoMode << " " << k.ampRes << " " << k.headerMs;
        ASSERT_EQ(d.rate, 48000);
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> pout = powerSpectrum(channel(d.pcm, 2, c), 24000, 48000);
            const double diff = bandEnergyDb(pout, 48000, 8000, 14000) - bandEnergyDb(pin[c], 48000, 8000, 14000);
            EXPECT_LT(std::fabs(diff), 3.0) << k.stereoMode << " " << k.ampRes << " " << k.headerMs << " ch " << c;
        }
    }
}

}  // namespace
