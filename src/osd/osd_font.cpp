// FreeType side of the overlay text: the font is read and opened for every
// render, so a replaced "font.ttf" shows at the next one.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

#include "osd/osd_text.h"
#include "platform/platform.h"

namespace {

// Reads the whole file in 64 KiB chunks; a read error just ends the loop, and an empty result
// counts as failure.
bool read_font(std::vector<uint8_t>* bytes) {
    FILE* f = plat_fopen("font.ttf", "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(f);
    return !bytes->empty();
}

// Each char16_t is loaded as its own character code. The first load or render failure abandons the
// whole text with -1.
int font_compose(FT_Face face, const std::u16string& text, osd_bitmap* out, uint32_t color, uint32_t bcolor) {
    std::vector<osd_glyph> glyphs;
    glyphs.reserve(text.size());
    for (char16_t ch : text) {
        FT_Error e = FT_Load_Char(face, ch, 0);
        if (e) {
            printf("FT_Load_Char failed %x\n", e);
            return -1;
        }
        e = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        if (e) {
            printf("FT_Render_Glyph failed %x\n", e);
            return -1;
        }
        const FT_Bitmap& b = face->glyph->bitmap;
        osd_glyph g;
        g.rows = static_cast<int>(b.rows);
        g.width = static_cast<int>(b.width);
        // pitch equals width because the grey copy is packed tightly; FreeType's rows can be
        // longer, so the copy indexes the source by b.pitch.
        g.pitch = static_cast<int>(b.width);
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        // advance.x is 26.6 fixed point; shifting by 6 keeps whole pixels.
        g.advance = static_cast<int>(face->glyph->advance.x >> 6);
        g.grey.resize(static_cast<size_t>(g.rows) * g.width);
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.width; ++c) g.grey[static_cast<size_t>(r) * g.width + c] = b.buffer[r * b.pitch + c];
        glyphs.push_back(std::move(g));
    }
    return osd_layout_glyphs(glyphs, out, color, bcolor);
}

}  // namespace

// A library and face are made and released on every call. The font bytes must outlive the face,
// which holds because FT_Done_Face runs before the vector leaves scope.
int font_render_wide(int font_size, const std::u16string& text, osd_bitmap* out, uint32_t color, uint32_t bcolor) {
    FT_Library lib;
    FT_Error e = FT_Init_FreeType(&lib);
    if (e) {
        printf("FT_Init_FreeType failed %x\n", e);
        return -1;
    }
    std::vector<uint8_t> font;
    FT_Face face = nullptr;
    if (!read_font(&font)) {
        // A missing or empty font is reported with FreeType's cannot-open code under the same
        // message as other face failures.
        printf("FT_New_Face failed %x\n", FT_Err_Cannot_Open_Resource);
    } else if ((e = FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face)) != 0) {
        printf("FT_New_Face failed %x\n", e);
        face = nullptr;
    }
    // Stays -1 when no face could be opened.
    int r = -1;
    if (face) {
        if ((e = FT_Select_Charmap(face, FT_ENCODING_UNICODE)) != 0) {
            printf("FT_Select_Charmap failed %x\n", e);
        } else if ((e = FT_Set_Char_Size(face, 0, font_size * 64, 96, 96)) != 0) {
            printf("FT_Set_Pixel_Sizes failed %x\n", e);
        }
        // The glyphs are set even after a charmap or size failure, with the
        // face as it then is.
        r = font_compose(face, text, out, color, bcolor);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return r;
}
