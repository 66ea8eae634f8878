// Option checks of the line, luma statistics and rotation tasks and the engine's
// limits for them: each rule's code, message and the name it is logged under.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vgs_check.h"
#include "vgs_harness.h"

namespace {

using Pic = VIDEO_FRAME_INFO_S;

// One record set a check reads; each case edits a copy of a valid one.
struct Recs {
    Pic in;
    Pic out;
    VgsLineOpt line;
    VgsLumaStatOpt luma;
    VX_U32 angle;
    VgsOsdOpt osd;
    VgsCoverOpt cover;
};

// The enumerators index kNames, so the two must stay in the same order.
enum Check { kLine, kLuma, kRotate, kHalLine, kHalLuma, kHalRotate, kHalOsd, kHalCover };

const char* const kNames[] = {"VGS_CheckLine", "VGS_CheckLumaStatInfo", "VGS_CheckRotateInfo",
                              "VGS_HAL_LineCheckImage", "VGS_HAL_CheckLumaStatInfo", "VGS_HAL_CheckRotateImage",
                              "VGS_HAL_OSDCheckImage", "VGS_HAL_CoverCheckImage"};

// Dispatches one check on the record set; the HAL rotate check takes its angle wrapped in a
// VgsRotateOpt built from r.angle.
VX_S32 run(Check c, Recs& r) {
    VgsRotateOpt rot{r.angle};
    switch (c) {
        // Per the cases: a disabled line is skipped whatever its values; an enable must be exactly
        // VX_TRUE or VX_FALSE, the colour at most 0xFFFFFF, and the thickness even and below 16.
        // Ranges come before alignment: start (3, -4098) reports the range, and an end x of 4098
        // is reported before the odd start x 3; only then are odd start and end coordinates
        // reported.
        case kLine: return VGS_CheckLine(&r.line);
        // Per the cases: with both result addresses unset the physical one is reported first; the
        // rectangle needs even x, non-zero height and must lie inside the picture, so {1918, 1078,
        // 2, 2} passes and y 1080 fails; a width of 0xFFFFFFC0, printed as -64, is rejected
        // although 100 plus it wraps to 36 in 32 bits; widths above 3840 fail even on a 4096-wide
        // picture.
        case kLuma: return VGS_CheckLumaStatInfo(&r.in, &r.luma);
        // Per the cases: angles 0 and 2 need equal input and output sizes, and angles 1 and 3
        // swapped ones; the output must be semiplanar 420, uncompressed and linear, and the input
        // linear, tile or tile64, so input format 3 fails.
        case kRotate: return VGS_CheckRotateInfo(&r.in, &r.out, r.angle);
        case kHalLine: return VGS_HAL_LineCheckImage(&r.in, &r.out, &r.line);
        // Here width and height may each reach 2048 but not 2050.
        case kHalLuma: return VGS_HAL_CheckLumaStatInfo(&r.in, &r.out, &r.luma);
        case kHalRotate: return VGS_HAL_CheckRotateImage(&r.in, &r.out, &rot);
        // Per the cases: a compressed output fails; a linear input rejects an output whose chroma
        // plane differs, a tile64 input rejects a shared luma plane, and a line-compressed input
        // is rejected in place. The area must be 2 to 4096 in each size, even, at even coordinates
        // up to 4096; alignment is checked before range, so x -3 reports alignment while x -2
        // reports the range.
        case kHalOsd: return VGS_HAL_OSDCheckImage(&r.in, &r.out, &r.osd);
        // Per the cases: sizes are checked even for a disabled cover, so a disabled 0x0 cover
        // fails, while the line-compressed in-place rule applies only to an enabled one; a linear
        // input fails with its luma moved, a tile64 input fails in place, and pixel formats must
        // match. Sizes run 2 to 4096 and even, coordinates are even, x may reach -4096 but not
        // -4098, and a quadrangle cover must be hollow.
        case kHalCover: return VGS_HAL_CoverCheckImage(&r.in, &r.out, &r.cover);
    }
    // Reached only for a value outside the enum.
    return -1;
}

struct Case {
    const char* what;
    Check check;
    std::function<void(Recs&)> edit;
    const char* message;  // nullptr: passes
};

// Only the address of this word is used, as the luma result's virtual address.
VX_U32 g_result;

// 1920x1080 in place, two enabled lines (one horizontal, one slanted), a luma
// rectangle inside the picture, a quarter turn into a 1080x1920 output, an
// overlay area and a rectangle cover hanging over the left edge.
Recs base() {
    Recs r{};
    r.in = vgs_picture(1920, 1080);
    // Copying in makes the output share the input's planes, which is what the in-place rules of
    // the line, OSD and cover checks test against.
    r.out = r.in;
    r.line.bLineEn[0] = VX_TRUE;
    // x runs from -4096 to 4096, both accepted; colour 0xFFFFFF is the largest allowed (0x1000000
    // fails), and thickness 14 passes where 16 and odd values fail.
    r.line.stLine[0] = {{-4096, 100}, {4096, 100}, 14, 0xFFFFFF};
    r.line.bLineEn[1] = VX_TRUE;
    r.line.stLine[1] = {{10, 20}, {300, 400}, 0, 0};
    // The rectangle ends at x 1900 and y 1080, so it touches the bottom edge without crossing it.
    r.luma.stRect = {100, 50, 1800, 1030};
    r.luma.pu32VirtAddrForResult = &g_result;
    r.luma.u32PhysAddrForResult = 0x30000000;
    r.angle = 1;
    r.osd.bOsdEn = VX_TRUE;
    r.osd.enPixelFormat = 10;
    r.osd.stRect = {10, 20, 64, 32};
    r.cover.bCoverEn = VX_TRUE;
    // x -100 puts half of the 200-wide cover left of the picture, and the cover check still
    // accepts it.
    r.cover.stDstRect = {-100, 40, 200, 100};
    return r;
}

// Moves the output to its own planes.
void apart(Recs& r) {
    // Moves both planes, so neither luma nor chroma is shared with the input any more.
    r.out.stVFrame.u32PhyAddr[0] = 0x20000000;
    r.out.stVFrame.u32PhyAddr[1] = 0x20400000;
}

class VgsCheckTaskTest : public VgsTest {};

TEST_F(VgsCheckTaskTest, TaskOptionRulesInOrder) {
    const std::vector<Case> cases = {
        {"lines valid", kLine, [](Recs&) {}, nullptr},
        {"disabled line skips the rest", kLine, [](Recs& r) { r.line.stLine[2] = {{1, 1}, {5001, 3}, 3, 0x1000000}; }, nullptr},
        {"enable 2", kLine, [](Recs& r) { r.line.bLineEn[3] = static_cast<VX_BOOL>(2); }, "illegal param: bLineEn[3]:(2) err, should be VX_TRUE or VX_FALSE\n"},
        {"colour", kLine, [](Recs& r) { r.line.stLine[1].u32Color = 0x1000000; },
         "illegal param: line[1] color (0x1000000) err, should be [0x0,0xffffff]\n"},
        {"thick 16", kLine, [](Recs& r) { r.line.stLine[0].u32Thick = 16; }, "illegal param: u32Thick(16) of line[0] err!\n"},
        {"thick odd", kLine, [](Recs& r) { r.line.stLine[1].u32Thick = 3; }, "illegal param: u32Thick(3) of line[1] err!\n"},
        {"start out before odd", kLine, [](Recs& r) { r.line.stLine[1].stStartPoint = {3, -4098}; },
         "illegal param: stStartPoint(3, -4098) of line[1] err!\n"},
        {"end out before start odd", kLine, [](Recs& r) { r.line.stLine[1].stStartPoint.s32X = 3; r.line.stLine[1].stEndPoint.s32X = 4098; },
         "illegal param: stEndPoint(4098, 400) of line[1] err!\n"},
        {"start odd", kLine, [](Recs& r) { r.line.stLine[0].stStartPoint.s32Y = -3; },
         "illegal param: stStartPoint(-4096, -3) of line[0] err, align error!\n"},
        {"end odd", kLine, [](Recs& r) { r.line.stLine[1].stEndPoint.s32X = 301; },
         "illegal param: stEndPoint(301, 400) of line[1] err, align error!\n"},

        {"luma valid", kLuma, [](Recs&) {}, nullptr},
        {"luma at the corner", kLuma, [](Recs& r) { r.luma.stRect = {1918, 1078, 2, 2}; }, nullptr},
        {"no physical address", kLuma, [](Recs& r) { r.luma.u32PhysAddrForResult = 0; r.luma.pu32VirtAddrForResult = nullptr; },
         "u32PhysAddrForResult is NULL .\n"},
        {"no virtual address", kLuma, [](Recs& r) { r.luma.pu32VirtAddrForResult = nullptr; }, "pu32VirtAddrForResult is NULL .\n"},
        {"odd x", kLuma, [](Recs& r) { r.luma.stRect.u32X = 101; }, "input illegal param: dst rect(101,50,1800,1030) pic(w:1920 h:1080)\n"},
        {"height 0", kLuma, [](Recs& r) { r.luma.stRect.u32Height = 0; }, "input illegal param: dst rect(100,50,1800,0) pic(w:1920 h:1080)\n"},
        {"past the right edge", kLuma, [](Recs& r) { r.luma.stRect.u32Width = 1822; },
         "input illegal param: dst rect(100,50,1822,1030) pic(w:1920 h:1080)\n"},
        {"width wrapping the sum", kLuma, [](Recs& r) { r.luma.stRect.u32Width = 0xFFFFFFC0u; },
         "input illegal param: dst rect(100,50,-64,1030) pic(w:1920 h:1080)\n"},
        {"y at the height", kLuma, [](Recs& r) { r.luma.stRect = {0, 1080, 2, 2}; }, "input illegal param: dst rect(0,1080,2,2) pic(w:1920 h:1080)\n"},
        {"width 3842 in 4096", kLuma, [](Recs& r) { r.in = vgs_picture(4096, 64); r.luma.stRect = {0, 0, 3842, 2}; },
         "pstLumaStatOpt->stRect.u32Width 3842 err,should be [2,3840] .\n"},

        {"quarter turn", kRotate, [](Recs& r) { r.out = vgs_picture(1080, 1920); }, nullptr},
        {"half turn", kRotate, [](Recs& r) { r.angle = 2; }, nullptr},
        {"tile64 input", kRotate, [](Recs& r) { r.angle = 0; r.in.stVFrame.enVideoFormat = 2; }, nullptr},
        {"half turn resized", kRotate, [](Recs& r) { r.angle = 0; r.out = vgs_picture(1920, 1088); },
         "when rotate angle is 0 or 180 degree,the input width and  height(1920 1080 ) should be the same with the output(1920 1088)\n"},
        {"quarter turn unswapped", kRotate, [](Recs& r) { r.angle = 3; },
         "rotate angle is 90 or 270 degree,the output width and height(1920 1080) should be (1080 1920)\n"},
        {"output 4:2:2", kRotate, [](Recs& r) { r.angle = 2; r.out.stVFrame.enPixelFormat = 22; },
         "rotate output only support SEMIPLANAR_420,currentoutput image is 422 \n"},
        {"output compressed", kRotate, [](Recs& r) { r.angle = 2; r.out.stVFrame.enCompressMode = 1; r.out.stVFrame.enVideoFormat = 2; },
         "rotate output only support COMPRESS_MODE_NONE,current output image is 1\n"},
        {"output tile64", kRotate, [](Recs& r) { r.angle = 2; r.out.stVFrame.enVideoFormat = 2; },
         "rotate output only support VIDEO_FORMAT_LINEAR ,current output image is 2\n"},
        {"input format 3", kRotate, [](Recs& r) { r.angle = 2; r.in.stVFrame.enVideoFormat = 3; },
         "rotate input only support VIDEO_FORMAT_LINEAR\xA1\xA2VIDEO_FORMAT_TILE and VIDEO_FORMAT_TILE64, current input image is 3\n"},

        {"uncompressed input: any line", kHalLine, [](Recs&) {}, nullptr},
        {"compressed apart, straight lines", kHalLine,
         [](Recs& r) { r.in.stVFrame.enCompressMode = 3; apart(r); r.line.bLineEn[1] = VX_FALSE; }, nullptr},
        {"output compressed", kHalLine, [](Recs& r) { r.out.stVFrame.enCompressMode = 2; },
         "VGS output image do not support compress format 2.\n"},
        {"line mode, chroma shared", kHalLine, [](Recs& r) { r.in.stVFrame.enCompressMode = 3; r.out.stVFrame.u32PhyAddr[0] = 0x20000000; },
         "VGS line input img is the same with out img, it's not allowed when input img Compress Mode is COMPRESS_MODE_LINE.\n"},
        {"compressed, a point", kHalLine,
         [](Recs& r) { r.in.stVFrame.enCompressMode = 1; r.line.stLine[0].stEndPoint = r.line.stLine[0].stStartPoint; },
         "line start x/y and end x/y is the same\n"},
        {"compressed, slanted", kHalLine, [](Recs& r) { r.in.stVFrame.enCompressMode = 1; },
         "if image compress, only straight line supported.\n"},
        {"compressed, thickness 0", kHalLine,
         [](Recs& r) { r.in.stVFrame.enCompressMode = 2; r.line.stLine[1].stEndPoint.s32X = 10; },
         "in compress mode, thick can't be 0\n"},

        {"luma 2048 high", kHalLuma, [](Recs& r) { r.luma.stRect = {0, 0, 2, 2048}; }, nullptr},
        {"luma 2050 wide", kHalLuma, [](Recs& r) { r.luma.stRect = {0, 0, 2050, 2}; }, "width 2050 or height 2 err,should be [2,2048] .\n"},
        {"rotate output uncompressed", kHalRotate, [](Recs&) {}, nullptr},
        {"rotate output compressed", kHalRotate, [](Recs& r) { r.out.stVFrame.enCompressMode = 3; },
         "VGS output image do not support compress format 3.\n"},

        {"overlay in place", kHalOsd, [](Recs&) {}, nullptr},
        {"overlay at the far corner", kHalOsd, [](Recs& r) { r.osd.stRect = {4096, 4096, 2, 4096}; }, nullptr},
        {"overlay on a tile64 input, apart", kHalOsd, [](Recs& r) { apart(r); r.in.stVFrame.enVideoFormat = 2; }, nullptr},
        {"overlay output compressed", kHalOsd, [](Recs& r) { r.out.stVFrame.enCompressMode = 1; },
         "VGS output image do not support compress format 1.\n"},
        {"overlay linear, chroma apart", kHalOsd, [](Recs& r) { r.out.stVFrame.u32PhyAddr[1] = 0x20400000; },
         "VGS OSD input img not the same with out img, it's not allowed when input img video format is linear.\n"},
        {"overlay tile64, luma shared", kHalOsd, [](Recs& r) { apart(r); r.in.stVFrame.enVideoFormat = 2; r.out.stVFrame.u32PhyAddr[0] = r.in.stVFrame.u32PhyAddr[0]; },
         "VGS OSD input img is the same with out img, it not allowed when input img video format is tile.\n"},
        {"overlay line-compressed in place", kHalOsd, [](Recs& r) { r.in.stVFrame.enCompressMode = 3; },
         "VGS osd input img is the same with out img, it's not allowed when input img Compress Mode is COMPRESS_MODE_LINE.\n"},
        {"overlay height 0", kHalOsd, [](Recs& r) { r.osd.stRect.u32Height = 0; },
         "VGS OSD task input OSD width:64 or height:0 is less than vgs min width:2 or height:2.\n"},
        {"overlay 4098 wide", kHalOsd, [](Recs& r) { r.osd.stRect.u32Width = 4098; },
         "VGS OSD task input OSD width:4098 or height:32 is larger than vgs max width:4096 or height:4096.\n"},
        {"overlay odd height", kHalOsd, [](Recs& r) { r.osd.stRect.u32Height = 33; }, "VGS OSD task input OSD width:64, height:33 is not align.\n"},
        {"overlay odd x before range", kHalOsd, [](Recs& r) { r.osd.stRect.s32X = -3; }, "VGS OSD task input OSD coordinate(-3, 20) is not align.\n"},
        {"overlay left of the picture", kHalOsd, [](Recs& r) { r.osd.stRect.s32X = -2; }, "illegal param: stDstRect xy(-2, 20) err!\n"},
        {"overlay below 4096", kHalOsd, [](Recs& r) { r.osd.stRect.s32Y = 4098; }, "illegal param: stDstRect xy(10, 4098) err!\n"},

        {"cover over the left edge", kHalCover, [](Recs&) {}, nullptr},
        {"hollow quadrangle", kHalCover, [](Recs& r) { r.cover.enCoverType = 1; r.cover.stQuadRangle = {VX_FALSE, 2, {}}; }, nullptr},
        {"disabled cover, line-compressed in place", kHalCover, [](Recs& r) { r.cover.bCoverEn = VX_FALSE; r.in.stVFrame.enCompressMode = 3; }, nullptr},
        {"cover at -4096", kHalCover, [](Recs& r) { r.cover.stDstRect.s32X = -4096; }, nullptr},
        {"cover linear, luma apart", kHalCover, [](Recs& r) { r.out.stVFrame.u32PhyAddr[0] = 0x20000000; },
         "VGS cover input img not the same with out img, it's not allowed when input img video format is linear.\n"},
        {"cover tile64 in place", kHalCover, [](Recs& r) { r.in.stVFrame.enVideoFormat = 2; },
         "VGS cover input img is the same with out img, it's not allowed when input img video format is tile.\n"},
        {"enabled cover, line-compressed in place", kHalCover, [](Recs& r) { r.in.stVFrame.enCompressMode = 3; },
         "VGS cover input img is the same with out img, it's not allowed when input img Compress Mode is COMPRESS_MODE_LINE.\n"},
        {"cover formats differ", kHalCover, [](Recs& r) { r.out.stVFrame.enPixelFormat = 22; },
         "VGS cover task input img pixel format is not the same as output img pixel, it's not allowed.\n"},
        {"disabled cover of size 0", kHalCover, [](Recs& r) { r.cover.bCoverEn = VX_FALSE; r.cover.stDstRect = {0, 0, 0, 0}; },
         "VGS cover task input cover width:0 or height:0 is less than vgs min width:2 or height:2.\n"},
        {"cover 4100 high", kHalCover, [](Recs& r) { r.cover.stDstRect.u32Height = 4100; },
         "VGS cover task input cover width:200 or height:4100 is larger than vgs max width:4096 or height:4096.\n"},
        {"cover odd width", kHalCover, [](Recs& r) { r.cover.stDstRect.u32Width = 201; }, "VGS cover task input cover width:201, height:100 is not align.\n"},
        {"cover odd y", kHalCover, [](Recs& r) { r.cover.stDstRect.s32Y = 41; }, "VGS cover task input cover coordinate(-100, 41) is not align.\n"},
        {"cover left of -4096", kHalCover, [](Recs& r) { r.cover.stDstRect.s32X = -4098; }, "illegal param: stDstRect xy(-4098, 40) err!\n"},
        {"solid quadrangle", kHalCover, [](Recs& r) { r.cover.enCoverType = 1; r.cover.stQuadRangle = {VX_TRUE, 2, {}}; },
         "VGS cover task cover type error, COVER_QUAD_RANGLE must be hollow.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits its own fresh copy, so no edit carries into the next case.
        Recs r = base();
        c.edit(r);
        // Cleared just before the check, so only the check's own output is counted.
        vxk_log_clear();
        EXPECT_EQ(run(c.check, r), c.message ? VX_ERR_VGS_ILLEGAL_PARAM : 0);
        if (c.message == nullptr) {
            // A passing check must log nothing tagged with a function name, since every tagged
            // line contains "]: ".
            EXPECT_EQ(vxk_log_count("]: "), 0);
            continue;
        }
        // A failing check logs exactly one line tagged with its own function's name and exactly
        // one line containing the expected message.
        EXPECT_EQ(vxk_log_count((std::string("[") + kNames[c.check] + "]: ").c_str()), 1);
        EXPECT_EQ(vxk_log_count(c.message), 1);
    }
}

}  // namespace
