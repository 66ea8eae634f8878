// The generated tables against the standard-table files they come from, and
// the formula tables at their worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "mp3_oracle.h"
#include "mp3_tables.h"

using namespace mp3test;
using namespace mp3enc;

namespace {

// Reads field k of a table row as an int. With base 0, stoi reads a "0x" prefix as hex and a
// leading 0 as octal.
int num(const std::map<std::string, std::string>& r, const char* k) { return std::stoi(r.at(k), nullptr, 0); }

// Table numbers below 16 index htc_mp3enc and the rest index hts from 0. So table 16 is hts[0],
// and hts[16] and hts[17] are tables 32 and 33.
const Mp3HuffTable& table(int t) { return t < 16 ? htc_mp3enc[t] : hts[t - 16]; }

}  // namespace

TEST(Mp3Tables, HuffmanCodesLengthsAndLinbitsEqualTheFiles) {
    for (const auto& r : readTableFile("mp3_huffman_tables.tsv")) {
        const int t = num(r, "table");
        SCOPED_TRACE("table " + std::to_string(t));
        // A "-" code file marks a table without codes, whose code pointer must be null.
        if (r.at("code_table_file") == "-") {
            EXPECT_EQ(table(t).codes, nullptr);
            continue;
        }
        EXPECT_EQ(table(t).xlen, num(r, "values_per_axis"));
        EXPECT_EQ(table(t).linbits, num(r, "linbits"));
        const TableRows codes = readTableFile(r.at("code_table_file"));
        for (const auto& c : codes) {
            const int i = num(c, "index");
            // Each row's index must equal x * xlen + y, the layout of the code and length arrays;
            // for example x = 2, y = 1 in a 4-wide table is index 9.
            ASSERT_EQ(i, num(c, "x") * table(t).xlen + num(c, "y"));
            ASSERT_EQ(table(t).codes[i], (uint32_t)std::stoul(c.at("code_hex"), nullptr, 16)) << i;
            ASSERT_EQ(table(t).lens[i], num(c, "length")) << i;
        }
    }
    for (int q = 0; q < 2; ++q) {
        const TableRows rows = readTableFile(q == 0 ? "mp3_huffman_count1_a.tsv" : "mp3_huffman_count1_b.tsv");
        ASSERT_EQ(rows.size(), 16u);
        for (const auto& c : rows) {
            const int i = num(c, "index");
            EXPECT_EQ(hts[16 + q].codes[i], (uint32_t)std::stoul(c.at("code_hex"), nullptr, 16));
            EXPECT_EQ(hts[16 + q].lens[i], num(c, "length"));
            const int signs = num(c, "v") + num(c, "w") + num(c, "x") + num(c, "y");
            // The count1 counting tables add one sign bit for each of v, w, x and y that is 1,
            // since each is 0 or 1 there.
            EXPECT_EQ((q == 0 ? t32l : t33l)[i], num(c, "length") + signs) << i;
        }
    }
}

TEST(Mp3Tables, CountingTablesAreFileLengthsWithSignBits) {
    // Length of each code plus one sign bit for each nonzero x and y, which is what a pair
    // actually costs.
    auto signedLens = [](int file) {
        char name[64];
        std::snprintf(name, sizeof(name), "mp3_huffman_table_%02d.tsv", file);
        std::vector<int> l;
        for (const auto& c : readTableFile(name)) l.push_back(num(c, "length") + (num(c, "x") != 0) + (num(c, "y") != 0));
        return l;
    };
    const std::vector<int> l16 = signedLens(16), l24 = signedLens(24);
    // mp3Count14 adds one linbit per coordinate equal to 15, so index 255 (x = y = 15) costs table
    // 16's length plus 2 sign bits plus 2 linbits.
    for (int i = 0; i < 256; ++i) {
        // largetbl packs table 16's cost in the high 16 bits and table 24's cost in the low 16
        // bits.
        EXPECT_EQ(largetbl[i] >> 16, (uint32_t)l16[i]);
        EXPECT_EQ(largetbl[i] & 0xFFFF, (uint32_t)l24[i]);
        EXPECT_EQ(mp3Count14[i], l16[i] + (i / 16 == 15) + (i % 16 == 15)) << i;  // one linbit per escaped 15
    }
    const std::vector<int> l2 = signedLens(2), l3 = signedLens(3), l5 = signedLens(5), l6 = signedLens(6);
    // Tables 2 and 3 are 3 by 3 (9 entries) and tables 5 and 6 are 4 by 4 (16 entries). Each entry
    // packs the first table's cost high and the second's low.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(table2_3[i], (uint32_t)(l2[i] << 16 | l3[i]));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(table5_6[i], (uint32_t)(l5[i] << 16 | l6[i]));
    // Tables whose costs are stored alone, each checked against its own file.
    const std::pair<int, const uint8_t*> singles[] = {{1, mp3Count01},  {7, mp3Count07},  {8, mp3Count08},
                                                      {9, mp3Count09},  {10, mp3Count10}, {11, mp3Count11},
                                                      {12, mp3Count12}, {13, mp3Count13}, {15, mp3Count15}};
    for (auto& s : singles) {
        const std::vector<int> l = signedLens(s.first);
        for (size_t i = 0; i < l.size(); ++i) ASSERT_EQ(s.second[i], l[i]) << "table " << s.first << " index " << i;
    }
}

TEST(Mp3Tables, BandsWindowAndScaleFactorTablesEqualTheFiles) {
    // Rows are taken in file order for each rate, each giving one band's start and end. Every rate
    // must have 22 bands, and the last band must end at 576.
    const TableRows sfb = readTableFile("mp3_sfb_long.tsv");
    const int rates[3] = {44100, 48000, 32000};
    for (int r = 0; r < 3; ++r) {
        int band = 0;
        for (const auto& row : sfb) {
            if (num(row, "sample_rate_hz") != rates[r]) continue;
            EXPECT_EQ(sfBandIndex[r][band], num(row, "start"));
            EXPECT_EQ(sfBandIndex[r][band + 1], num(row, "end"));
            ++band;
        }
        EXPECT_EQ(band, 22);
        EXPECT_EQ(sfBandIndex[r][22], 576);
    }
    const TableRows win = readTableFile("mp3_analysis_window_512.tsv");
    ASSERT_EQ(win.size(), 512u);
    // The file holds the window scaled by 2^21; times 1024 gives the table's 2^31 scale.
    for (const auto& w : win) EXPECT_EQ(polyphaseWindow[num(w, "index")], num(w, "int_2e21") * 1024);
    const TableRows pre = readTableFile("mp3_pretab.tsv");
    ASSERT_EQ(pre.size(), 22u);
    for (const auto& p : pre) EXPECT_EQ(pretab_mp3enc[num(p, "sfb")], num(p, "pretab"));
    const TableRows sl = readTableFile("mp3_scalefac_compress_slen.tsv");
    ASSERT_EQ(sl.size(), 16u);
    for (const auto& s : sl) {
        EXPECT_EQ(slen1_tab[num(s, "scalefac_compress")], num(s, "slen1"));
        EXPECT_EQ(slen2_tab[num(s, "scalefac_compress")], num(s, "slen2"));
    }
}

TEST(Mp3Tables, FormulaTablesAtTheirWorkedValues) {
    // ipow20 follows 2^(17 - 3g/16): g = 0 gives 2^17 = 131072, and g = 80 gives 2^(17 - 15) = 4.
    EXPECT_EQ(ipow20[0], 131072);
    EXPECT_EQ(ipow20[80], 4);
    // Outside 130..210, the value 2^(3(210 - g)/16) is stored as a 15-bit mantissa times 2^e, to
    // within 1/16384 relative. For example g = 0 wants 2^39.375, which is about 21247 * 2^25.
    for (int g = 0; g < 330; ++g) {
        if (g >= 130 && g <= 210) continue;
        // Below 130 the exponent sits above the low 8 bits of pre_ipow20_pow20_exp; from 211 on,
        // the post tables are indexed by g - 211.
        const int m = g < 130 ? pre_ipow20_mnt[g] : post_ipow20_mnt[g - 211];
        const int e = g < 130 ? pre_ipow20_pow20_exp[g] >> 8 : post_ipow20_exp[g - 211];
        ASSERT_GE(m, 16384) << g;
        ASSERT_LE(m, 32767) << g;
        const double want = std::pow(2.0, 3.0 * (210 - g) / 16);
        ASSERT_NEAR(m * std::pow(2.0, e) / want, 1.0, 1.0 / 16384) << g;
    }
    // g = 211 wants 2^(-3/16), about 28774 * 2^-15. g = 329 wants 2^-22.3125, which has exponent
    // -37.
    EXPECT_EQ(post_ipow20_exp[0], -15);
    EXPECT_EQ(post_ipow20_exp[118], -37);
    const int16_t ca[8] = {-16859, -15458, -10269, -5961, -3100, -1343, -466, -122};
    const int16_t cs[8] = {28098, 28892, 31117, 32221, 32621, 32740, 32764, 32767};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ca_mp3enc[i], ca[i]);
        EXPECT_EQ(cs_mp3enc[i], cs[i]);
    }
    // The MPEG-1 Layer III bit rates in kbit/s by header index. Index 0 is free format and index
    // 15 is not allowed, stored as -1.
    const int16_t mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bitrate_table_mp3enc[1][i], mpeg1[i]);
    // pow34 is i^(3/4) scaled by 2^3.75, to within half a unit. For example i = 1 gives about
    // 13.45, and i = 16 gives 8 * 13.45 = 107.6.
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR(pow34[i], std::pow(2.0, 3.75) * std::pow(i, 0.75), 0.5) << i;
}
