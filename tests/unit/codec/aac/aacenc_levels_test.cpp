// Levels and spectra of what ffmpeg decodes against the input: every rate's
// default and maximum bit rate, the lowest stereo rates, the quality settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aac_oracle.h"
#include "codec/aacenc.h"

using namespace aactest;

namespace {

AacEncConfig lcConfig(int rate, int bitRate, int channelsOut = 2) {
    AacEncConfig c;
    AacEncDefaultConfig(&c, 0);
    c.sampleRate = rate;
    c.bitRate = bitRate;
    c.nChannelsOut = (int16_t)channelsOut;
    return c;
}

struct LevelCase {
    int rate, bitRate;
    double bandwidth;  // effective bandwidth the open works out
};

// Levels and spectra of the decoded signal against the input at the default and
// the maximum bit rate of each rate. Thresholds: RMS within 0.5 dB (a gain error
// comes in 1.5 dB steps of the scale factors), bands below the effective
// bandwidth within 1 dB for tones and music, at least 40 dB down above it; a
// band 20 to 30 dB below the strongest one is partly masked by it, and the model
// lets its coding noise come closer, so it gets 2 dB; the music-like signal's
// noise part is partly self-masking like white noise below, so its bands get 1.5 dB. White
// noise masks itself: the model lets its coding noise come within a few dB of
// the signal, and that noise adds up to about 2.5 dB of energy to a band, so
// noise bands get 3 dB (and may fall silent as holes at 64 kbit/s).
TEST(AacEncOracle, LevelsAndBandwidth) {
    const LevelCase cases[] = {{48000, 128000, 18000}, {48000, 320000, 18000}, {44100, 128000, 18000},
                               {44100, 320000, 18000}, {32000, 128000, 14718}, {32000, 256000, 14718},
                               {24000, 64000, 11039},  {24000, 128000, 11039}, {22050, 64000, 10142},
                               {22050, 128000, 10142}, {16000, 64000, 7359},   {16000, 96000, 7359}};
    for (const LevelCase& lc : cases) {
        for (Signal sig : {Signal::Tones, Signal::Music, Signal::Noise}) {
            Pcm pcm = makeSignal(sig, lc.rate, 0.6);
            Encoded e = encode(lcConfig(lc.rate, lc.bitRate), pcm);
            ASSERT_EQ(e.openResult, 0);
            Decoded d = decode(e.stream);
            ASSERT_EQ(d.exitCode, 0);
            ASSERT_EQ(d.channels, 2);
            const std::string what = std::to_string(lc.rate) + "/" + std::to_string(lc.bitRate) + " signal " +
                                     std::to_string((int)sig);
            for (int c = 0; c < (sig == Signal::Music ? 2 : 1); ++c) {
                auto in = channel(pcm, 2, c), out = channel(d.pcm, 2, c);
                if (sig != Signal::Tones) {  // periodic tones leave the lag ambiguous
                    ASSERT_EQ(findDelay(in, out, 2400), 1600) << what;
                }
                const size_t from = 2048, count = in.size() - from - 1600 - 1024;
                auto pi = powerSpectrum(in, from, count), po = powerSpectrum(out, from + 1600, count);
                if (sig == Signal::Noise) {
                    // White noise: compare the coded band only.
                    EXPECT_NEAR(bandEnergyDb(po, lc.rate, 0, lc.bandwidth * 0.97),
                                bandEnergyDb(pi, lc.rate, 0, lc.bandwidth * 0.97), 3.0)
                        << what;
                } else {
                    EXPECT_NEAR(rmsDb(out, from + 1600, count), rmsDb(in, from, count), 0.5) << what;
                }
                double peak = -1e9;
                const double step = lc.bandwidth / 12;
                for (double f = 0; f + step <= lc.bandwidth * 0.97; f += step) peak = std::max(peak, bandEnergyDb(pi, lc.rate, f, f + step));
                for (double f = 0; f + step <= lc.bandwidth * 0.97; f += step) {
                    const double ei = bandEnergyDb(pi, lc.rate, f, f + step), eo = bandEnergyDb(po, lc.rate, f, f + step);
                    if (ei < peak - 30) continue;  // rounding noise only
                    const double tol = sig == Signal::Noise ? 3.0 : (ei < peak - 20 ? 2.0 : (sig == Signal::Music ? 1.5 : 1.0));
                    EXPECT_LE(eo, ei + tol) << what << " band " << f;
                    if (!(sig == Signal::Noise && lc.bitRate <= 64000)) {
                        EXPECT_GE(eo, ei - tol) << what << " band " << f;
                    }
                }
                if (sig != Signal::Tones) {
                    const double lo = lc.bandwidth + 600, hi = lc.rate / 2.0;
                    if (lo < hi) {
                        EXPECT_LE(bandEnergyDb(po, lc.rate, lo, hi), bandEnergyDb(pi, lc.rate, lo, hi) - 40) << what;
                    }
                }
            }
        }
    }
}

// At the check's minimum rates a pair's side signal is attenuated before the
// model sees it: levels are checked on an L = R signal, whose mid passes.
TEST(AacEncOracle, LowestStereoRatesKeepTheMidLevel) {
    const int cases[][2] = {{48000, 48000}, {44100, 32000}, {32000, 24000}, {24000, 24000}, {22050, 20000}, {16000, 16000}};
    for (const auto& c : cases) {
        Pcm pcm = makeSignal(Signal::Music, c[0], 0.8, true);
        Encoded e = encode(lcConfig(c[0], c[1]), pcm);
        ASSERT_EQ(e.openResult, 0);
        Decoded d = decode(e.stream);
        ASSERT_EQ(d.exitCode, 0) << c[0];
        EXPECT_EQ(d.errors, "");
        for (int ch = 0; ch < 2; ++ch) {
            auto in = channel(pcm, 2, ch), out = channel(d.pcm, 2, ch);
            const size_t from = 2048, count = in.size() - from - 1600 - 1024;
            EXPECT_EQ(findDelay(in, out, 2400), 1600);
            EXPECT_NEAR(rmsDb(out, from + 1600, count), rmsDb(in, from, count), 0.5) << c[0] << " " << c[1];
            EXPECT_GT(snrDb(in, out, 1600, from, count), 10) << c[0] << " " << c[1];
        }
    }
}

// quality 0 takes the searching scale-factor estimation; 2 and 3 narrow the band.
TEST(AacEncOracle, QualitySettings) {
    Pcm tones = makeSignal(Signal::Tones, 48000, 0.8);
    double snr[2];
    for (int q : {0, 1}) {
        AacEncConfig c = lcConfig(48000, 128000);
        c.quality = q;
        Encoded e = encode(c, tones);
        ASSERT_EQ(e.openResult, 0);
        Decoded d = decode(e.stream);
        ASSERT_EQ(d.exitCode, 0) << q;
        EXPECT_EQ(d.errors, "");
        auto in = channel(tones, 2, 0), out = channel(d.pcm, 2, 0);
        const size_t from = 2048, count = in.size() - from - 1600 - 1024;
        snr[q] = snrDb(in, out, 1600, from, count);
        EXPECT_NEAR(rmsDb(out, from + 1600, count), rmsDb(in, from, count), 0.5) << q;
    }
    EXPECT_GT(snr[1], 35);
    EXPECT_GT(snr[0], snr[1]);  // the search spends the bits where the distortion is
    // Quality 3 halves the bandwidth of 48 kHz at 128 kbit/s: 18000 * 512 / 1024.
    Pcm noise = makeSignal(Signal::Noise, 48000, 0.6);
    AacEncConfig c = lcConfig(48000, 128000);
    c.quality = 3;
    Encoded e = encode(c, noise);
    Decoded d = decode(e.stream);
    ASSERT_EQ(d.exitCode, 0);
    auto in = channel(noise, 2, 0), out = channel(d.pcm, 2, 0);
    const size_t from = 2048, count = in.size() - from - 1600 - 1024;
    auto pi = powerSpectrum(in, from, count), po = powerSpectrum(out, from + 1600, count);
    EXPECT_NEAR(bandEnergyDb(po, 48000, 1000, 8500), bandEnergyDb(pi, 48000, 1000, 8500), 3.0);
    EXPECT_LE(bandEnergyDb(po, 48000, 9600, 24000), bandEnergyDb(pi, 48000, 9600, 24000) - 40);
}

}  // namespace
