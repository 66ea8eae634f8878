// Overlay regions on the board's region driver: handles, attributes and
// placement as the board's request log shows them, the render pass's items,
// and the create/destroy failure paths.
#include <cstring>

#include "osd/osd_caches.h"
#include "osd/osd_regions.h"
#include "config/settings.h"
#include "osd_fixture.h"
#include "vboard/board.h"

namespace {

osd_settings& item(int g, int s, int k) {
    return g_settings.groups[g].streams[s].osd[k];
}

void set_item(int g, int s, int k, int type, int x, int y, const char* txt = "", const char* bmp = "") {
    osd_settings& o = item(g, s, k);
    o.enable = 1;
    o.type = type;
    o.x = x;
    o.y = y;
    o.alpha = 100;
    o.font_size = 16;
    o.color = 0x000000;
    o.bcolor = 0xFFFFFF;
    o.txt = txt;
    o.bmp = bmp;
}

std::vector<rgn_call> calls_of(unsigned nr) {
    std::vector<rgn_call> out;
    for (const rgn_call& c : rgn_calls())
        if (c.nr == nr) out.push_back(c);
    return out;
}

uint32_t red(int, int) { return 0xFF0000; }

TEST_F(osd_test, handles_attributes_and_dynamic_placement) {
    const uint32_t sizes[4][2] = {{1920, 1080}, {719, 575}, {1280, 720}, {640, 360}};
    for (int g : {0, 3})
        for (int s = 0; s < 4; ++s) {
            g_settings.groups[g].streams[s].venc_width = sizes[s][0];
            g_settings.groups[g].streams[s].venc_height = sizes[s][1];
        }
    // Held: the time item gets no bitmap within the second it was set up in.
    vboard::hold_clock_us(1700000000LL * 1000000);
    set_item(0, 0, 0, 11, 1900, 1077);
    item(0, 0, 0).alpha = 77;
    set_item(0, 1, 0, 0, 0, 0);  // no text: nothing drawn, but the alpha counts
    item(0, 1, 0).alpha = 128;
    set_item(3, 0, 0, 10, 0, 7, "news");
    item(3, 0, 0).alpha = 50;
    for (int g : {0, 3})
        for (int s = 0; s < 4; ++s) ASSERT_EQ(osd_create_region(g, s), 0);
    osd_render_all();
    testing::internal::CaptureStdout();
    osd_upload_canvases();
    const std::string upload_out = testing::internal::GetCapturedStdout();
    osd_refresh();

    const std::vector<rgn_call> r0 = calls_of(0), r9 = calls_of(9), r5 = calls_of(5);
    ASSERT_EQ(r0.size(), 10u);
    ASSERT_EQ(r9.size(), 10u);
    const uint32_t handles[10] = {15, 16, 17, 18, 0, 1, 2, 3, 19, 4};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const int g = i < 4 ? 0 : 3, s = i % 4;
        EXPECT_EQ(r0[i].handle, handles[i]);
        const RGN_ATTR_S want = {0, 8, 0, sizes[s][0] & ~1u, sizes[s][1] & ~1u, 0};
        EXPECT_EQ(memcmp(&r0[i].attr, &want, sizeof want), 0);
        EXPECT_EQ(r9[i].handle, handles[i]);
        EXPECT_EQ(r9[i].chn.enModId, 8);
        EXPECT_EQ(r9[i].chn.s32DevId, 0);
        EXPECT_EQ(r9[i].chn.s32ChnId, 12 - 4 * g + s);
        RGN_CHN_ATTR_S a;
        memset(&a, 0, sizeof a);
        a.bShow = 1;
        a.u32Alpha = g == 0 && s == 0 ? 77 : g == 0 && s == 1 ? 128 : g == 3 && s == 0 ? 50 : 0;
        EXPECT_EQ(memcmp(&r9[i].chn_attr, &a, sizeof a), 0);
    }
    // Time region of group 0: x 1900 > W - 100 and y 1077 > H - 10, both
    // written back; attached rounded down to multiples of 4.
    EXPECT_EQ(item(0, 0, 0).x, 1820);
    EXPECT_EQ(item(0, 0, 0).y, 1070);
    EXPECT_EQ(r0[8].attr.u32Width, osd_time_width(0) & ~1u);
    EXPECT_EQ(r0[8].attr.u32Height, osd_time_height(0) & ~1u);
    EXPECT_EQ(r9[8].chn.s32ChnId, 12);
    EXPECT_EQ(r9[8].chn_attr.s32PointX, 1820);
    EXPECT_EQ(r9[8].chn_attr.s32PointY, 1068);
    EXPECT_EQ(r9[8].chn_attr.u32Alpha, 77u);
    EXPECT_EQ(r9[8].chn_attr.u32Dynamic, 1u);
    // Scrolling region of group 3: y 7 -> 8, the text's width.
    EXPECT_EQ(r9[9].chn.s32ChnId, 0);
    EXPECT_EQ(r9[9].chn_attr.s32PointX, 0);
    EXPECT_EQ(r9[9].chn_attr.s32PointY, 8);
    EXPECT_EQ(r9[9].chn_attr.u32Dynamic, 1u);
    EXPECT_EQ(r0[9].attr.u32Width, osd_scroll_width(12) & ~1u);
    EXPECT_EQ(r0[9].attr.u32Height, osd_scroll_height(12) & ~1u);
    // Upload: all 16 streams in order, the 8 without a region fail and say so.
    ASSERT_GE(r5.size(), 16u);
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(r5[n].handle, osd_region_handle(n / 4, n % 4));
        EXPECT_EQ(r5[n].result == 0, n < 4 || n >= 12);
    }
    EXPECT_NE(upload_out.find("[RgnSetBitMap]-153: VX_MPI_RGN_SetBitMap(5) failed with 0x"), std::string::npos);
    // The time region gets no bitmap in the second it was set up; the scroll
    // region gets its first window, one row less than the text, stream wide.
    ASSERT_EQ(r5.size(), 17u);
    EXPECT_EQ(r5[16].handle, 4u);
    EXPECT_EQ(r5[16].bm_width, 1920u);
    EXPECT_EQ(r5[16].bm_height, osd_scroll_height(12));
}

TEST_F(osd_test, item_region_edge_cases) {
    set_all_streams(1920, 1080);
    // Scrolling text below the picture: no region.
    set_item(1, 0, 0, 10, 0, 1078, "below");
    // Negative positions (validation never leaves them, so set directly).
    set_item(2, 0, 0, 11, -5, -1);
    osd_render_all();
    osd_upload_canvases();
    vboard::media::clear_requests();
    EXPECT_EQ(osd_create_item_region(1, 0), 0);
    EXPECT_TRUE(calls_of(0).empty());
    ASSERT_EQ(osd_create_item_region(2, 0), 0);
    EXPECT_EQ(item(2, 0, 0).x, 1820);
    EXPECT_EQ(item(2, 0, 0).y, 1070);
    ASSERT_EQ(calls_of(9).size(), 1u);
    EXPECT_EQ(calls_of(9)[0].handle, 9u);
    EXPECT_EQ(calls_of(9)[0].chn_attr.s32PointX, 1820);
    // The item turned off: the next refresh removes the region.
    item(2, 0, 0).enable = 0;
    vboard::media::clear_requests();
    osd_refresh();
    const std::vector<rgn_call> calls = rgn_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].nr, 10u);
    EXPECT_EQ(calls[1].nr, 2u);
    EXPECT_EQ(calls[1].handle, 9u);
}

TEST_F(osd_test, render_pass_paints_text_and_logos_but_not_bad_ones) {
    set_all_streams(64, 48);
    write_board_file("/tarka/logo.bmp", make_bmp(8, 4, red));
    write_board_file("/tmp/deep.bmp", make_bmp(8, 4, red, 32));
    set_item(0, 1, 0, 1, 16, 8, "", "logo.bmp");   // found under /tarka/
    set_item(0, 1, 1, 5, 0, 0, "", "");            // no bmp: nothing
    set_item(0, 1, 2, 2, 32, 32, "", "/tmp/deep.bmp");  // 32-bit: refused
    set_item(0, 1, 3, 0, -8, 0, "text");           // negative x: not painted
    set_item(0, 2, 0, 0, 4, 4, "Tx");
    testing::internal::CaptureStdout();
    osd_render_all();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bmp /tarka/logo.bmp:8 x 4\n");
    const uint16_t* c1 = osd_canvas_argb(1);
    ASSERT_NE(c1, nullptr);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool logo = x >= 16 && x < 24 && y >= 8 && y < 12;
            ASSERT_EQ(c1[y * 64 + x], logo ? 0xFC00 : 0x7BDE) << x << "," << y;
        }
    // The text: black on white from (4, 4), nothing above or left of it.
    const uint16_t* c2 = osd_canvas_argb(2);
    size_t black = 0, white = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint16_t p = c2[y * 64 + x];
            if (x < 4 || y < 4) {
                ASSERT_EQ(p, 0x7BDE) << x << "," << y;
            }
            black += p == 0x8000;
            white += p == 0xFFFF;
        }
    EXPECT_GT(black, 20u);
    EXPECT_GT(white, 100u);
    // Rendered once: a second pass without a drop paints nothing anew.
    osd_canvas_release_all();
    osd_render_all();
    EXPECT_EQ(osd_canvas_argb(2), nullptr);
}

TEST_F(osd_test, create_and_destroy_failures) {
    set_all_streams(64, 48);
    vboard::media::fail_next("/dev/rgn", 'R', 9, static_cast<int>(0xA0038009u));
    testing::internal::CaptureStdout();
    EXPECT_EQ(osd_create_region(1, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[RgnCreate]-89: VX_MPI_RGN_AttachToChn (12) failed with 0xa0038009!\n");
    std::vector<rgn_call> calls = rgn_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].nr, 2u);  // destroyed again
    EXPECT_EQ(calls[2].handle, 12u);
    // A failed detach leaves the region alone.
    ASSERT_EQ(osd_create_region(1, 2), 0);
    vboard::media::clear_requests();
    vboard::media::fail_next("/dev/rgn", 'R', 10, static_cast<int>(0xA0038005u));
    testing::internal::CaptureStdout();
    EXPECT_EQ(osd_destroy_region(1, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(calls_of(2).empty());
    EXPECT_EQ(osd_destroy_region(1, 2), 0);
    EXPECT_EQ(calls_of(2).size(), 1u);
}

}  // namespace
