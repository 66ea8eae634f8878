/*
 * Converts overlay text to UTF-16 code units with iconv, and sets glyph records side by side in
 * one RGB bitmap. font_render_text runs the conversion and passes the units to font_render_wide.
 * osd_layout_glyphs works on glyph records alone, so it needs no font. It measures the glyphs to
 * size the canvas, copies their grey levels into a scratch buffer, and only then colours each
 * pixel through osd_text_channel.
 */
#include "osd/osd_text.h"

#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

int text_to_utf16(const std::string& text, std::u16string* out, const char* encoding) {
    out->clear();
    // Big-endian asked for by name: glibc's plain "UTF-16" is little-endian.
    iconv_t cd = iconv_open("UTF-16BE", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    std::vector<char> in(text.begin(), text.end());
    // Four output bytes for each input byte, plus 28. For example, "abc" gets 40 bytes, leaves ol
    // at 34, and gives 3 units.
    std::vector<char> buf((text.size() + 7) * 4, 0);
    char* ip = in.data();
    size_t il = in.size();
    char* op = buf.data();
    size_t ol = buf.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return -1;
    const size_t units = (buf.size() - ol) / 2;
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = static_cast<char16_t>(static_cast<uint8_t>(buf[2 * i]) << 8 |
                                                 static_cast<uint8_t>(buf[2 * i + 1]));
        // A zero unit ends the text, so anything after an embedded NUL is dropped.
        if (u == 0) break;
        out->push_back(u);
    }
    return 0;
}

int osd_layout_glyphs(const std::vector<osd_glyph>& glyphs, osd_bitmap* out, uint32_t color, uint32_t bcolor) {
    if (glyphs.empty()) {
        out->width = out->height = 0;
        return 0;
    }
    int64_t pen_total = 0;
    int m = 0;
    int top_max = glyphs[0].top;
    for (const osd_glyph& g : glyphs) {
        pen_total += g.advance;
        // m is the largest of each glyph's rows plus how far its rows differ from its top, and a
        // tenth of it is the margin h. For example, rows 20 and top 15 give m = 25 and h = 2.
        m = std::max(m, g.rows + std::abs(g.rows - g.top));
        top_max = std::max(top_max, g.top);
    }
    const int h = m / 10;
    // The pen's total advance is rounded up to a multiple of 4 (37 gives 40), and a negative total
    // counts as 0.
    const int64_t width = (std::max<int64_t>(pen_total, 0) + 3) & ~int64_t(3);
    // The final height first: a glyph far below the baseline reaches past
    // 2 x (m + h), so the bitmap is sized to where the glyphs really end.
    int64_t bottom = 0;
    for (const osd_glyph& g : glyphs) bottom = std::max<int64_t>(bottom, int64_t(top_max) - g.top + 2 * h + g.rows);
    const int64_t height = bottom + h;
    const int64_t bytes = width * height * 3;
    // The RGB size has to fit the 32-bit sizes the buffers take.
    if (bytes > UINT32_MAX) return -1;
    dizu::buffer grey_buf;
    if (!grey_buf.resize(static_cast<uint32_t>(width * height))) return -1;
    uint8_t* grey = grey_buf.data;
    memset(grey, 0, grey_buf.size);
    int64_t pen = 0;
    for (const osd_glyph& g : glyphs) {
        const int64_t x0 = pen + g.left;
        // All glyphs share one baseline, top_max + 2h rows down. In the example, a glyph with top
        // 15 starts at row 4, so bottom is 24 and height is 26.
        const int64_t y0 = int64_t(top_max) - g.top + 2 * h;
        for (int r = 0; r < g.rows; ++r) {
            const int64_t y = y0 + r;
            if (y < 0 || y >= height) continue;
            for (int c = 0; c < g.width; ++c) {
                const int64_t x = x0 + c;
                if (x < 0 || x >= width) continue;
                grey[y * width + x] = g.grey[static_cast<size_t>(r) * g.pitch + c];
            }
        }
        pen += g.advance;
    }
    dizu::buffer& px = *out->pixels;
    if (!px.resize(static_cast<uint32_t>(bytes))) return -1;
    for (int64_t i = 0; i < width * height; ++i)
        for (int c = 0; c < 3; ++c) px.data[3 * i + c] = osd_text_channel(grey[i], color, bcolor, c);
    out->width = static_cast<uint32_t>(width);
    out->height = static_cast<uint32_t>(height);
    return 0;
}

int font_render_text(int font_size, const std::string& text, osd_bitmap* out, uint32_t color, uint32_t bcolor,
                     const char* encoding) {
    std::u16string wide;
    if (text_to_utf16(text, &wide, encoding) != 0) return -1;
    return font_render_wide(font_size, wide, out, color, bcolor);
}
