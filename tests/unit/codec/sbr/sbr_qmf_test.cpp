// SBR building blocks: the generated SBR/PS tables against the standard-table
// copies, the small utility routines, and the QMF analysis and synthesis banks
// against a floating-point model of the filter bank.
#include "sbr/sbr_qmf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codec_measure.h"
#include "common/fixpoint.h"
#include "sbr/sbr_tables.h"
#include "sbr/sbr_util.h"

using namespace aacenc;

namespace {

std::string tablePath(const std::string& name) {
    // TARKA_SOURCE_DIR, when set, overrides the compiled-in source directory for locating the
    // table files.
    const char* src = std::getenv("TARKA_SOURCE_DIR");
    return std::string(src ? src : AACTEST_SOURCE_DIR) + "/codec/tables/" + name;
}

// Reads one coefficient per line, skipping blank lines and '#' lines; a missing file gives an
// empty vector, which the size check at 720 catches.
std::vector<double> readPrototype() {
    std::ifstream f(tablePath("sbr_qmf_prototype_640.txt"));
    std::vector<double> c;
    std::string line;
    while (std::getline(f, line))
        if (!line.empty() && line[0] != '#') c.push_back(std::stod(line));
    return c;
}

TEST(SbrTables, HuffmanBooksMatchTheDataFiles) {
    struct Book {
        const char* file;
        const uint32_t* code;
        const uint8_t* length;
        size_t entries;
    };
    const Book books[] = {
        {"sbr_t_huffman_env_1_5db.tsv", AacEnc_v_Huff_envelopeLevelC10T, AacEnc_v_Huff_envelopeLevelL10T,
         121},
        {"sbr_f_huffman_env_1_5db.tsv", AacEnc_v_Huff_envelopeLevelC10F, AacEnc_v_Huff_envelopeLevelL10F,
         121},
        {"sbr_t_huffman_env_bal_1_5db.tsv", AacEnc_bookSbrEnvBalanceC10T, AacEnc_bookSbrEnvBalanceL10T, 49},
        {"sbr_f_huffman_env_bal_1_5db.tsv", AacEnc_bookSbrEnvBalanceC10F, AacEnc_bookSbrEnvBalanceL10F, 49},
        {"sbr_t_huffman_env_3_0db.tsv", AacEnc_v_Huff_envelopeLevelC11T, AacEnc_v_Huff_envelopeLevelL11T, 63},
        {"sbr_f_huffman_env_3_0db.tsv", AacEnc_v_Huff_envelopeLevelC11F, AacEnc_v_Huff_envelopeLevelL11F, 63},
        {"sbr_t_huffman_env_bal_3_0db.tsv", AacEnc_bookSbrEnvBalanceC11T, AacEnc_bookSbrEnvBalanceL11T, 25},
        {"sbr_f_huffman_env_bal_3_0db.tsv", AacEnc_bookSbrEnvBalanceC11F, AacEnc_bookSbrEnvBalanceL11F, 25},
        {"sbr_t_huffman_noise_3_0db.tsv", AacEnc_v_Huff_NoiseLevelC11T, AacEnc_v_Huff_NoiseLevelL11T, 63},
        {"sbr_t_huffman_noise_bal_3_0db.tsv", AacEnc_bookSbrNoiseBalanceC11T, AacEnc_bookSbrNoiseBalanceL11T,
         25},
        {"ps_huffman_iid_default_freq.tsv", AacEnc_aBookPsIidFreqCode, AacEnc_aBookPsIidFreqLength, 29},
        {"ps_huffman_iid_default_time.tsv", AacEnc_aBookPsIidTimeCode, AacEnc_aBookPsIidTimeLength, 29},
        {"ps_huffman_icc_freq.tsv", AacEnc_aBookPsIccFreqCode, AacEnc_aBookPsIccFreqLength, 15},
        {"ps_huffman_icc_time.tsv", AacEnc_aBookPsIccTimeCode, AacEnc_aBookPsIccTimeLength, 15},
    };
    for (const Book& b : books) {
        // Each row gives a signed value with its index, code length and hex code.
        auto rows = codectest::readTableRows(tablePath(b.file));
        ASSERT_EQ(rows.size(), b.entries) << b.file;
        // Values are centred on zero: with 121 entries, value -60 sits at index 0 and 60 at index
        // 120.
        const int offset = (int)b.entries / 2;
        for (const auto& r : rows) {
            const int i = std::stoi(r.at("index"));
            ASSERT_EQ(std::stoi(r.at("value")) + offset, i) << b.file;
            EXPECT_EQ(b.length[i], std::stoi(r.at("length"))) << b.file << " " << i;
            EXPECT_EQ(b.code[i], std::stoul(r.at("code_hex"), nullptr, 16)) << b.file << " " << i;
        }
    }
}

TEST(SbrTables, QmfPrototypeInBothLayouts) {
    const auto c = readPrototype();
    ASSERT_EQ(c.size(), 640u);
    // Quantises a prototype coefficient to Q15 by rounding it times 32768.
    auto q = [&](int n) { return (int)std::lround(32768.0 * c[n]); };
    // The first layout stores 65 groups of five taps, coefficient n + 128 m, followed by five more
    // taps at 128 * (4 - m).
    for (int n = 0; n <= 64; ++n)
        for (int m = 0; m < 5; ++m)
            EXPECT_EQ(AacEnc_sbr_qmf_64_640_enc[5 * n + m], q(n + 128 * m)) << n << " " << m;
    for (int m = 0; m < 5; ++m) EXPECT_EQ(AacEnc_sbr_qmf_64_640_enc[325 + m], q(128 * (4 - m)));
    // The second layout stores 64 rows of ten taps, read backwards through the window: c[639 - i -
    // 64 k].
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(AacEnc_sbr_qmf_640_rows[10 * i + k], q(639 - i - 64 * k)) << i << " " << k;
    // The rotation tables' ends: the saturated quarter and the first angles.
    EXPECT_EQ(AacEnc_sbr_alt_sin_twiddle_L32_enc[16], 32767);
    EXPECT_EQ(AacEnc_sbr_alt_sin_twiddle_L32_enc[0], 0);
    EXPECT_EQ(AacEnc_sbr_alt_twiddle_L64_enc[1], 32767);  // cos 0
    // The first entry of the L64 twiddle table is sin(pi / 256) in Q15.
    EXPECT_EQ(AacEnc_sbr_twiddle_L64_enc[0], (int)std::lround(32768 * std::sin(M_PI / 256)));
}

TEST(SbrUtil, VectorsGrowFromEitherEnd) {
    int16_t v[8] = {7, 8};
    int16_t count = 2;
    const int16_t vals[3] = {1, 2, 3};
    SbrPrependValues(v, &count, vals, 3);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(std::vector<int16_t>(v, v + 5), (std::vector<int16_t>{1, 2, 3, 7, 8}));
    // A count of 0, or of -1, leaves both the vector and its count unchanged.
    SbrPrependValues(v, &count, vals, 0);
    SbrAppendValues(v, &count, vals, -1);
    EXPECT_EQ(count, 5);
    SbrAppendValue(v, &count, 9);
    SbrPrependValue(v, &count, 0);
    EXPECT_EQ(std::vector<int16_t>(v, v + count), (std::vector<int16_t>{0, 1, 2, 3, 7, 8, 9}));
}

TEST(SbrUtil, ShellSortsAscending) {
    int16_t one[1] = {5};
    SbrShellSort16(one, 1);
    SbrShellSort16(one, 0);
    EXPECT_EQ(one[0], 5);
    // The extremes of int16 sort correctly, so the comparisons cannot overflow.
    int16_t four[4] = {3, -32768, 32767, -1};
    SbrShellSort16(four, 4);
    EXPECT_EQ(std::vector<int16_t>(four, four + 4), (std::vector<int16_t>{-32768, -1, 3, 32767}));
    std::mt19937 rng(7);
    for (int n : {2, 13, 14, 40, 41, 64, 200}) {
        std::vector<int32_t> a(n);
        std::vector<int16_t> b(n);
        for (int i = 0; i < n; ++i) {
            a[i] = (int32_t)rng();
            // Taking values modulo 50 forces duplicates, so ties are tested against std::sort.
            b[i] = (int16_t)(rng() % 50);  // ties
        }
        auto sa = a;
        auto sb = b;
        std::sort(sa.begin(), sa.end());
        std::sort(sb.begin(), sb.end());
        SbrShellSort32(a.data(), n);
        SbrShellSort16(b.data(), n);
        EXPECT_EQ(a, sa) << n;
        EXPECT_EQ(b, sb) << n;
    }
}

TEST(SbrUtil, MulDivIsAQ31Fraction) {
    struct Case {
        int32_t a, b, c;
    };
    const Case cases[] = {{1 << 30, 3, 4},      {0x7FFFFFFF, 100, 1000},     {123456789, 5000, 7000},
                          {-(1 << 29), 77, 80}, {0x40000000, 1, 0x7FFFFFFF}, {5, 1 << 20, 1 << 21}};
    for (const Case& t : cases) {
        // Checks SbrMulDiv32(a, b, c) against a * b / c, within 4 plus a relative error of 2e-8;
        // for example, 1 << 30 with 3 / 4 should give 805306368.
        const double want = (double)t.a * t.b / t.c;
        EXPECT_NEAR(SbrMulDiv32(t.a, t.b, t.c), want, 4.0 + std::fabs(want) * 2e-8)
            << t.a << " " << t.b << " " << t.c;
    }
}

// The analysis bank with its buffers, and a floating-point model of the same
// bank fed with the same samples.
struct Analysis {
    // Holds the analysis bank's state between calls; it is cleared before init.
    int16_t delay[1280] = {};
    SbrQmfBank bank = {};
    int16_t re[32][64], im[32][64];
    // The QMF routines take arrays of row pointers, one row per slot.
    int16_t* reRows[32];
    int16_t* imRows[32];
    Analysis() {
        SbrInitAnalysisQmf(0, &bank, delay);
        for (int l = 0; l < 32; ++l) {
            reRows[l] = re[l];
            imRows[l] = im[l];
        }
    }
    void run(const int16_t* pcm, int stride = 1) { SbrAnalysisQmf(pcm, stride, reRows, imRows, &bank); }
    // Outputs are scaled by 2 to the power outExponent, so multiplying by 2 to the power
    // -outExponent returns them to the model's units.
    double scale() const { return std::ldexp(1.0, -bank.outExponent); }
};

struct ModelBank {
    std::vector<double> c = readPrototype();
    std::vector<double> history = std::vector<double>(640, 0.0);  // oldest first
    // Feeds 64 samples; returns the slot's 64 complex values.
    std::vector<std::complex<double>> slot(const int16_t* x) {
        // The history keeps the last 640 samples, dropping the oldest 64 on each slot.
        history.erase(history.begin(), history.begin() + 64);
        history.insert(history.end(), x, x + 64);
        double u[128] = {};
        // Folds the 640-tap window into 128 sums, with the newest sample at n = 0.
        for (int n = 0; n < 640; ++n) u[n % 128] += history[639 - n] * c[n];
        std::vector<std::complex<double>> X(64);
        for (int k = 0; k < 64; ++k) {
            double r = 0, i = 0;
            for (int m = 0; m < 128; ++m) {
                // Complex modulation at band centre (k + 0.5), normalised by 128.
                const double a = M_PI * (k + 0.5) * (2 * m + 1) / 128;
                r += u[m] * std::cos(a);
                i += u[m] * std::sin(a);
            }
            X[k] = {r / 128, i / 128};
        }
        return X;
    }
};

TEST(SbrQmf, AnalysisFollowsTheFilterBankAcrossLevelChanges) {
    // Loud noise, a quiet frame, digital silence (the loud past still rings in
    // slots 0-8), then a near full-scale frame: the block exponent follows.
    std::mt19937 rng(3);
    const int amps[] = {20000, 300, 0, 32767, 9000};
    Analysis a;
    ModelBank model;
    std::vector<int> exps;
    for (int amp : amps) {
        // 2048 samples make one frame of 32 slots of 64 samples.
        std::vector<int16_t> pcm(2048);
        std::uniform_int_distribution<int> d(-amp, amp);
        for (auto& s : pcm) s = (int16_t)d(rng);
        a.run(pcm.data());
        exps.push_back(a.bank.outExponent);
        double peak = 0, worst = 0;
        for (int l = 0; l < 32; ++l) {
            auto X = model.slot(&pcm[64 * l]);
            for (int k = 0; k < 64; ++k) {
                peak = std::max(peak, std::abs(X[k]));
                worst = std::max(worst,
                                 std::abs(std::complex<double>(a.re[l][k], a.im[l][k]) * a.scale() - X[k]));
            }
        }
        if (amp == 0) {
            // Only the ringing of the quiet frame is left: tiny but not lost.
            EXPECT_GT(peak, 0.0);
        }
        // The error must stay within 0.2% of the frame's peak, or within a few hundredths of one
        // output step when that is larger.
        EXPECT_LT(worst, std::max(peak * 2e-3, 0.02 * a.scale() * 4))
            << "amp " << amp << " exp " << a.bank.outExponent;
    }
    // The block exponent never goes above 15.
    EXPECT_LE(*std::max_element(exps.begin(), exps.end()), 15);
    // The exponent follows the quieter signal once the loud past has left the delay line.
    EXPECT_GT(exps[2], exps[0]);
    EXPECT_LT(exps[3], exps[2]);
}

TEST(SbrQmf, ImpulseReachesTenSlotsAndSinesTheirBand) {
    for (int branch : {0, 17, 63}) {
        Analysis a;
        std::vector<int16_t> pcm(2048, 0);
        // A single impulse in the first slot can only reach slots 0 to 9, the span of the 640-tap
        // window.
        pcm[branch] = 32000;
        a.run(pcm.data());
        int early = 0;
        for (int l = 0; l < 32; ++l) {
            int energy = 0;
            for (int k = 0; k < 64; ++k) energy += std::abs(a.re[l][k]) + std::abs(a.im[l][k]);
            if (l < 10)
                early += energy > 0;
            else
                EXPECT_EQ(energy, 0) << branch << " slot " << l;
        }
        EXPECT_GE(early, 5) << branch;  // the window's outer taps may round to nothing
    }
    for (int band : {1, 20, 45, 62}) {
        Analysis a;
        std::vector<int16_t> pcm(4096);
        // Stereo-interleaved: the other channel carries a different sine that must not leak in.
        for (int n = 0; n < 2048; ++n) {
            // A phase step of pi * (band + 0.5) / 64 per sample places the sine at the centre of
            // QMF band band.
            pcm[2 * n] = (int16_t)std::lround(12000 * std::sin(M_PI * (band + 0.5) * n / 64));
            pcm[2 * n + 1] = (int16_t)std::lround(12000 * std::sin(M_PI * 10.5 * n / 64));
        }
        // A stride of 2 reads only the even-indexed channel.
        a.run(pcm.data(), 2);
        int32_t en[16][64];
        int32_t* rows[16];
        for (int t = 0; t < 16; ++t) rows[t] = en[t];
        // Adjacent slots are paired, so 32 slots give 16 energy rows.
        SbrGetSlotEnergies(rows, a.reRows, a.imRows, 64, 32);
        double inBand = 0, total = 0;
        // Energy rows 8 to 15 cover slots 16 to 31.
        for (int t = 8; t < 16; ++t)  // past the filter's start-up
            for (int k = 0; k < 64; ++k) {
                total += en[t][k];
                if (k == band) inBand += en[t][k];
            }
        EXPECT_GT(inBand / total, 0.99) << band;
    }
}

TEST(SbrQmf, SlotEnergiesPairSlotsAndIgnoreAnOddLastSlot) {
    int16_t re[3][2] = {{100, -200}, {300, 0}, {32767, 32767}};
    int16_t im[3][2] = {{-32768, 5}, {7, -7}, {32767, 32767}};
    int16_t* r[3] = {re[0], re[1], re[2]};
    int16_t* i[3] = {im[0], im[1], im[2]};
    int32_t e[2][2] = {{-1, -1}, {-1, -1}};
    int32_t* er[2] = {e[0], e[1]};
    SbrGetSlotEnergies(er, r, i, 2, 3);
    // Each energy is the sum over the slot pair of re² >> 1 and im² >> 1; -32768 squared is 2^30,
    // halved to 2^29, with no overflow.
    EXPECT_EQ(e[0][0], (100 * 100 >> 1) + (32768 * 32768 >> 1) + (300 * 300 >> 1) + (7 * 7 >> 1));
    EXPECT_EQ(e[0][1], (200 * 200 >> 1) + (5 * 5 >> 1) + 0 + (7 * 7 >> 1));
    EXPECT_EQ(e[1][0], -1);  // slot 2 has no partner
}

struct Synthesis {
    int16_t delay[640] = {};
    SbrQmfBank bank = {};
    int32_t re[32][32], im[32][32];
    int32_t* reRows[32];
    int32_t* imRows[32];
    Synthesis() {
        // A bank of 32 bands produces 32 samples per slot, so 1024 per frame.
        SbrInitSynthesisQmf(&bank, 32, delay);
        for (int l = 0; l < 32; ++l) {
            reRows[l] = re[l];
            imRows[l] = im[l];
        }
    }
};

TEST(SbrQmf, SynthesisOfSilenceAndOfTheMostNegativeValue) {
    Synthesis s;
    std::memset(s.re, 0, sizeof s.re);
    std::memset(s.im, 0, sizeof s.im);
    int16_t out[1024];
    // Filling the output with 1 first proves that every one of the 1024 samples is written.
    std::fill(out, out + 1024, 1);
    SbrSynthesisQmf(s.reRows, s.imRows, 0, out, &s.bank);
    EXPECT_TRUE(std::all_of(out, out + 1024, [](int16_t v) { return v == 0; }));
    // -2^31 negates to 2^31 - 1 rather than wrapping to itself, so the most
    // negative and the most positive value give outputs of opposite sign.
    Synthesis p, n;
    for (int l = 0; l < 32; ++l)
        for (int k = 0; k < 32; ++k) {
            p.re[l][k] = p.im[l][k] = n.re[l][k] = n.im[l][k] = 0;
        }
    p.re[0][3] = kMin32;
    n.re[0][3] = kMax32;
    int16_t outP[1024], outN[1024];
    SbrSynthesisQmf(p.reRows, p.imRows, 0, outP, &p.bank);
    SbrSynthesisQmf(n.reRows, n.imRows, 0, outN, &n.bank);
    int differing = 0, nonzero = 0;
    for (int j = 0; j < 1024; ++j) {
        nonzero += outP[j] != 0;
        // Outputs of opposite sign must sum to within one step, and more than 100 nonzero samples
        // keep the comparison from passing trivially.
        differing += std::abs(outP[j] + outN[j]) > 1;
    }
    EXPECT_GT(nonzero, 100);
    EXPECT_EQ(differing, 0);  // opposite values within a rounding step
}

TEST(SbrQmf, AnalysisThenSynthesisGivesTheHalfRateSignal) {
    // Tones below a quarter of the input rate come back at half the rate with
    // one gain and no alias; a tone above the synthesised bands is removed.
    auto through = [](double freqPerRate, int amp, std::vector<double>& out) {
        Analysis a;
        Synthesis s;
        out.clear();
        for (int f = 0; f < 8; ++f) {
            std::vector<int16_t> pcm(2048);
            for (int n = 0; n < 2048; ++n)
                pcm[n] = (int16_t)std::lround(amp * std::sin(2 * M_PI * freqPerRate * (2048 * f + n)));
            a.run(pcm.data());
            for (int l = 0; l < 32; ++l)
                for (int k = 0; k < 32; ++k) {
                    // Multiplying by 65536 moves each int16 value into the upper half of the int32
                    // synthesis input.
                    s.re[l][k] = a.re[l][k] * 65536;
                    s.im[l][k] = a.im[l][k] * 65536;
                }
            int16_t half[1024];
            SbrSynthesisQmf(s.reRows, s.imRows, a.bank.outExponent, half, &s.bank);
            out.insert(out.end(), half, half + 1024);
        }
    };
    std::vector<double> gains;
    for (double f : {0.011, 0.05, 0.13, 0.21}) {  // of the full rate
        std::vector<double> y;
        through(f, 10000, y);
        // Fit the half-rate tone at 2f over the last half (past the start-up).
        const size_t from = y.size() / 2, count = y.size() / 2;
        double c = 0, s = 0;
        for (size_t n = from; n < from + count; ++n) {
            c += y[n] * std::cos(2 * M_PI * 2 * f * n);
            s += y[n] * std::sin(2 * M_PI * 2 * f * n);
        }
        // Correlating against cos and sin at that frequency gives the amplitude, 2 * |(c, s)| /
        // count, and the phase of the fitted sine.
        const double amp = 2 * std::hypot(c, s) / count;
        double residual = 0;
        const double ph = std::atan2(c, s);
        for (size_t n = from; n < from + count; ++n) {
            const double e = y[n] - amp * std::sin(2 * M_PI * 2 * f * n + ph);
            residual += e * e;
        }
        // The signal-to-noise ratio is the fitted sine's power against the mean squared residual.
        const double snr = 10 * std::log10(amp * amp / 2 / (residual / count));
        EXPECT_GT(snr, 40.0) << f;
        gains.push_back(amp / 10000);
    }
    // Every tone's gain must be within 0.2 dB of the lowest tone's, which itself must be above
    // 0.1.
    for (double g : gains) EXPECT_NEAR(20 * std::log10(g / gains[0]), 0.0, 0.2);
    EXPECT_GT(gains[0], 0.1);
    std::vector<double> y;
    // A tone at 0.35 of the input rate, measured over the last half of the output, must be at
    // least 40 dB below the level of a passband tone.
    through(0.35, 10000, y);
    EXPECT_LT(codectest::rmsDb(y, y.size() / 2, y.size() / 2), 20 * std::log10(gains[0] * 10000) - 40);
}

}  // namespace
