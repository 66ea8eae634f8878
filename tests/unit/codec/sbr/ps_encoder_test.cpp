// Parametric stereo encoder: the hybrid filter bank against its formula, the
// measured parameters and the downmix on made-up QMF frames, the quantisers
// and the payload read back bit by bit.
#include "sbr/ps_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "bit_reader.h"
#include "sbr/sbr_tables.h"

using namespace aacenc;

namespace {

// The standard's hybrid prototypes (8 and 4 sub-bands), as real numbers.
const double kG8[13] = {0.00746082949812, 0.02270420949825, 0.04546865930473, 0.07266113929591, 0.09885108575264,
                        0.11793710567217, 0.125,            0.11793710567217, 0.09885108575264, 0.07266113929591,
                        0.04546865930473, 0.02270420949825, 0.00746082949812};
// The 4-band prototype. Like kG8 it has 13 taps symmetric about tap 6, which is the centre used in
// the formula below.
const double kG4[13] = {-0.00305151927305, -0.00794862316203, 0.0, 0.04318924038756, 0.12542448210445,
                        0.21227807049160,  0.25,              0.21227807049160, 0.12542448210445, 0.04318924038756,
                        0.0,               -0.00794862316203, -0.00305151927305};

// One frame of QMF data for both channels, with the row pointers PsEncodeFrame takes.
struct Frame {
    // Indexed [array][slot][band]. PsEncodeFrame also writes the downmix back into these rows, and
    // the downmix tests read it from there.
    int16_t re[4][kQmfSlots][kQmfBands] = {};  // left re, left im, right re, right im
    // Energies of the downmix, one row for each of 16 slot pairs.
    int32_t energy[16][kQmfBands] = {};
    // Synthesis output rows at 32-bit scale, compared with the 16-bit rows times 65536.
    int32_t synthRe[kQmfSlots][kQmfSynthBands] = {};
    int32_t synthIm[kQmfSlots][kQmfSynthBands] = {};
    // Row pointers into this object's own arrays, set by the constructor. A copied Frame would
    // still point at the original, so the tests copy only re.
    int16_t* rows[4][kQmfSlots];
    int32_t* energyRows[16];
    int32_t* synthReRows[kQmfSlots];
    int32_t* synthImRows[kQmfSlots];
    PsFrameIo io;
    Frame() {
        for (int a = 0; a < 4; ++a)
            for (int s = 0; s < kQmfSlots; ++s) rows[a][s] = re[a][s];
        for (int t = 0; t < 16; ++t) energyRows[t] = energy[t];
        for (int s = 0; s < kQmfSlots; ++s) {
            synthReRows[s] = synthRe[s];
            synthImRows[s] = synthIm[s];
        }
        // The order matches re (left re, left im, right re, right im), then the energies and the
        // two synthesis arrays.
        io = {rows[0], rows[1], rows[2], rows[3], energyRows, synthReRows, synthImRows};
    }
};

// Random left channel; the right one from it by `right` (per component).
template <typename F>
void fill(Frame& f, std::mt19937& rng, int amp, F right) {
    // Each component is uniform in [-amp, amp]. amp must fit in int16_t, since the right values
    // are cast too.
    std::uniform_int_distribution<int> u(-amp, amp);
    for (int s = 0; s < kQmfSlots; ++s)
        for (int k = 0; k < kQmfBands; ++k) {
            f.re[0][s][k] = (int16_t)u(rng);
            f.re[1][s][k] = (int16_t)u(rng);
            f.re[2][s][k] = (int16_t)right(f.re[0][s][k]);
            f.re[3][s][k] = (int16_t)right(f.re[1][s][k]);
        }
}

TEST(PsHybrid, AnalysisFollowsTheFilterFormula) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> u(-32768, 32767);
    // History only in the first three bands, the ones the hybrid bank splits.
    int16_t hist[2][kPsHistorySlots][kQmfBands] = {};
    int16_t cur[2][kQmfSlots][kQmfBands];
    for (int a = 0; a < 2; ++a)
        for (int s = 0; s < kPsHistorySlots; ++s)
            for (int b = 0; b < 3; ++b) hist[a][s][b] = (int16_t)u(rng);
    for (int a = 0; a < 2; ++a)
        for (int s = 0; s < kQmfSlots; ++s)
            for (int b = 0; b < kQmfBands; ++b) cur[a][s][b] = (int16_t)(u(rng) / 2);
    int16_t* re[kQmfSlots];
    int16_t* im[kQmfSlots];
    for (int s = 0; s < kQmfSlots; ++s) {
        re[s] = cur[0][s];
        im[s] = cur[1][s];
    }
    int32_t outRe[kQmfSlots][kPsHybridBands], outIm[kQmfSlots][kPsHybridBands];
    // Splits QMF band 0 into 8 hybrid bands and bands 1 and 2 into 4 each, placed at 0, 8 and 12.
    PsHybridAnalysis(re, im, outRe, outIm, hist[0], hist[1]);

    const int Q[3] = {8, 4, 4}, first[3] = {0, 8, 12};
    double worst = 0;
    for (int b = 0; b < 3; ++b) {
        const double* g = Q[b] == 8 ? kG8 : kG4;
        // z(i) runs over the history slots and then the current frame, raised by 2^16 to the
        // outputs' scale. Since n + k goes up to kQmfSlots + 11, it stays inside cur only if
        // kPsHistorySlots is at least 12.
        auto z = [&](int i) {
            const int16_t r = i < kPsHistorySlots ? hist[0][i][b] : cur[0][i - kPsHistorySlots][b];
            const int16_t m = i < kPsHistorySlots ? hist[1][i][b] : cur[1][i - kPsHistorySlots][b];
            return std::complex<double>(r * 65536.0, m * 65536.0);
        };
        for (int n = 0; n < kQmfSlots; ++n)
            for (int q = 0; q < Q[b]; ++q) {
                std::complex<double> y = 0;
                for (int k = 0; k < 13; ++k)
                    y += g[k] * z(n + k) * std::polar(1.0, -2 * M_PI / Q[b] * (q + 0.5) * (k - 6));
                const double err = std::max(std::fabs(y.real() - outRe[n][first[b] + q]),
                                            std::fabs(y.imag() - outIm[n][first[b] + q]));
                worst = std::max(worst, err);
            }
    }
    // Q31 products, and the 8-point transform's 16-bit cos 45 degrees (1.1e-5
    // relative): within 2e-5 of full scale, where a wrong phase is off by 1e-2.
    EXPECT_LT(worst, 2e-5 * 2147483648.0);
}

TEST(PsHybrid, SynthesisGivesBackTheBandsSixSlotsLate) {
    std::mt19937 rng(9);
    Frame f;
    fill(f, rng, 30000, [](int v) { return v; });
    int16_t hist[2][kPsHistorySlots][kQmfBands] = {};
    int32_t hre[kQmfSlots][kPsHybridBands], him[kQmfSlots][kPsHybridBands];
    // The input is kept here because synthesis overwrites the rows.
    int16_t in[2][kQmfSlots][3];
    for (int s = 0; s < kQmfSlots; ++s)
        for (int b = 0; b < 3; ++b) {
            in[0][s][b] = f.re[0][s][b];
            in[1][s][b] = f.re[1][s][b];
        }
    PsHybridAnalysis(f.rows[0], f.rows[1], hre, him, hist[0], hist[1]);
    // Writes the three rebuilt bands back into the same left rows, reading the hybrid values just
    // made.
    PsHybridSynthesis(hre, him, f.synthReRows, f.synthImRows, f.rows[0], f.rows[1]);
    int worst = 0;
    // The first kPsDelaySlots slots come from the empty history, so only later slots are compared
    // with the input that many slots earlier.
    for (int s = kPsDelaySlots; s < kQmfSlots; ++s)
        for (int b = 0; b < 3; ++b) {
            worst = std::max(worst, std::abs(f.re[0][s][b] - in[0][s - kPsDelaySlots][b]));
            worst = std::max(worst, std::abs(f.re[1][s][b] - in[1][s - kPsDelaySlots][b]));
            // The 16-bit row is the 32-bit synthesis value rounded; for example 98304 (1.5 *
            // 65536) becomes (98304 + 32768) >> 16 = 2.
            EXPECT_EQ(f.re[0][s][b], (f.synthRe[s][b] + 0x8000) >> 16);
        }
    // Analysis followed by synthesis must rebuild each value to within 1.
    EXPECT_LE(worst, 1);
}

struct PsRun {
    PsEncoder ps;
    int16_t exponent = 0;
    // A fresh encoder with the given config; each test makes its own.
    explicit PsRun(uint32_t config) { PsCreateEncoder(&ps, config); }
    // Encodes `frames` frames; the last frame's input is kept in `last`.
    template <typename F>
    void encode(int frames, int amp, F right, Frame* last, unsigned seed = 1) {
        // Each frame draws new values from one generator. Afterwards *last holds the last frame's
        // rows as PsEncodeFrame left them, and the downmix tests read those as the downmix.
        std::mt19937 rng(seed);
        for (int i = 0; i < frames; ++i) {
            fill(*last, rng, amp, right);
            int16_t le = 0, re = 0, ee = 0;
            PsEncodeFrame(&ps, &last->io, &le, &re, &ee);
            // Only the left exponent of the last frame is kept; the energy exponent must be -1 in
            // every frame.
            exponent = le;
            EXPECT_EQ(ee, -1);
        }
    }
};

TEST(PsParameters, EdgeCases) {
    struct Case {
        const char* name;
        uint32_t config;
        int (*right)(int);
        int iid, iccLow, iccHigh;  // expected indices; ICC below / from band 12
    };
    // ICC indices split at band 12. Anti-phase gives 7 below it and 0 from it in 20 bands, and 7
    // in every band in 10-band mode.
    const Case cases[] = {
        {"identical", 0, [](int v) { return v; }, 0, 0, 0},
        {"left only", 0, [](int) { return 0; }, 7, 0, 0},
        {"right only", 0, [](int) { return 0; }, -7, 0, 0},
        {"anti-phase", 0, [](int v) { return -v; }, 0, 7, 0},
        {"anti-phase, 10 bands", kPsLowRes, [](int v) { return -v; }, 0, 7, 7},
    };
    for (const Case& k : cases) {
        PsRun r(k.config);
        Frame f;
        // A right-only signal cannot come from `right`, which derives right from left. So the left
        // rows are filled and then zeroed, for two frames.
        if (std::string(k.name) == "right only") {
            std::mt19937 rng(3);
            for (int i = 0; i < 2; ++i) {
                fill(f, rng, 20000, [](int v) { return v; });
                std::memset(f.re[0], 0, sizeof f.re[0]);
                std::memset(f.re[1], 0, sizeof f.re[1]);
                int16_t le = 0, re = 0, ee = 0;
                PsEncodeFrame(&r.ps, &f.io, &le, &re, &ee);
            }
        } else {
            r.encode(2, 20000, k.right, &f);
        }
        // 10 bands with kPsLowRes, otherwise 20.
        EXPECT_EQ(r.ps.bandCount, k.config ? 10 : 20) << k.name;
        for (int b = 0; b < r.ps.bandCount; ++b) {
            EXPECT_EQ(PsIidIndex(r.ps.iidRatio[b]), k.iid) << k.name << " band " << b;
            EXPECT_EQ(PsIccIndex(r.ps.iccValue[b]), b < 12 ? k.iccLow : k.iccHigh) << k.name << " band " << b;
        }
        if (std::string(k.name) == "identical") {
            for (int b = 0; b < 20; ++b) {
                EXPECT_NEAR(r.ps.iidRatio[b], 0x800000, 16) << b;  // reciprocal approximation
                // Above band 12 the two squared parts round a little below 1.
                EXPECT_NEAR(r.ps.iccValue[b], 0x7FFFFFFF, b < 12 ? 0 : 64) << b;
            }
        }
    }
}

TEST(PsDownmix, AntiPhaseChannelsCancel) {
    // R = -L: the gain is capped, and what it scales is nothing.
    PsRun r(0);
    Frame f;
    r.encode(2, 20000, [](int v) { return -v; }, &f);
    int worst = 0;
    for (int s = 0; s < kQmfSlots; ++s)
        for (int k = 0; k < kQmfBands; ++k) {
            // Both downmix rows, re and im, must be near 0 in every slot and band.
            worst = std::max(worst, std::abs((int)f.re[0][s][k]));
            worst = std::max(worst, std::abs((int)f.re[1][s][k]));
        }
    EXPECT_LE(worst, 1);  // halving odd values before the sum
}

TEST(PsDownmix, KeepsThePowerOfBothChannels) {
    // Identical channels: gain 1, the downmix is the left channel (at a quarter
    // of its scale, exponent - 2), six slots late above the hybrid bands.
    {
        PsRun r(0);
        Frame f;
        std::mt19937 rng(11);
        Frame prev;
        fill(prev, rng, 20000, [](int v) { return v; });
        // prev keeps the input, because the encoder overwrites f's rows with the downmix. The
        // frame is encoded once, and le = -2 is the quarter scale.
        std::memcpy(f.re, prev.re, sizeof f.re);
        int16_t le = 0, re = 0, ee = 0;
        PsEncodeFrame(&r.ps, &f.io, &le, &re, &ee);
        EXPECT_EQ(le, -2);
        EXPECT_EQ(ee, -1);
        int worst = 0;
        for (int s = kPsDelaySlots; s < kQmfSlots; ++s)
            for (int k = 0; k < kQmfBands; ++k) {
                // Times 4 brings the values back to input scale, compared with the input
                // kPsDelaySlots earlier.
                worst = std::max(worst, std::abs(4 * f.re[0][s][k] - prev.re[0][s - kPsDelaySlots][k]));
                worst = std::max(worst, std::abs(4 * f.re[1][s][k] - prev.re[1][s - kPsDelaySlots][k]));
                if (k < kQmfSynthBands) {
                    // Below kQmfSynthBands, the synthesis rows hold the same downmix at 2^16 times
                    // the 16-bit value, within one unit.
                    EXPECT_NEAR(f.synthRe[s][k], f.re[0][s][k] * 65536.0, 65536.0);
                }
            }
        EXPECT_LE(worst, 8);  // rounding of the quarter-scale values
    }
    // Left only: gain sqrt(2), |M|^2 = |L|^2 / 2; the energy rows hold the
    // slot-pair energies of the downmix.
    {
        PsRun r(0);
        Frame f;
        r.encode(2, 20000, [](int) { return 0; }, &f);
        // A new generator with seed 1, encode's default seed, draws the same two frames again, so
        // first and second are the inputs encode used.
        std::mt19937 rng(1);
        Frame first, second;
        fill(first, rng, 20000, [](int) { return 0; });
        fill(second, rng, 20000, [](int) { return 0; });
        double pin = 0, pout = 0;
        for (int s = kPsDelaySlots; s < kQmfSlots; ++s)
            for (int k = 3; k < kQmfBands; ++k) {
                const double l0 = second.re[0][s - kPsDelaySlots][k], l1 = second.re[1][s - kPsDelaySlots][k];
                pin += l0 * l0 + l1 * l1;
                const double m0 = 4.0 * f.re[0][s][k], m1 = 4.0 * f.re[1][s][k];
                pout += m0 * m0 + m1 * m1;
            }
        // Output power must be half the input, -3.01 dB, within 0.05 dB.
        EXPECT_NEAR(10 * std::log10(pout / pin), 10 * std::log10(0.5), 0.05);
        // Energy rows 4 to 15 cover slot pairs from slot 8. Every seventh band from 3 is sampled,
        // with 2 % plus 2000 allowed.
        for (int t = 4; t < 16; ++t)
            for (int k = 3; k < kQmfBands; k += 7) {
                // Energy exponent 2e - 1 = -1 against values at e - 2 = -2.
                const double m = 0.5 * (std::pow(4.0 * f.re[0][2 * t][k], 2) + std::pow(4.0 * f.re[1][2 * t][k], 2) +
                                        std::pow(4.0 * f.re[0][2 * t + 1][k], 2) +
                                        std::pow(4.0 * f.re[1][2 * t + 1][k], 2));
                EXPECT_NEAR(f.energy[t][k], m, 0.02 * m + 2000) << t << " " << k;
            }
    }
}

// Near full-scale tones in the top stereo band (QMF bands 35..63) make sums
// far beyond 32 bits; the right channel is 6 dB down.
TEST(PsParameters, LoudWideBandKeepsItsLevelRatio) {
    PsRun r(0);
    Frame f;
    for (int i = 0; i < 2; ++i) {
        // Clearing the frame leaves only bands 35 to 63 carrying the tones.
        std::memset(f.re, 0, sizeof f.re);
        for (int s = 0; s < kQmfSlots; ++s)
            for (int k = 35; k < kQmfBands; ++k) {
                // 32 * i moves the second frame's phase on, as if its slots followed the first
                // frame's.
                const double ph = 0.4 * (s + 32 * i) * (k - 30);
                f.re[0][s][k] = (int16_t)std::lround(32000 * std::cos(ph));
                f.re[1][s][k] = (int16_t)std::lround(32000 * std::sin(ph));
                // Right is left halved: a level ratio of 20 log10 2 = 6.02 dB.
                f.re[2][s][k] = (int16_t)(f.re[0][s][k] / 2);
                f.re[3][s][k] = (int16_t)(f.re[1][s][k] / 2);
            }
        int16_t le = 0, re = 0, ee = 0;
        PsEncodeFrame(&r.ps, &f.io, &le, &re, &ee);
    }
    // 6.02 dB lies between the 5.5 and 8.5 dB decision levels: index 3 (7 dB).
    EXPECT_EQ(PsIidIndex(r.ps.iidRatio[19]), 3);
    // Scaled copies are fully coherent, which gives ICC index 0.
    EXPECT_EQ(PsIccIndex(r.ps.iccValue[19]), 0);
}

TEST(PsQuantiser, DecisionLevels) {
    const int32_t* L = AacEnc_iidQuantLeft;
    const int32_t* R = AacEnc_iidQuantRight;
    const struct {
        int32_t ratio;
        int index;
    } iid[] = {{0x800000, 0}, {R[0], 0},      {R[0] - 1, -1}, {R[1] + 1, -1}, {R[1], -2}, {R[5] + 1, -5},
               {R[5], -6},    {R[6] + 1, -6}, {R[6], -7},     {0, -7},    {L[0], 0},      {L[0] + 1, 1},
               {L[1] - 1, 1}, {L[1], 2},      {L[5], 6},      {L[6] - 1, 6}, {L[6], 7},   {0x7FFFFFFF, 7}};
    // A ratio equal to a decision level takes the outer index, except for the first level on each
    // side, which stays at 0: L[1] gives 2 but L[0] gives 0, and R[1] gives -2 but R[0] gives 0.
    // The extremes 0 and 0x7FFFFFFF give -7 and 7.
    for (const auto& c : iid) EXPECT_EQ(PsIidIndex(c.ratio), c.index) << c.ratio;
    const int32_t* C = AacEnc_iccQuant;
    const struct {
        int32_t value;
        int index;
    } icc[] = {{0x7FFFFFFF, 0}, {C[0], 0}, {C[0] - 1, 1}, {C[1], 1}, {C[1] - 1, 2}, {0, 5},
               {C[6], 6},       {C[6] - 1, 7}, {(int32_t)0x80000000, 7}};
    // The ICC index grows as the value falls. A value equal to C[j] gives j and one below it gives
    // j + 1; 0x7FFFFFFF gives 0, and the most negative value gives 7.
    for (const auto& c : icc) EXPECT_EQ(PsIccIndex(c.value), c.index) << c.value;
}

using Reader = codectest::BitReader;

// Fields stay -1 when they are not read from the payload.
struct Payload {
    bool header = false;
    int enableIid = -1, enableIcc = -1, iidMode = -1, iccMode = -1, envelopes = -1;
    int iidDt = -1, iccDt = -1;
    std::vector<int> iid, icc;
};

// Reads one PS payload as a decoder would, with `prev` the decoder's last values.
Payload parse(PsEncoder* ps, int bits, Payload* state) {
    AacEncBitBufFlush(&ps->payload);
    Reader r{ps->payloadMem, (size_t)bits};
    Payload p;
    EXPECT_EQ(r.read(2), 2u) << "extension id";
    p.header = r.read(1) != 0;
    if (p.header) {
        state->enableIid = (int)r.read(1);
        if (state->enableIid) state->iidMode = (int)r.read(3);
        state->enableIcc = (int)r.read(1);
        if (state->enableIcc) state->iccMode = (int)r.read(3);
        EXPECT_EQ(r.read(1), 0u) << "no extension";
    }
    p.enableIid = state->enableIid;
    p.enableIcc = state->enableIcc;
    EXPECT_EQ(r.read(1), 0u) << "frame class";
    p.envelopes = (int)r.read(2);
    // Either mode being 0 means 10 values, otherwise 20.
    const int n = state->iidMode == 0 || state->iccMode == 0 ? 10 : 20;
    // On the first call, 20 zeros are the previous values.
    if (state->iid.empty()) state->iid.assign(20, 0), state->icc.assign(20, 0);
    // A disabled parameter decodes as all zeros.
    if (!p.enableIid) state->iid.assign(20, 0);
    if (!p.enableIcc) state->icc.assign(20, 0);
    // Only an envelope count of 1 carries values; a count of 0 keeps the previous ones.
    if (p.envelopes == 1) {
        if (p.enableIid) {
            p.iidDt = (int)r.read(1);
            for (int k = 0; k < n; ++k) {
                // 29 codewords for the differences -14..14.
                const int d = p.iidDt ? r.huff(AacEnc_aBookPsIidTimeCode, AacEnc_aBookPsIidTimeLength, 29, 14)
                                      : r.huff(AacEnc_aBookPsIidFreqCode, AacEnc_aBookPsIidFreqLength, 29, 14);
                // Time differences add to the previous frame's value in the same band; frequency
                // differences add to the band below, starting from 0. For example, frequency
                // differences 3 and -1 give 3 and 2.
                state->iid[k] = p.iidDt ? state->iid[k] + d : (k ? state->iid[k - 1] : 0) + d;
            }
        }
        if (p.enableIcc) {
            p.iccDt = (int)r.read(1);
            for (int k = 0; k < n; ++k) {
                // 15 codewords for the differences -7..7.
                const int d = p.iccDt ? r.huff(AacEnc_aBookPsIccTimeCode, AacEnc_aBookPsIccTimeLength, 15, 7)
                                      : r.huff(AacEnc_aBookPsIccFreqCode, AacEnc_aBookPsIccFreqLength, 15, 7);
                state->icc[k] = p.iccDt ? state->icc[k] + d : (k ? state->icc[k - 1] : 0) + d;
            }
        }
    }
    // Every written bit must be consumed.
    EXPECT_EQ(r.pos, (size_t)bits) << "bit count";
    p.iid = state->iid;
    p.icc = state->icc;
    return p;
}

// Ratio and coherence values that quantise to the given indices.
void setIndices(PsEncoder* ps, const std::vector<int>& iid, const std::vector<int>& icc) {
    for (size_t k = 0; k < iid.size(); ++k) {
        const int i = iid[k];
        ps->iidRatio[k] = i == 0 ? 0x800000
                          : i > 0 ? (i == 7 ? 0x7FFFFFFF : AacEnc_iidQuantLeft[i - 1] + 1)
                                  : (i == -7 ? 0 : AacEnc_iidQuantRight[-i - 1] - 1);
        ps->iccValue[k] = icc[k] == 0 ? 0x7FFFFFFF : AacEnc_iccQuant[icc[k]];
    }
}

TEST(PsPayload, ReadsBackAsTheQuantisedParameters) {
    PsEncoder ps;
    PsCreateEncoder(&ps, 0);
    Payload dec;
    std::vector<int> iid(20), icc(20);
    for (int k = 0; k < 20; ++k) {
        // IID indices cycle through -7..7 and ICC through 0..7 across the 20 bands.
        iid[k] = (k % 15) - 7;
        icc[k] = k % 8;
    }
    setIndices(&ps, iid, icc);
    // A frame with an SBR header: PS header, one envelope, frequency coded.
    int bits = PsWriteData(&ps, 1);
    // parse stores the header's enable flags and modes in dec for the later payloads.
    Payload p = parse(&ps, bits, &dec);
    EXPECT_TRUE(p.header);
    // Mode 1 means 20 bands.
    EXPECT_EQ(dec.iidMode, 1);
    EXPECT_EQ(dec.iccMode, 1);
    EXPECT_EQ(p.envelopes, 1);
    EXPECT_EQ(p.iidDt, 0);
    EXPECT_EQ(p.iccDt, 0);
    EXPECT_EQ(p.iid, iid);
    EXPECT_EQ(p.icc, icc);
    // The buffer still holds the payload: refused, nothing written.
    EXPECT_EQ(PsWriteData(&ps, 0), -1);
    // The refusal adds no bits.
    EXPECT_EQ(AacEncBitBufGetCount(&ps.payload), bits);
    // Clears the buffer; without this every later PsWriteData would be refused, as just above.
    AacEncBitBufReset(&ps.payload, ps.payloadMem, kPsPayloadBytes);

    // Unchanged parameters without a header: no envelope, six bits.
    bits = PsWriteData(&ps, 0);
    // Six bits: 2 for the extension id, 1 header flag, 1 frame class and 2 for an envelope count
    // of 0.
    EXPECT_EQ(bits, 6);
    p = parse(&ps, bits, &dec);
    EXPECT_FALSE(p.header);
    EXPECT_EQ(p.envelopes, 0);
    AacEncBitBufReset(&ps.payload, ps.payloadMem, kPsPayloadBytes);

    // A small change in every band: time differences are cheaper.
    for (int k = 0; k < 20; ++k) iid[k] += iid[k] < 7 ? 1 : -1;
    // Each index moved by one: 7 steps down to 6, and every other index steps up.
    setIndices(&ps, iid, icc);
    bits = PsWriteData(&ps, 0);
    p = parse(&ps, bits, &dec);
    EXPECT_EQ(p.envelopes, 1);
    // dec still holds the previous frame's values, so time decoding rebuilds the new ones.
    EXPECT_EQ(p.iidDt, 1);
    EXPECT_EQ(p.iid, iid);
    EXPECT_EQ(p.icc, icc);
    AacEncBitBufReset(&ps.payload, ps.payloadMem, kPsPayloadBytes);

    // The same change with an SBR header: frequency coding all the same.
    for (int k = 0; k < 20; ++k) iid[k] += iid[k] < 7 ? 1 : -1;
    setIndices(&ps, iid, icc);
    bits = PsWriteData(&ps, 1);
    p = parse(&ps, bits, &dec);
    EXPECT_TRUE(p.header);
    // With a header the values are frequency coded, even where time differences would be cheaper.
    EXPECT_EQ(p.iidDt, 0);
    EXPECT_EQ(p.iid, iid);
    AacEncBitBufReset(&ps.payload, ps.payloadMem, kPsPayloadBytes);

    // All IID indices 0: IID disabled, announced by a header.
    setIndices(&ps, std::vector<int>(20, 0), icc);
    bits = PsWriteData(&ps, 0);
    p = parse(&ps, bits, &dec);
    // Disabling IID changes the header fields, so a header is sent even though 0 was passed.
    EXPECT_TRUE(p.header);
    EXPECT_EQ(p.enableIid, 0);
    EXPECT_EQ(p.enableIcc, 1);
    EXPECT_EQ(p.icc, icc);
}

TEST(PsPayload, TenBandModeCodesTenValues) {
    // The boundary lies between 20999 and 21000; below it the low-resolution config is chosen.
    EXPECT_EQ(PsChooseBandResolution(20999), kPsLowRes);
    EXPECT_EQ(PsChooseBandResolution(21000), 0u);
    PsEncoder ps;
    PsCreateEncoder(&ps, kPsLowRes);
    std::vector<int> iid = {3, -2, 0, 7, -7, 1, 1, 2, 0, -1}, icc = {0, 1, 2, 3, 4, 5, 6, 7, 7, 0};
    // Padded to 20 entries for setIndices; only the first 10 bands are coded and compared.
    iid.resize(20);
    icc.resize(20);
    setIndices(&ps, iid, icc);
    Payload dec;
    const int bits = PsWriteData(&ps, 1);
    const Payload p = parse(&ps, bits, &dec);
    // Mode 0 means 10 bands.
    EXPECT_EQ(dec.iidMode, 0);
    EXPECT_EQ(dec.iccMode, 0);
    EXPECT_EQ(std::vector<int>(p.iid.begin(), p.iid.begin() + 10), std::vector<int>(iid.begin(), iid.begin() + 10));
    EXPECT_EQ(std::vector<int>(p.icc.begin(), p.icc.begin() + 10), std::vector<int>(icc.begin(), icc.begin() + 10));
}

}  // namespace
