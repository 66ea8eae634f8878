// Overlay caches: canvas painting and its clipping, the scrolling window, and
// the time bitmap against the board clock.
#include <cstring>

#include "osd/osd_caches.h"
#include "config/settings.h"
#include "osd_fixture.h"
#include "vboard/board.h"

namespace {

// An RGB bitmap whose pixel i is a distinct opaque colour.
osd_bitmap numbered(uint32_t w, uint32_t h) {
    osd_bitmap bm;
    bm.width = w;
    bm.height = h;
    bm.pixels->resize(w * h * 3);
    for (uint32_t i = 0; i < w * h; ++i) {
        // Red and green carry i in their top five bits: never the key.
        bm.pixels->data[3 * i] = 0;
        bm.pixels->data[3 * i + 1] = static_cast<uint8_t>((i & 31) << 3);
        bm.pixels->data[3 * i + 2] = static_cast<uint8_t>(((i >> 5) & 31) << 3);
    }
    return bm;
}

uint16_t numbered_argb(uint32_t i) {
    return static_cast<uint16_t>(0x8000 | ((i >> 5) & 31) << 10 | (i & 31) << 5);
}

TEST_F(osd_test, canvas_blit_clips_and_skips) {
    set_all_streams(16, 8);
    g_settings.groups[1].streams[2].venc_width = 32;
    osd_canvas_reset_all();
    EXPECT_EQ(osd_canvas_bytes(), 15u * 16 * 8 * 5 + 32 * 8 * 5);
    const osd_bitmap bm = numbered(8, 4);
    osd_canvas_blit(6, 12, 6, 8, 4, bm.pixels->data);   // clipped right and below
    osd_canvas_blit(6, -4, 0, 8, 4, bm.pixels->data);   // negative x: nothing
    osd_canvas_blit(6, 0, -1, 8, 4, bm.pixels->data);   // negative y: nothing
    osd_canvas_blit(6, 32, 0, 8, 4, bm.pixels->data);   // right of the canvas
    osd_canvas_blit(16, 0, 0, 8, 4, bm.pixels->data);   // no such stream
    osd_canvas_blit(7, 0, 0, 8, 4, bm.pixels->data);    // stream 7 is 16 wide
    const uint16_t* p = osd_canvas_argb(6);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool painted = x >= 12 && x < 20 && y >= 6;
            EXPECT_EQ(p[y * 32 + x], painted ? numbered_argb((y - 6) * 8 + (x - 12)) : 0x7BDE);
        }
    EXPECT_EQ(osd_canvas_argb(7)[3 * 16 + 7], numbered_argb(3 * 8 + 7));
    EXPECT_EQ(osd_canvas_argb(7)[3 * 16 + 8], 0x7BDE);  // source rows 8 apart, not 16
    osd_canvas_release_all();
    EXPECT_EQ(osd_canvas_argb(6), nullptr);
    EXPECT_EQ(osd_canvas_bytes(), 0u);
}

TEST_F(osd_test, scroll_window_moves_wraps_and_runs_into_the_next_row) {
    const int n = 5;
    osd_scroll_set(n, numbered(400, 4));
    EXPECT_EQ(osd_scroll_width(n), 400u);
    EXPECT_EQ(osd_scroll_height(n), 3u);
    EXPECT_EQ(osd_scroll_width(16), 0u);
    osd_bitmap out;
    out.width = 1920;
    uint32_t offset = 0;
    // The offset left by earlier frames is unknown: find it from the first pixel.
    ASSERT_EQ(osd_scroll_frame(n, &out, 0), 1);
    const uint16_t* px = reinterpret_cast<const uint16_t*>(out.pixels->data);
    while (offset <= 400 && px[0] != numbered_argb(offset)) ++offset;
    ASSERT_LE(offset, 400u);
    for (int f = 0; f < 900; ++f) {
        ASSERT_EQ(osd_scroll_frame(n, &out, 0), 1);
        offset = offset + 1 > 400 ? 0 : offset + 1;
        px = reinterpret_cast<const uint16_t*>(out.pixels->data);
        EXPECT_EQ(out.height, 3u);
        ASSERT_EQ(out.pixels->size, 1920u * 3 * 2);
        // Row 1 starts 1920 pixels on; its 400 pixels start at (1, offset),
        // and past the end of row 1 go on with row 2.
        EXPECT_EQ(px[0], numbered_argb(offset)) << f;
        EXPECT_EQ(px[1920 + 399], numbered_argb(400 + offset + 399)) << f;
    }
    // Step 4 moves 4 pixels.
    offset = 0;
    osd_scroll_set(n, numbered(400, 4));
    while (true) {
        ASSERT_EQ(osd_scroll_frame(n, &out, 0), 1);
        if (reinterpret_cast<const uint16_t*>(out.pixels->data)[0] == numbered_argb(0)) break;
    }
    ASSERT_EQ(osd_scroll_frame(n, &out, 4), 1);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(out.pixels->data)[0], numbered_argb(4));
    osd_bitmap none;
    none.width = 100;
    EXPECT_EQ(osd_scroll_frame(9, &none, 1), 0);
}

TEST_F(osd_test, time_bitmap_follows_the_board_second) {
    vboard::hold_clock_us(1700000000LL * 1000000 + 999000);
    osd_settings item;
    item.enable = 1;
    item.type = 11;
    item.font_size = 20;
    item.color = 0xFFFFFF;
    item.bcolor = 0;
    osd_time_setup(3, item);
    ASSERT_GT(osd_time_width(3), 100u);
    ASSERT_GT(osd_time_height(3), 10u);
    osd_bitmap a;
    EXPECT_EQ(osd_time_frame(3, &a), 0);  // the same second
    vboard::hold_clock_us(1700000000LL * 1000000 + 999999);
    EXPECT_EQ(osd_time_frame(3, &a), 0);
    vboard::hold_clock_us(1700000001LL * 1000000);
    ASSERT_EQ(osd_time_frame(3, &a), 1);
    EXPECT_EQ(a.width, osd_time_width(3));
    EXPECT_EQ(a.height, osd_time_height(3) + 1);
    const std::vector<uint8_t> first(a.pixels->data, a.pixels->data + a.pixels->size);
    EXPECT_EQ(osd_time_frame(3, &a), 0);
    vboard::hold_clock_us(1700000002LL * 1000000);
    osd_bitmap b;
    ASSERT_EQ(osd_time_frame(3, &b), 1);
    EXPECT_NE(b.pixels, a.pixels);  // a new bitmap, the old one left to its holder
    EXPECT_NE(std::vector<uint8_t>(b.pixels->data, b.pixels->data + b.pixels->size), first);
    EXPECT_EQ(osd_time_frame(4, &b), 0);  // no time item on stream 4
}

}  // namespace
