// The core's stages one by one: Huffman tables against the standard-table files,
// bit counts against the bits really written, section and fill syntax, the
// psychoacoustic set-up, block switching, stereo pre-processing and the QC
// budget, with the documented worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "aac/aac_tables.h"
#include "aac/adj_thr.h"
#include "aac/block_switch.h"
#include "aac/huffman.h"
#include "aac/psy_config.h"
#include "aac/qc.h"
#include "aac/quantize.h"
#include "aac/raw_block.h"
#include "aac/section.h"
#include "aac/stereo_pre.h"
#include "aac/tns.h"
#include "codec_measure.h"
#include "common/bitbuf.h"
#include "common/fixpoint.h"

using namespace aacenc;

namespace {

// Unit tests check each encoder stage on its own. Generated tables are compared row by row with
// TSV reference files. Counted bit costs are compared with the bits a writer actually puts into an
// AacEncBitBuffer. Set-up and control routines are checked against fixed expected numbers. Most
// tests zero their structs with memset first, so any field a routine leaves unset starts at a
// known zero. readTsv finds the tables through the TARKA_SOURCE_DIR environment variable or,
// failing that, the compile-time AACTEST_SOURCE_DIR; it flags an empty result with the file name
// but still returns it, so each caller can also fail on its own terms.
codectest::TableRows readTsv(const std::string& name) {
    const char* src = std::getenv("TARKA_SOURCE_DIR");
    codectest::TableRows rows = codectest::readTableRows(std::string(src ? src : AACTEST_SOURCE_DIR) + "/codec/tables/" + name);
    EXPECT_FALSE(rows.empty()) << name;
    return rows;
}

TEST(Tables, HuffmanCodebooksMatchTheDataFiles) {
    // Books come in pairs that share one length table, so the same pointer appears twice. Slot 0
    // is null because book 0 has no codewords, and the loop below starts at book 1.
    const uint16_t* ltab[12] = {nullptr,           AacEnc_huff_ltab1_2, AacEnc_huff_ltab1_2, AacEnc_huff_ltab3_4,
                                AacEnc_huff_ltab3_4, AacEnc_huff_ltab5_6, AacEnc_huff_ltab5_6, AacEnc_huff_ltab7_8,
                                AacEnc_huff_ltab7_8, AacEnc_huff_ltab9_10, AacEnc_huff_ltab9_10, AacEnc_huff_ltab11};
    const uint16_t* ctab[12] = {nullptr,           AacEnc_huff_ctab1, AacEnc_huff_ctab2,  AacEnc_huff_ctab3,
                                AacEnc_huff_ctab4, AacEnc_huff_ctab5, AacEnc_huff_ctab6,  AacEnc_huff_ctab7,
                                AacEnc_huff_ctab8, AacEnc_huff_ctab9, AacEnc_huff_ctab10, AacEnc_huff_ctab11};
    // Expected row count of each book's data file, indexed by book number; the ASSERT stops a book
    // early if its file has the wrong length.
    const size_t sizes[12] = {0, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    for (int b = 1; b <= 11; ++b) {
        char name[40];
        std::snprintf(name, sizeof name, "aac_spectral_codebook_%02d.tsv", b);
        auto rows = readTsv(name);
        ASSERT_EQ(rows.size(), sizes[b]) << name;
        for (const auto& r : rows) {
            const int i = std::stoi(r.at("index"));
            const int len = std::stoi(r.at("length"));
            const int packed = ltab[b][i];
            // Paired books pack two lengths per entry: odd books read the high byte and even books
            // the low byte, while book 11 has a table of its own and uses the whole value. For
            // example, book 3 at an index reads packed >> 8, and book 4 at the same index reads
            // packed & 0xFF.
            const int got = b == 11 ? packed : ((b & 1) ? packed >> 8 : packed & 0xFF);
            EXPECT_EQ(got, len) << b << " " << i;
            EXPECT_EQ(ctab[b][i], std::stoul(r.at("code_hex"), nullptr, 16)) << b << " " << i;
        }
    }
    auto scf = readTsv("aac_scalefactor_codebook.tsv");
    ASSERT_EQ(scf.size(), 121u);
    for (const auto& r : scf) {
        const int i = std::stoi(r.at("index"));
        EXPECT_EQ(AacEnc_huff_ltabscf[i], std::stoi(r.at("length")));
        EXPECT_EQ(AacEnc_huff_ctabscf[i], std::stoul(r.at("code_hex"), nullptr, 16));
    }
    const struct {
        int d, bits;
    } scfBits[] = {{0, 1}, {-1, 3}, {1, 4}, {-60, 18}, {60, 19}};
    for (auto c : scfBits) EXPECT_EQ(AacEncScfBitCount(c.d), c.bits) << c.d;
}

TEST(Tables, BandOffsetsMatchTheDataFilesAndTheSetUp) {
    for (const char* kind : {"long", "short"}) {
        auto rows = readTsv(std::string("aac_sfb_offsets_") + kind + ".tsv");
        ASSERT_FALSE(rows.empty());
        const bool isLong = kind[0] == 'l';
        // Each rate gets a fresh, zeroed config from the long or short set-up, at the same bit
        // rate and bandwidth.
        for (int rate : {48000, 44100, 32000, 24000, 22050, 16000}) {
            AacEncPsyConfig cfg;
            std::memset(&cfg, 0, sizeof cfg);
            ASSERT_EQ(isLong ? AacPsyLongSetup(64000, rate, 18000, &cfg) : AacPsyShortSetup(64000, rate, 18000, &cfg), 0);
            int n = 0;
            for (const auto& r : rows) {
                // One file holds every rate, so rows for other rates are skipped, and n counts
                // only the bands of this rate. Each row's end_line must equal the next band's
                // start offset.
                if (std::stoi(r.at("sample_rate_hz")) != rate) continue;
                EXPECT_EQ(cfg.bandOffsets[n], std::stoi(r.at("start_line"))) << kind << rate << " " << n;
                EXPECT_EQ(cfg.bandOffsets[n + 1], std::stoi(r.at("end_line"))) << kind << rate << " " << n;
                ++n;
            }
            // The set-up must report exactly as many bands as the file lists for this rate, no
            // more and no fewer.
            EXPECT_EQ(cfg.bandCount, n) << kind << " " << rate;
        }
    }
}

// Bits counted per codebook equal the bits the codeword writer emits.
TEST(Huffman, CountsEqualWrittenBits) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 400; ++trial) {
        // Widths are multiples of 4 from 4 to 96, so the books that code four values at a time
        // always divide the band evenly.
        const int width = 4 * (1 + (int)(rng() % 24));
        // The largest magnitudes cycle through values at book limits (1, 2, 4, 7, 12, 15), then
        // past them (16, 100, and the escape maximum 8191), so every book is tried at its edge and
        // beyond it.
        const int lav = std::vector<int>{0, 1, 2, 4, 7, 12, 15, 16, 100, 8191}[trial % 10];
        std::vector<int16_t> x(width);
        int maxMag = 0;
        for (int16_t& v : x) {
            v = (int16_t)((int)(rng() % (2 * lav + 1)) - lav);
            // About a third of the values are forced to zero so runs of zeros also get counted.
            if (rng() % 3 == 0) v = 0;
            maxMag = std::max(maxMag, std::abs((int)v));
        }
        int16_t row[12];
        // Each slot is preset to 8191, the value the checks below treat as "book cannot code this
        // band"; any slot still at 8191 after the count is skipped.
        for (int16_t& r : row) r = 8191;
        AacEncBandBitCount(x.data(), width, maxMag, row);
        for (int book = 1; book <= 11; ++book) {
            if (row[book] == 8191) continue;
            std::vector<uint8_t> buf(4096);
            AacEncBitBuffer bb;
            AacEncBitBufInit(&bb, buf.data(), (int)buf.size());
            AacEncWriteSpectralCodewords(x.data(), width, book, &bb);
            EXPECT_EQ(AacEncBitBufGetCount(&bb), row[book]) << "book " << book << " lav " << lav;
        }
        // A band that only the escape book can code leaves the others invalid.
        if (maxMag >= 16) {
            // Slots 0 to 10, including book 0, must stay at 8191, and only slot 11 may carry a
            // cost.
            for (int book = 0; book < 11; ++book) EXPECT_EQ(row[book], 8191);
        }
        // A magnitude of 2 is above what books 1 and 2 can hold, so both must stay invalid.
        if (maxMag == 2) {
            EXPECT_EQ(row[1], 8191);
            EXPECT_EQ(row[2], 8191);
        }
    }
    int16_t zero[4] = {0, 0, 0, 0}, row[12];
    AacEncBandBitCount(zero, 4, 0, row);
    // Expected cost of four zeros in each book. Book 0 costs nothing, and books that code pairs
    // are charged for two codewords.
    const int16_t want[12] = {0, 1, 3, 1, 4, 2, 8, 2, 10, 2, 12, 8};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(row[k], want[k]) << k;
    // Escapes: 16 and 31 cost 5 bits, 32 costs 7.
    const struct {
        int16_t v;
        int extra;
    } esc[] = {{16, 5}, {31, 5}, {32, 7}, {-8191, 2 * 8 + 5}};
    for (auto e : esc) {
        int16_t pair[4] = {e.v, 0, 0, 0}, r1[12], r0[12];
        for (int k = 0; k < 12; ++k) r1[k] = r0[k] = 8191;
        // Only the escape book's cost is compared, and each case is measured against a band whose
        // peak is 15, the largest value book 11 codes without an escape.
        AacEncBandBitCount(pair, 4, std::abs(e.v), r1);
        int16_t base[4] = {15, 0, 0, 0};
        AacEncBandBitCount(base, 4, 15, r0);
        // Book 11 indexes a pair as 17 * first + second, so (16,0) and (15,0) sit at 272 and 255.
        // The difference in cost is the escape bits plus the difference between those two
        // codewords' lengths.
        EXPECT_EQ(r1[11] - r0[11], e.extra + AacEnc_huff_ltab11[17 * 16] - AacEnc_huff_ltab11[17 * 15]) << e.v;
    }
    // A negative value in an unsigned book costs the same (its sign bit is counted for both).
    int16_t pos[4] = {3, 0, 0, 0}, neg[4] = {-3, 0, 0, 0}, rp[12], rn[12];
    AacEncBandBitCount(pos, 4, 3, rp);
    AacEncBandBitCount(neg, 4, 3, rn);
    // Books 7 to 11 code magnitudes and add a sign bit for each non-zero value, so +3 and -3 must
    // cost the same in each of them.
    for (int k = 7; k <= 11; ++k) EXPECT_EQ(rp[k], rn[k]);
}

TEST(Section, StaticBitsAndSideTables) {
    AacEncPsyOutChannel ch[2];
    std::memset(ch, 0, sizeof ch);
    for (auto& c : ch) {
        c.bandCount = 49;
        c.bandsPerGroup = 49;
        c.maxBandPerGroup = 40;
    }
    // A second argument of 1 adds exactly maxBandPerGroup bits (40, one per band) to the 43 that
    // arguments 0 and 2 give for two channels. A third argument of 3 yields 0.
    EXPECT_EQ(staticSideBits(ch, 0, 1), 29);
    EXPECT_EQ(staticSideBits(ch, 0, 2), 43);
    EXPECT_EQ(staticSideBits(ch, 2, 2), 43);
    EXPECT_EQ(staticSideBits(ch, 1, 2), 43 + 40);
    EXPECT_EQ(staticSideBits(ch, 0, 3), 0);
    int16_t lng[52], shrt[16];
    initSectionSideBits(lng, shrt);
    // Side-table costs show the length escapes. A long section of 30 bands costs 4 + 5 bits, but
    // at 31 the 5-bit length field hits its escape value and a second field is added (4 + 5 + 5 =
    // 14). Short sections use 3-bit fields that escape at 7: 6 bands cost 7, 7 bands cost 10, and
    // 14 bands cost 13.
    EXPECT_EQ(lng[30], 9);
    EXPECT_EQ(lng[31], 14);
    EXPECT_EQ(shrt[6], 7);
    EXPECT_EQ(shrt[7], 10);
    EXPECT_EQ(shrt[14], 13);
}

// The section coder's count equals what the channel stream writer emits.
TEST(Section, CountEqualsWrittenChannelStream) {
    std::mt19937 rng(21);
    int16_t lng[52], shrt[16];
    initSectionSideBits(lng, shrt);
    AacEncPsyConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    ASSERT_EQ(AacPsyLongSetup(64000, 48000, 18000, &cfg), 0);
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<int16_t> q(1024, 0), scf(60, 0);
        std::vector<uint16_t> maxv(60, 0);
        // Every third trial codes all 49 bands, and the others stop at a random band from 10 to
        // 48, so the sections do not always reach the end.
        const int maxBand = trial % 3 == 0 ? 49 : 10 + (int)(rng() % 39);
        int s = 20;
        for (int b = 0; b < maxBand; ++b) {
            // A band is left silent when (b + trial) is a multiple of 7, so book-0 runs occur at
            // different places in each trial. Magnitudes up to 30 reach the escape book.
            const int lav = (b + trial) % 7 == 0 ? 0 : std::vector<int>{1, 2, 4, 7, 12, 30}[rng() % 6];
            int m = 0;
            for (int i = cfg.bandOffsets[b]; i < cfg.bandOffsets[b + 1]; ++i) {
                q[i] = lav ? (int16_t)((int)(rng() % (2 * lav + 1)) - lav) : 0;
                m = std::max(m, std::abs((int)q[i]));
            }
            maxv[b] = (uint16_t)m;
            // Scale factors take a random walk of -4 to +4 per band, clamped to 0..50, so the
            // differences stay inside the scale-factor table.
            s = std::min(std::max(s + (int)(rng() % 9) - 4, 0), 50);
            scf[b] = (int16_t)s;
        }
        AacEncSectionData sd;
        std::memset(&sd, 0, sizeof sd);
        // The counter fills sd with the section layout and returns the bits it predicts; the
        // writer below is given the same sd, so both must agree on every section.
        int16_t bits = noiselessCounter(q.data(), maxv.data(), scf.data(), 0, cfg.bandCount, maxBand, cfg.bandCount,
                                        cfg.bandOffsets, &sd, lng, shrt);
        std::vector<uint8_t> buf(2048);
        AacEncBitBuffer bb;
        AacEncBitBufInit(&bb, buf.data(), (int)buf.size());
        AacEncTnsInfo tns;
        std::memset(&tns, 0, sizeof tns);
        AacEncWriteChannelStream(1, 0, 1, 0, cfg.bandOffsets, scf.data(), maxv.data(), 60, q.data(), sd, &bb, tns);
        // 8 global gain + 1 pulse + 1 TNS + 1 gain control bits around the counted part.
        EXPECT_EQ(AacEncBitBufGetCount(&bb), bits + 11) << trial;
        int covered = 0;
        // The sections must tile exactly the maxBand coded bands, with no gap and no overlap.
        for (int k = 0; k < sd.sectionCount; ++k) covered += sd.sections[k].bandCount;
        EXPECT_EQ(covered, maxBand);
    }
    // An all-zero spectrum: one section of book 0, no scale-factor bits.
    std::vector<int16_t> q(1024, 0), scf(60, 0);
    std::vector<uint16_t> maxv(60, 0);
    AacEncSectionData sd;
    std::memset(&sd, 0, sizeof sd);
    int16_t bits = noiselessCounter(q.data(), maxv.data(), scf.data(), 0, cfg.bandCount, 40, cfg.bandCount,
                                    cfg.bandOffsets, &sd, lng, shrt);
    EXPECT_EQ(sd.sectionCount, 1);
    EXPECT_EQ(sd.sections[0].codebook, 0);
    EXPECT_EQ(sd.scaleFactorBits, 0);
    EXPECT_EQ(sd.firstScfBand, 0);
    // With all 40 bands at zero, no scale-factor bits are counted, and the 4-bit codebook plus the
    // two length fields make up the whole cost.
    EXPECT_EQ(bits, 4 + 5 + 5);  // 40 bands: 31 then 9
}

TEST(RawBlock, SectionEscapesAndFillElements) {
    std::vector<uint8_t> buf(1024);
    AacEncBitBuffer bb;
    // Fill: 7 bits -> count 0; 7 + 8*15 -> count 15, esc 0, 14 bytes; 2167 -> esc 255.
    const struct {
        int bits, firstByteCount, esc;
    } fills[] = {{7, 0, -1}, {7 + 8 * 15, 15, 0}, {2167, 15, 255}, {7 + 8 * 14, 14, -1}};
    for (auto f : fills) {
        AacEncBitBufInit(&bb, buf.data(), (int)buf.size());
        AacEncWriteFillElements(nullptr, f.bits, &bb);
        EXPECT_EQ(AacEncBitBufGetCount(&bb), f.bits);
        AacEncBitBufFlush(&bb);
        AacEncBitBuffer rd;
        AacEncBitBufInit(&rd, buf.data(), (int)buf.size());
        // The buffer is flushed and read back from the start. The first 3 bits must be the fill
        // element ID, 6, and the next 4 the count; only the first element's header is checked.
        EXPECT_EQ(AacEncBitBufRead(&rd, 3), 6u);
        EXPECT_EQ((int)AacEncBitBufRead(&rd, 4), f.firstByteCount);
        if (f.esc >= 0) {
            EXPECT_EQ((int)AacEncBitBufRead(&rd, 8), f.esc);
        }
    }
    // A long section of 31 bands: 31 then 0 (10 length bits); 7 short bands: 7 then 0.
    AacEncSectionData sd;
    std::memset(&sd, 0, sizeof sd);
    sd.sectionCount = 1;
    sd.sections[0] = {0, 0, 31, 0};
    sd.windowSequence = 0;
    int16_t off[64];
    // Offsets of 4 lines per band are enough here because every band is silent.
    for (int i = 0; i < 64; ++i) off[i] = (int16_t)(4 * i);
    int16_t scf[60] = {0}, q[256] = {0};
    uint16_t maxv[60] = {0};
    AacEncTnsInfo tns;
    std::memset(&tns, 0, sizeof tns);
    AacEncBitBufInit(&bb, buf.data(), (int)buf.size());
    AacEncWriteChannelStream(1, 0, 0, 0, off, scf, maxv, 0, q, sd, &bb, tns);
    // 8 gain bits, a 4-bit codebook, two 5-bit length fields (31, then 0), and 3 closing flag
    // bits.
    EXPECT_EQ(AacEncBitBufGetCount(&bb), 8 + 4 + 10 + 3);
    sd.windowSequence = 2;
    sd.sections[0].bandCount = 7;
    AacEncBitBufInit(&bb, buf.data(), (int)buf.size());
    AacEncWriteChannelStream(1, 0, 0, 0, off, scf, maxv, 0, q, sd, &bb, tns);
    // The short sequence uses 3-bit length fields, so 7 bands take 7 then 0, which is 6 bits.
    EXPECT_EQ(AacEncBitBufGetCount(&bb), 8 + 4 + 6 + 3);
}

TEST(PsyConfig, SetUpWorkedValues) {
    AacEncPsyConfig l, s;
    std::memset(&l, 0, sizeof l);
    std::memset(&s, 0, sizeof s);
    ASSERT_EQ(AacPsyLongSetup(64000, 48000, 18000, &l), 0);
    ASSERT_EQ(AacPsyShortSetup(64000, 48000, 18000, &s), 0);
    EXPECT_EQ(l.bandCount, 49);
    EXPECT_EQ(l.bandOffsets[49] - l.bandOffsets[48], 96);
    EXPECT_EQ(s.bandCount, 14);
    // The lowpass line is the bandwidth in lines: 18000 * 2048 / 48000 = 768, and for short
    // windows 768 / 8 = 96.
    EXPECT_EQ(l.lowpassLine, 768);
    EXPECT_EQ(s.lowpassLine, 96);
    EXPECT_EQ(l.maxIncreaseFactor, 2);
    EXPECT_EQ(l.minRemainingFactor, 328);
    EXPECT_EQ(l.clipEnergy, 2000000000);
    // The short window's clip energy is one sixty-fourth of the long one, 2000000000 / 64.
    EXPECT_EQ(s.clipEnergy, 31250000);
    EXPECT_EQ(l.ratio, 41);
    EXPECT_GT(l.activeBands, 0);
    EXPECT_GE(l.bandOffsets[l.activeBands], 768);
    EXPECT_LT(l.bandOffsets[l.activeBands - 1], 768);
    for (int b = 0; b < l.activeBands; ++b) {
        // -25 dB .. -1 dB in Q15 after rounding.
        EXPECT_GE(l.minSnr[b], 98) << b;
        EXPECT_LE(l.minSnr[b], 26214) << b;
    }
    EXPECT_EQ(l.maskHighFactor[0], 0);
    // The first band has nothing below it to spread from, and the last has nothing above it, so
    // these edge factors are zero.
    EXPECT_EQ(l.maskLowFactor[l.bandCount - 1], 0);
    AacEncPsyConfig t;
    ASSERT_EQ(AacPsyLongSetup(64000, 32000, 16000, &t), 0);
    EXPECT_EQ(t.bandCount, 51);
    // 8000 Hz has no set-up for either window length, and both routines return 1.
    EXPECT_EQ(AacPsyLongSetup(64000, 8000, 4000, &t), 1);
    EXPECT_EQ(AacPsyShortSetup(64000, 8000, 4000, &t), 1);
    // Bark scale: 100 (13.3 atan(0.00076 f) + 3.5 atan(f / 7500)^2).
    EXPECT_EQ(AacBarkOfLine(1024, 0, 48000), 0);
    for (int line : {1, 10, 100, 500, 1024}) {
        // Line k of a 1024-line spectrum is at k * 48000 / 2048 Hz (23.4375 Hz per line). The
        // result is in hundredths of a Bark, so the tolerance of 10 allows 0.1 Bark.
        const double f = line * 48000.0 / 2048;
        const double bark = 100 * (13.3 * std::atan(0.00076 * f) + 3.5 * std::pow(std::atan(f / 7500), 2));
        EXPECT_NEAR(AacBarkOfLine(1024, line, 48000), bark, 10) << line;  // rational arctangent
    }
}

TEST(PsyConfig, GroupingMaskMsAngleAndPe) {
    // Groups of 3 and 5 windows give the mask 0 1 1 0 1 1 1 1 (0x6F; 7 bits sent).
    std::vector<int32_t> lines(1024, 0), scratch(1024);
    AacEncPsyOutChannel out;
    std::memset(&out, 0, sizeof out);
    int32_t sums[9] = {0};
    int16_t off[61], snr[60] = {0};
    // Uniform offsets of 8 lines per band make the grouped offsets easy to predict.
    for (int i = 0; i < 61; ++i) off[i] = (int16_t)(8 * i);
    const int16_t lengths[2] = {3, 5};
    AacPsyFillOutput(lines.data(), 0, nullptr, nullptr, nullptr, sums, sums, 2, 0, 28, off, 1, snr, 2, lengths, &out);
    EXPECT_EQ(out.groupingBits, 0x6F);
    EXPECT_EQ(out.bandsPerGroup, 14);
    // All-zero short spectrum: bandsUsed 1.
    int16_t gOff[61], gSnr[60], used = 0;
    int32_t arr[4][180] = {};
    AacPsyGroupWindows(lines.data(), scratch.data(), arr[0], arr[1], arr[2], arr[3], 14, off, snr, gOff, &used, gSnr, 2,
                       lengths);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(gOff[14], 3 * 0 + 5 * 0 + 128 * 3);  // second group starts at window 3
    EXPECT_EQ(gOff[28], 1024);
    // The mid/side weight: 125 at x = 0, within 81..169.
    EXPECT_EQ(AacMsAngle(0), 125);
    for (int x : {-10000, -500, -99, -1, 1, 99, 100, 500, 10000}) {
        EXPECT_GE(AacMsAngle(x), 81);
        EXPECT_LE(AacMsAngle(x), 169);
    }
    EXPECT_GT(AacMsAngle(500), AacMsAngle(50));
    // PE: nothing from a band at or below its threshold; the m4*d/16 form from d = 12.
    AacEncPsyOutChannel p;
    std::memset(&p, 0, sizeof p);
    // Band 0 has energy equal to its threshold, so its PE must be 0. Band 1's threshold is set in
    // the loop.
    int32_t en[2] = {1000, 1 << 20}, thr[2] = {1000, 0};
    p.bandCount = 2;
    p.bandsPerGroup = 2;
    p.maxBandPerGroup = 2;
    p.bandEnergy = en;
    p.bandThreshold = thr;
    AacEncPeData pe;
    std::memset(&pe, 0, sizeof pe);
    int16_t logEn[2][kMaxBands] = {}, rel[2][kMaxBands] = {};
    // Only band 1's log energy is set; band 0's stays 0 and its relevant-line count is 40.
    logEn[0][1] = (int16_t)log4Int(en[1]);
    rel[0][0] = 40;
    rel[0][1] = 64;
    for (int d : {12, 11}) {
        thr[1] = en[1] >> (d / 4 + 1);  // a threshold about d/4 octaves below
        while (wrap16(logEn[0][1] - log4Int(thr[1])) < d) thr[1] >>= 1;
        while (wrap16(logEn[0][1] - log4Int(thr[1])) > d) thr[1] = thr[1] + (thr[1] >> 4) + 1;
        // The two loops push thr down by halves, then raise it in steps of about 1/16, until the
        // log4 difference is d. If a step jumps past d, this d is skipped instead of tested.
        if (wrap16(logEn[0][1] - log4Int(thr[1])) != d) continue;
        AacPeSetup(&pe, &p, logEn, rel, 1, 0);
        AacPeCompute(&pe, &p, 1);
        EXPECT_EQ(pe.channel[0].bandPe[0], 0);
        if (d == 12) {
            // The d = 12 case traces to (64 * 12 * 4096 + 32768) >> 16 = 3178496 >> 16 = 48. A
            // relevant count of 64 gives 16 active lines.
            EXPECT_EQ(pe.channel[0].bandPe[1], (64 * 12 * 4096 + 32768) >> 16);
            EXPECT_EQ(pe.channel[0].bandActiveLines[1], 16);
        } else {
            EXPECT_EQ(pe.channel[0].bandPe[1], ((mulW(18336 * 11 + 173280, 64) * 8192 + 32768) >> 16));
        }
        // The relevant-line counts are restored so the d = 11 pass starts from the same inputs as
        // the d = 12 pass.
        rel[0][0] = 40;
        rel[0][1] = 64;
    }
}

TEST(PsyConfig, PreEchoLimits) {
    // Same scale: limited to twice the previous threshold, never below 1% of itself.
    int32_t prev[3] = {1000, 1000, 0x7FFFFFFF}, thr[3] = {5000, 1500, 77};
    // Band 0 is capped at 2 * 1000 = 2000. Band 1 at 1500 is under its cap of 2000. Band 2's
    // previous value is the int32 maximum, so it caps nothing.
    AacLimitPreEcho(prev, 3, 2, 328, thr, 4, 4);
    EXPECT_EQ(thr[0], 2000);
    EXPECT_EQ(thr[1], 1500);
    EXPECT_EQ(thr[2], 77);
    // The stored previous values become this frame's thresholds before the cap, so 5000 is kept,
    // not 2000.
    EXPECT_EQ(prev[0], 5000);
    EXPECT_EQ(prev[1], 1500);
    int32_t prev2[1] = {10}, thr2[1] = {1 << 20};
    AacLimitPreEcho(prev2, 1, 2, 328, thr2, 4, 4);
    // A previous value of 10 would cap at 20, but the floor wins: (1048576 * 328) >> 16 = 5248,
    // times 2 gives 10496.
    EXPECT_EQ(thr2[0], 2 * (((int64_t)(1 << 20) * 328) >> 16));
}

TEST(BlockSwitching, SilenceClickAndSync) {
    AacEncBlockSwitching a, b;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    AacEncBlockSwitchInit(&a, 128000, 2);
    AacEncBlockSwitchInit(&b, 128000, 2);
    EXPECT_EQ(a.invAttackRatio, 214748365);
    AacEncBlockSwitching m;
    AacEncBlockSwitchInit(&m, 24000, 1);
    EXPECT_EQ(m.invAttackRatio, 120259084);
    std::vector<int16_t> pcm(2048, 0);
    std::vector<int> seq;
    for (int f = 0; f < 6; ++f) {
        std::fill(pcm.begin(), pcm.end(), 0);
        if (f == 2)
            for (int i = 0; i < 8; ++i) pcm[2 * (128 * 5 + 60) + i] = 30000;  // a click in sub-window 5, both channels
        AacEncBlockSwitchEnergies(&a, &b, pcm.data());
        AacEncBlockSwitchDecide(&a);
        AacEncBlockSwitchDecide(&b);
        // Both channels are decided on their own, then synchronised, so a's sequence is the pair's
        // shared result.
        AacEncBlockSwitchSync(&a, &b, 2);
        seq.push_back(a.windowSequence);
        if (a.windowSequence == 2) {
            // When short, the 8 windows are grouped as 3, 2, 1, 2.
            EXPECT_EQ(a.windowGroupCount, 4);
            const int16_t want[4] = {3, 2, 1, 2};
            for (int g = 0; g < 4; ++g) EXPECT_EQ(a.windowGroupLength[g], want[g]);
        }
    }
    // The click in frame 2 produces a start window (1) in that frame, short windows (2) in frame
    // 3, then a stop window (3) and a return to long (0).
    EXPECT_EQ(seq, (std::vector<int>{0, 0, 1, 2, 3, 0}));
    // Pair synchronisation.
    const struct {
        int first, second, want;
    } sync[] = {{0, 2, 2}, {1, 3, 2}, {0, 3, 3}, {0, 1, 1}, {3, 3, 3}};
    for (auto s : sync) {
        a.windowSequence = (int16_t)s.first;
        b.windowSequence = (int16_t)s.second;
        AacEncBlockSwitchSync(&a, &b, 2);
        EXPECT_EQ(a.windowSequence, s.want);
        EXPECT_EQ(b.windowSequence, s.want);
    }
    // Band energies saturate instead of wrapping.
    std::vector<int32_t> big(8, 0x7FFFFFFF);
    int16_t off[2] = {0, 8};
    int32_t e = 0, sum = 0;
    // Eight lines at the int32 maximum would overflow a sum of squares, so the band energy must be
    // clamped at 0x7FFFFFFF.
    AacEncBandEnergy(big.data(), off, 1, &e, &sum);
    EXPECT_EQ(e, 0x7FFFFFFF);
}

// With attenuation 0 the gain is 2^31 - 1 (f1 = 32767, f2 = 0): each sample loses
// its lowest bit, 1000 becomes 998.
TEST(StereoPre, UnattenuatedPairLosesTheLowestBit) {
    StereoAttenuationState st;
    std::memset(&st, 0, sizeof st);
    st.attenuationEnabled = 1;
    st.attenuationMax = 1200;
    st.peLower = 700;
    st.peUpper = 1200;
    AacEncElementInfo el = {1, 0, 2, {0, 1}};
    int16_t s[8] = {1000, 1000, -1000, 3, 0, 0, 1000, 1000};
    // The block holds 4 interleaved stereo sample pairs. With attenuation at 0, the gain is the
    // full-scale value, and the checked samples follow the worked case above.
    stereoAttenuationApply(&st, 2, &el, s, 4);
    EXPECT_EQ(st.attenuation, 0);
    EXPECT_EQ(st.attenuationGain, 0x7FFFFFFF);
    EXPECT_EQ(s[0], 998);
    EXPECT_EQ(s[1], 998);
    EXPECT_EQ(s[2], -1000);
    EXPECT_EQ(s[6], 998);
    // A mono or high-rate core keeps a zero state: nothing changes.
    StereoAttenuationState off;
    // This state is built with 1 channel and is then applied to stereo data, which must come
    // through unchanged.
    stereoAttenuationInit(&off, 1, 48000, 48000, 90);
    int16_t t[4] = {1000, 1000, 5, 5};
    stereoAttenuationApply(&off, 2, &el, t, 2);
    EXPECT_EQ(t[0], 1000);
    StereoAttenuationState on;
    stereoAttenuationInit(&on, 2, 48000, 48000, 90);
    EXPECT_EQ(on.attenuationEnabled, 1);
    // Initial values of the smoothed statistics right after a stereo set-up.
    EXPECT_EQ(on.smoothedPe, 7000);
    EXPECT_EQ(on.avgSideToMid, -10);
    EXPECT_LE(on.attenuation, 1200);
    // Spreading with zero slopes leaves the values alone; one band is never touched.
    int32_t v[3] = {5, 100, 7};
    const int16_t zero[3] = {0, 0, 0}, half[3] = {16384, 16384, 16384};
    // Zero slopes spread nothing, so each value stays as it was.
    spreadBandThresholds(3, zero, zero, v);
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[2], 7);
    spreadBandThresholds(3, half, half, v);
    // With half slopes, band 1's 100 spreads as 50 to both neighbours, and 50 replaces their own
    // smaller values, 7 and 5.
    EXPECT_EQ(v[2], 50);
    EXPECT_EQ(v[0], 50);
    int32_t one[1] = {9};
    // A single band has no neighbour, so 9 must be left as it is.
    spreadBandThresholds(1, half, half, one);
    EXPECT_EQ(one[0], 9);
}

// TNS set-up at rates without a band limit used to read the offset before the
// table: the filter range is empty instead.
TEST(Tns, SetUpWithoutBandLimitStaysInsideTheTable) {
    for (int rate : {32000, 44100, 48000}) {
        for (int isShort = 0; isShort < 2; ++isShort) {
            AacEncPsyConfig cfg;
            std::memset(&cfg, 0, sizeof cfg);
            ASSERT_EQ(isShort ? AacPsyShortSetup(64000, rate, 16000, &cfg) : AacPsyLongSetup(64000, rate, 16000, &cfg), 0);
            const int n = cfg.bandCount + 1;
            std::unique_ptr<int16_t[]> offsets(new int16_t[n]);  // exact size: ASan sees any read outside
            std::memcpy(offsets.get(), cfg.bandOffsets, n * sizeof(int16_t));
            AacEncTnsConfig tns;
            std::memset(&tns, 0, sizeof tns);
            AacTnsBandTable t = {cfg.bandCount, cfg.activeBands, offsets.get()};
            ASSERT_EQ(isShort ? tnsInitShort(128000, rate, 2, &tns, t, 0) : tnsInitLong(128000, rate, 2, &tns, t, 0), 0);
            // With no band limit at these rates, the filter range is empty and TNS stays disabled.
            EXPECT_EQ(tns.maxBands, -1);
            EXPECT_EQ(tns.filterStopBand, 0) << rate;
            EXPECT_EQ(tns.filterStopLine, 0) << rate;
            EXPECT_EQ(tns.tnsEnabled, 0);
        }
    }
    AacEncPsyConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    ASSERT_EQ(AacPsyLongSetup(64000, 24000, 11000, &cfg), 0);
    AacEncTnsConfig tns;
    std::memset(&tns, 0, sizeof tns);
    AacTnsBandTable t = {cfg.bandCount, cfg.activeBands, cfg.bandOffsets};
    tnsInitLong(64000, 24000, 2, &tns, t, 0);
    EXPECT_EQ(tns.maxBands, 46);
    EXPECT_EQ(tns.filterStopBand, 46);
    EXPECT_EQ(tns.maxOrder, 12);
    EXPECT_EQ(tns.coefBits, 4);
    // The gain threshold is chosen from the per-channel rate, 64000 / 2 channels.
    EXPECT_EQ(tns.params.gainThreshold100, 141);  // 32000 per channel
}

TEST(Tns, LpcOfAnAutoregressiveSignal) {
    // x[n] = 0.9 x[n-1] + e[n]: the first reflection coefficient is close to -0.9
    // and the prediction gain well above 1.
    std::mt19937 rng(4);
    std::normal_distribution<double> g(0, 1000);
    std::vector<int16_t> x(512);
    double y = 0;
    for (auto& v : x) {
        y = 0.9 * y + g(rng);
        // The process is clipped to the int16 range; a standard deviation of 1000 rarely comes
        // near it.
        v = (int16_t)std::max(-32768.0, std::min(32767.0, y));
    }
    int32_t k[12];
    int16_t gain = tnsLpcAnalysis(x.data(), nullptr, 512, 4, k);
    // Reflection coefficients are in Q31, so dividing by 2^31 gives the coefficient as a fraction.
    EXPECT_NEAR(k[0] / 2147483648.0, -0.9, 0.05);
    EXPECT_GT(gain, 300);
    std::vector<int16_t> z(64, 0);
    // A silent input has no energy to predict and must report a prediction gain of 0.
    EXPECT_EQ(tnsLpcAnalysis(z.data(), nullptr, 64, 4, k), 0);
}

// The frame budget keeps its remainder in 32 bits: 64000 bit/s at 44100 Hz
// leaves 33500 per frame, which a 16-bit remainder would wrap, losing every
// extra byte.
TEST(Qc, FrameBudgets) {
    const struct {
        int rate, bitRate, frames;
        int64_t bytes;
    } cases[] = {{44100, 64000, 441, 81920}, {48000, 128000, 3, 341 + 341 + 342}, {48000, 320000, 3, 853 + 853 + 854}};
    for (auto c : cases) {
        AacEncQcState qc;
        std::memset(&qc, 0, sizeof qc);
        // The remainder is seeded with the sample rate before the first adjustment.
        qc.fractionRest = c.rate;
        qc.globalStaticBits = 3;
        int64_t total = 0;
        std::vector<int> sizes;
        for (int f = 0; f < c.frames; ++f) {
            AacEncQcAdjustBitrate(&qc, c.bitRate, c.rate);
            total += qc.averageBitsTot / 8;
            sizes.push_back(qc.averageBitsTot / 8);
            // The element's average always excludes the 3 global static bits.
            EXPECT_EQ(qc.elementBits.averageBits, qc.averageBitsTot - 3);
        }
        EXPECT_EQ(total, c.bytes) << c.rate << " " << c.bitRate;
        if (c.bitRate == 128000) {
            EXPECT_EQ(sizes, (std::vector<int>{341, 341, 342}));
        }
    }
}

TEST(Qc, FinalizeFillAndAlignment) {
    AacEncQcState qc;
    std::memset(&qc, 0, sizeof qc);
    qc.globalStaticBits = 3;
    qc.maxBitsTot = 12288;
    AacEncQcOut out;
    std::memset(&out, 0, sizeof out);
    out.element.staticBits = 40;
    out.element.dynamicBits = 1000;
    // 4334 fill bits are twice the largest single fill element and must all be placed.
    out.element.fillBits = 2167 * 2;
    EXPECT_EQ(AacEncQcFinalize(&qc, &out), 0);
    EXPECT_EQ(out.element.totFillBits, 2167 * 2);
    EXPECT_EQ((out.element.totStaticBits + out.element.totDynamicBits + out.element.totFillBits + out.element.alignBits) % 8, 0);
    out.element.fillBits = 3;
    AacEncQcFinalize(&qc, &out);
    // A request for only 3 fill bits comes out as 7 + 8k bits, and the frame stays byte-aligned.
    EXPECT_EQ((out.element.totFillBits - 7) % 8, 0);
    EXPECT_EQ((out.element.totStaticBits + out.element.totDynamicBits + out.element.totFillBits + out.element.alignBits) % 8, 0);
    out.element.dynamicBits = 13000;
    out.element.fillBits = 0;
    // 40 static plus 13000 dynamic bits exceed maxBitsTot, and finalising must fail with -1.
    EXPECT_EQ(AacEncQcFinalize(&qc, &out), -1);
}

// q is stored in 16 bits, but the band maximum comes from the full value, so
// the coding loop's range test sees a value that does not fit.
TEST(Quantize, BandMaximumFromTheFullValue) {
    int16_t off[2] = {0, 4};
    int32_t big[4] = {1 << 30, -(1 << 30), 5, 0};
    int16_t scf[1] = {0}, q[4];
    int32_t mx[1] = {0};
    AacEncQuantizeSpectrum(1, 1, 1, off, big, -150, scf, q, mx);
    // The expected maximum uses the quantiser formula, floor((x * 2^(-g/4) / 2^31)^0.75 + 0.4054),
    // with x = 2^30 and g = -150.
    const double want = std::floor(std::pow(std::pow(2.0, 30) * std::pow(2.0, 150 / 4.0) / 2147483648.0, 0.75) + 0.4054);
    EXPECT_GT(mx[0], 32767);
    EXPECT_NEAR(mx[0], want, want * 1e-3);
    // The quantiser against its formula over gains and magnitudes.
    std::mt19937 rng(8);
    for (int i = 0; i < 20000; ++i) {
        // Shifting by 1 to 30 bits spreads magnitudes over many octaves, and the gains run from
        // -100 to 59.
        int32_t x = (int32_t)(rng() >> (1 + rng() % 30));
        int g = (int)(rng() % 160) - 100;
        double r = std::pow(x * std::pow(2.0, -g / 4.0) / 2147483648.0, 0.75) + 0.4054;
        // The 9-bit mantissa table keeps q within about 0.15 %: skip values that close to a step.
        if (r > 9000 || std::fabs(r - std::floor(r + 0.5)) < 0.002 + r * 1.5e-3) continue;
        ASSERT_EQ(AacEncQuantizeLine(x, g), (int32_t)std::floor(r)) << x << " " << g;
        // Negative input must give the negated magnitude, never a value rounded the other way.
        ASSERT_EQ(AacEncQuantizeLine(-x, g), -(int32_t)std::floor(r));
    }
    // Distortion: zero lines add nothing; it grows with the gain.
    int32_t lines[8] = {0, 123456789, -98765432, 5555555, 0, 1 << 29, -7, 100000};
    EXPECT_EQ(AacEncBandDistortion(lines, 1, -40), 0);
    EXPECT_LT(AacEncBandDistortion(lines, 8, -40), AacEncBandDistortion(lines, 8, 20));
}

TEST(AdjThr, SetUpByChannelRate) {
    const struct {
        int32_t rate;
        int bias, tuning;
    } rows[] = {{32000, 0, 1}, {31999, 50, 1}, {32001, 50, 1}, {20000, 50, 0}, {16000, 50, 0}, {64000, 50, 1}};
    for (auto r : rows) {
        AacEncAdjThrState st;
        std::memset(&st, 0, sizeof st);
        AacEncAdjThrInit(&st, 1000, r.rate);
        EXPECT_EQ(st.element.peBias, r.bias) << r.rate;
        EXPECT_EQ(st.element.minSnrTuning, r.tuning) << r.rate;
        EXPECT_EQ(st.element.holeStartBandLong, r.tuning ? 15 : 0);
        EXPECT_EQ(st.element.holeStartBandShort, r.tuning ? 3 : 0);
        EXPECT_EQ(st.element.peCorrection, 100);
        EXPECT_EQ(st.element.peLow, 800);
        EXPECT_EQ(st.element.peHigh, 1200);
        EXPECT_EQ(st.longCurve.spendMax, 40);
        EXPECT_EQ(st.shortCurve.saveMax, 20);
    }
}

// A channel whose PE already fits keeps its thresholds; one channel's share is
// 1000 per mille when its PE exceeds the bias, 200 otherwise.
TEST(AdjThr, NothingToReduceAndChannelShares) {
    AacEncPsyConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    ASSERT_EQ(AacPsyLongSetup(128000, 48000, 18000, &cfg), 0);
    std::vector<int32_t> en(60, 0), thr(60, 0), spread(60, 0), lines(1024, 0);
    AacEncPsyOutChannel p;
    std::memset(&p, 0, sizeof p);
    p.bandCount = cfg.bandCount;
    p.bandsPerGroup = cfg.bandCount;
    p.maxBandPerGroup = 10;
    p.bandEnergy = en.data();
    p.bandThreshold = thr.data();
    p.spreadEnergy = spread.data();
    p.spectrum = lines.data();
    // Ten bands at 2^20 energy with thresholds of 2^16 keep the PE small.
    for (int b = 0; b < 10; ++b) {
        en[b] = 1 << 20;
        thr[b] = 1 << 16;
        p.minSnr[b] = 3000;
    }
    std::memcpy(p.bandOffsets, cfg.bandOffsets, sizeof p.bandOffsets);
    AacEncPsyOutElement el;
    std::memset(&el, 0, sizeof el);
    int16_t logEn[2][kMaxBands] = {}, rel[2][kMaxBands] = {};
    for (int b = 0; b < 10; ++b) {
        logEn[0][b] = (int16_t)log4Int(en[b]);
        rel[0][b] = 16;
    }
    AacEncAdjThrState st;
    std::memset(&st, 0, sizeof st);
    AacEncAdjThrInit(&st, 1000, 128000);
    AacEncQcOutElement qe;
    std::memset(&qe, 0, sizeof qe);
    int16_t share[2] = {0, 0};
    const std::vector<int32_t> before = thr;
    AacEncAdjustThresholds(&st, &st.element, &p, &el, share, logEn, rel, 1, &qe, 2700, 6000, 6144, 1000, 30);
    EXPECT_EQ(thr, before);  // the small PE fits the budget
    EXPECT_EQ(share[0], 1000);
    EXPECT_GT(qe.pe, st.element.peBias);
    EXPECT_EQ(st.element.peCorrection, 100);  // first frame: nothing to correct
    // The first call divides the relevant-line counts by 4, from 16 to 4.
    EXPECT_EQ(rel[0][0], 4);                  // relevant lines are left at a quarter
    // Below the bias (all bands at their threshold): 200.
    for (int b = 0; b < 10; ++b) thr[b] = en[b];
    AacEncAdjustThresholds(&st, &st.element, &p, &el, share, logEn, rel, 1, &qe, 2700, 6000, 6144, 1000, 30);
    EXPECT_EQ(share[0], 200);
    // A PE far above the budget raises the thresholds and never lowers one.
    for (int b = 0; b < 10; ++b) {
        en[b] = 1 << 28;
        thr[b] = 1 << 8;
        logEn[0][b] = (int16_t)log4Int(en[b]);
        rel[0][b] = 64;
    }
    const std::vector<int32_t> low = thr;
    // Energies of 2^28 against thresholds of 2^8 and a budget of 200 force a reduction, and at
    // least one threshold must rise.
    AacEncAdjustThresholds(&st, &st.element, &p, &el, share, logEn, rel, 1, &qe, 200, 0, 6144, 1000, 30);
    int raised = 0;
    for (int b = 0; b < 10; ++b) {
        EXPECT_GE(thr[b], low[b]) << b;
        raised += thr[b] > low[b];
    }
    EXPECT_GT(raised, 0);
}

}  // namespace
