// FFT kernels and the MDCT against double-precision references; window and
// twiddle tables against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "aac/aac_tables.h"
#include "aac/transform.h"
#include "common/bitbuf.h"
#include "common/common_tables.h"
#include "common/fft.h"
#include "common/fixpoint.h"

using namespace aacenc;

namespace {

// For each size n, the test fills n interleaved re/im pairs with random values and runs
// FftFront32. It compares the result with a direct DFT divided by n, so the kernel is held to a
// 1/n-scaled output. Two sentinel words after the data check that only the first 2n words are
// written.
TEST(Fft, Front32MatchesScaledDft) {
    std::mt19937 rng(11);
    for (int n : {16, 64, 512}) {
        // There are 2n words for n complex values, plus two spare words holding the sentinel.
        std::vector<int32_t> data(2 * n + 2, 0x5A5A5A5A);  // sentinel past the end
        std::vector<std::complex<double>> in(n);
        for (int i = 0; i < n; ++i) {
            // Each part is drawn from -2^27 to 2^27-1, a 28-bit range centred on zero.
            int32_t re = (int32_t)(rng() % (1u << 28)) - (1 << 27), im = (int32_t)(rng() % (1u << 28)) - (1 << 27);
            data[2 * i] = re;
            data[2 * i + 1] = im;
            in[i] = {(double)re, (double)im};
        }
        // Direction -1 pairs with the negative exponent of the reference at the inner loop below.
        FftFront32(data.data(), n, -1, 1);
        double maxErr = 0;
        for (int k = 0; k < n; ++k) {
            std::complex<double> s = 0;
            for (int i = 0; i < n; ++i) s += in[i] * std::polar(1.0, -2 * M_PI * k * i / n);
            s /= n;
            maxErr = std::max({maxErr, std::fabs(s.real() - data[2 * k]), std::fabs(s.imag() - data[2 * k + 1])});
        }
        // The bound is 2e-4 of the input amplitude: 2e-4 * 134217728, about 26844 units.
        EXPECT_LT(maxErr, 2e-4 * (1 << 27)) << n;
        EXPECT_EQ(data[2 * n], 0x5A5A5A5A);
        EXPECT_EQ(data[2 * n + 1], 0x5A5A5A5A);
    }
}

// An impulse at index 0 has a flat spectrum. With 1/n scaling, each of the 64 bins is 6400 / 64 =
// 100.
TEST(Fft, ImpulseAndDirection) {
    std::vector<int32_t> d(128, 0);
    d[0] = 6400;
    std::vector<int32_t> copy = d;
    // The test expects direction 1 to leave the buffer exactly as it was.
    FftFront32(d.data(), 64, 1, 1);
    EXPECT_EQ(d, copy);
    FftFront32(d.data(), 64, -1, 1);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(d[2 * k], 100) << k;
        EXPECT_EQ(d[2 * k + 1], 0) << k;
    }
    // Fft16 sees 64 int16 words as 32 complex values, so each bin is 3200 / 32 = 100.
    int16_t s[64] = {3200};
    Fft16(s, 32, -1);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(s[2 * k], 100) << k;
    int32_t q[16] = {77};
    // With flag 0, every bin equals the impulse value 77, so there is no division by 8. The next
    // test calls with flag 1, and there the reference divides by n.
    Dft8(q, 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(q[2 * k], 77) << k;
    int32_t f[8] = {5};
    // Likewise each of the 4 bins keeps the value 5.
    Dft4(f, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f[2 * k], 5) << k;
}

// Fft16 on 32 random int16 pairs must come within 4 units of the DFT divided by 32. Dft4 and Dft8
// with flag 1 are checked against the positive-exponent DFT divided by n.
TEST(Fft, Fft16AndDftsMatchDft) {
    std::mt19937 rng(5);
    int16_t s[64];
    std::vector<std::complex<double>> in(32);
    for (int i = 0; i < 32; ++i) {
        // The parts lie in -10000..9999, which leaves int16 room for the butterflies.
        s[2 * i] = (int16_t)(rng() % 20000 - 10000);
        s[2 * i + 1] = (int16_t)(rng() % 20000 - 10000);
        in[i] = {(double)s[2 * i], (double)s[2 * i + 1]};
    }
    Fft16(s, 32, -1);
    for (int k = 0; k < 32; ++k) {
        std::complex<double> r = 0;
        for (int i = 0; i < 32; ++i) r += in[i] * std::polar(1.0, -2 * M_PI * k * i / 32);
        r /= 32;
        EXPECT_NEAR(s[2 * k], r.real(), 4) << k;
        EXPECT_NEAR(s[2 * k + 1], r.imag(), 4) << k;
    }
    for (int n : {4, 8}) {
        int32_t x[16];
        std::vector<std::complex<double>> xin(n);
        for (int i = 0; i < n; ++i) {
            // Here the parts lie in -1000000..999999.
            x[2 * i] = (int32_t)(rng() % 2000000) - 1000000;
            x[2 * i + 1] = (int32_t)(rng() % 2000000) - 1000000;
            xin[i] = {(double)x[2 * i], (double)x[2 * i + 1]};
        }
        // Flag 1 goes with the positive exponent and the 1/n factor in the reference just below.
        n == 4 ? Dft4(x, 1) : Dft8(x, 1);
        for (int k = 0; k < n; ++k) {
            std::complex<double> r = 0;
            for (int i = 0; i < n; ++i) r += xin[i] * std::polar(1.0, 2 * M_PI * k * i / n);
            r /= n;
            // The 45-degree factor 0x5A820000 is 0.70709: a few units per million.
            EXPECT_NEAR(x[2 * k], r.real(), 40) << n << " " << k;
            EXPECT_NEAR(x[2 * k + 1], r.imag(), 40) << n << " " << k;
        }
    }
}

// Each table holds (index, partner) pairs ended by a zero byte, then self-reversed indices ended
// by another zero. Index 0 therefore cannot appear.
TEST(Fft, PairTableIsABitReversal) {
    // The pairs reverse the middle index bits (the FFT swaps the outer bits), so
    // the whole reordering is a 6-bit (9-bit) reversal; the FFT test above shows
    // the outcome, this one that the tables hold every index once.
    const uint8_t* p = AacEnc_fftBitRevPairs64;
    // This reverses 4 bits. For example, 1 (0001) maps to 8 (1000), while 6 (0110) maps to itself.
    auto rev4 = [](int i) { return ((i & 1) << 3) | ((i & 2) << 1) | ((i & 4) >> 1) | ((i & 8) >> 3); };
    int seen = 0;
    // The loop walks pairs up to the first zero byte. Each pair must map one index to the other.
    for (; *p; p += 2, ++seen) EXPECT_EQ(rev4(p[0]), p[1]);
    // The ++p skips the terminator, and every index in the second list must be its own reversal.
    for (++p; *p; ++p, ++seen) EXPECT_EQ(rev4(*p), *p);
    // Of the 16 four-bit values, 4 read the same reversed (0, 6, 9, 15), and the other 12 form 6
    // pairs. Without 0, that leaves 6 pairs + 3 self-reversed = 9.
    EXPECT_EQ(seen, 9);
    // This moves bit b to bit 6 - b.
    auto rev7 = [](int i) {
        int r = 0;
        for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
        return r;
    };
    p = AacEnc_fftBitRevPairs512;
    int pairs = 0, selfRev = 0;
    for (; *p; p += 2, ++pairs) EXPECT_EQ(rev7(p[0]), p[1]);
    for (++p; *p; ++p, ++selfRev) EXPECT_EQ(rev7(*p), *p);
    // Among 128 seven-bit values, 16 are palindromes and 112 form 56 pairs. Dropping 0 leaves 15
    // self-reversed entries.
    EXPECT_EQ(pairs, 56);
    EXPECT_EQ(selfRev, 15);
}

// The KBD and sine long windows are rebuilt in Q15 from their definitions. Each may differ from
// its table only at the 8 listed index/value pairs. The short sine window must match exactly.
TEST(Tables, WindowsDifferFromFormulaOnlyAtListedEntries) {
    struct Ex {
        int idx, val;
    };
    const Ex kbdEx[] = {{49, 245},    {211, 3795},  {240, 5068},  {438, 18040},
                        {494, 22012}, {504, 22681}, {575, 26860}, {819, 32579}};
    const Ex sinEx[] = {{9, 477},      {47, 2386},   {240, 11817}, {251, 12331},
                        {338, 16260},  {660, 27804}, {731, 29524}, {812, 31058}};
    // Kaiser-Bessel-derived window, alpha 4, N = 2048, from its definition.
    auto i0 = [](double x) {
        // The series for I0(x) is the sum of ((x/2)^k / k!)^2. Each step multiplies the term by
        // (x/2k)^2, for 59 terms after the leading 1.
        double s = 1, t = 1;
        for (int k = 1; k < 60; ++k) {
            t *= (x / (2 * k)) * (x / (2 * k));
            s += t;
        }
        return s;
    };
    std::vector<double> w(1025);
    double total = 0;
    // This builds the 1025-point Kaiser window with alpha 4. The argument is pi * 4 * sqrt(1 -
    // ((j-512)/512)^2), and total is the sum of all 1025 weights.
    for (int j = 0; j <= 1024; ++j) total += w[j] = i0(M_PI * 4 * std::sqrt(1 - std::pow((j - 512.0) / 512.0, 2)));
    double acc = 0;
    int kbdDiffs = 0, sinDiffs = 0;
    for (int j = 0; j < 1024; ++j) {
        acc += w[j];
        // Entry j is the square root of the running sum through j over the total, in Q15. The
        // clamp keeps any value that rounds to 32768 at 32767.
        int f = std::min(32767, (int)std::lround(32768 * std::sqrt(acc / total)));
        if (f != AacEnc_LongWindowKBD[j]) {
            ++kbdDiffs;
            bool listed = false;
            // An entry counts as listed only when both its index and its table value match.
            for (const Ex& e : kbdEx) listed |= e.idx == j && e.val == AacEnc_LongWindowKBD[j];
            EXPECT_TRUE(listed) << j;
            // Each KBD difference must be exactly one unit.
            EXPECT_EQ(std::abs(f - AacEnc_LongWindowKBD[j]), 1);
        }
        // The sine window is sin(pi (j+0.5) / 2048) in Q15. For example, j = 0 gives round(32768 *
        // 0.000767) = 25.
        int s = std::min(32767, (int)std::lround(32768 * std::sin(M_PI * (j + 0.5) / 2048)));
        if (s != AacEnc_LongWindowSine[j]) {
            ++sinDiffs;
            bool listed = false;
            for (const Ex& e : sinEx) listed |= e.idx == j && e.val == AacEnc_LongWindowSine[j];
            EXPECT_TRUE(listed) << j;
        }
    }
    // Exactly 8 differences each means every listed entry really differs from the formula.
    EXPECT_EQ(kbdDiffs, 8);
    EXPECT_EQ(sinDiffs, 8);
    for (int m = 0; m < 128; ++m)
        EXPECT_EQ(AacEnc_ShortWindowSine[m], std::min(32767L, std::lround(32768 * std::sin(M_PI * (m + 0.5) / 256))));
    // Entry 0 is cos(0) clamped to the largest Q15 value.
    EXPECT_EQ(AacEnc_fasttrigPostTwid[0], 32767);
    EXPECT_EQ(AacEnc_fasttrigPostTwid[2 * 256 + 1], 23170);  // sin(pi/4)
    EXPECT_EQ(AacEnc_fasttrigDataTab[2 * 32], 23170);
}

// The headroom is the count of redundant sign bits of the largest value read. All zeros give 15, a
// lone 1 gives 14, and -32768 or 16384 give 0.
TEST(Transform, Headroom) {
    int16_t z[8] = {0};
    EXPECT_EQ(shortVectorHeadroom(z, 8, 1), 15);
    int16_t one[4] = {0, 1, 0, 0};
    EXPECT_EQ(shortVectorHeadroom(one, 4, 1), 14);
    int16_t big[4] = {0, 0, -32768, 0};
    EXPECT_EQ(shortVectorHeadroom(big, 4, 1), 0);
    int16_t pos[4] = {16384, 0, 0, 0};
    EXPECT_EQ(shortVectorHeadroom(pos, 4, 1), 0);
    // With stride 2 only indices 0, 2, 4 and 6 are read, so the 20000 values at odd positions do
    // not count.
    int16_t strided[8] = {0, 20000, 3, 20000, 0, 20000, 0, 20000};
    EXPECT_EQ(shortVectorHeadroom(strided, 4, 2), 13);  // max 3: 14 - 1
}

TEST(Transform, SilenceAndInvalidSequence) {
    std::vector<int16_t> D(1600, 0), x(2048, 0);
    std::vector<int32_t> v(1024, 99);
    int16_t scale = 77;
    // With a zero delay line and zero input, sequence 0 must set scale to 0 and overwrite every 99
    // with 0.
    AacEncTransform(D.data(), x.data(), 2, v.data(), &scale, 0);
    EXPECT_EQ(scale, 0);
    for (int32_t s : v) ASSERT_EQ(s, 0);
    std::vector<int16_t> D2(1600, 5);
    std::vector<int32_t> v2(1024, 99);
    scale = 77;
    // With sequence 4, the test expects the call to leave the delay buffer, the spectrum and the
    // scale untouched.
    AacEncTransform(D2.data(), x.data(), 2, v2.data(), &scale, 4);
    EXPECT_EQ(scale, 77);
    for (int16_t s : D2) ASSERT_EQ(s, 5);
    for (int32_t s : v2) ASSERT_EQ(s, 99);
}

// The long MDCT of a windowed sine against the textbook definition in double.
TEST(Transform, LongMdctMatchesReference) {
    // Sequence 0 uses two long calls, and the reference is one 2048-point KBD-windowed MDCT.
    // Sequence 2 uses calls with 0, 1 and 2, and its reference is eight 256-point sine-windowed
    // MDCTs.
    for (int seq : {0, 2}) {
        // The buffer holds 3072 stereo frames with the right channel left at zero. Each call
        // advances 2048 int16 words, which is 1024 frames.
        std::vector<int16_t> D(1600, 0), pcm(3 * 1024 * 2);
        for (int i = 0; i < 3 * 1024; ++i) {
            double t = i;
            // The two tones, 1000.5 Hz and 7777 Hz at 48 kHz, peak at 12000 together, well inside
            // int16.
            double s = 9000 * std::sin(2 * M_PI * 1000.5 * t / 48000) + 3000 * std::sin(2 * M_PI * 7777 * t / 48000);
            pcm[2 * i] = (int16_t)std::lround(s);
            pcm[2 * i + 1] = 0;
        }
        std::vector<int32_t> v(1024);
        int16_t scale = 0;
        AacEncTransform(D.data(), pcm.data(), 2, v.data(), &scale, 0);
        AacEncTransform(D.data(), pcm.data() + 2048, 2, v.data(), &scale, seq == 0 ? 0 : 1);
        if (seq == 2) {
            AacEncTransform(D.data(), pcm.data() + 4096, 2, v.data(), &scale, 2);
        }
        // The block: 2048 samples ending 576 samples before the newest input.
        const int frames = seq == 0 ? 2 : 3;
        // For sequence 0, start is 2048 - 576 - 2048 = -576, so the first 576 block samples come
        // before the input. For sequence 2, start is 3072 - 2624 = 448.
        const int start = frames * 1024 - 576 - 2048;
        // Samples before the input read as zero, matching the zero-filled delay buffer D.
        auto x = [&](int n) { return n + start < 0 ? 0.0 : (double)pcm[2 * (n + start)]; };
        std::vector<double> ref(1024);
        if (seq == 0) {
            for (int k = 0; k < 1024; ++k) {
                double s = 0;
                for (int n = 0; n < 2048; ++n) {
                    // The window is symmetric: sample n and sample 2047 - n share an entry.
                    double w = (n < 1024 ? AacEnc_LongWindowKBD[n] : AacEnc_LongWindowKBD[2047 - n]) / 32768.0;
                    // The time offset is 0.5 + N/4 with N = 2048.
                    s += x(n) * w * std::cos(2 * M_PI / 2048 * (n + 0.5 + 512) * (k + 0.5));
                }
                ref[k] = s;
            }
        } else {
            for (int wdx = 0; wdx < 8; ++wdx) {
                for (int k = 0; k < 128; ++k) {
                    double s = 0;
                    for (int n = 0; n < 256; ++n) {
                        double w = (n < 128 ? AacEnc_ShortWindowSine[n] : AacEnc_ShortWindowSine[255 - n]) / 32768.0;
                        // Short block wdx starts at 448 + 128 wdx. The last one ends at 448 +
                        // 7*128 + 256 = 1600, which leaves 448 samples at each end.
                        s += x(448 + 128 * wdx + n) * w * std::cos(2 * M_PI / 256 * (n + 0.5 + 64) * (k + 0.5));
                    }
                    ref[128 * wdx + k] = s;
                }
            }
        }
        // Best scale between the two, then the residual's energy.
        double num = 0, den = 0;
        for (int k = 0; k < 1024; ++k) {
            num += ref[k] * v[k];
            den += ref[k] * ref[k];
        }
        // g = <ref, v> / <ref, ref> is the least-squares gain. It lets the test ignore the
        // transform's unknown output scale, and err is the leftover energy.
        double g = num / den, err = 0;
        for (int k = 0; k < 1024; ++k) err += std::pow(v[k] - g * ref[k], 2);
        // This is the SNR in dB. Above 60 means the residual is under a millionth of the fitted
        // signal's energy.
        double snr = 10 * std::log10(g * g * den / err);
        EXPECT_GT(snr, 60) << "sequence " << seq;
        EXPECT_GT(std::fabs(g), 0) << seq;
    }
}

TEST(BitBuffer, FieldsAndFlush) {
    uint8_t buf[16];
    std::memset(buf, 0xEE, sizeof buf);
    AacEncBitBuffer bb;
    AacEncBitBufInit(&bb, buf, sizeof buf);
    // A zero-bit write returns 0 and adds nothing to the count.
    EXPECT_EQ(AacEncBitBufWrite(&bb, 0xFFFF, 0), 0);
    EXPECT_EQ(AacEncBitBufGetCount(&bb), 0);
    AacEncBitBufWrite(&bb, 0xDEADBEEF, 32);
    // After exactly 32 bits, the cache is empty and four bytes are stored.
    EXPECT_EQ(bb.cacheBits, 0);
    EXPECT_EQ(bb.writePos, buf + 4);
    // The next 3 + 21 + 8 + 16 = 48 bits are written MSB first. The bits 101 followed by 21 ones
    // give BF FF FF, then 00 and AB CD.
    AacEncBitBufWrite(&bb, 5, 3);          // 101
    AacEncBitBufWrite(&bb, 0x1FFFFF, 21);  // all ones
    AacEncBitBufWrite(&bb, 0, 8);
    AacEncBitBufWrite(&bb, 0xABCD, 16);
    AacEncBitBufFlush(&bb);
    const uint8_t want[] = {0xDE, 0xAD, 0xBE, 0xEF, 0xBF, 0xFF, 0xFF, 0x00, 0xAB, 0xCD};
    EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0);
    EXPECT_EQ(bb.writePos, buf + 10);
    // The count is 32 + 48 = 80 bits, and all of them were flushed to whole bytes.
    EXPECT_EQ(bb.bitCount, 80);
    EXPECT_EQ(bb.overflow, 0);
    // Reading back the same bits.
    AacEncBitBuffer rd;
    AacEncBitBufInit(&rd, buf, sizeof buf);
    EXPECT_EQ(AacEncBitBufRead(&rd, 16), 0xDEADu);
    // The reader starts at bit 16. 0xBEEF shifted by 3 is 0x5F778, plus 5 gives 0x5F77D.
    EXPECT_EQ(AacEncBitBufRead(&rd, 19), 0x5F77Du);  // BEEF then 101
}

TEST(BitBuffer, SevenZeroBytes) {
    uint8_t buf[12];
    std::memset(buf, 0xEE, sizeof buf);
    AacEncBitBuffer bb;
    AacEncBitBufInit(&bb, buf, sizeof buf);
    // Seven zero bytes must replace the 0xEE fill, with the count at 56 bits.
    for (int i = 0; i < 7; ++i) AacEncBitBufWrite(&bb, 0, 8);
    AacEncBitBufFlush(&bb);
    EXPECT_EQ(bb.bitCount, 56);
    EXPECT_EQ(bb.writePos, buf + 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(buf[i], 0);
}

// A writer over 16 bytes given 200 bits stores nothing past byte 15 and says so.
TEST(BitBuffer, NeverStoresPastTheEnd) {
    std::vector<uint8_t> heap(16);  // exact size: ASan sees any byte past it
    AacEncBitBuffer bb;
    AacEncBitBufInit(&bb, heap.data(), 16);
    // These 25 bytes are 200 bits, 9 bytes more than the buffer holds.
    for (int i = 0; i < 25; ++i) AacEncBitBufWrite(&bb, 0xA5, 8);
    AacEncBitBufFlush(&bb);
    EXPECT_EQ(bb.overflow, 1);
    // The first 16 bytes still hold the data written before the buffer ran out.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(heap[i], 0xA5) << i;
    AacEncBitBuffer ok;
    AacEncBitBufInit(&ok, heap.data(), 16);
    // Exactly 16 bytes fill the buffer without raising the overflow flag.
    for (int i = 0; i < 16; ++i) AacEncBitBufWrite(&ok, 0x11, 8);
    AacEncBitBufFlush(&ok);
    EXPECT_EQ(ok.overflow, 0);
}

}  // namespace
