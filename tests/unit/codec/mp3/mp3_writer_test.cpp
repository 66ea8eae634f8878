// Huffman counting and the frame writer: table choices checked against lengths
// read from the standard's table files, counted bits equal to written bits,
// side-information fields and the ancillary fill.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "mp3_internal.h"
#include "mp3_oracle.h"
#include "mp3_tables.h"

using namespace mp3test;
using namespace mp3enc;

namespace {

// Code lengths (without sign bits) of a code table file, by index.
std::vector<int> fileLengths(int table) {
    // Lengths come in file order, which follows index = x * xlen + y.
    char name[64];
    std::snprintf(name, sizeof(name), "mp3_huffman_table_%02d.tsv", table);
    std::vector<int> l;
    for (const auto& r : readTableFile(name)) l.push_back(std::stoi(r.at("length")));
    return l;
}

// Values per axis for tables 0 to 15, and linbits for tables 0 to 31.
const int kXlen[16] = {1, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16, 16, 16};
const int kLinbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

// Bits of a region coded with table t (14 = table 16 without linbits above 1),
// from the files' lengths.
int regionBits(const std::vector<int16_t>& q, int t) {
    // Tables 24 to 31 share file 24's codes; tables 16 to 23 and candidate 14 share file 16's; the
    // others use their own file. For example t = 14 reads file 16 with xlen 16 and one linbit.
    const int file = t >= 24 ? 24 : (t >= 16 || t == 14 ? 16 : t);
    const std::vector<int> len = fileLengths(file);
    const int xlen = t >= 13 ? 16 : kXlen[t];
    const int lin = t == 14 ? 1 : (t >= 16 ? kLinbits[t] : 0);
    int bits = 0;
    for (size_t i = 0; i < q.size(); i += 2) {
        int x = q[i], y = q[i + 1];
        int esc = 0;
        // A value of 15 or more is coded as 15 plus lin escape bits.
        if (lin && x >= 15) x = 15, ++esc;
        if (lin && y >= 15) y = 15, ++esc;
        // Code length, plus one sign bit per nonzero value, plus the escape bits. For example (15,
        // 3) in table 16 (1 linbit) costs the length at 16 * 15 + 3, plus 2 sign bits, plus 1.
        bits += len[xlen * x + y] + (x != 0) + (y != 0) + esc * lin;
    }
    return bits;
}

// The choice the table search must make: the cheapest candidate, the lower number on a tie.
std::pair<int, int> expectedChoice(const std::vector<int16_t>& q) {
    int v = 0;
    for (int x : q) v = std::max(v, x);
    std::vector<int> cands;
    // An all-zero region takes table 0 and costs no bits.
    if (v == 0) return {0, 0};
    if (v == 1) cands = {1};
    else if (v == 2) cands = {2, 3};
    else if (v == 3) cands = {5, 6};
    else if (v <= 5) cands = {7, 8, 9};
    else if (v <= 7) cands = {10, 11, 12};
    else if (v <= 15) cands = {13, 14, 15};
    else {
        // Above 15, t2 is the first table from 24 whose linbits hold v - 15, and t1 the first such
        // table from t2 - 8, stopping at 23. For example v = 100 needs 85, giving t2 = 27 (7
        // linbits) and t1 = 21 (8 linbits).
        int t2 = 24, t1;
        while ((1 << kLinbits[t2]) - 1 < v - 15) ++t2;
        for (t1 = t2 - 8; t1 < 23 && (1 << kLinbits[t1]) - 1 < v - 15;) ++t1;
        cands = {t1, t2};
    }
    // A later candidate wins only if it is strictly cheaper, so ties keep the lower table.
    int best = cands[0], bestBits = regionBits(q, cands[0]);
    for (size_t i = 1; i < cands.size(); ++i) {
        const int b = regionBits(q, cands[i]);
        if (b < bestBits) best = cands[i], bestBits = b;
    }
    return {best, bestBits};
}

// Makes n values in [0, maxValue] from a linear congruential generator, filled last to first; one
// position is then forced to maxValue so the maximum is exact. The reference dummy counts n itself
// down to 0. n must be positive for the modulo by q.size().
std::vector<int16_t> randomPairs(int n, int maxValue, uint32_t seed) {
    std::vector<int16_t> q(n);
    for (int& dummy = n; dummy > 0; --dummy) {
        seed = seed * 1664525u + 1013904223u;
        q[dummy - 1] = (int16_t)((seed >> 8) % (uint32_t)(maxValue + 1));
    }
    q[seed % q.size()] = (int16_t)maxValue;
    return q;
}

// Reads n bits most significant first from p, advancing pos; the caller must keep reads inside the
// buffer.
struct BitReader {
    const uint8_t* p;
    int pos = 0;
    uint32_t get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos) v = v << 1 | ((p[pos >> 3] >> (7 - (pos & 7))) & 1);
        return v;
    }
};

}  // namespace

TEST(Mp3Writer, TableChoiceAndCountsFollowTheTableFiles) {
    // Maxima on both sides of each candidate group and of 15, up to 8206 = 15 + 8191, the most
    // that 13 linbits can carry.
    for (int maxValue : {1, 2, 3, 4, 5, 6, 7, 8, 11, 15, 16, 17, 18, 30, 100, 300, 1000, 4000, 8206}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE("max " + std::to_string(maxValue) + " seed " + std::to_string(seed));
            // 18, 36, 54 or 72 values: always an even count, so the region holds whole pairs.
            const std::vector<int16_t> q = randomPairs(2 * (int)(seed * 9), maxValue, seed * 77 + (uint32_t)maxValue);
            int bits = 0;
            const int t = Mp3PickTable(q.data(), 0, (int)q.size(), &bits);
            const auto want = expectedChoice(q);
            EXPECT_EQ(t, want.first);
            EXPECT_EQ(bits, want.second);
            // The writer spends exactly the counted bits (14 goes out as 16).
            uint8_t buf[kMainDataBytes + 4];
            Mp3BitWriter bw;
            Mp3BitWriterInit(&bw, buf);
            EXPECT_EQ(Mp3WriteRegion(&bw, t == 14 ? 16 : t, 0, (int)q.size(), q.data()), bits);
        }
    }
    // 8207 needs more than 13 linbits, so no table fits: -1 is returned and bits is set to 32767.
    std::vector<int16_t> big(4, 0);
    big[1] = 8207;
    int bits = 5;
    EXPECT_EQ(Mp3PickTable(big.data(), 0, 4, &bits), -1);
    EXPECT_EQ(bits, 32767);
}

TEST(Mp3Writer, TiesKeepTheLowerTableAndCount1TableA) {
    // A pair whose lengths in tables 2 and 3 are equal.
    const std::vector<int> l2 = fileLengths(2), l3 = fileLengths(3);
    int tie = -1;
    // Looks for a pair with maximum 2, whose candidates are tables 2 and 3, where both lengths are
    // equal.
    for (int i = 0; i < 9 && tie < 0; ++i)
        if (std::max(i / 3, i % 3) == 2 && l2[i] == l3[i]) tie = i;
    ASSERT_GE(tie, 0);
    const int16_t pair[2] = {(int16_t)(tie / 3), (int16_t)(tie % 3)};
    int bits = 0;
    EXPECT_EQ(Mp3PickTable(pair, 0, 2, &bits), 2) << "pair index " << tie;
    // Count1: a quadruple with equal lengths in A and B keeps A.
    Opened o(44100, 1, 128000, true);
    const TableRows la = readTableFile("mp3_huffman_count1_a.tsv"), lb = readTableFile("mp3_huffman_count1_b.tsv");
    int quadTie = -1;
    for (int i = 1; i < 16 && quadTie < 0; ++i)
        if (la[i].at("length") == lb[i].at("length") && (i & 3) != 0) quadTie = i;  // the last pair not zero, so it is kept
    ASSERT_GE(quadTie, 0);
    std::vector<int16_t> g(576, 0);
    // The four bits of quadTie, most significant first, become g[0..3]; for example 5 gives 0, 1,
    // 0, 1.
    for (int k = 0; k < 4; ++k) g[k] = (int16_t)((quadTie >> (3 - k)) & 1);
    Mp3GranuleCoding gi;
    std::memset(&gi, 0, sizeof(gi));
    Mp3HuffmanBits(o.h, g.data(), &gi);
    // Values of only 0 and 1 all go to count1 as one quadruple, coded with table A (select 0).
    EXPECT_EQ(gi.big_values, 0);
    EXPECT_EQ(gi.count1, 4);
    EXPECT_EQ(gi.count1table_select, 0);
}

TEST(Mp3Writer, EmptyGranuleCostsNothing) {
    Opened o(48000, 2, 128000, true);
    std::vector<int16_t> q(576, 0);
    Mp3GranuleCoding gi;
    // Every field starts nonzero, so the checks below show that Mp3HuffmanBits clears them.
    std::memset(&gi, 0x11, sizeof(gi));
    EXPECT_EQ(Mp3HuffmanBits(o.h, q.data(), &gi), 0);
    EXPECT_EQ(gi.big_values, 0);
    EXPECT_EQ(gi.count1, 0);
    EXPECT_EQ(gi.count1table_select, 0);
    EXPECT_EQ(gi.region0_count, 0);
    EXPECT_EQ(gi.table_select[0], 0);
}

TEST(Mp3Writer, CandidateFourteenIsWrittenAsTableSixteenAndTheGainWithItsOffset) {
    // A pair that table 16 without linbits codes cheaper than tables 13 and 15.
    int pick = -1;
    for (int i = 0; i < 256 && pick < 0; ++i) {
        const std::vector<int16_t> q = {(int16_t)(i / 16), (int16_t)(i % 16)};
        // A pair with maximum 8 to 15, so the candidates are 13 to 15, where table 14 is cheapest.
        if (std::max(q[0], q[1]) >= 8 && expectedChoice(q).first == 14) pick = i;
    }
    ASSERT_GE(pick, 0);
    Opened o(44100, 1, 128000, true);
    std::vector<int16_t> q(576, 0);
    q[0] = (int16_t)(pick / 16);
    q[1] = (int16_t)(pick % 16);
    // A reference into granule 0 of the side info, so the rewrite by Mp3WriteSideInfo shows
    // through gi.
    Mp3GranuleCoding& gi = o.h->side->gr[0][0];
    std::memset(&gi, 0, sizeof(gi));
    gi.part2_3_length = (int16_t)Mp3HuffmanBits(o.h, q.data(), &gi);
    EXPECT_EQ(gi.table_select[0], 14);
    gi.global_gain = 210;
    // Both granules get the same coding.
    o.h->side->gr[1][0] = gi;
    Mp3WriteSideInfo(o.h, 3336);
    EXPECT_EQ(gi.table_select[0], 16);
    // Writing turns candidate 14 into table 16 and adds 4 to the gain, both in place.
    EXPECT_EQ(gi.global_gain, 214);
    // The bytes of the first ring entry: the header, then the side information.
    BitReader r{o.h->ring[0].bytes};
    EXPECT_EQ(r.get(12), 0xFFFu);
    // Skips the rest of the 32-bit header.
    r.get(20);
    r.get(9 + 5 + 4);  // main_data_begin, private bits, scfsi
    EXPECT_EQ(r.get(12), (uint32_t)gi.part2_3_length);
    // The big_values field counts pairs, so it holds half of big_values.
    EXPECT_EQ(r.get(9), (uint32_t)gi.big_values / 2);
    EXPECT_EQ(r.get(8), 214u);
    // scalefac_compress is 0; next come window switching off and the first table select.
    EXPECT_EQ(r.get(4), 0u);
    EXPECT_EQ(r.get(1), 0u);
    EXPECT_EQ(r.get(5), 16u);
    EXPECT_EQ(o.h->ring[1].writePos, 3336);
    // One header was written, so the write index moved from 0 to 1.
    EXPECT_EQ(o.h->state->headerWriteIndex, 1);
    // 4 header bytes plus 17 bytes of mono side information (18 + 2 * 59 bits) make 21 bytes, or
    // 168 bits.
    EXPECT_EQ(o.h->ring[0].bitCount, 8 * 21);
}

TEST(Mp3Writer, AncillaryFillPattern) {
    // Each case gives the bits asked for, the bytes expected first and their count, and the number
    // of alternating bits after them.
    const struct {
        int bits;
        const char* bytes;
        int byteCount;
        int tailBits;
    } cases[] = {
        {100, "VEXALON(QRT)", 12, 4},
        {40, "VEXA", 4, 8},
        {7, "", 0, 7},
        {64, "VEXALON(", 8, 0},
        {200, "VEXALON(QRT)\0\0", 14, 88},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.bits);
        Opened o(44100, 2, 128000, true);
        // The alternating bits start at 0.
        o.h->state->fillBit = 0;
        uint8_t buf[64] = {};
        Mp3BitWriter bw;
        Mp3BitWriterInit(&bw, buf);
        Mp3WriteAncillary(o.h, &bw, c.bits);
        Mp3BitWriterFlush(&bw);
        EXPECT_EQ(bw.totalBits, c.bits);
        EXPECT_EQ(std::memcmp(buf, c.bytes, (size_t)c.byteCount), 0);
        // Starts reading at the first bit after the expected bytes.
        BitReader r{buf, 8 * c.byteCount};
        // Tail bits alternate 0, 1, 0, and so on. For example 100 bits are 12 bytes (96 bits)
        // followed by 0, 1, 0, 1.
        for (int i = 0; i < c.tailBits; ++i) ASSERT_EQ(r.get(1), (uint32_t)(i & 1)) << "fill bit " << i;
        // fillBit ends at the parity of the tail count: 7 bits written as 0101010 leave 1, the bit
        // that would come next.
        EXPECT_EQ(o.h->state->fillBit, c.tailBits & 1);
    }
}
