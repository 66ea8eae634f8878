// The node set-up: what one task or stripe writes into a node image, against
// values worked out by hand from the register tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "vgs_drv_node.h"
#include "vgs_hal_info.h"

namespace {

// The node image is 1648 bytes, or 412 words; every check below indexes it by byte offset divided
// by 4.
constexpr VX_U32 kImageWords = 1648 / 4;
// Passed as the image's own physical address; in the plain scale, words 0x240 to 0x270 hold this
// base plus an offset inside the image, e.g. 0x24C gets 0x60000620 and 0x260 gets 0x60000420.
constexpr VX_U32 kNodePhys = 0x60000000u;

// The frame is zeroed first, so every field a test does not set, enVideoFormat among them, starts
// at 0, which OutputAddresses treats as the linear case. Both planes share one stride.
struct Pic {
    VIDEO_FRAME_S f;
    Pic(VX_U32 w, VX_U32 h, VX_U32 fmt, VX_U32 stride, VX_U32 y, VX_U32 c) {
        std::memset(&f, 0, sizeof f);
        f.u32Width = w;
        f.u32Height = h;
        f.enField = 4;
        f.enPixelFormat = fmt;
        f.u32PhyAddr[0] = y;
        f.u32PhyAddr[1] = c;
        f.u32Stride[0] = f.u32Stride[1] = stride;
    }
};

// A plain scale task's hardware info, as the conversion leaves it.
VgsHalHwInfo scale_info(const Pic& in, const Pic& out) {
    // Built the way the conversion builds it; tests then set the flags for the kind of task they
    // check.
    VgsHalHwInfo hw;
    // Zeroing leaves every task flag (luma, cover, line, overlay, rotate, border, letterbox) off
    // unless a test turns it on.
    std::memset(&hw, 0, sizeof hw);
    // The picture pointers point into the Pic objects, so the returned info is only valid while
    // those live, and a later change to in.f is seen by the next write without rebuilding the
    // info.
    hw.pstCurPic = &in.f;
    hw.pstOutPic = &out.f;
    hw.au32InPhyAddr[0] = in.f.u32PhyAddr[0];
    hw.au32InPhyAddr[1] = in.f.u32PhyAddr[1];
    // Clearing bit 0 rounds the processed and scaler input sizes down to even: a 1921 wide input
    // gives 1920.
    hw.u32ProcWidth = hw.u32SclInWidth = in.f.u32Width & ~1u;
    hw.u32ProcHeight = hw.u32SclInHeight = in.f.u32Height & ~1u;
    hw.u32OutWidth = out.f.u32Width;
    hw.u32OutHeight = out.f.u32Height;
    return hw;
}

// The coefficient addresses 0x100 to 0x400 reappear unchanged in words 0x200 to 0x20C of the plain
// scale; h lands in the low bits of 0x340 and v in 0x350.
VgsSclCfg steps(VX_U32 h, VX_U32 v) {
    VgsSclCfg c;
    std::memset(&c, 0, sizeof c);
    for (int k = 0; k < 4; ++k) c.au32CoefAddr[k] = 0x100u * (k + 1);
    c.u32HLumaStep = c.u32HLumaStep2 = h;
    c.au32Words9[0] = v;
    return c;
}

// fill 0 shows every bit the set-up sets; fill all ones shows which bits it clears and which it
// keeps. Stripe index -1 with no split is the unsplit case, and a zeroed split is passed when s is
// null. Node id 7 appears at 0x0F4.
std::vector<VX_U32> write(const VgsHalHwInfo& hw, const VgsSclCfg& cfg, const VgsSplitOut* s = nullptr,
                          int i = -1, VX_U32 fill = 0) {
    std::vector<VX_U32> image(kImageWords, fill);
    VgsSplitOut none;
    std::memset(&none, 0, sizeof none);
    EXPECT_EQ(VGS_DRV_SetVgsReg(image.data(), &hw, 0xDEAD, &cfg, kNodePhys, 7, s ? s : &none, i), 0);
    return image;
}

// The whole image of a 1920x1080 to 1280x720 4:2:0 scale: every word the task
// sets, the defaults, and nothing else.
TEST(VgsNodeSetTest, WholeImageOfAPlainScale) {
    // Chroma planes start right after luma: 1920*1080 = 0x1FA400 and 1280*720 = 0xE1000.
    Pic in(1920, 1080, 23, 1920, 0x40000000, 0x401FA400), out(1280, 720, 23, 1280, 0x50000000, 0x500E1000);
    // 1920/1280 = 1.5 gives 0x180000 on a 0x100000 scale; 1080/720 = 1.5 gives 0x1800 on 0x1000.
    std::vector<VX_U32> image = write(scale_info(in, out), steps(0x180000, 0x1800));
    // Sizes are stored minus one, height high and width low: 0x00C = 1079<<16 | 1919 = 0x0437077F,
    // 0x070 = 719<<16 | 1279; strides appear twice, 0x034 = 1920 | 1920<<16.
    std::map<VX_U32, VX_U32> want = {
        {0x000, 0x00000008}, {0x008, 0x00000008}, {0x00C, 0x0437077F}, {0x020, 0x00000020},
        {0x02C, 0x40000000}, {0x030, 0x401FA400}, {0x034, 0x07800780}, {0x070, 0x02CF04FF},
        {0x074, 0x50000000}, {0x078, 0x500E1000}, {0x07C, 0x05000500}, {0x0F4, 7},
        {0x190, 0x09070501}, {0x194, 0x10008000}, {0x198, 0x50181060}, {0x19C, 0x20402018},
        {0x1D4, 0x80000000}, {0x200, 0x100},      {0x204, 0x200},      {0x208, 0x300},
        {0x20C, 0x400},      {0x240, 0x60000340}, {0x248, 0x60000380}, {0x24C, 0x60000620},
        {0x260, 0x60000420}, {0x270, 0x60000520}, {0x340, 0xC7180000}, {0x34C, 0xC1A80000},
        {0x350, 0x1800},     {0x358, 0x02CF04FF}, {0x35C, 0x0437077F}, {0x360, 0x000000FF},
        {0x364, 0xFFFEF8ED}, {0x368, 0x00206419}, {0x36C, 0x0014000A}, {0x370, 0x00808080},
        {0x374, 0x02008000}, {0x378, 0x00F5EBEB}, {0x380, 0x00090000}, {0x384, 0x1FFF1FFF},
        {0x400, 0x08000000}, {0x404, 0x00010080}, {0x408, 0x02590132}, {0x40C, 0x7F500074},
        {0x410, 0x020B7EA5}, {0x414, 0x7E4A020B}, {0x418, 0x00007FAC}, {0x560, 0x00000688},
        {0x568, 0x1FFF1FFF}, {0x574, 0x1FFF1FFF}, {0x580, 0x1FFF1FFF}, {0x58C, 0x1FFF1FFF},
        {0x620, 0x00000007}, {0x624, 0x00000040}, {0x628, 0x07800000}, {0x62C, 0x04380000},
        {0x630, 0x00011890}, {0x634, 0x00000421}, {0x63C, 0x00121212}, {0x644, 0x00FFFFFF},
        {0x64C, 0x00000002}, {0x650, 0x00000051}, {0x654, 0x07800000}, {0x658, 0x04380000},
    };
    // Offsets missing from the map must stay 0, so any stray write fails here.
    for (VX_U32 w = 0; w < kImageWords; ++w) {
        auto it = want.find(w * 4);
        EXPECT_EQ(image[w], it == want.end() ? 0u : it->second) << std::hex << "offset 0x" << w * 4;
    }
}

// Bits no table names keep what the image held.
TEST(VgsNodeSetTest, UnnamedBitsAreKept) {
    Pic in(640, 480, 23, 640, 0x40000000, 0x4004B000), out(640, 480, 23, 640, 0x50000000, 0x5004B000);
    // A 1:1 scale between equal formats, written over an all-ones image.
    std::vector<VX_U32> image = write(scale_info(in, out), steps(0x100000, 0x1000), nullptr, -1, 0xFFFFFFFFu);
    EXPECT_EQ(image[0x000 / 4], 0x7F9EE1DFu);  // bits 3, 5, 9-12, 16, 21, 22, 31 written
    EXPECT_EQ(image[0x340 / 4], 0x08100000u);  // bit 27 is no field
    EXPECT_EQ(image[0x34C / 4], 0x0E07FFFFu);  // 1:1, equal formats: 19-24 and 28-31 cleared
    // The size fields are 13 bits wide: 0xE27F & 0x1FFF = 639 and 0xE1DF & 0x1FFF = 479, so bits
    // 13-15 and 29-31 keep their ones.
    EXPECT_EQ(image[0x00C / 4], 0xE1DFE27Fu);
    // Bits 12 to 20 are cleared; with both pictures format 23, ScalerEnables expects bits 12 and
    // 16 of this word clear.
    EXPECT_EQ(image[0x004 / 4], 0xFFE00FFFu);
    EXPECT_EQ(image[0x0FC / 4], 0xFFFFFFFFu);  // the chaining mask is the job start's
}

// The scaler block's enables and the chroma formats.
TEST(VgsNodeSetTest, ScalerEnables) {
    // r340_hi is the top byte of 0x340, whose low bits carry the horizontal step; r34c is the
    // whole of 0x34C.
    struct {
        const char* name;
        VX_U32 in_fmt, out_fmt, h, v;
        VX_U32 sharpen, deflicker, force_h, force_v, transpose;
        VX_U32 r340_hi, r34c;
    } rows[] = {
        {"1:1 copy", 23, 23, 0x100000, 0x1000, 0, 0, 0, 0, 0, 0x00, 0},
        {"4:2:0 to 4:2:2 at 1:1", 23, 22, 0x100000, 0x1000, 0, 0, 0, 0, 0, 0x00, 0x41880000},
        {"4:2:2 to 4:2:0 at 1:1", 22, 23, 0x100000, 0x1000, 0, 0, 0, 0, 0, 0x00, 0x41A00000},
        {"format change under a turn", 23, 22, 0x100000, 0x1000, 0, 0, 0, 0, 1, 0x00, 0},
        {"horizontal only", 23, 23, 0x180000, 0x1000, 0, 0, 0, 0, 0, 0xC7, 0},
        {"vertical only", 22, 22, 0x100000, 0x1800, 0, 0, 0, 0, 0, 0x00, 0xC1800000},
        {"forced horizontal filter", 23, 23, 0x100000, 0x1000, 0, 0, 1, 0, 0, 0xC7, 0},
        {"forced vertical filter", 23, 23, 0x100000, 0x1000, 0, 0, 0, 1, 0, 0x00, 0xC1A80000},
        {"sharpen", 23, 23, 0x100000, 0x1000, 1, 0, 0, 0, 0, 0xC7, 0xC1A80000},
        {"deflicker", 23, 23, 0x100000, 0x1000, 0, 1, 0, 0, 0, 0xC7, 0xC1A80000},
    };
    // Input and output are both 640x480, so only formats, steps and flags differ between rows.
    for (auto& r : rows) {
        Pic in(640, 480, r.in_fmt, 640, 0x40000000, 0x4004B000),
            out(640, 480, r.out_fmt, 640, 0x50000000, 0x5004B000);
        VgsHalHwInfo hw = scale_info(in, out);
        hw.bSharpen = r.sharpen;
        hw.bDeflicker = r.deflicker;
        hw.bForceHFilt = r.force_h;
        hw.bForceVFilt = r.force_v;
        hw.u32Transpose = r.transpose;
        std::vector<VX_U32> image = write(hw, steps(r.h, r.v));
        // E.g. horizontal only gives 0xC7<<24 | 0x180000 = 0xC7180000, the value the plain scale
        // holds.
        EXPECT_EQ(image[0x340 / 4], r.r340_hi << 24 | r.h) << r.name;
        // With a 4:2:0 input the vertical enable is 0xC1A80000; the 4:2:2 vertical-only row gets
        // 0xC1800000, lacking bits 19 and 21.
        EXPECT_EQ(image[0x34C / 4], r.r34c) << r.name;
        EXPECT_EQ(image[0x350 / 4], r.v) << r.name;
        // Bit 12 follows an output format other than 23, bit 16 an input format other than 23.
        EXPECT_EQ(image[0x004 / 4], (r.out_fmt != 23 ? 1u << 12 : 0u) | (r.in_fmt != 23 ? 1u << 16 : 0u))
            << r.name;
    }
}

// A luma statistics node: no write-back, the window and the result address, no
// scaler sizes.
TEST(VgsNodeSetTest, LumaStatistics) {
    Pic in(640, 480, 23, 640, 0x40000000, 0x4004B000);
    VgsHalHwInfo hw = scale_info(in, in);
    hw.bLuma = 1;
    hw.u32LumaX = 8;
    hw.u32LumaY = 4;
    hw.u32LumaWidth = 64;
    hw.u32LumaHeight = 32;
    hw.u32LumaResultAddr = 0x70000010u;
    std::vector<VX_U32> image = write(hw, steps(0x100000, 0x1000));
    // Bit 3 of word 0 is clear, as the test's description of the node has no write-back.
    EXPECT_EQ(image[0x000 / 4] & 8u, 0u);
    EXPECT_EQ(image[0x008 / 4], 1u << 12);  // no scaler, no letterbox: bit 3 clear
    // Window start as y<<16 | x: 4<<16 | 8.
    EXPECT_EQ(image[0x140 / 4], 0x00040008u);
    // Window size minus one, not its end: 31<<16 | 63 for 64x32 at (8,4).
    EXPECT_EQ(image[0x144 / 4], 0x001F003Fu);
    EXPECT_EQ(image[0x250 / 4], 0x70000010u);
    // The plain scale writes 0x02CF04FF and 0x0437077F here; a statistics node leaves both zero.
    EXPECT_EQ(image[0x358 / 4], 0u);
    EXPECT_EQ(image[0x35C / 4], 0u);
}

// A hollow cover draws its outline through the line block: four edges round
// the points, colour with Y in the low byte; a line task its enabled lines.
TEST(VgsNodeSetTest, OutlineAndLines) {
    Pic in(640, 480, 23, 640, 0x40000000, 0x4004B000);
    VgsHalHwInfo hw = scale_info(in, in);
    hw.bCoverTask = 1;
    hw.u32CoverNum = 1;
    VgsHalCover& c = hw.astCover[0];
    c.u32Enable = 1;
    c.u32Quad = 1;
    // The colour's bytes are reversed in the line words and the thickness goes to the top byte:
    // 0x4B54FF with thickness 3 becomes 0x03FF544B.
    c.u32Color = 0x4B54FF;  // Y << 16 | Cb << 8 | Cr
    c.u32Thick = 3;
    const VX_S32 pts[4][2] = {{10, 20}, {300, 22}, {310, 200}, {-5, 190}};
    std::memcpy(c.as32Point, pts, sizeof pts);
    std::vector<VX_U32> image = write(hw, steps(0x100000, 0x1000));
    EXPECT_EQ(image[0x000 / 4] & (1u << 10), 1u << 10);
    // One enable bit per line slot; the outline uses all four.
    EXPECT_EQ(image[0x420 / 4], 0xFu);
    // Each slot is three words: colour, start as y<<16 | x, end likewise; edge k runs from point k
    // to point k+1, the last back to point 0, and x = -5 is stored as 0xFFFB.
    const VX_U32 edges[4][3] = {
        {0x03FF544B, 0x0014000A, 0x0016012C},
        {0x03FF544B, 0x0016012C, 0x00C80136},
        {0x03FF544B, 0x00C80136, 0x00BEFFFB},
        {0x03FF544B, 0x00BEFFFB, 0x0014000A},
    };
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(image[(0x424 + 12 * k + 4 * j) / 4], edges[k][j]) << k << "," << j;
    EXPECT_EQ(image[0x56C / 4], 0x4B54FFu);  // the cover word itself is not reordered

    // Covers are cleared so only the line enables drive the line block on the second write.
    std::memset(&hw.astCover, 0, sizeof hw.astCover);
    hw.bCoverTask = 0;
    hw.bLine = 1;
    hw.abLineEn[1] = hw.abLineEn[3] = 1;
    // Fields are start x, start y, end x, end y, thickness, colour, as the words below show: slot
    // 1 starts at (-2,5) = 0x0005FFFE and ends at (600,5) = 0x00050258.
    hw.astLine[1] = {-2, 5, 600, 5, 0, 0xFE8080};
    hw.astLine[3] = {100, 0, 100, 479, 8, 0x008080};
    image = write(hw, steps(0x100000, 0x1000));
    EXPECT_EQ(image[0x000 / 4] & (1u << 10), 1u << 10);
    // Only slots 1 and 3 are enabled: bits 1 and 3 give 0xA.
    EXPECT_EQ(image[0x420 / 4], 0xAu);
    EXPECT_EQ(image[(0x424 + 12) / 4], 0x008080FEu);
    EXPECT_EQ(image[(0x428 + 12) / 4], 0x0005FFFEu);
    EXPECT_EQ(image[(0x42C + 12) / 4], 0x00050258u);
    // Slot 3 sits 36 bytes in; thickness 8 with colour 0x008080 gives 0x08808000.
    EXPECT_EQ(image[(0x424 + 36) / 4], 0x08808000u);
    EXPECT_EQ(image[(0x42C + 36) / 4], 0x01DF0064u);
    EXPECT_EQ(image[0x070 / 4], 0x01DF027Fu);  // a line task's window is the output picture
}

// Solid covers: position, size from the points, colour word unchanged.
TEST(VgsNodeSetTest, SolidCovers) {
    Pic in(640, 480, 23, 640, 0x40000000, 0x4004B000);
    VgsHalHwInfo hw = scale_info(in, in);
    hw.bCoverTask = 1;
    // Cover slot 2, whose three words sit 24 bytes past 0x564.
    VgsHalCover& c = hw.astCover[2];
    c.u32Enable = c.bSolid = 1;
    const VX_S32 pts[4][2] = {{16, 8}, {48, 8}, {16, 40}, {48, 40}};
    std::memcpy(c.as32Point, pts, sizeof pts);
    c.u32Color = 0x123456;
    std::vector<VX_U32> image = write(hw, steps(0x100000, 0x1000));
    // Bit 14 is added to the 0x688 the plain scale writes here.
    EXPECT_EQ(image[0x560 / 4], 0x688u | 1u << 14);
    // Position as y<<16 | x from the first point: (16,8).
    EXPECT_EQ(image[(0x564 + 24) / 4], 0x00080010u);
    // Size minus one from the points 16..48 and 8..40: 32-1 = 0x1F both ways.
    EXPECT_EQ(image[(0x568 + 24) / 4], 0x001F001Fu);
    EXPECT_EQ(image[(0x56C + 24) / 4], 0x123456u);
    // A solid cover leaves the line block and bit 10 of word 0 off.
    EXPECT_EQ(image[0x420 / 4], 0u);
    EXPECT_EQ(image[0x000 / 4] & (1u << 10), 0u);
}

// Per-stripe values of a three-stripe task: addresses move by the stripe's
// offsets, the border's side widths go to the outer stripes only.
TEST(VgsNodeSetTest, StripesOfASplitTask) {
    // A 2:1 scale, hence steps 0x200000 and 0x2000 below.
    Pic in(4096, 64, 23, 4096, 0x40000000, 0x40040000), out(2048, 32, 23, 2048, 0x50000000, 0x50010000);
    VgsHalHwInfo hw = scale_info(in, out);
    hw.bBorder = 1;
    hw.au32BorderWidth[0] = 2;
    hw.au32BorderWidth[1] = 4;
    hw.au32BorderWidth[2] = 6;
    hw.au32BorderWidth[3] = 8;
    hw.u32BorderColor = 0x4B54FF;
    VgsSplitOut s;
    std::memset(&s, 0, sizeof s);
    s.node_num = 3;
    // Per-stripe input x, input width, output x and output width; the phases are fixed-point
    // values copied straight to 0x344.
    const VX_S32 xi[3] = {0, 1360, 2720}, wi[3] = {1400, 1420, 1376}, xo[3] = {0, 680, 1360};
    const VX_S32 wc[3] = {680, 680, 688}, ph[3] = {0, 3 << 19, 5 << 18};
    for (int i = 0; i < 3; ++i) {
        s.xi[i] = xi[i];
        s.wi_min[i] = wi[i];
        s.xo1_1[i] = xo[i];
        s.wc1_1[i] = wc[i];
        s.wo1_1[i] = wc[i] + 4;
        s.cropofst1_1[i] = 2;
        s.hofst1[i] = ph[i];
        s.wc1_0[i] = 700 + i;
        s.cropofst1_0[i] = 10 + i;
    }
    // Against the unsplit 0x8642, the first stripe keeps only bit 1, the last only bit 6 and the
    // middle one neither.
    const VX_U32 b1b0[3] = {0x8602, 0x8600, 0x8640};
    for (int i = 0; i < 3; ++i) {
        std::vector<VX_U32> image = write(hw, steps(0x200000, 0x2000), &s, i);
        EXPECT_EQ(image[0x008 / 4] & (1u << 11), 1u << 11) << i;
        // Input window: 63<<16 | (stripe width - 1), e.g. 1399 for stripe 0.
        EXPECT_EQ(image[0x00C / 4], 0x003Fu << 16 | (wi[i] - 1)) << i;
        EXPECT_EQ(image[0x020 / 4], 0x20u) << i;  // linear: read x stays, the address moves
        EXPECT_EQ(image[0x02C / 4], 0x40000000u + xi[i]) << i;
        EXPECT_EQ(image[0x030 / 4], 0x40040000u + xi[i]) << i;
        EXPECT_EQ(image[0x070 / 4], 0x001Fu << 16 | (wc[i] - 1)) << i;
        EXPECT_EQ(image[0x074 / 4], 0x50000000u + xo[i]) << i;
        EXPECT_EQ(image[0x078 / 4], 0x50010000u + xo[i]) << i;
        // E.g. stripe 0: 683<<16 | 2.
        EXPECT_EQ(image[0x1A0 / 4], static_cast<VX_U32>(wc[i] + 3) << 16 | 2u) << i;
        EXPECT_EQ(image[0x1B0 / 4], b1b0[i]) << i;
        // The border colour's bytes are reversed: 0x4B54FF becomes 0xFF544B.
        EXPECT_EQ(image[0x1B4 / 4], 0xFF544Bu) << i;
        // cropofst1_0<<16 | (wc1_0 - 1): stripe 0 gives 10<<16 | 699.
        EXPECT_EQ(image[0x268 / 4], static_cast<VX_U32>(10 + i) << 16 | (699u + i)) << i;
        EXPECT_EQ(image[0x344 / 4], static_cast<VX_U32>(ph[i])) << i;
        // 0x348 holds half the phase: 3<<19 gives 0xC0000.
        EXPECT_EQ(image[0x348 / 4], static_cast<VX_U32>(ph[i]) >> 1) << i;
        EXPECT_EQ(image[0x358 / 4], 0x001Fu << 16 | (wc[i] + 3)) << i;
        EXPECT_EQ(image[0x35C / 4], 0x003Fu << 16 | (wi[i] - 1)) << i;
        // The unsplit plain scale holds the full input width here, 1920<<16.
        EXPECT_EQ(image[0x654 / 4], static_cast<VX_U32>(wi[i]) << 16) << i;
    }
    // Unsplit, the border's right end is the output width itself.
    std::vector<VX_U32> image = write(hw, steps(0x200000, 0x2000));
    EXPECT_EQ(image[0x1A0 / 4], 2048u << 16);
    EXPECT_EQ(image[0x1B0 / 4], 0x8642u);

    // A tile64 input moves its read x on stripes after the first, not its address.
    in.f.enVideoFormat = 2;
    // hw still points at in.f, so the tile64 format set just above takes effect here.
    image = write(hw, steps(0x200000, 0x2000), &s, 2);
    // The read x goes into bits 7 and up, and bit 6 is set along with 0x20.
    EXPECT_EQ(image[0x020 / 4], 0x60u | 2720u << 7);
    // The tile64 stripe reads from the plane's start address, unlike the linear stripes above.
    EXPECT_EQ(image[0x02C / 4], 0x40000000u);
    image = write(hw, steps(0x200000, 0x2000), &s, 0);
    EXPECT_EQ(image[0x020 / 4], 0x60u);
}

// Where a task writes: scale tasks into the output picture, cover and overlay
// tasks into a linear input's planes (the output picture's otherwise).
TEST(VgsNodeSetTest, OutputAddresses) {
    struct {
        const char* name;
        VX_U32 cover, osd, video_format, letterbox;
        int stripe;
        VX_U32 y, c;
    } rows[] = {
        {"scale", 0, 0, 0, 0, -1, 0x50000000, 0x50010000},
        {"scale, stripe 1", 0, 0, 0, 0, 1, 0x50000000 + 680, 0x50010000 + 680},
        {"letterbox, stripe 1", 0, 0, 0, 1, 1, 0x50000000 + 690, 0x50010000 + 690},
        {"cover, linear", 1, 0, 0, 0, -1, 0x40000100, 0x40040100},
        {"overlay, linear, stripe 1", 0, 1, 0, 0, 1, 0x40000100 + 680, 0x40040100 + 680},
        {"cover, tile64", 1, 0, 2, 0, -1, 0x50000000, 0x50010000},
    };
    for (auto& r : rows) {
        Pic in(4096, 64, 23, 4096, 0x40000000, 0x40040000), out(2048, 32, 23, 2048, 0x50000000, 0x50010000);
        in.f.enVideoFormat = r.video_format;
        VgsHalHwInfo hw = scale_info(in, out);
        hw.au32InPhyAddr[0] = 0x40000100;  // moved by a crop
        hw.au32InPhyAddr[1] = 0x40040100;
        hw.bCoverTask = r.cover;
        hw.bOsdTask = r.osd;
        hw.bAspectRatio = r.letterbox;
        VgsSplitOut s;
        std::memset(&s, 0, sizeof s);
        // Only stripe 1's output x is set: 680 normally, 690 for the letterbox.
        s.node_num = 2;
        s.xo1_1[1] = 680;
        s.xo1_1_lba[1] = 690;
        // Stripe -1 writes unsplit, which is why those rows get the bare base addresses.
        std::vector<VX_U32> image = write(hw, steps(0x100000, 0x1000), &s, r.stripe);
        EXPECT_EQ(image[0x074 / 4], r.y) << r.name;
        EXPECT_EQ(image[0x078 / 4], r.c) << r.name;
    }
}

// Overlay words: alphas, the format code, size, bitmap address with the
// stripe's offset, the global alpha byte; letterbox window and colour.
TEST(VgsNodeSetTest, OverlayAndLetterbox) {
    // Overlay pixel format against the code expected in bits 19 and up of 0x380.
    struct {
        VX_U32 fmt, code;
    } formats[] = {{10, 0}, {5, 2}, {8, 1}};
    for (auto& f : formats) {
        Pic in(640, 480, 23, 640, 0x40000000, 0x4004B000);
        VgsHalHwInfo hw = scale_info(in, in);
        hw.bOsdTask = 1;
        VgsHalOsd& o = hw.stOsd;
        o.u32Enable = 1;
        o.u32Word4 = 0x1280;
        o.u32PhyAddr = 0x70000000;
        o.enPixelFormat = f.fmt;
        o.u32Stride = 256;
        o.u8BgAlpha = 0x11;
        o.u8FgAlpha = 0xEE;
        o.s32X = 12;
        o.s32Y = 34;
        o.u32Width = 100;
        o.u32Height = 50;
        std::vector<VX_U32> image = write(hw, steps(0x100000, 0x1000));
        // Background alpha 0x11 in the low byte, foreground 0xEE in the next, and bit 16.
        EXPECT_EQ(image[0x380 / 4], 0x0001EE11u | f.code << 19) << f.fmt;
        // Size minus one: 49<<16 | 99.
        EXPECT_EQ(image[0x384 / 4], 0x00310063u);
        EXPECT_EQ(image[0x388 / 4], 0x70000000u);
        EXPECT_EQ(image[0x38C / 4], 256u);
        EXPECT_EQ(image[0x1D4 / 4], 0x80000001u);
        // x in the low bits and y from bit 13 up.
        EXPECT_EQ(image[0x1D8 / 4], 12u | 34u << 13);
        EXPECT_EQ(image[0x1F8 / 4], 0x80u);
        EXPECT_EQ(image[0x000 / 4] >> 11 & 3u, 0u);  // the bitmap's format is not the pictures'
        VgsSplitOut s;
        std::memset(&s, 0, sizeof s);
        s.node_num = 2;
        s.osd0_en_vhd0_blk[1] = 0;
        s.osd0_x[1] = 3;
        s.osd0_w[1] = 40;
        s.osd0_offset[1] = 160;
        // Stripe 1 moves the overlay to x 3, width 40 (0x27 after minus one) and the bitmap
        // address by 160 = 0xA0.
        image = write(hw, steps(0x100000, 0x1000), &s, 1);
        // Bit 0 follows osd0_en_vhd0_blk, 0 for this stripe.
        EXPECT_EQ(image[0x1D4 / 4], 0x80000000u);
        EXPECT_EQ(image[0x1D8 / 4], 3u | 34u << 13);
        EXPECT_EQ(image[0x384 / 4], 0x00310027u);
        EXPECT_EQ(image[0x388 / 4], 0x700000A0u);
    }
    // The video sits 960x720 at x 160 in a 1280x720 output; u32OutWidth is set to the video width.
    Pic in(1920, 1080, 23, 1920, 0x40000000, 0x401FA400), out(1280, 720, 23, 1280, 0x50000000, 0x500E1000);
    VgsHalHwInfo hw = scale_info(in, out);
    hw.bAspectRatio = 1;
    hw.s32VideoX = 160;
    hw.s32VideoY = 0;
    hw.u32VideoWidth = 960;
    hw.u32VideoHeight = 720;
    hw.u32OutWidth = 960;
    hw.u32BgColor = 0x108080;
    std::vector<VX_U32> image = write(hw, steps(0x200000, 0x1800));
    EXPECT_EQ(image[0x000 / 4] & (1u << 16), 1u << 16);
    EXPECT_EQ(image[0x06C / 4], 0u);
    // 0x070 keeps the full output size minus one, 1279x719, while 0x158 and 0x358 take the video's
    // 959x719.
    EXPECT_EQ(image[0x070 / 4], 0x02CF04FFu);
    EXPECT_EQ(image[0x150 / 4], 0x02CF04FFu);
    EXPECT_EQ(image[0x154 / 4], 160u);
    EXPECT_EQ(image[0x158 / 4], 0x02CF03BFu);
    EXPECT_EQ(image[0x15C / 4], 0x108080u);
    EXPECT_EQ(image[0x358 / 4], 0x02CF03BFu);
}

// Plane mode and rotate words: packed formats move one plane; a quarter turn
// moves luma in its first pass and chroma in its second.
TEST(VgsNodeSetTest, PlaneModeAndRotation) {
    // r000 is the whole of word 0, r068 the whole of 0x068.
    struct {
        VX_U32 in_fmt, out_fmt, rotate, first, transpose, direction, mirror, flip;
        VX_U32 r000, r068;
    } rows[] = {
        {29, 29, 0, 0, 0, 0, 0, 0, 0x0808, 0},    {23, 10, 0, 0, 0, 0, 0, 0, 0x0808, 0},
        {23, 23, 1, 1, 1, 0, 0, 0, 0x400808, 0},  {23, 23, 1, 0, 1, 1, 0, 0, 0x601008, 0},
        {23, 23, 1, 0, 0, 0, 1, 1, 0x0008, 0x30},
    };
    for (auto& r : rows) {
        Pic in(640, 480, r.in_fmt, 640, 0x40000000, 0x4004B000),
            out(640, 480, r.out_fmt, 640, 0x50000000, 0x5004B000);
        VgsHalHwInfo hw = scale_info(in, out);
        hw.bRotate = r.rotate;
        hw.bFirstRotate = r.first;
        hw.u32Transpose = r.transpose;
        hw.u32Direction = r.direction;
        hw.u32Mirror = r.mirror;
        hw.u32Flip = r.flip;
        std::vector<VX_U32> image = write(hw, steps(0x100000, 0x1000));
        // Against 0x0808, the first pass of a quarter turn adds bit 22; the second pass with a
        // direction sets bits 21 and 22 and moves bit 11 to bit 12; mirror and flip without
        // transpose drop bit 11 and set bits 4 and 5 of 0x068.
        EXPECT_EQ(image[0x000 / 4], r.r000) << r.in_fmt << "/" << r.transpose << r.first;
        EXPECT_EQ(image[0x068 / 4], r.r068);
    }
}

}  // namespace
