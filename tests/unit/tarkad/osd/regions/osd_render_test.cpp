// Overlay pixels and text: the ARGB1555 conversion with its key colour, the
// text colour rules, the glyph layout on synthetic glyphs, the code units that
// reach the font (Python's codecs as the oracle) and the font itself.
#include <cstdio>
#include <cstring>

#include "osd/osd_pixels.h"
#include "osd/osd_text.h"
#include "osd_fixture.h"

namespace {

uint16_t convert_one(uint32_t rgb) {
    const uint8_t px[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
    uint16_t out = 0;
    rgb24_to_argb1555(px, 1, 1, &out, osd_key_colour);
    return out;
}

TEST(osd_pixels, key_colour_and_conversion) {
    EXPECT_EQ(osd_argb1555_of(osd_key_colour), 0xFBDE);
    const struct {
        uint32_t rgb;
        uint16_t want;
    } cases[] = {
        {0xF1F1F1, 0x7BDE},  // the key: transparent
        {0xF4F2F6, 0x7BDE},  // reduces to the key
        {0xF0F7F0, 0x7BDE},
        {0xF8F1F1, 0xFFDE},  // red one step above: opaque
        {0xE8F1F1, 0xF7DE},
        {0x000000, 0x8000},
        {0xFFFFFF, 0xFFFF},
        {0x0000FF, 0x801F},  // blue in the low bits
        {0xFF0000, 0xFC00},
    };
    for (const auto& c : cases) EXPECT_EQ(convert_one(c.rgb), c.want) << std::hex << c.rgb;
}

TEST(osd_pixels, text_colour_rules) {
    struct tc {
        uint8_t grey;
        uint32_t fore, back;
        uint8_t b, g, r;
    };
    const tc cases[] = {
        {128, 0x0000FF, 0xFFFFFF, 255, 127, 127},  // grey on white with blue
        {0, 0x0000FF, 0xFFFFFF, 255, 255, 255},
        {255, 0x123456, 0xFFFFFF, 0x56, 0x34, 0x12},
        {128, 0x00FF80, 0x000000, 64, 128, 0},     // on black: L x F / 255
        {16, 0xFF0000, 0xF1F1F1, 0xF1, 0xF1, 0xF1},  // transparent box: background up to 16
        {17, 0xFF0000, 0xF1F1F1, 0, 0, 0xFF},
        {200, 0xFF0000, 0x102030, 0x30, 0x20, 0x10},  // other boxes: partial pixels are box
        {255, 0xFF0000, 0x102030, 0, 0, 0xFF},
    };
    for (const tc& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.grey) << " " << std::hex << c.fore << " on " << c.back);
        EXPECT_EQ(osd_text_channel(c.grey, c.fore, c.back, 0), c.b);
        EXPECT_EQ(osd_text_channel(c.grey, c.fore, c.back, 1), c.g);
        EXPECT_EQ(osd_text_channel(c.grey, c.fore, c.back, 2), c.r);
    }
}

osd_glyph solid(int rows, int width, int top, int left, int advance, uint8_t level = 255) {
    osd_glyph g;
    g.rows = rows;
    g.width = width;
    g.pitch = width;
    g.top = top;
    g.left = left;
    g.advance = advance;
    g.grey.assign(static_cast<size_t>(rows) * width, level);
    return g;
}

TEST(osd_layout, width_rounds_up_and_glyphs_sit_on_one_baseline) {
    // Advances 50 + 51 = 101: width 104. m = 20 + |20 - 15| = 25, H = 2.
    const std::vector<osd_glyph> glyphs = {solid(20, 4, 15, 1, 50), solid(10, 3, 10, 2, 51)};
    osd_bitmap bm;
    ASSERT_EQ(osd_layout_glyphs(glyphs, &bm, 0x0000FF, 0xFFFFFF), 0);
    EXPECT_EQ(bm.width, 104u);
    // T = 15: glyph 0 from y 4 to 24, glyph 1 from y 9 to 19; bottom 24 + H.
    EXPECT_EQ(bm.height, 26u);
    ASSERT_EQ(bm.pixels->size, 104u * 26 * 3);
    auto px = [&](int x, int y) { return bm.pixels->data[(y * 104 + x) * 3 + 1]; };  // green
    EXPECT_EQ(px(1, 4), 0);     // glyph 0's corner: full blue, green 0
    EXPECT_EQ(px(1, 3), 255);   // white above it
    EXPECT_EQ(px(4, 23), 0);
    EXPECT_EQ(px(5, 23), 255);
    EXPECT_EQ(px(52, 9), 0);    // glyph 1 at pen 50 + left 2, top 15 - 10 + 4
    EXPECT_EQ(px(52, 8), 255);
    EXPECT_EQ(px(54, 18), 0);
    EXPECT_EQ(px(54, 19), 255);
    osd_bitmap empty;
    EXPECT_EQ(osd_layout_glyphs({}, &empty, 0, 0xFFFFFF), 0);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, 0u);
}

TEST(osd_layout, deep_glyph_gets_its_rows) {
    // m = 60 and H = 6: 2 x (m + H) = 132 rows would end above the second
    // glyph's bottom at (60 + 56) + 12 + 2 = 130; the final height is 136.
    const std::vector<osd_glyph> glyphs = {solid(60, 8, 60, 0, 10), solid(2, 8, -56, 0, 10, 200)};
    osd_bitmap bm;
    ASSERT_EQ(osd_layout_glyphs(glyphs, &bm, 0x000000, 0xFFFFFF), 0);
    EXPECT_EQ(bm.height, 136u);
    EXPECT_EQ(bm.width, 20u);
    ASSERT_EQ(bm.pixels->size, 20u * 136 * 3);
    // The deep glyph is drawn where it belongs: rows 128 and 129 at x 10.
    const uint8_t partial = static_cast<uint8_t>(255 - 200 * 255 / 255);
    EXPECT_EQ(bm.pixels->data[(128 * 20 + 10) * 3], partial);
    EXPECT_EQ(bm.pixels->data[(129 * 20 + 17) * 3], partial);
    EXPECT_EQ(bm.pixels->data[(130 * 20 + 10) * 3], 255);
}

// Python's codecs give the expected code units.
std::u16string python_units(const std::string& literal, const char* codec) {
    const std::string cmd = "/usr/bin/python3 -c \"import sys; b=bytes.fromhex('" + literal + "'); "
                            "sys.stdout.write(b.decode('" + codec + "').encode('utf-16-be').hex())\"";
    FILE* p = popen(cmd.c_str(), "r");
    std::string hex;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) hex += buf;
    if (p) pclose(p);
    std::u16string out;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) out.push_back(static_cast<char16_t>(std::stoul(hex.substr(i, 4), nullptr, 16)));
    return out;
}

std::string bytes_of_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 2 <= hex.size(); i += 2) out.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(osd_text, code_units_match_python) {
    const struct {
        const char* hex;
        const char* codec;
        std::u16string want;
    } cases[] = {
        {"c3a9e4b8ad", "utf-8", u"\u00e9\u4e2d"},           // "é中"
        {"d6d0", "gbk", u"\u4e2d"},                         // 中
        {"f09f9880", "utf-8", {char16_t(0xD83D), char16_t(0xDE00)}},  // U+1F600: two units
        {"323032342d30352d30362030373a30383a3039", "gbk", u"2024-05-06 07:08:09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        std::u16string got;
        ASSERT_EQ(text_to_utf16(bytes_of_hex(c.hex), &got, c.codec), 0);
        EXPECT_EQ(got, python_units(c.hex, c.codec));
        EXPECT_EQ(got, c.want);
    }
    std::u16string got;
    EXPECT_EQ(text_to_utf16("\xff\xfe", &got, "utf-8"), -1);
    EXPECT_EQ(text_to_utf16("x", &got, "no-such-encoding"), -1);
}

TEST_F(osd_test, font_renders_and_a_missing_font_fails) {
    osd_bitmap bm;
    ASSERT_EQ(font_render_text(36, "Hi", &bm, 0x000000, 0xFFFFFF, "utf-8"), 0);
    // A 48-pixel em: capitals about 35 rows, plus the margins.
    EXPECT_GT(bm.height, 40u);
    EXPECT_LT(bm.height, 120u);
    EXPECT_EQ(bm.width % 4, 0u);
    size_t dark = 0;
    for (uint32_t i = 0; i < bm.pixels->size; ++i) dark += bm.pixels->data[i] < 128;
    EXPECT_GT(dark, 100u);
    std::remove(board_path("/tmp/font.ttf").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(font_render_text(36, "Hi", &bm, 0, 0xFFFFFF, "utf-8"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("FT_New_Face failed ", 0), 0u);
}

}  // namespace
