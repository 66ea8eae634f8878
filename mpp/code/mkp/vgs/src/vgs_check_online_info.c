/* The online task's options and output picture, step by step, each refusal logged
 * under the online check's name. */
#include "vgs_check.h"

#include "vgs.h"

/* Zoom-out limit: an input dimension may be at most 15 times the matching output dimension. For
   example, an input 1920 wide needs an output at least 128 wide, since 15 × 128 = 1920. */
#define VGS_ZOOM_OUT 15u
/* Zoom-in limit: an output dimension may be at most 16 times the matching input dimension. For
   example, an input 120 wide allows an output up to 1920 wide. */
#define VGS_ZOOM_IN 16u
/* Outputs wider than 4096 go out in stripes whose widths fit 13 bits: at most four
 * times the input's width. */
#define VGS_WIDE_ZOOM_IN 4u

/* Every message takes two log calls at level 3. The first gives the check's name and the source
   line where the macro is used, and the second gives the caller's formatted text. The do-while(0)
   wrapper makes the pair act as one statement, so it can sit under an unbraced if. */
#define ONLINE_TRACE(...)                                                          \
    do {                                                                           \
        VX_LOG(3, VX_ID_VGS_MOD, "[%s]: %d,", "VGS_CheckOnlineInfo", __LINE__); \
        VX_LOG(3, VX_ID_VGS_MOD, __VA_ARGS__);                                   \
    } while (0)

/* Returns from the enclosing function, so it is only usable inside functions that return VX_S32.
   Only 0 and 1 pass: any larger value, such as 2, is logged and refused. */
#define ONLINE_BOOL(v, name)                                                                          \
    do {                                                                                              \
        if ((v) > 1u) {                                                                               \
            ONLINE_TRACE("illegal param: " name "(%d) err, should be VX_TRUE or VX_FALSE\n", (v)); \
            return VX_ERR_VGS_ILLEGAL_PARAM;                                                          \
        }                                                                                             \
    } while (0)

/* Logs the message, then returns VX_ERR_VGS_ILLEGAL_PARAM from the enclosing function. Nothing
   after a failing check runs. */
#define ONLINE_FAIL(...)                       \
    do {                                       \
        ONLINE_TRACE(__VA_ARGS__);             \
        return VX_ERR_VGS_ILLEGAL_PARAM;       \
    } while (0)

/* Each of the four border widths must be even and at most 14, so the only accepted values are 0,
   2, 4 … 14. The border colour must not exceed VGS_MAX_COLOR. The first failure found is returned. */
static VX_S32 VgsOnlineBorder(const VgsOnlineOpt *o)
{
    VX_U32 i;
    for (i = 0; i < 4; i++) {
        if (o->au32BorderWidth[i] > 14) {
            ONLINE_FAIL("illegal border param: u32Width[%d] (%d) err, should be [%d,%d]\n", i, o->au32BorderWidth[i],
                        0, 14);
        }
        if (o->au32BorderWidth[i] & 1u) {
            ONLINE_FAIL("illegal border param: u32Width[%d] (%d) err, should be 2 aligned\n", i,
                        o->au32BorderWidth[i]);
        }
    }
    if (o->u32BorderColor > VGS_MAX_COLOR) {
        ONLINE_FAIL("illegal param: border color (0x%x) err, should be [0x%x,0x%x]\n", o->u32BorderColor, 0,
                    VGS_MAX_COLOR);
    }
    return 0;
}

static VX_S32 VgsOnlineCrop(const VgsRect *r, VX_U32 u32W, VX_U32 u32H)
{
    /* The signed origin is cast to unsigned. A negative coordinate therefore becomes a very large
       value and is refused by the x >= u32W or y >= u32H test. */
    VX_U32 x = (VX_U32)r->s32X, y = (VX_U32)r->s32Y;
    /* The rectangle needs an even origin inside the picture, an even size of at least 2, and an
       end no further than the picture's edge. For example, in a 1920x1080 picture,
       (100,50,1820,1030) passes because 100 + 1820 = 1920, while a width of 1822 fails. */
    if (r->u32Width < 2 || r->u32Height < 2 || ((x | y) & 1u) || x >= u32W || y >= u32H ||
        ((r->u32Width | r->u32Height) & 1u) || x + r->u32Width > u32W || y + r->u32Height > u32H) {
        ONLINE_FAIL("input illegal param: dst rect(%d,%d,%d,%d) pic(w:%d h:%d)\n", r->s32X, r->s32Y, r->u32Width,
                    r->u32Height, u32W, u32H);
    }
    return 0;
}

/* Covers: the count, each cover's rules, and a rectangle hanging over the picture's
 * right or bottom edge shortened in the caller's record. */
static VX_S32 VgsOnlineCovers(const VIDEO_FRAME_INFO_S *pstIn, VgsOnlineOpt *o, VX_U32 u32CoverNum)
{
    /* u32W and u32H are the input frame's own size. The right and bottom clamps below use them. */
    VX_U32 i, u32W = pstIn->stVFrame.u32Width, u32H = pstIn->stVFrame.u32Height;
    VX_S32 s32Ret;

    /* The count only has to lie in 1..4. The loop below still walks all four entries and checks
       every one of them. */
    if (u32CoverNum < 1 || u32CoverNum > 4) {
        ONLINE_FAIL("illegal param: u32CoverNum(%d) err, should be [1,4]\n", u32CoverNum);
    }
    for (i = 0; i < 4; i++) {
        VgsCoverOpt *c = &o->astCover[i];
        /* VGS_CheckCover runs on every entry, enabled or not, and its error code is returned
           unchanged. Disabled entries skip the remaining rules. */
        s32Ret = VGS_CheckCover(c);
        if (s32Ret != 0 || c->bCoverEn == 0) {
            if (s32Ret != 0) {
                return s32Ret;
            }
            continue;
        }
        /* Type 1 entries are checked only through stQuadRangle. They must be solid, and their
           stDstRect is not examined. */
        if (c->enCoverType == 1) {
            const VgsPoint *p = c->stQuadRangle.stPoint;
            if (!c->stQuadRangle.bSolid) {
                ONLINE_TRACE("VGS online task is just support solid cover, hollow cover should use cover task.\n");
                return VX_ERR_VGS_NOT_SUPPORT;
            }
            /* Refused when all four X values are equal or all four Y values are equal, meaning the
               points lie on one vertical or one horizontal line. */
            if ((p[1].s32X == p[0].s32X && p[2].s32X == p[0].s32X && p[3].s32X == p[0].s32X) ||
                (p[1].s32Y == p[0].s32Y && p[2].s32Y == p[0].s32Y && p[3].s32Y == p[0].s32Y)) {
                ONLINE_TRACE("all the coordinate of quadrangle cover is same, it's not allowed!!\n");
                return VX_ERR_VGS_NOT_PERM;
            }
            continue;
        }
        /* All other types use stDstRect. Each side must be in 2..VGS_IMG_MAX and even, and the
           origin must be even. */
        if (c->stDstRect.u32Width < 2 || c->stDstRect.u32Height < 2) {
            ONLINE_FAIL("VGS cover task input cover width:%d or height:%d is less than vgs min width:%d or height:%d.\n",
                        c->stDstRect.u32Width, c->stDstRect.u32Height, 2, 2);
        }
        if (c->stDstRect.u32Width > VGS_IMG_MAX || c->stDstRect.u32Height > VGS_IMG_MAX) {
            ONLINE_FAIL("VGS cover task input cover width:%d or height:%d is larger than vgs max width:%d or height:%d.\n",
                        c->stDstRect.u32Width, c->stDstRect.u32Height, VGS_IMG_MAX, VGS_IMG_MAX);
        }
        if ((c->stDstRect.u32Width | c->stDstRect.u32Height) & 1u) {
            ONLINE_FAIL("VGS cover task input cover width:%d, height:%d is not align.\n", c->stDstRect.u32Width,
                        c->stDstRect.u32Height);
        }
        if ((c->stDstRect.s32X | c->stDstRect.s32Y) & 1) {
            ONLINE_FAIL("VGS cover task input cover coordinate(%d, %d) is not align.\n", c->stDstRect.s32X,
                        c->stDstRect.s32Y);
        }
        /* Clamping applies only when the rectangle starts inside the picture (0 ≤ x < width) and
           runs past the right edge. The width is then shortened in the caller's record, which is
           why o is not const. For example, with width 1920, x 1900 and cover width 40, the width
           becomes 20. A negative origin, or one at or past the edge, is left unchanged. */
        if (c->stDstRect.s32X >= 0 && (VX_U32)c->stDstRect.s32X < u32W &&
            (VX_U32)c->stDstRect.s32X + c->stDstRect.u32Width > u32W) {
            c->stDstRect.u32Width = u32W - (VX_U32)c->stDstRect.s32X;
        }
        /* The same clamp is applied to the bottom edge. For example, with height 1080, y 1070 and
           cover height 20, the height becomes 10. */
        if (c->stDstRect.s32Y >= 0 && (VX_U32)c->stDstRect.s32Y < u32H &&
            (VX_U32)c->stDstRect.s32Y + c->stDstRect.u32Height > u32H) {
            c->stDstRect.u32Height = u32H - (VX_U32)c->stDstRect.s32Y;
        }
    }
    return 0;
}

/* The OSD count must lie in 1..8, but all eight entries go through VGS_CheckOsd. Each enabled
   entry then needs an even size of at least 2 and an even, non-negative origin. Its position is
   not compared with the picture's size here. */
static VX_S32 VgsOnlineOsds(const VgsOnlineOpt *o, VX_U32 u32OsdNum)
{
    VX_U32 i;
    VX_S32 s32Ret;
    if (u32OsdNum < 1 || u32OsdNum > 8) {
        ONLINE_FAIL("illegal param: u32OsdNum(%d) err, should be [1,8]\n", u32OsdNum);
    }
    for (i = 0; i < 8; i++) {
        const VgsOsdOpt *a = &o->astOsd[i];
        s32Ret = VGS_CheckOsd(a);
        if (s32Ret != 0) {
            return s32Ret;
        }
        if (!a->bOsdEn) {
            continue;
        }
        if (a->stRect.u32Width < 2 || a->stRect.u32Height < 2) {
            ONLINE_FAIL("illegal param: OSD width:%d or height:%d is less than vgs min width:%d or height:%d.\n",
                        a->stRect.u32Width, a->stRect.u32Height, 2, 2);
        }
        if ((a->stRect.u32Width | a->stRect.u32Height) & 1u) {
            ONLINE_FAIL("illegal param: OSD width:%d, height:%d is not align.\n", a->stRect.u32Width,
                        a->stRect.u32Height);
        }
        if ((a->stRect.s32X | a->stRect.s32Y) & 1) {
            ONLINE_FAIL("illegal param: OSD coordinate(%d, %d) is not align.\n", a->stRect.s32X, a->stRect.s32Y);
        }
        if (a->stRect.s32X < 0 || a->stRect.s32Y < 0) {
            ONLINE_FAIL("illegal param: OSD coordinate(%d, %d).\n", a->stRect.s32X, a->stRect.s32Y);
        }
    }
    return 0;
}

/* stVideoRect is where the scaled video sits inside the output frame. u32InW and u32InH are the
   input's size after any crop, and the zoom-out limit is measured against this rectangle rather
   than the whole output. For example, an input 1920 wide needs a rectangle at least 128 wide, so a
   width of 126 fails because 15 × 126 = 1890. */
static VX_S32 VgsOnlineLetterbox(const VgsOnlineOpt *o, const VIDEO_FRAME_S *out, VX_U32 u32InW, VX_U32 u32InH)
{
    const VgsRect *r = &o->stVideoRect;
    /* The cast turns a negative origin into a huge unsigned value, which the x > 4095 test
       refuses. */
    VX_U32 x = (VX_U32)r->s32X, y = (VX_U32)r->s32Y;
    if ((x | y | r->u32Width | r->u32Height) & 1u) {
        ONLINE_FAIL("illegal param: Aspect Ratio video rect(w:%d, h:%d), (x:%d, y:%d) err, should be 2 align\n",
                    r->u32Width, r->u32Height, r->s32X, r->s32Y);
    }
    /* Only the origin is checked against the output here. Whether origin plus size fits is tested
       in VGS_HAL_OnlineCheckImage. */
    if (x > 4095 || y > 4095 || x >= out->u32Width || y >= out->u32Height) {
        ONLINE_FAIL("illegal param: Aspect Ratio video rect(x:%d, y:%d) err\n", r->s32X, r->s32Y);
    }
    if (r->u32Width < 1 || r->u32Width > VGS_IMG_MAX || r->u32Height < 1 || r->u32Height > VGS_IMG_MAX) {
        ONLINE_FAIL("illegal param: Aspect Ratio video rect(w:%d, h:%d) err\n", r->u32Width, r->u32Height);
    }
    if (r->u32Width > out->u32Width || r->u32Height > out->u32Height) {
        ONLINE_FAIL("illegal param: Aspect Ratio video rect(w:%d, h:%d), displaysize(w:%d, h:%d) err, video rect "
                    "should be smaller than displaysize\n",
                    r->u32Width, r->u32Height, out->u32Width, out->u32Height);
    }
    if (o->u32BgColor > VGS_MAX_COLOR) {
        ONLINE_FAIL("illegal param: Aspect Ratio color (0x%x) err, should be [0x%x,0x%x]\n", o->u32BgColor, 0,
                    VGS_MAX_COLOR);
    }
    if (u32InW > VGS_ZOOM_OUT * r->u32Width) {
        ONLINE_FAIL("illegal param: Aspect Ratio video zoom out multiple(in width %d ,out width %d) is too large,"
                    "should be[1,%d]\n",
                    u32InW, r->u32Width, VGS_ZOOM_OUT);
    }
    if (u32InH > VGS_ZOOM_OUT * r->u32Height) {
        ONLINE_FAIL("illegal param: Aspect Ratio video zoom out multiple(in Height %d ,out Height %d) is too large,"
                    "should be[1,%d]\n",
                    u32InH, r->u32Height, VGS_ZOOM_OUT);
    }
    return 0;
}

/* Compares the input size, after any crop, with the whole output frame on each axis. Zoom-out may
   be at most 15 times and zoom-in at most 16 times. Width then has one more rule: an input at most
   2048 wide caps the output at VGS_IMG_MAX, while a wider input allows up to four times its width.
   For example, an input 2050 wide may reach an output 8200 wide. */
static VX_S32 VgsOnlineScale(const VIDEO_FRAME_S *out, VX_U32 u32InW, VX_U32 u32InH)
{
    if (u32InW > VGS_ZOOM_OUT * out->u32Width) {
        ONLINE_FAIL("illegal param: zoom out multiple(in width %d ,out width %d) is too large,should be[1,%d]\n",
                    u32InW, out->u32Width, VGS_ZOOM_OUT);
    }
    if (u32InH > VGS_ZOOM_OUT * out->u32Height) {
        ONLINE_FAIL("illegal param: zoom out multiple(in Height %d ,out Height %d) is too large,should be[1,%d]\n",
                    u32InH, out->u32Height, VGS_ZOOM_OUT);
    }
    if (out->u32Width > VGS_ZOOM_IN * u32InW) {
        ONLINE_FAIL("illegal param: zoom in multiple(in width %d ,out width %d) is too large,should be[1,%d]\n",
                    u32InW, out->u32Width, VGS_ZOOM_IN);
    }
    if (out->u32Height > VGS_ZOOM_IN * u32InH) {
        ONLINE_FAIL("illegal param: zoom in multiple(in Height %d ,out Height %d) is too large,should be[1,%d]\n",
                    u32InH, out->u32Height, VGS_ZOOM_IN);
    }
    /* The cap depends only on the input's width. An input exactly 2048 wide falls under this rule,
       not the four-times rule below. */
    if (u32InW <= 2048 && out->u32Width > VGS_IMG_MAX) {
        ONLINE_FAIL("VGS ZOOMIN can not support width bigger than 4096!\n");
    }
    if (u32InW > 2048 && out->u32Width > VGS_WIDE_ZOOM_IN * u32InW) {
        ONLINE_FAIL("illegal param: zoom in multiple(in width %d ,out width %d) is too large,should be[1,%d]\n",
                    u32InW, out->u32Width, VGS_WIDE_ZOOM_IN);
    }
    return 0;
}

/* The output picture is written by the engine: its height, strides and addresses
 * hold it to its planes. */
static VX_S32 VgsOnlineOutput(const VIDEO_FRAME_S *out)
{
    /* bLinear holds only when video format and compress mode are both 0. Only then must each
       stride be at least the picture's width. */
    VX_BOOL bLinear = (out->enVideoFormat == 0 && out->enCompressMode == 0) ? VX_TRUE : VX_FALSE;
    /* Height must be in 2..VGS_IMG_MAX. Width only needs to be at least 2 here; its upper bound
       comes from the scale checks. */
    if (out->u32Height < 2 || out->u32Height > VGS_IMG_MAX || out->u32Width < 2) {
        ONLINE_FAIL("illegal param: img size(%d,%d)\n", out->u32Width, out->u32Height);
    }
    /* Stride 0 must be at least 16 and a multiple of 4. For example, a linear picture 1920 wide
       with stride 1916 is refused, while stride 1920 passes. */
    if (out->u32Stride[0] < 16 || (out->u32Stride[0] & 3u) || (bLinear && out->u32Stride[0] < out->u32Width)) {
        ONLINE_FAIL("illegal param: stride[0] %d\n", out->u32Stride[0]);
    }
    /* Stride 1 has the same rules, except that pixel format 29 is exempt from the
       stride-at-least-width test. */
    if (out->u32Stride[1] < 16 || (out->u32Stride[1] & 3u) ||
        (bLinear && out->enPixelFormat != 29 && out->u32Stride[1] < out->u32Width)) {
        ONLINE_FAIL("illegal param: stride[1] %d\n", out->u32Stride[1]);
    }
    /* Both plane addresses must be non-zero and even. The third plane's address is not examined. */
    if (out->u32PhyAddr[0] == 0 || out->u32PhyAddr[1] == 0 || ((out->u32PhyAddr[0] | out->u32PhyAddr[1]) & 1u)) {
        ONLINE_FAIL("illegal param: err outimg addr(Y:%X,C:%X)\n", out->u32PhyAddr[0], out->u32PhyAddr[1]);
    }
    return 0;
}

/* Runs the online task's checks in a fixed order and returns the first failure's code. Each flag
   must pass the 0-or-1 test before it is used. u32W and u32H start as the input frame's size and
   become the crop size when cropping is on. As a result, the letterbox and scale checks compare
   the cropped input with the output. The scale check and the output-picture check run whatever the
   flags are. */
VX_S32 VGS_CheckOnlineInfo(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut, VgsOnlineOpt *o,
                           VX_U32 u32CoverNum, VX_U32 u32OsdNum)
{
    VX_U32 u32W = pstIn->stVFrame.u32Width, u32H = pstIn->stVFrame.u32Height;
    VX_S32 s32Ret;

    ONLINE_BOOL(o->bBorder, "bBorder");
    if (o->bBorder && (s32Ret = VgsOnlineBorder(o)) != 0) {
        return s32Ret;
    }
    ONLINE_BOOL(o->bCrop, "bCrop");
    if (o->bCrop) {
        if ((s32Ret = VgsOnlineCrop(&o->stCropRect, u32W, u32H)) != 0) {
            return s32Ret;
        }
        /* From here on, the effective input size is the crop rectangle. For example, a 1920x1080
           frame cropped to 960x540 is scaled from 960x540. */
        u32W = o->stCropRect.u32Width;
        u32H = o->stCropRect.u32Height;
    }
    ONLINE_BOOL(o->bCover, "bCover");
    /* pstIn is passed rather than the crop size, so cover clamping uses the uncropped frame's
       dimensions. o is passed mutable because clamping rewrites cover sizes. */
    if (o->bCover && (s32Ret = VgsOnlineCovers(pstIn, o, u32CoverNum)) != 0) {
        return s32Ret;
    }
    ONLINE_BOOL(o->bHSharpen, "bHSharpen");
    /* The luma gain is only checked when sharpening is on, and must be in 0..100. */
    if (o->bHSharpen && o->u32LumaGain > 100) {
        ONLINE_FAIL("illegal param: stHSharpenOpt.u32LumaGain(%d) err, should be [0,%d]\n", o->u32LumaGain, 100);
    }
    ONLINE_BOOL(o->bOsd, "bOsd");
    if (o->bOsd && (s32Ret = VgsOnlineOsds(o, u32OsdNum)) != 0) {
        return s32Ret;
    }
    ONLINE_BOOL(o->bAspectRatio, "bAspectRatio");
    if (o->bAspectRatio && (s32Ret = VgsOnlineLetterbox(o, &pstOut->stVFrame, u32W, u32H)) != 0) {
        return s32Ret;
    }
    ONLINE_BOOL(o->bDci, "bDci");
    if (o->bDci && (s32Ret = VGS_CheckDci(&o->stDciOpt)) != 0) {
        return s32Ret;
    }
    /* These three flags are only checked for being 0 or 1. No other option depends on them here. */
    ONLINE_BOOL(o->bDeflicker, "bDeflicker");
    ONLINE_BOOL(o->bForceHFilt, "bForceHFilt");
    ONLINE_BOOL(o->bForceVFilt, "bForceVFilt");
    /* The scale limits apply to every online task, with or without any option enabled. */
    if ((s32Ret = VgsOnlineScale(&pstOut->stVFrame, u32W, u32H)) != 0) {
        return s32Ret;
    }
    ONLINE_BOOL(o->bUVInvert, "bUVInvert");
    return VgsOnlineOutput(&pstOut->stVFrame);
}

/* Engine rules checked on top of VGS_CheckOnlineInfo; the input picture is not used. The output
   must be uncompressed, a crop must lie in VGS_IMG_MIN..VGS_IMG_MAX on each side, and enabled
   covers must be type 0. A letterbox rectangle must end inside the output. */
VX_S32 VGS_HAL_OnlineCheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                                const VgsOnlineOpt *o)
{
    const VIDEO_FRAME_S *out = &pstOut->stVFrame;
    VX_U32 i;
    (void)pstIn;
    if (out->enCompressMode != 0) {
        VGS_TRACE(3, "VGS output image do not support compress format %d.\n", out->enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (o->bCrop && (o->stCropRect.u32Width < VGS_IMG_MIN || o->stCropRect.u32Width > VGS_IMG_MAX ||
                     o->stCropRect.u32Height < VGS_IMG_MIN || o->stCropRect.u32Height > VGS_IMG_MAX)) {
        VGS_TRACE(3, "VGS crop task input image width %d or height %d error.should be width[32,4096],height[32,4096]\n",
                  o->stCropRect.u32Width, o->stCropRect.u32Height);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* bCover sits in the loop condition, so no entry is read when covers are off. Only entries
       whose bCoverEn is exactly 1 are tested. */
    for (i = 0; o->bCover && i < 4; i++) {
        if (o->astCover[i].bCoverEn == 1 && o->astCover[i].enCoverType != 0) {
            VGS_TRACE(3, "VGS online cover task just support RECT COVER.\n");
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
    }
    /* Origin plus size must not pass the output's edge. For example, with an output 1920 wide and
       x 100, a width of 1820 passes and 1822 is refused. */
    if (o->bAspectRatio && ((VX_U32)o->stVideoRect.s32X + o->stVideoRect.u32Width > out->u32Width ||
                            (VX_U32)o->stVideoRect.s32Y + o->stVideoRect.u32Height > out->u32Height)) {
        VGS_TRACE(3, "VGS LBA task param error. [video width + x] or [video height + y] should be smaller than "
                     "displaywidth or displayheight.vedio width %d,vedio height %d. video x %d,y %d\n",
                  o->stVideoRect.u32Width, o->stVideoRect.u32Height, o->stVideoRect.s32X, o->stVideoRect.s32Y);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}
