// Overlay text: code units from the configured encoding, glyphs from FreeType,
// and the layout that sets the glyphs in one RGB bitmap. The layout takes plain
// glyph records, so it runs without a font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "osd/osd_pixels.h"

// One rendered glyph: grey levels, rows x width, `pitch` bytes a row.
struct osd_glyph {
    std::vector<uint8_t> grey;
    int rows = 0;
    int width = 0;
    int pitch = 0;
    int left = 0;     // bearing from the pen position
    int top = 0;      // rows above the baseline
    int advance = 0;  // whole pixels
};

// UTF-16 code units of `text` in `encoding` (iconv names: "utf-8", "gbk").
// Surrogate pairs stay two units. 0 or -1.
int text_to_utf16(const std::string& text, std::u16string* out, const char* encoding);
// Sets the glyphs in one bitmap and colours it; an empty list gives 0 x 0.
// 0, or -1 when the bitmap cannot be allocated.
int osd_layout_glyphs(const std::vector<osd_glyph>& glyphs, osd_bitmap* out, uint32_t color, uint32_t bcolor);
// Text through the font "font.ttf" (read anew for every call). 0 or -1.
int font_render_text(int font_size, const std::string& text, osd_bitmap* out, uint32_t color, uint32_t bcolor,
                     const char* encoding);
int font_render_wide(int font_size, const std::u16string& text, osd_bitmap* out, uint32_t color, uint32_t bcolor);
