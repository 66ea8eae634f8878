// Quantisation and reservoir: targets, limits, the three-quarter power, the
// gain search's stopping rules and step memory, silent granules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mp3_internal.h"
#include "mp3_oracle.h"
#include "mp3_tables.h"

using namespace mp3test;
using namespace mp3enc;

namespace {

// A granule of decaying noise-like lines.
std::vector<int16_t> testSpectrum(int peak, uint32_t seed) {
    std::vector<int16_t> s(576, 0);
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int amp = peak * (400 - i) / 400;
        s[i] = (int16_t)((int)(seed >> 9) % (2 * amp + 1) - amp);
    }
    return s;
}

}  // namespace

TEST(Mp3Quantize, ReservoirLimitsAndTargets) {
    const struct {
        uint32_t rate;
        int32_t br;
        int frameBits, reservoirMax;
    } limits[] = {{44100, 128000, 3336, 4088}, {48000, 320000, 7680, 3840}, {32000, 256000, 9216, 2304}};
    for (auto& c : limits) {
        Opened o(c.rate, 2, c.br, true);
        Mp3ReservoirOpen(o.h->state, c.frameBits);
        EXPECT_EQ(o.h->state->reservoirMax, c.reservoirMax) << c.rate << " " << c.br;
    }
    Opened o(44100, 2, 128000, true);
    Mp3EncState* st = o.h->state;
    st->reservoirMax = 4088;
    const struct {
        int reservoir, target, extra;
    } targets[] = {
        {0, 1372, 0},           // empty: M - M/10; 686 per channel
        {3679, 1372, 2452},     // at 9/10 of the limit: still the plain target
        {4088, 1524 + 409, 2043},  // above it: the excess is spent
    };
    for (auto& c : targets) {
        st->reservoirSize = (int16_t)c.reservoir;
        const Mp3Targets t = Mp3ReservoirTargets(st, 1524);
        EXPECT_EQ(t.target, c.target) << c.reservoir;
        EXPECT_EQ(t.extra, c.extra) << c.reservoir;
    }
}

TEST(Mp3Quantize, ReservoirCloseDrainsToWholeBytesAndTheLimit) {
    Opened o(44100, 2, 128000, true);
    Mp3EncState* st = o.h->state;
    const struct {
        int before, max, after, drain;
    } cases[] = {{1000, 4088, 1000, 0}, {1005, 4088, 1000, 5}, {4100, 4088, 4088, 12}, {4095, 4088, 4088, 7},
                 {5000, 3840, 3840, 1160}};
    for (auto& c : cases) {
        st->reservoirSize = (int16_t)c.before;
        st->reservoirMax = (int16_t)c.max;
        Mp3ReservoirClose(o.h, 1524);
        EXPECT_EQ(st->reservoirSize, c.after) << c.before;
        EXPECT_EQ(o.h->side->drainBits, c.drain) << c.before;
    }
}

TEST(Mp3Quantize, ThreeQuarterPowerFollowsTheCurveUpToFullScale) {
    for (int32_t x = 0; x <= 32768; ++x) {
        const double exact = std::pow(2.0, 3.75) * std::pow((double)x, 0.75);
        const int32_t p = Mp3Pow34(x);
        // One quadratic per octave fits the curve to 0.17 % (0.02 dB after the
        // decoder's 4/3 power); the table below 1024 is rounded.
        ASSERT_NEAR(p, exact, 0.5 + exact * 2e-3) << x;
    }
    // -32768 is taken as the magnitude 32768, through the last segment.
    Opened o(44100, 1, 128000, true);
    std::vector<int16_t> spectrum(576, 0);
    spectrum[7] = -32768;
    int32_t p34[576];
    Mp3GranuleCoding gi;
    int16_t sf[22];
    EXPECT_EQ(Mp3PrepareGranule(o.h, &gi, sf, spectrum.data(), p34), 32768);
    EXPECT_EQ(p34[7], Mp3Pow34(32768));
    EXPECT_EQ(o.h->state->peakIndex, 7);
    EXPECT_NEAR(p34[7], 32768, 32768 * 2e-3);
}

TEST(Mp3Quantize, QuantisedValuesMatchTheStepOfEveryGain) {
    // q ~ p x 2^(3(210 - g)/16) / 2^15; 130..210 truncate, others round.
    int32_t p34[576];
    int16_t q[576];
    for (int i = 0; i < 576; ++i) p34[i] = (int32_t)(i * 56 + 3);
    for (int g = 0; g <= 255; ++g) {
        const double step = std::pow(2.0, 3.0 * (210 - g) / 16) / 32768.0;
        if (p34[575] * step > 8000) continue;
        Mp3QuantizePow(g, p34, q);
        for (int i = 0; i < 576; i += 5) {
            const double exact = p34[i] * step;
            const double want = (g >= 130 && g <= 210) ? std::floor(exact) : std::floor(exact + 0.5);
            // The step tables are rounded (near gain 210 the integer steps are coarse).
            ASSERT_NEAR(q[i], want, 1.0 + exact * 0.1) << "gain " << g << " line " << i;
        }
    }
    // Truncation inside 130..210, rounding outside, where the exact value has a fraction.
    const struct {
        int gain;
        int32_t p;
        int q;
    } exact[] = {{146, 15, 1}, {146, 16, 2}, {130, 777, 777}, {211, 32767, 1}, {114, 100, 800}, {226, 32767, 0}};
    for (auto& c : exact) {
        std::fill(p34, p34 + 576, 0);
        p34[9] = c.p;
        Mp3QuantizePow(c.gain, p34, q);
        EXPECT_EQ(q[9], c.q) << "gain " << c.gain << " p " << c.p;
    }
}

TEST(Mp3Quantize, SearchStopsAtAnExactTargetAndRemembersItsStep) {
    Opened o(44100, 1, 128000, true);
    Mp3EncState* st = o.h->state;
    const std::vector<int16_t> spectrum = testSpectrum(3000, 7);
    int32_t p34[576];
    int16_t q[576];
    int16_t sf[22];
    Mp3GranuleCoding gi;
    Mp3PrepareGranule(o.h, &gi, sf, spectrum.data(), p34);
    gi.global_gain = 180;
    const int atStart = Mp3GranuleBits(o.h, &gi, p34, q);
    ASSERT_GT(atStart, 0);
    ASSERT_LT(atStart, 4095);

    st->gainStep = 4;
    EXPECT_EQ(Mp3SearchGain(o.h, &gi, atStart, 180, p34, q), atStart);
    EXPECT_EQ(gi.global_gain, 180);
    EXPECT_EQ(st->gainStep, 2);

    // A far target moves the gain by more than 3: the next search starts with 4.
    st->gainStep = 2;
    const int bits = Mp3SearchGain(o.h, &gi, 300, 180, p34, q);
    EXPECT_GT(gi.global_gain, 183);
    EXPECT_EQ(st->gainStep, 4);
    EXPECT_EQ(Mp3GranuleBits(o.h, &gi, p34, q), bits);  // the result belongs to the gain left behind

    // A raise ends at the first gain within the target.
    gi.global_gain = 150;
    const int raised = Mp3RaiseGain(o.h, &gi, 300, p34, q);
    EXPECT_LE(raised, 300);
    --gi.global_gain;
    EXPECT_GT(Mp3GranuleBits(o.h, &gi, p34, q), 300);
}

TEST(Mp3Quantize, SearchStoppedAtALimitTakesItsStepFromTheOutOfRangeGain) {
    Opened o(44100, 1, 128000, true);
    Mp3EncState* st = o.h->state;
    std::vector<int16_t> spectrum(576, 0);
    spectrum[0] = 1;
    int32_t p34[576];
    int16_t q[576];
    int16_t sf[22];
    Mp3GranuleCoding gi;
    Mp3PrepareGranule(o.h, &gi, sf, spectrum.data(), p34);
    st->gainStep = 4;
    // Nothing meets a negative target: from 252 the search steps to 256, stops
    // there uncounted and leaves 252 in the record.
    const int bits = Mp3SearchGain(o.h, &gi, -1, 252, p34, q);
    EXPECT_EQ(gi.global_gain, 252);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(st->gainStep, 4);  // 252 - 256 is more than 3 away
}

TEST(Mp3Quantize, GainTooSmallForTheLargestCodeCostsTheMaximum) {
    Opened o(44100, 1, 128000, true);
    std::vector<int16_t> spectrum(576, 0);
    spectrum[3] = 500;
    int32_t p34[576];
    int16_t q[576];
    int16_t sf[22];
    Mp3GranuleCoding gi;
    Mp3PrepareGranule(o.h, &gi, sf, spectrum.data(), p34);
    gi.global_gain = 40;  // outside 130..210: the mantissa-exponent limit
    EXPECT_EQ(Mp3GranuleBits(o.h, &gi, p34, q), 32767);
    gi.global_gain = 130;  // inside: the step-table limit
    const int bits130 = Mp3GranuleBits(o.h, &gi, p34, q);
    EXPECT_LT(bits130, 32767);
    for (int g = 0; g < 130; ++g) {
        gi.global_gain = (int16_t)g;
        const int b = Mp3GranuleBits(o.h, &gi, p34, q);
        if (b != 32767) {
            EXPECT_LE(q[3], 8206) << g;
        }
    }
}

TEST(Mp3Quantize, SilentGranuleKeepsItsResetRecord) {
    Opened o(44100, 2, 128000, true);
    Mp3EncState* st = o.h->state;
    std::vector<int16_t> area(2304, 0);
    int16_t* work[4] = {&area[0], &area[576], &area[1152], &area[1728]};
    // Channel 0 carries a signal, channel 1 is silent.
    const std::vector<int16_t> spectrum = testSpectrum(2000, 3);
    std::memcpy(work[0], spectrum.data(), 576 * 2);
    std::memcpy(work[2], spectrum.data(), 576 * 2);
    Mp3ScaleFactors sf;
    std::memset(&sf, 0, sizeof(sf));
    Mp3QuantizeFrame(o.h, work, &sf);
    for (int gr = 0; gr < 2; ++gr) {
        const Mp3GranuleCoding& gi = o.h->side->gr[gr][1];
        EXPECT_EQ(gi.global_gain, 210);
        EXPECT_EQ(gi.part2_3_length, 0);
        EXPECT_EQ(gi.big_values, 0);
        EXPECT_EQ(gi.count1, 0);
        EXPECT_EQ(gi.count1table_select, 0);
        EXPECT_GT(o.h->side->gr[gr][0].part2_3_length, 0);
        EXPECT_LE(o.h->side->gr[gr][0].part2_3_length, 686);
    }
    EXPECT_EQ(st->prevGlobalGain[1], 180);
    EXPECT_NE(st->prevGlobalGain[0], 180);
    EXPECT_EQ(st->reservoirSize % 8, 0);
    EXPECT_LE(st->reservoirSize, st->reservoirMax);
    for (int ch = 0; ch < 2; ++ch)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(o.h->side->scfsi[ch][b], 1);
}
