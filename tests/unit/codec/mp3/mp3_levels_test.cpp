// What a decoder gives back: tone levels, signal-to-noise ratio, a flat noise
// spectrum below the cut-off and nothing above it (44.1 kHz, 128 kbit/s stereo,
// cut-off band 22 = 15159 Hz).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mp3_oracle.h"

using namespace mp3test;

namespace {

struct Trip {
    Pcm in;
    Decoded out;
    std::vector<double> x[2], y[2];
};

Trip roundTrip(Signal s, double seconds) {
    Trip t;
    t.in = makeSignal(s, 44100, seconds, 5);
    testing::internal::CaptureStdout();
    const Encoded e = encode(config(44100, 2, 128000), t.in);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.badReservoirFrames, 0);
    const std::vector<size_t> heads = headerOffsets(e.stream);
    t.out = decode(std::vector<uint8_t>(e.stream.begin(), e.stream.begin() + (long)heads.back()), 2);
    EXPECT_EQ(t.out.exitCode, 0);
    EXPECT_EQ(t.out.errors, "");
    for (int c = 0; c < 2; ++c) {
        t.x[c] = toDouble(t.in.ch[c]);
        t.y[c] = channelOf(t.out.pcm, 2, c);
    }
    return t;
}

}  // namespace

TEST(Mp3Levels, TonesKeepTheirLevelAndNoiseItsSpectrum) {
    // The delay comes from noise, where the correlation has one clear peak.
    Trip noise = roundTrip(Signal::Noise, 4.0);
    const int delay = findDelay(noise.x[0], noise.y[0], 4000);
    EXPECT_EQ(findDelay(noise.x[1], noise.y[1], 4000), delay);
    const size_t from = 44100, count = 88200;
    ASSERT_GT(noise.y[0].size(), from + count + (size_t)delay);

    Trip tones = roundTrip(Signal::Tones, 4.0);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        // Gain errors would come in 1.5 dB steps of the global gain.
        EXPECT_NEAR(rmsDb(tones.y[c], from + delay, count) - rmsDb(tones.x[c], from, count), 0.0, 0.5);
        // A tone occupies a few lines that the bit target lets the search code
        // finely; 40 dB is far below what a gain step too coarse would leave.
        const double snr = snrDb(tones.x[c], tones.y[c], delay, from, count);
        EXPECT_GT(snr, 40.0);
        RecordProperty("tone_snr_db_ch" + std::to_string(c), std::to_string(snr));

        // White noise at about 1.3 bits per line: the truncating quantiser turns
        // many small values into 0, which removes energy evenly across the band
        // (one gain for all lines). So the 1 kHz bands up to 15 kHz stay within
        // 1 dB of their mean loss, the loss stays below 6 dB, and above 15.5 kHz
        // at least 40 dB is gone.
        const std::vector<double> pin = powerSpectrum(noise.x[c], from, count);
        const std::vector<double> pout =
            powerSpectrum(std::vector<double>(noise.y[c].begin() + delay, noise.y[c].end()), from, count);
        std::vector<double> diff;
        for (double f = 500; f < 15000; f += 1000) {
            const double f1 = std::min(f + 1000, 15000.0);
            diff.push_back(bandEnergyDb(pout, 44100, f, f1) - bandEnergyDb(pin, 44100, f, f1));
        }
        double mean = 0;
        for (double d : diff) mean += d / (double)diff.size();
        for (size_t i = 0; i < diff.size(); ++i) EXPECT_NEAR(diff[i], mean, 1.0) << 500 + 1000 * i << " Hz";
        EXPECT_LT(mean, 0.0);
        EXPECT_GT(mean, -6.0);
        RecordProperty("noise_loss_db_ch" + std::to_string(c), std::to_string(mean));
        const double above = bandEnergyDb(pout, 44100, 15500, 22050) - bandEnergyDb(pin, 44100, 15500, 22050);
        EXPECT_LT(above, -40.0);
        std::printf("channel %d: tone level %+.2f dB, tone SNR %.1f dB, noise band loss %.2f dB (spread %.2f..%.2f), above 15.5 kHz %.1f dB\n", c,
                    rmsDb(tones.y[c], from + delay, count) - rmsDb(tones.x[c], from, count), snr, mean,
                    *std::min_element(diff.begin(), diff.end()), *std::max_element(diff.begin(), diff.end()), above);
    }
}

TEST(Mp3Levels, ExtremeInputsDecodeCleanly) {
    for (Signal s : {Signal::Square, Signal::DcMin, Signal::Silence}) {
        Trip t = roundTrip(s, 1.5);
        EXPECT_EQ(t.out.exitCode, 0);
        if (s == Signal::Silence) {
            for (int16_t v : t.out.pcm) ASSERT_EQ(v, 0);
        }
    }
}
