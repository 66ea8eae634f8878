// Task conversion: the hardware info of each task type, the processing windows
// of covers and overlays, crops, lines turned into covers, and the broken
// invariants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vgs.h"
#include "vgs_drv_node.h"
#include "vxk_standin.h"
#include "vxk_standin_platform.h"

namespace {

// Each test starts from a zeroed task with a 1920x1080 input and a 1280x720 output. drv_ is filled
// with 0xA5, so any output field the conversion does not write keeps a non-zero pattern that a
// test would notice.
class VgsConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        vxk_reset();
        vxk_peers_register();
        std::memset(&task_, 0, sizeof task_);
        std::memset(&drv_, 0xA5, sizeof drv_);
        picture(&task_.stTask.stImgIn.stVFrame, 1920, 1080);
        picture(&task_.stTask.stImgOut.stVFrame, 1280, 720);
    }
    void TearDown() override {
        vxk_peers_unregister();
        vxk_reset();
    }
    // Fills in a two-plane picture with pixel format 23 and both strides equal to the width. The
    // second plane starts right after the first, so for 1920x1080 plane 1 is at 0x40000000 +
    // 2073600.
    static void picture(VIDEO_FRAME_S* f, VX_U32 w, VX_U32 h) {
        f->u32Width = w;
        f->u32Height = h;
        f->enPixelFormat = 23;
        f->u32Stride[0] = f->u32Stride[1] = w;
        f->u32PhyAddr[0] = 0x40000000;
        f->u32PhyAddr[1] = 0x40000000 + w * h;
    }
    VIDEO_FRAME_S& in() { return task_.stTask.stImgIn.stVFrame; }
    // Sets the task type, converts for engine 0, and checks that the call returns 0, copies the
    // type and picks engine 0. The returned reference points into drv_, so the next convert
    // overwrites it.
    const VgsHalHwInfo& convert(VX_U32 type) {
        task_.enTaskType = type;
        EXPECT_EQ(VGS_DrvCommConvertTaskInfo(0, &task_, &drv_), 0);
        EXPECT_EQ(drv_.enTaskType, type);
        EXPECT_EQ(drv_.u32Engine, 0u);
        return drv_.stHwInfo;
    }
    // Sets up a type-0 cover in red (0xFF0000). The tests expect it to come out solid, with its
    // colour converted to YUV 0x4B54FF.
    void rect_cover(VX_S32 x, VX_S32 y, VX_U32 w, VX_U32 h) {
        VgsCoverOpt& c = task_.stOpt.stCoverOpt;
        c.bCoverEn = VX_TRUE;
        c.enCoverType = 0;
        c.stDstRect = {x, y, w, h};
        c.u32Color = 0xFF0000;
    }
    VgsTaskNode task_;
    VgsDrvTask drv_;
};

// The smallest window is 32 pixels: at the right edge it ends at the cover's
// right edge, and it never starts before the picture.
TEST_F(VgsConvertTest, SolidCoverWindows) {
    // proc_* is the window that the engine processes. px0/px1 are the cover's left and right x
    // inside that window, and py0/py2 are its top and bottom y. Row 1: a 16-wide cover at x 1900
    // ends at 1916, so a 32-wide window ends there too and starts at 1884, with the cover at
    // 16..32. Row 5: on a 40-wide picture a cover at 30..34 gives a window from 2, with the cover
    // at 28..32.
    struct {
        VX_U32 pic_w, pic_h;
        VX_S32 x, y;
        VX_U32 w, h;
        VX_S32 proc_x, proc_y;
        VX_U32 proc_w, proc_h;
        VX_S32 px0, px1, py0, py2;
    } rows[] = {
        {1920, 1080, 1900, 100, 16, 16, 1884, 100, 32, 32, 16, 32, 0, 16},
        {1920, 1080, 100, 100, 16, 16, 100, 100, 32, 32, 0, 16, 0, 16},
        {1920, 1080, 64, 48, 200, 100, 64, 48, 200, 100, 0, 200, 0, 100},
        // the window would start at 6 - 32 = -26: it starts at 0 instead
        {64, 32, 8, 2, 40, 4, 8, 0, 40, 32, 0, 40, 2, 6},
        {40, 40, 30, 4, 4, 4, 2, 4, 32, 32, 28, 32, 0, 4},
    };
    // Each row sets the picture size and the cover again. `at` labels a failure with the cover's
    // position.
    for (auto& r : rows) {
        picture(&in(), r.pic_w, r.pic_h);
        rect_cover(r.x, r.y, r.w, r.h);
        const VgsHalHwInfo& hw = convert(VGS_TASK_TYPE_COVER);
        const std::string at = std::to_string(r.x) + "," + std::to_string(r.y);
        EXPECT_EQ(hw.bCoverTask, 1u);
        EXPECT_EQ(hw.s32ProcX, r.proc_x) << at;
        EXPECT_EQ(hw.s32ProcY, r.proc_y) << at;
        EXPECT_EQ(hw.u32ProcWidth, r.proc_w) << at;
        EXPECT_EQ(hw.u32ProcHeight, r.proc_h) << at;
        EXPECT_EQ(hw.u32SclInWidth, r.proc_w) << at;
        EXPECT_EQ(hw.u32OutHeight, r.proc_h) << at;
        EXPECT_EQ(hw.astCover[0].as32Point[0][0], r.px0) << at;
        EXPECT_EQ(hw.astCover[0].as32Point[1][0], r.px1) << at;
        EXPECT_EQ(hw.astCover[0].as32Point[0][1], r.py0) << at;
        EXPECT_EQ(hw.astCover[0].as32Point[2][1], r.py2) << at;
        // The cover colour is stored as YUV: red 0xFF0000 becomes 0x4B54FF.
        EXPECT_EQ(hw.astCover[0].u32Color, 0x4B54FFu);
        EXPECT_EQ(hw.astCover[0].bSolid, 1u);
    }
}

// An overlay gets the same 32-pixel minimum window as a cover. Row 3: 1900 + 16 = 1916, and 1916 -
// 32 = 1884, so the overlay lies at x 16 inside the window. The 40-row-high overlay needs no
// widening vertically, so the window stays at y 8 and the overlay sits at y 0 inside it.
TEST_F(VgsConvertTest, OverlayWindows) {
    struct {
        VX_U32 pic_w;
        VX_S32 x;
        VX_U32 w;
        VX_S32 proc_x, inside_x;
        VX_U32 proc_w;
    } rows[] = {
        {1920, 100, 200, 100, 0, 200},
        {1920, 100, 16, 100, 0, 32},
        {1920, 1900, 16, 1884, 16, 32},
        // 10 + 4 - 32 would start at -18
        {40, 10, 4, 0, 10, 32},
    };
    for (auto& r : rows) {
        picture(&in(), r.pic_w, 64);
        VgsOsdOpt& o = task_.stOpt.stOsdOpt;
        o.bOsdEn = VX_TRUE;
        o.enPixelFormat = 10;
        o.u32PhyAddr = 0x70000000;
        o.u32Stride = 64;
        o.u8FgAlpha = 200;
        o.stRect = {r.x, 8, r.w, 40};
        const VgsHalHwInfo& hw = convert(VGS_TASK_TYPE_OSD);
        EXPECT_EQ(hw.bOsdTask, 1u);
        EXPECT_EQ(hw.s32ProcX, r.proc_x) << r.x;
        EXPECT_EQ(hw.stOsd.s32X, r.inside_x) << r.x;
        EXPECT_EQ(hw.u32ProcWidth, r.proc_w) << r.x;
        EXPECT_EQ(hw.s32ProcY, 8);
        EXPECT_EQ(hw.stOsd.s32Y, 0);
        EXPECT_EQ(hw.stOsd.u8FgAlpha, 200);
        EXPECT_EQ(hw.stOsd.u32PhyAddr, 0x70000000u);
    }
}

// A linear crop moves both planes to the rectangle, each by its own stride.
TEST_F(VgsConvertTest, LinearCropMovesEachPlaneByItsStride) {
    // The two planes get different strides so that a mix-up would show. Plane 0 moves by 64 + 1920
    // * 32. Plane 1 keeps its base at 1920 * 1080 and moves by 64 + 2048 * 16, that is, half the
    // crop's row.
    in().u32Stride[0] = 1920;
    in().u32Stride[1] = 2048;
    VgsOnlineOpt& o = task_.stOpt.stOnlineOpt;
    o.bCrop = VX_TRUE;
    o.stCropRect = {64, 32, 640, 360};
    const VgsHalHwInfo& hw = convert(VGS_TASK_TYPE_ONLINE);
    EXPECT_EQ(hw.au32InPhyAddr[0], 0x40000000u + 64 + 1920 * 32);
    EXPECT_EQ(hw.au32InPhyAddr[1], 0x40000000u + 1920 * 1080 + 64 + 2048 * 16);
    EXPECT_EQ(hw.u32ProcWidth, 640u);
    EXPECT_EQ(hw.u32SclInHeight, 360u);
    EXPECT_EQ(hw.bEngineCrop, 0u);

    // On a compressed picture the plane addresses stay at their bases and the window covers the
    // whole 1920-wide picture. The crop rectangle goes to the engine instead.
    in().enCompressMode = 1;  // compressed: the engine crops the whole picture
    const VgsHalHwInfo& c = convert(VGS_TASK_TYPE_ONLINE);
    EXPECT_EQ(c.bEngineCrop, 1u);
    EXPECT_EQ(c.s32CropX, 64);
    EXPECT_EQ(c.u32CropHeight, 360u);
    EXPECT_EQ(c.u32ProcWidth, 1920u);
    EXPECT_EQ(c.au32InPhyAddr[1], 0x40000000u + 1920 * 1080);
}

// Sharpen coefficient A comes from the clamped gain: 127 - (12700 >> 8) = 127 - 49 = 78. The
// output size follows the 960x720 video rectangle. The white background becomes 0xFE8080. The
// overlay enable stays 0 until u32OsdNum counts one overlay.
TEST_F(VgsConvertTest, OnlineOptions) {
    VgsOnlineOpt& o = task_.stOpt.stOnlineOpt;
    o.bHSharpen = VX_TRUE;
    o.u32LumaGain = 150;  // clamped to 100
    o.bOsd = VX_TRUE;     // no overlay area counted: none carried
    o.astOsd[0].bOsdEn = VX_TRUE;
    o.bAspectRatio = VX_TRUE;
    o.stVideoRect = {160, 0, 960, 720};
    o.u32BgColor = 0xFFFFFF;
    o.bBorder = VX_TRUE;
    o.au32BorderWidth[1] = 4;
    o.bDeflicker = VX_TRUE;
    const VgsHalHwInfo& hw = convert(VGS_TASK_TYPE_ONLINE);
    EXPECT_EQ(hw.u32SharpenCoefA, 127u - (100u * 127u >> 8));
    EXPECT_EQ(hw.u32SharpenCoefB, 512u);
    EXPECT_EQ(hw.bOsd, 1u);
    EXPECT_EQ(hw.stOsd.u32Enable, 0u);
    EXPECT_EQ(hw.u32OutWidth, 960u);
    EXPECT_EQ(hw.u32OutHeight, 720u);
    EXPECT_EQ(hw.u32BgColor, 0xFE8080u);
    EXPECT_EQ(hw.au32BorderWidth[1], 4u);
    EXPECT_EQ(hw.bDeflicker, 1u);
    EXPECT_EQ(hw.u32ProcWidth, 1920u);
    task_.stOpt.u32OsdNum = 1;
    EXPECT_EQ(convert(VGS_TASK_TYPE_ONLINE).stOsd.u32Enable, 1u);
}

// Each row gives the transpose, direction, mirror and flip words for an angle code. Code 0 sets
// none of them, 1 sets transpose, 2 sets mirror and flip, and 3 sets transpose and direction.
// Codes 1 and 3 use the ROTATE_90_1 type, which marks the first rotation pass; ROTATE_90_2 does
// not.
TEST_F(VgsConvertTest, RotateWordsAndLuma) {
    const VX_U32 words[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}, {1, 1, 0, 0}};
    for (VX_U32 a = 0; a < 4; ++a) {
        task_.stOpt.stRotateOpt.enRotateAngle = a;
        const VgsHalHwInfo& hw = convert(a == 1 || a == 3 ? VGS_TASK_TYPE_ROTATE_90_1 : VGS_TASK_TYPE_ROTATE);
        EXPECT_EQ(hw.u32Transpose, words[a][0]) << a;
        EXPECT_EQ(hw.u32Direction, words[a][1]) << a;
        EXPECT_EQ(hw.u32Mirror, words[a][2]) << a;
        EXPECT_EQ(hw.u32Flip, words[a][3]) << a;
        EXPECT_EQ(hw.bFirstRotate, a == 1 || a == 3 ? 1u : 0u) << a;
    }
    EXPECT_EQ(convert(VGS_TASK_TYPE_ROTATE_90_2).bFirstRotate, 0u);

    // On a plain picture the window moves to the statistics rectangle, so the luma x inside it is
    // 0. On a compressed picture the window is the whole picture and the luma x is 64.
    task_.stOpt.stLumaOpt.stRect = {64, 32, 128, 96};
    task_.stOpt.stLumaOpt.u32PhysAddrForResult = 0x71000000;
    const VgsHalHwInfo& hw = convert(VGS_TASK_TYPE_LUMASTAT);
    EXPECT_EQ(hw.bLuma, 1u);
    EXPECT_EQ(hw.s32ProcX, 64);
    EXPECT_EQ(hw.u32ProcHeight, 96u);
    EXPECT_EQ(hw.u32LumaX, 0u);
    EXPECT_EQ(hw.u32LumaWidth, 128u);
    EXPECT_EQ(hw.u32LumaResultAddr, 0x71000000u);
    in().enCompressMode = 1;
    const VgsHalHwInfo& c = convert(VGS_TASK_TYPE_LUMASTAT);
    EXPECT_EQ(c.u32LumaX, 64u);
    EXPECT_EQ(c.s32ProcX, 0);
    EXPECT_EQ(c.u32ProcWidth, 1920u);
}

// Lines stay lines on plain pictures; on compressed ones they become covers.
TEST_F(VgsConvertTest, LinesOnCompressedPicturesBecomeCovers) {
    VgsLineOpt& l = task_.stOpt.stLineOpt;
    l.bLineEn[0] = l.bLineEn[2] = VX_TRUE;
    l.stLine[0] = {{200, 100}, {10, 100}, 6, 0xFFFFFF};
    l.stLine[2] = {{30, 1075}, {30, 20}, 9, 0};
    const VgsHalHwInfo& hw = convert(VGS_TASK_TYPE_LINE);
    EXPECT_EQ(hw.bLine, 1u);
    EXPECT_EQ(hw.astLine[0].s32StartX, 200);
    EXPECT_EQ(hw.astLine[0].u32Color, 0xFE8080u);
    EXPECT_EQ(hw.bCoverTask, 0u);

    in().enCompressMode = 1;
    const VgsHalHwInfo& c = convert(VGS_TASK_TYPE_LINE);
    EXPECT_EQ(c.bLine, 0u);
    EXPECT_EQ(c.abLineEn[0], 0u);
    EXPECT_EQ(c.bCoverTask, 1u);
    const VX_S32 cover0[4][2] = {{10, 96}, {200, 96}, {10, 102}, {200, 102}};
    const VX_S32 cover2[4][2] = {{26, 20}, {35, 20}, {26, 1075}, {35, 1075}};  // (30 - 4) & ~1 = 26
    EXPECT_EQ(std::memcmp(c.astCover[0].as32Point, cover0, sizeof cover0), 0);
    EXPECT_EQ(std::memcmp(c.astCover[2].as32Point, cover2, sizeof cover2), 0);
    EXPECT_EQ(c.astCover[0].bSolid, 1u);
    EXPECT_EQ(c.astCover[0].u32Color, 0xFE8080u);
    EXPECT_EQ(c.astCover[1].u32Enable, 0u);
    EXPECT_EQ(vxk_panic_count(), 0);
}

TEST_F(VgsConvertTest, BrokenInvariantsPanic) {
    struct {
        const char* name;
        VX_U32 type, video_format, compress;
        const char* condition;
    } rows[] = {
        {"task type 11", 11, 0, 0, ": 0"},
        {"angle 4", VGS_TASK_TYPE_ROTATE, 0, 0, ": 0"},
        {"slanted line on a compressed picture", VGS_TASK_TYPE_LINE, 0, 1, ": 0"},
        {"hollow cover on tile64", VGS_TASK_TYPE_COVER, 2, 0,
         ": VIDEO_FORMAT_LINEAR == pstHalHwInfo->pstCurPic->enVideoFormat"},
        {"hollow cover compressed", VGS_TASK_TYPE_COVER, 0, 1,
         ": COMPRESS_MODE_NONE == pstHalHwInfo->pstCurPic->enCompressMode"},
        {"overlay on tile", VGS_TASK_TYPE_OSD, 1, 0,
         ": VIDEO_FORMAT_LINEAR == pstHalHwInfo->pstCurPic->enVideoFormat || "
         "VIDEO_FORMAT_TILE64 == pstHalHwInfo->pstCurPic->enVideoFormat"},
    };
    for (auto& r : rows) {
        SetUp();
        in().enVideoFormat = r.video_format;
        in().enCompressMode = r.compress;
        task_.stOpt.stRotateOpt.enRotateAngle = 4;
        task_.stOpt.stLineOpt.bLineEn[0] = VX_TRUE;
        task_.stOpt.stLineOpt.stLine[0] = {{0, 0}, {10, 10}, 2, 0};
        // Cover type 1 together with bSolid false makes a hollow cover.
        task_.stOpt.stCoverOpt = {VX_TRUE, 1, {}, 0};
        task_.stOpt.stCoverOpt.stQuadRangle.bSolid = VX_FALSE;
        task_.stOpt.stOsdOpt.bOsdEn = VX_TRUE;
        task_.enTaskType = r.type;
        VGS_DrvCommConvertTaskInfo(0, &task_, &drv_);
        ASSERT_GE(vxk_panic_count(), 1) << r.name;
        const std::string text = vxk_panic_text(0);
        EXPECT_EQ(text.substr(text.size() - std::strlen(r.condition)), r.condition) << r.name;
    }
}

}  // namespace
