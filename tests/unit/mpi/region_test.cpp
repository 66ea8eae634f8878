// Region module against the board's region driver: checks, canvases and their
// cached mappings, bitmaps, attachments, and the board's compositing.
#include <string.h>

#include <functional>

#include "media_fixture.h"
#include "mpi_region.h"

using vboard::media::requests_of;

namespace {

// Fixture that keeps the handle of each region it creates so TearDown can destroy it, and counts
// "/dev/mem" mappings to tell a fresh canvas mapping from a cached one.
class region_test : public media_test {
protected:
    // Destroys each handle still in made_, then resets the board again; a test that destroys a
    // region itself must first take it out of made_, as the canvas-order test does.
    void TearDown() override {
        for (RGN_HANDLE h : made_) VX_MPI_RGN_Destroy(h);
        vboard::media::reset();
    }
    void create(RGN_HANDLE h, uint32_t w, uint32_t hgt) {
        // The tests compare this format as 8, and at two bytes a pixel a 64-pixel-wide region has
        // a 128-byte stride.
        RGN_ATTR_S a = {0, RGN_PIXEL_FORMAT_ARGB1555, 0, w, hgt, 0};
        // ASSERT_EQ in a helper returns only from the helper, so after a failed create the test
        // runs on and made_ lacks the handle.
        ASSERT_EQ(VX_MPI_RGN_Create(h, &a), 0);
        made_.push_back(h);
    }
    size_t mem_maps() {
        size_t n = 0;
        // Canvas mappings go through "/dev/mem", so this count rises by one for each canvas mapped
        // afresh and stays put when a cached mapping is reused.
        for (const auto& m : vboard::media::mappings()) n += m.node == "/dev/mem";
        return n;
    }
    std::vector<RGN_HANDLE> made_;
};

// Display attributes with bShow set and all other fields zeroed, so a memcmp against a read-back
// copy meets no stray bytes.
RGN_CHN_ATTR_S shown_at(int x, int y, uint32_t alpha, uint32_t dynamic) {
    RGN_CHN_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.bShow = 1;
    a.s32PointX = x;
    a.s32PointY = y;
    a.u32Alpha = alpha;
    a.u32Dynamic = dynamic;
    return a;
}

TEST_F(region_test, null_pointers_send_nothing) {
    RGN_ATTR_S attr = {};
    RGN_CHN_ATTR_S ca = {};
    MPP_CHN_S c = chn(8, 0, 0);
    // Each case passes a null pointer to one call; all must return 0xA0038006 and print exactly
    // "PTR is NULL!", and none may send anything to "/dev/rgn", which is checked once after the
    // loop.
    const std::pair<const char*, std::function<VX_S32()>> cases[] = {
        {"Create", [] { return VX_MPI_RGN_Create(1, nullptr); }},
        {"GetAttr", [] { return VX_MPI_RGN_GetAttr(1, nullptr); }},
        {"SetAttr", [] { return VX_MPI_RGN_SetAttr(1, nullptr); }},
        {"SetBitMap", [] { return VX_MPI_RGN_SetBitMap(1, nullptr); }},
        {"GetCanvasInfo", [] { return VX_MPI_RGN_GetCanvasInfo(1, nullptr); }},
        {"Attach chn", [&] { return VX_MPI_RGN_AttachToChn(1, nullptr, &ca); }},
        {"Attach attr", [&] { return VX_MPI_RGN_AttachToChn(1, &c, nullptr); }},
        {"Detach", [] { return VX_MPI_RGN_DetachFromChn(1, nullptr); }},
        {"SetDisplayAttr", [&] { return VX_MPI_RGN_SetDisplayAttr(1, &c, nullptr); }},
        {"GetDisplayAttr", [&] { return VX_MPI_RGN_GetDisplayAttr(1, nullptr, &ca); }},
        {"Cmd12", [] { return VX_MPI_RGN_Cmd12(1, nullptr); }},
    };
    (void)attr;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.first);
        testing::internal::CaptureStderr();
        EXPECT_EQ(u32(tc.second()), 0xA0038006u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "PTR is NULL!\n");
    }
    // A null check made after the request went out would leave an entry here.
    EXPECT_TRUE(vboard::media::requests("/dev/rgn").empty());
}

TEST_F(region_test, create_attributes_destroy) {
    create(5, 64, 32);
    RGN_ATTR_S a = {0, 8, 0, 64, 32, 0};
    // A second create of handle 5 is refused with 0xA0038009 and leaves the first region as it
    // was, as the GetAttr below shows.
    EXPECT_EQ(u32(VX_MPI_RGN_Create(5, &a)), 0xA0038009u);
    RGN_ATTR_S back;
    memset(&back, 0, sizeof back);
    EXPECT_EQ(VX_MPI_RGN_GetAttr(5, &back), 0);
    EXPECT_EQ(memcmp(&a, &back, sizeof a), 0);
    // The 0x77 fill shows that the refused call writes nothing into the caller's record.
    memset(&back, 0x77, sizeof back);
    EXPECT_EQ(u32(VX_MPI_RGN_GetAttr(6, &back)), 0xA0038005u);
    EXPECT_EQ(back.u32Width, 0x77777777u);  // untouched on refusal
    EXPECT_EQ(u32(VX_MPI_RGN_Destroy(6)), 0xA0038005u);
    // A zero width is refused with 0xA0038003.
    RGN_ATTR_S bad = {0, 8, 0, 0, 32, 0};
    EXPECT_EQ(u32(VX_MPI_RGN_Create(7, &bad)), 0xA0038003u);
    // Handle 1024, one past the last handle the canvas cache holds, is refused with the same code.
    EXPECT_EQ(u32(VX_MPI_RGN_Create(1024, &a)), 0xA0038003u);
    // The first R 0 request is the successful create(5, 64, 32); its record carries the handle and
    // the caller's attributes.
    auto r0 = record_of<RGN_ATTR_REQ_S>(requests_of("/dev/rgn", 'R', 0)[0].in);
    EXPECT_EQ(r0.Handle, 5u);
    EXPECT_EQ(r0.stAttr.u32Height, 32u);
}

TEST_F(region_test, canvases_zero_one_zero_map_twice) {
    create(3, 64, 32);
    RGN_CANVAS_INFO_S c0, c1, c2;
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(3, &c0), 0);
    EXPECT_EQ(mem_maps(), 1u);
    EXPECT_EQ(c0.u32Width, 64u);
    EXPECT_EQ(c0.u32Height, 32u);
    // Stride 128 is 64 pixels times two bytes per ARGB1555 pixel.
    EXPECT_EQ(c0.u32Stride, 128u);
    EXPECT_EQ(c0.u32PixelFormat, 8u);
    // Drawn through the canvas mapping, seen at the canvas's physical address.
    static_cast<uint16_t*>(c0.pVirtAddr)[0] = 0x8123;
    EXPECT_EQ(*static_cast<uint16_t*>(vboard::media::arena_ptr(c0.u32PhyAddr, 2)), 0x8123);
    // UpdateCanvas switches to the other canvas, so the next GetCanvasInfo answers canvas 1 at
    // another physical address and maps it: two mappings.
    EXPECT_EQ(VX_MPI_RGN_UpdateCanvas(3), 0);
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(3, &c1), 0);
    EXPECT_EQ(mem_maps(), 2u);
    EXPECT_NE(c1.u32PhyAddr, c0.u32PhyAddr);
    // A second switch returns to canvas 0, whose mapping from the first call is reused, so the
    // count stays at 2 and the virtual address is unchanged.
    EXPECT_EQ(VX_MPI_RGN_UpdateCanvas(3), 0);
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(3, &c2), 0);
    EXPECT_EQ(mem_maps(), 2u);  // canvas 0 again: the cached mapping
    EXPECT_EQ(c2.pVirtAddr, c0.pVirtAddr);
    EXPECT_EQ(c2.u32PhyAddr, c0.u32PhyAddr);
    // One R 13 request per GetCanvasInfo; the driver's answers name canvas 1 and then canvas 0.
    auto r13 = requests_of("/dev/rgn", 'R', 13);
    ASSERT_EQ(r13.size(), 3u);
    EXPECT_EQ(record_of<RGN_CANVAS_REQ_S>(r13[1].out).u32Index, 1u);
    EXPECT_EQ(record_of<RGN_CANVAS_REQ_S>(r13[2].out).u32Index, 0u);
}

TEST_F(region_test, canvas_change_drops_the_cache) {
    create(4, 64, 32);
    RGN_CANVAS_INFO_S c;
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(4, &c), 0);
    ASSERT_EQ(mem_maps(), 1u);

    // Any other answer is returned and the mapping kept.
    RGN_ATTR_S same = {0, 8, 0, 64, 32, 0};
    // The injected refusal of R 3 is passed back unchanged and the cached mapping of canvas 0
    // survives: after two switches canvas 1 alone adds a mapping, making 2.
    vboard::media::fail_next("/dev/rgn", 'R', 3, static_cast<int>(0xA0038003u));
    EXPECT_EQ(u32(VX_MPI_RGN_SetAttr(4, &same)), 0xA0038003u);
    VX_MPI_RGN_UpdateCanvas(4);
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(4, &c), 0);  // canvas 1
    VX_MPI_RGN_UpdateCanvas(4);
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(4, &c), 0);  // canvas 0 again, cached
    EXPECT_EQ(mem_maps(), 2u);

    // A size change: the driver answers "canvas changed", the call 0, and the
    // next canvas is mapped afresh.
    RGN_ATTR_S bigger = {0, 8, 0, 128, 32, 0};
    // At width 128 the driver reports the canvas changed, SetAttr returns 0 and the cached
    // mappings are dropped, so this canvas is mapped again: 3.
    EXPECT_EQ(VX_MPI_RGN_SetAttr(4, &bigger), 0);
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(4, &c), 0);
    EXPECT_EQ(mem_maps(), 3u);
    EXPECT_EQ(c.u32Width, 128u);

    // A refused destroy keeps the cache as well.
    vboard::media::fail_next("/dev/rgn", 'R', 2, static_cast<int>(0xA0038012u));
    // A refused destroy (R 2) returns the driver's code and leaves the region and its cache in
    // place.
    EXPECT_EQ(u32(VX_MPI_RGN_Destroy(4)), 0xA0038012u);
    VX_MPI_RGN_UpdateCanvas(4);
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(4, &c), 0);  // canvas 1 of the new size: mapped
    VX_MPI_RGN_UpdateCanvas(4);
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(4, &c), 0);  // canvas 0: cached
    // Canvas 1 of the new size added the one new mapping, 4 in all.
    EXPECT_EQ(mem_maps(), 4u);
}

// Scripted R 13 answer describing a 64 by 32 canvas in format 8; the tests vary only handle,
// index, length and physical address.
RGN_CANVAS_REQ_S canvas_answer(RGN_HANDLE h, uint32_t index, uint32_t len, uint32_t phys) {
    RGN_CANVAS_REQ_S r;
    memset(&r, 0, sizeof r);
    r.Handle = h;
    r.u32Index = index;
    r.u32Len = len;
    r.stInfo.u32PhyAddr = phys;
    r.stInfo.u32Width = 64;
    r.stInfo.u32Height = 32;
    r.stInfo.u32Stride = 128;
    r.stInfo.u32PixelFormat = 8;
    return r;
}

TEST_F(region_test, canvas_mapping_arithmetic_and_failures) {
    uint32_t block = vboard::media::arena_alloc(3 * 4096);
    // The canvas starts 0x10 into the block and is 4096 bytes long, so it ends at 0x1010: the
    // module maps two whole pages, 8192 bytes, from the page start and adds 0x10 back to the
    // pointer it returns.
    vboard::media::script_next("/dev/rgn", 'R', 13, bytes_of(canvas_answer(9, 0, 4096, block + 0x10)));
    RGN_CANVAS_INFO_S c;
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(9, &c), 0);
    auto maps = vboard::media::mappings();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].phys, block);
    EXPECT_EQ(maps[0].len, 8192u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.pVirtAddr) & 0xFFF, 0x10u);
    EXPECT_EQ(c.u32PhyAddr, block + 0x10);

    // A refusal gives the canvas back.
    vboard::media::fail_next("/dev/rgn", 'R', 13, static_cast<int>(0xA0038005u));
    EXPECT_EQ(u32(VX_MPI_RGN_GetCanvasInfo(9, &c)), 0xA0038005u);
    // After the refused R 13 the module sends one R 14 carrying handle 9, and the driver's code is
    // what the call returns.
    auto r14 = requests_of("/dev/rgn", 'R', 14);
    ASSERT_EQ(r14.size(), 1u);
    EXPECT_EQ(record_of<RGN_HANDLE>(r14[0].in), 9u);

    // A canvas the process cannot map: given back, 0xA003800C.
    vboard::media::script_next("/dev/rgn", 'R', 13, bytes_of(canvas_answer(9, 1, 4096, 0x1000)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_RGN_GetCanvasInfo(9, &c)), 0xA003800Cu);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("mmap err,page addr:0x1000 u32PagePhy size:4096\n"), std::string::npos) << err;
    EXPECT_EQ(count_requests("/dev/rgn", 'R', 14), 2u);
}

// The cache has entries for handles 0..1023 and canvases 0 and 1; a driver that
// accepts anything else must not make the module write outside it.
TEST_F(region_test, handles_beyond_the_cache_stay_outside_it) {
    uint32_t block = vboard::media::arena_alloc(4096);
    // 1024 is one past the cache's last handle; 0xFFFFFFFF is the top of the handle range.
    for (RGN_HANDLE h : {1024u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(h);
        // Clearing the log per handle makes the R 14 count below belong to this handle alone.
        vboard::media::clear_requests();
        vboard::media::script_next("/dev/rgn", 'R', 13, bytes_of(canvas_answer(h, 0, 4096, block)));
        RGN_CANVAS_INFO_S c;
        memset(&c, 0, sizeof c);
        // The driver accepts the handle, yet the module refuses with 0xA0038003, gives the canvas
        // back with one R 14 and leaves the caller's record untouched.
        EXPECT_EQ(u32(VX_MPI_RGN_GetCanvasInfo(h, &c)), 0xA0038003u);
        EXPECT_EQ(count_requests("/dev/rgn", 'R', 14), 1u);
        EXPECT_EQ(c.pVirtAddr, nullptr);
        RGN_ATTR_S a = {0, 8, 0, 64, 32, 0};
        // The driver answers R 3 with 0xA0034000 and SetAttr returns 0; with a handle past the
        // cache the module must not touch any cache entry on the way.
        vboard::media::script_next("/dev/rgn", 'R', 3, {}, 0, static_cast<int>(0xA0034000u));
        EXPECT_EQ(VX_MPI_RGN_SetAttr(h, &a), 0);
        vboard::media::script_next("/dev/rgn", 'R', 2, {}, 0, 0);
        EXPECT_EQ(VX_MPI_RGN_Destroy(h), 0);
    }
    // A canvas index other than 0 and 1 as well.
    vboard::media::script_next("/dev/rgn", 'R', 13, bytes_of(canvas_answer(2, 2, 4096, block)));
    RGN_CANVAS_INFO_S c;
    EXPECT_EQ(u32(VX_MPI_RGN_GetCanvasInfo(2, &c)), 0xA0038003u);
    // Canvas index 2 is refused before any mapping is made.
    EXPECT_EQ(vboard::media::mappings().size(), 0u);
}

TEST_F(region_test, attachments_and_display_attributes) {
    create(6, 16, 16);
    MPP_CHN_S enc = chn(8, 0, 2);
    RGN_CHN_ATTR_S a = shown_at(100, 40, 80, 0), back;
    ASSERT_EQ(VX_MPI_RGN_AttachToChn(6, &enc, &a), 0);
    // Attaching the same region to the same channel twice is refused with 0xA0038009.
    EXPECT_EQ(u32(VX_MPI_RGN_AttachToChn(6, &enc, &a)), 0xA0038009u);
    // The R 9 request carries the handle, channel and display attributes as given.
    auto r9 = record_of<RGN_CHN_REQ_S>(requests_of("/dev/rgn", 'R', 9)[0].in);
    EXPECT_EQ(r9.Handle, 6u);
    EXPECT_TRUE(same_chn(r9.stChn, enc));
    EXPECT_EQ(r9.stChnAttr.s32PointX, 100);
    EXPECT_EQ(r9.stChnAttr.u32Alpha, 80u);
    memset(&back, 0, sizeof back);
    ASSERT_EQ(VX_MPI_RGN_GetDisplayAttr(6, &enc, &back), 0);
    EXPECT_EQ(memcmp(&a, &back, sizeof a), 0);
    a.bShow = 0;
    // Hiding the region goes through SetDisplayAttr and reads back as bShow 0.
    ASSERT_EQ(VX_MPI_RGN_SetDisplayAttr(6, &enc, &a), 0);
    ASSERT_EQ(VX_MPI_RGN_GetDisplayAttr(6, &enc, &back), 0);
    EXPECT_EQ(back.bShow, 0u);
    EXPECT_EQ(VX_MPI_RGN_DetachFromChn(6, &enc), 0);
    // A second detach finds no attachment, and GetDisplayAttr then fails the same way, leaving the
    // caller's record untouched, as the 0x55 fill shows.
    EXPECT_EQ(u32(VX_MPI_RGN_DetachFromChn(6, &enc)), 0xA0038005u);
    memset(&back, 0x55, sizeof back);
    EXPECT_EQ(u32(VX_MPI_RGN_GetDisplayAttr(6, &enc, &back)), 0xA0038005u);
    EXPECT_EQ(back.bShow, 0x55555555u);

    EXPECT_EQ(VX_MPI_RGN_Cmd11(1, 2), 0);
    // Cmd11's arguments travel as words of an RGN_WORDS_S record; the second word carries 2.
    auto r11 = record_of<RGN_WORDS_S>(requests_of("/dev/rgn", 'R', 11)[0].in);
    EXPECT_EQ(r11.au32Word[1], 2u);
    // The four answer bytes EF BE 00 00, read as a little-endian word, give 0xBEEF.
    vboard::media::script_next("/dev/rgn", 'R', 12, {0xEF, 0xBE, 0, 0}, 4);
    VX_U32 word = 0;
    EXPECT_EQ(VX_MPI_RGN_Cmd12(7, &word), 0);
    EXPECT_EQ(word, 0xBEEFu);
}

// A 4:2:0 picture: a full-size luma plane filled with 16 and quarter-size chroma planes filled
// with 128, so untouched pixels read as black.
struct picture {
    int w, h;
    std::vector<uint8_t> y, u, v;
    picture(int w_, int h_) : w(w_), h(h_), y(w_ * h_, 16), u(w_ * h_ / 4, 128), v(w_ * h_ / 4, 128) {}
    void composite(const MPP_CHN_S& c) {
        // The luma stride is the width and each chroma stride half of it; the board draws the
        // regions attached to channel c into these planes.
        vboard::media::rgn_composite(c, y.data(), w, u.data(), v.data(), w / 2, w, h);
    }
    int luma(int x, int yy) const { return y[yy * w + x]; }
};

// In ARGB1555 the top bit is the alpha bit, so kClear, with it cleared, is a transparent pixel.
constexpr uint16_t kWhite = 0xFFFF, kRed = 0xFC00, kBlue = 0x801F, kClear = 0x7FFF;

TEST_F(region_test, bitmap_is_clipped_and_composited) {
    create(10, 4, 2);
    // One row taller and two columns wider than the region; its stride is its width.
    std::vector<uint16_t> bits = {kWhite, kWhite, kClear, kWhite, kRed, kRed,  //
                                  kWhite, kWhite, kWhite, kWhite, kRed, kRed,  //
                                  kRed,   kRed,   kRed,   kRed,   kRed, kRed};
    // The bitmap's stride is its width of six pixels; the region is 4 by 2, so its last two
    // columns and its last row fall outside.
    RGN_BITMAP_S bm = {RGN_PIXEL_FORMAT_ARGB1555, 6, 3, bits.data()};
    ASSERT_EQ(VX_MPI_RGN_SetBitMap(10, &bm), 0);
    MPP_CHN_S enc = chn(8, 0, 1);
    // Placed at (4, 2), the region covers x 4 to 7 and y 2 to 3 of the picture.
    RGN_CHN_ATTR_S at = shown_at(4, 2, 100, 1);
    ASSERT_EQ(VX_MPI_RGN_AttachToChn(10, &enc, &at), 0);

    picture pic(16, 8);
    pic.composite(enc);
    EXPECT_EQ(pic.luma(4, 2), 235);  // opaque white
    EXPECT_EQ(pic.luma(6, 2), 16);   // transparent pixel
    // Pixel (7, 3) is bitmap row 1, column 3: white.
    EXPECT_EQ(pic.luma(7, 3), 235);
    EXPECT_EQ(pic.luma(8, 2), 16);   // right of the region: the bitmap's red is clipped
    EXPECT_EQ(pic.luma(4, 4), 16);   // below the region: its third row is clipped
    EXPECT_EQ(pic.luma(3, 2), 16);

    // Half opacity blends halfway; over 100 counts as opaque; hidden draws nothing.
    for (auto tc : {std::make_pair(50u, 126), std::make_pair(250u, 235), std::make_pair(0u, 16)}) {
        at.u32Alpha = tc.first;
        ASSERT_EQ(VX_MPI_RGN_SetDisplayAttr(10, &enc, &at), 0);
        // A fresh picture for each alpha, so each result is measured against the plain background.
        picture p(16, 8);
        p.composite(enc);
        EXPECT_EQ(p.luma(4, 2), tc.second) << tc.first;
    }
    at.bShow = 0;
    ASSERT_EQ(VX_MPI_RGN_SetDisplayAttr(10, &enc, &at), 0);
    picture hidden(16, 8);
    hidden.composite(enc);
    EXPECT_EQ(hidden.luma(4, 2), 16);
    // Other channels see nothing.
    picture other(16, 8);
    // The region is attached to channel 1, so compositing channel 2 draws nothing.
    other.composite(chn(8, 0, 2));
    EXPECT_EQ(other.luma(4, 2), 16);
    // SetBitMap on a handle never created is refused with 0xA0038005.
    EXPECT_EQ(u32(VX_MPI_RGN_SetBitMap(11, &bm)), 0xA0038005u);
}

TEST_F(region_test, canvases_are_drawn_before_dynamic_regions) {
    create(1, 2, 2);  // dynamic, blue, made first
    create(2, 2, 2);  // canvas, red
    std::vector<uint16_t> blue(4, kBlue);
    // Format 8 is the ARGB1555 value create uses.
    RGN_BITMAP_S bm = {8, 2, 2, blue.data()};
    ASSERT_EQ(VX_MPI_RGN_SetBitMap(1, &bm), 0);
    RGN_CANVAS_INFO_S c;
    ASSERT_EQ(VX_MPI_RGN_GetCanvasInfo(2, &c), 0);
    // The canvas's four pixels are drawn red through its mapping, then UpdateCanvas passes them to
    // the board.
    for (int i = 0; i < 4; ++i) static_cast<uint16_t*>(c.pVirtAddr)[i] = kRed;
    ASSERT_EQ(VX_MPI_RGN_UpdateCanvas(2), 0);
    MPP_CHN_S enc = chn(8, 0, 0);
    RGN_CHN_ATTR_S dyn = shown_at(0, 0, 100, 1), canvas = shown_at(0, 0, 100, 0);
    ASSERT_EQ(VX_MPI_RGN_AttachToChn(1, &enc, &dyn), 0);
    ASSERT_EQ(VX_MPI_RGN_AttachToChn(2, &enc, &canvas), 0);
    picture pic(4, 4);
    pic.composite(enc);
    // High U and low V mean blue: the dynamic region lies on top of the canvas although it was
    // made first.
    EXPECT_GT(pic.u[0], 200);  // blue on top
    EXPECT_LT(pic.v[0], 128);

    // Destroying a region detaches it everywhere.
    ASSERT_EQ(VX_MPI_RGN_Destroy(1), 0);
    // Handle 1 is gone, so it leaves made_ and TearDown does not destroy it a second time.
    made_.erase(made_.begin());
    picture after(4, 4);
    after.composite(enc);
    EXPECT_GT(after.v[0], 200);  // red now
}

}  // namespace
