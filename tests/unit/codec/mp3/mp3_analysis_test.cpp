// Analysis filterbank and MDCT against a double-precision evaluation of the
// defining sums: polyphase S[k] = sum cos((2k+1)(i-16)pi/64) Y[i], the windowed
// 36-point MDCT, the alias butterflies; plus silence, the cut-off and saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mp3_internal.h"
#include "mp3_oracle.h"
#include "mp3_tables.h"

using namespace mp3test;
using namespace mp3enc;

namespace {

// The window C[i] = k / 2^21 read from the table file.
std::vector<double> windowFromFile() {
    std::ifstream f(tableDir() + "/mp3_analysis_window_512.tsv");
    std::vector<double> c;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("index", 0) == 0) continue;
        c.push_back(std::stod(line.substr(line.rfind('\t') + 1)) / 2097152.0);
    }
    return c;
}

std::vector<double> polyRef(const std::vector<double>& C, const int16_t* buf) {
    std::vector<double> y(64, 0.0), s(32, 0.0);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 8; ++j) y[i] += C[i + 64 * j] * buf[511 - (i + 64 * j)];
    for (int k = 0; k < 32; ++k)
        for (int i = 0; i < 64; ++i) s[k] += std::cos((2 * k + 1) * (i - 16) * M_PI / 64) * y[i];
    return s;
}

std::vector<int16_t> noiseBuffer(int n, int level, uint32_t seed) {
    std::vector<int16_t> b(n);
    for (auto& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = (int16_t)((int)((seed >> 8) % (uint32_t)(2 * level + 1)) - level);
    }
    return b;
}

int16_t sat16(double v) { return (int16_t)std::max(-32768.0, std::min(32767.0, v)); }

// The double-precision chain for one channel's frame: spectra of granules 0 and 1.
// Spectral values are X / 18 (half of the MDCT sum divided by the gain 9 of a
// decoder's inverse transform), rounded, saturated, then the butterflies.
std::vector<std::vector<double>> frameRef(const std::vector<double>& C, const int16_t* in, int cutoff) {
    const double ci[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    std::vector<std::vector<double>> sub(36, std::vector<double>(32, 0.0));  // 18 previous (zero) + 36 slots
    std::vector<std::vector<double>> slots;
    for (int g = 0; g < 2; ++g)
        for (int t = 0; t < 18; ++t) {
            std::vector<double> s = polyRef(C, in + 576 * g + 32 * t);
            if (t & 1)
                for (int b = 1; b < 32; b += 2) s[b] = -s[b];
            slots.push_back(s);
        }
    std::vector<std::vector<double>> out;
    for (int g = 0; g < 2; ++g) {
        std::vector<double> spectrum(576, 0.0);
        for (int b = 0; b < std::min(cutoff, 32); ++b)
            for (int k = 0; k < 18; ++k) {
                double x = 0;
                for (int n = 0; n < 36; ++n) {
                    const int slot = 18 * g + n - 18;
                    const double z = slot < 0 ? 0.0 : slots[slot][b];
                    x += std::sin(M_PI / 36 * (n + 0.5)) * z * std::cos(M_PI / 72 * (2 * n + 19) * (2 * k + 1));
                }
                spectrum[18 * b + k] = sat16(std::floor(x / 18 + 0.5));
            }
        for (int b = 1; b <= std::min(31, cutoff); ++b)
            for (int i = 0; i < 8; ++i) {
                const double cs = 1 / std::sqrt(1 + ci[i] * ci[i]), ca = ci[i] * cs;
                const double u = spectrum[18 * b + i], d = spectrum[18 * b - 1 - i];
                spectrum[18 * b - 1 - i] = sat16(ca * u + cs * d);
                spectrum[18 * b + i] = sat16(cs * u - ca * d);
            }
        out.push_back(spectrum);
    }
    return out;
}

}  // namespace

TEST(Mp3Analysis, PolyphaseSlotMatchesTheDefiningSum) {
    const std::vector<double> C = windowFromFile();
    ASSERT_EQ(C.size(), 512u);
    for (uint32_t seed : {1u, 2u, 3u}) {
        const std::vector<int16_t> buf = noiseBuffer(512, seed == 3 ? 32767 : 12000, seed);
        int32_t out[32];
        Mp3PolyphaseSlot(buf.data(), out);
        const std::vector<double> ref = polyRef(C, buf.data());
        for (int k = 0; k < 32; ++k) EXPECT_NEAR(out[k] / 16384.0, ref[k], 0.01) << "subband " << k;
    }
    // A constant input: subband 0 carries it at unity gain.
    std::vector<int16_t> dc(512, 10000);
    int32_t out[32];
    Mp3PolyphaseSlot(dc.data(), out);
    EXPECT_NEAR(out[0] / 16384.0 / 10000.0, 1.00003, 1e-4);
}

TEST(Mp3Analysis, FrameSpectraMatchTheDoublePrecisionChain) {
    const std::vector<double> C = windowFromFile();
    for (int cutoff : {32, 22, 17}) {
        SCOPED_TRACE("cut-off band " + std::to_string(cutoff));
        Opened o(44100, 2, 128000);
        o.h->state->cutoffBand = (int16_t)cutoff;
        std::vector<int16_t> input = noiseBuffer(2 * kInputStride, 9000, (uint32_t)cutoff);
        std::vector<int16_t> area(2304, 0);
        int16_t* work[4] = {&area[0], &area[576], &area[1152], &area[1728]};
        Mp3Analysis(o.h, input.data(), input.data() + kInputStride, work);
        for (int ch = 0; ch < 2; ++ch) {
            const auto ref = frameRef(C, input.data() + ch * kInputStride, cutoff);
            for (int g = 0; g < 2; ++g) {
                int worst = 0;
                for (int i = 0; i < 576; ++i) worst = std::max(worst, (int)std::abs(work[2 * g + ch][i] - ref[g][i]));
                EXPECT_LE(worst, 2) << "granule " << g << " channel " << ch;
            }
        }
        if (cutoff == 22) {
            // Above the cut-off only the butterflies at boundary 22 leave values (lines 396..403).
            int nonZeroMirror = 0;
            for (int i = 396; i < 576; ++i) {
                if (i >= 404) {
                    ASSERT_EQ(work[0][i], 0) << "line " << i;
                } else {
                    nonZeroMirror += work[0][i] != 0;
                }
            }
            EXPECT_GT(nonZeroMirror, 4);
        }
    }
}

TEST(Mp3Analysis, SilenceGivesZeroSpectra) {
    Opened o(48000, 2, 192000);
    std::vector<int16_t> input(2 * kInputStride, 0);
    std::vector<int16_t> area(2304, 0x3333);
    int16_t* work[4] = {&area[0], &area[576], &area[1152], &area[1728]};
    Mp3Analysis(o.h, input.data(), input.data() + kInputStride, work);
    for (int16_t v : area) ASSERT_EQ(v, 0);
}

TEST(Mp3Analysis, LargeSpectralValuesSaturate) {
    for (int sign : {1, -1}) {
        Opened o(44100, 1, 320000);
        o.h->state->cutoffBand = 32;
        // A previous granule in band 0 shaped like line 1's basis at the largest
        // subband value: the sum is about 59000, beyond 16 bits (line 1 is left
        // alone by the butterflies).
        for (int n = 0; n < 18; ++n)
            o.h->subbandHistory[32 * n] = (mdctCos[1][n] >= 0 ? sign : -sign) * 2147483647;
        std::vector<int16_t> input(2 * kInputStride, 0);
        std::vector<int16_t> area(2304, 0);
        int16_t* work[4] = {&area[0], &area[576], &area[1152], &area[1728]};
        Mp3Analysis(o.h, input.data(), input.data() + kInputStride, work);
        EXPECT_EQ(work[0][1], sign > 0 ? 32767 : -32768);
    }
}
