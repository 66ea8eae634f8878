/* Option checks of the line, luma statistics and rotation tasks, and the
 * engine's limits for them. Pure tests of the caller's records. */
#include "vgs_check.h"

#include "vgs.h"

/* Line thickness limit. Together with the evenness test, the accepted thicknesses are 0, 2 … 14. */
#define VGS_LINE_THICK_MAX 14u
/* Width limit of the luma statistics rectangle in the generic check. Height has no separate bound
   there. */
#define VGS_LUMA_W_MAX 3840u
/* Engine limit on both sides of the luma rectangle. It is tighter than VGS_LUMA_W_MAX. */
#define VGS_LUMA_HAL_MAX 2048u
/* Input compress-mode value for which VGS_HAL_LineCheckImage refuses input and output sharing a
   plane. */
#define VGS_CMP_LINE 3u

/* Walks the four line slots and stops at the first error. A disabled slot is only tested for being
   0 or 1. An enabled slot needs a colour no higher than VGS_MAX_COLOR, an even thickness of at
   most 14, and both endpoints passing VGS_COORD_OUT and even. A thickness of 0 passes here, but
   VGS_HAL_LineCheckImage refuses it for compressed input. */
VX_S32 VGS_CheckLine(const VgsLineOpt *pstLine)
{
    VX_U32 i;

    for (i = 0; i < 4; i++) {
        const VgsLine *l = &pstLine->stLine[i];
        const VgsPoint *s = &l->stStartPoint;
        const VgsPoint *e = &l->stEndPoint;

        /* The unsigned cast makes a negative value count as greater than 1, so it is refused too. */
        if ((VX_U32)pstLine->bLineEn[i] > 1) {
            VGS_TRACE(3, "illegal param: bLineEn[%d]:(%d) err, should be VX_TRUE or VX_FALSE\n", i,
                      pstLine->bLineEn[i]);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if (!pstLine->bLineEn[i]) {
            continue;
        }
        if (l->u32Color > VGS_MAX_COLOR) {
            VGS_TRACE(3, "illegal param: line[%d] color (0x%x) err, should be [0x%x,0x%x]\n", i, l->u32Color, 0,
                      VGS_MAX_COLOR);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if (l->u32Thick > VGS_LINE_THICK_MAX || (l->u32Thick & 1u)) {
            VGS_TRACE(3, "illegal param: u32Thick(%d) of line[%d] err!\n", l->u32Thick, i);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        /* Range tests come before alignment tests. An odd coordinate that is also out of range
           therefore logs the range message. */
        if (VGS_COORD_OUT(s->s32X) || VGS_COORD_OUT(s->s32Y)) {
            VGS_TRACE(3, "illegal param: stStartPoint(%d, %d) of line[%d] err!\n", s->s32X, s->s32Y, i);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if (VGS_COORD_OUT(e->s32X) || VGS_COORD_OUT(e->s32Y)) {
            VGS_TRACE(3, "illegal param: stEndPoint(%d, %d) of line[%d] err!\n", e->s32X, e->s32Y, i);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if ((s->s32X | s->s32Y) & 1) {
            VGS_TRACE(3, "illegal param: stStartPoint(%d, %d) of line[%d] err, align error!\n", s->s32X, s->s32Y, i);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if ((e->s32X | e->s32Y) & 1) {
            VGS_TRACE(3, "illegal param: stEndPoint(%d, %d) of line[%d] err, align error!\n", e->s32X, e->s32Y, i);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
    }
    return 0;
}

/* Both result addresses must be set. The rectangle must be even in origin and size, at least 2 on
   each side, and lie inside the picture. Its width is then capped at 3840. For example, in a
   1920x1080 picture, (0,0,1920,1080) passes, while (2,0,1920,1080) fails because 2 + 1920 > 1920. */
VX_S32 VGS_CheckLumaStatInfo(const VIDEO_FRAME_INFO_S *pstImg, const VgsLumaStatOpt *pstLuma)
{
    const VIDEO_FRAME_S *f = &pstImg->stVFrame;
    const VgsLumaRect *r = &pstLuma->stRect;

    if (pstLuma->u32PhysAddrForResult == 0) {
        VGS_TRACE(3, "u32PhysAddrForResult is NULL .\n");
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstLuma->pu32VirtAddrForResult == VX_NULL) {
        VGS_TRACE(3, "pu32VirtAddrForResult is NULL .\n");
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Sums compared in 64 bits: a huge width must not wrap back inside the picture. */
    if (r->u32Width < 2 || r->u32Height < 2 || ((r->u32X | r->u32Y | r->u32Width | r->u32Height) & 1u) ||
        r->u32X >= f->u32Width || r->u32Y >= f->u32Height ||
        (VX_U64)r->u32X + r->u32Width > f->u32Width || (VX_U64)r->u32Y + r->u32Height > f->u32Height) {
        VGS_TRACE(3, "input illegal param: dst rect(%d,%d,%d,%d) pic(w:%d h:%d)\n", r->u32X, r->u32Y, r->u32Width,
                  r->u32Height, f->u32Width, f->u32Height);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* The width cap comes after the geometry test. It only refuses rectangles that fit inside a
       picture wider than 3840, such as width 3842 in a 4096-wide picture. */
    if (r->u32Width > VGS_LUMA_W_MAX) {
        VGS_TRACE(3, "pstLumaStatOpt->stRect.u32Width %d err,should be [2,3840] .\n", r->u32Width);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* Even u32Angle values require the output to be the same size as the input. Odd values require
   width and height swapped, so a 1920x1080 input with an odd angle needs a 1080x1920 output. The
   output must also use pixel format 23, compress mode 0 and video format 0, and the input's video
   format must be at most 2. */
VX_S32 VGS_CheckRotateInfo(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut, VX_U32 u32Angle)
{
    const VIDEO_FRAME_S *in = &pstIn->stVFrame;
    const VIDEO_FRAME_S *out = &pstOut->stVFrame;

    if ((u32Angle & 1u) == 0) {
        if (out->u32Width != in->u32Width || out->u32Height != in->u32Height) {
            VGS_TRACE(3,
                      "when rotate angle is 0 or 180 degree,the input width and  height(%d %d ) should be the same "
                      "with the output(%d %d)\n",
                      in->u32Width, in->u32Height, out->u32Width, out->u32Height);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
    } else if (out->u32Width != in->u32Height || out->u32Height != in->u32Width) {
        VGS_TRACE(3, "rotate angle is 90 or 270 degree,the output width and height(%d %d) should be (%d %d)\n",
                  out->u32Width, out->u32Height, in->u32Height, in->u32Width);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (out->enPixelFormat != 23) {
        VGS_TRACE(3, "rotate output only support SEMIPLANAR_420,currentoutput image is 4%d \n", out->enPixelFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (out->enCompressMode != 0) {
        VGS_TRACE(3, "rotate output only support COMPRESS_MODE_NONE,current output image is %d\n", out->enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (out->enVideoFormat != 0) {
        VGS_TRACE(3, "rotate output only support VIDEO_FORMAT_LINEAR ,current output image is %d\n",
                  out->enVideoFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (in->enVideoFormat > 2) {
        /* 0xA1 0xA2: the ideographic comma of the GBK code page, kept as logged. */
        VGS_TRACE(3,
                  "rotate input only support VIDEO_FORMAT_LINEAR\xA1\xA2VIDEO_FORMAT_TILE and VIDEO_FORMAT_TILE64, "
                  "current input image is %d\n",
                  in->enVideoFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* True when either the first or the second plane's physical address matches. One shared plane is
   enough. */
static VX_BOOL VgsPlaneShared(const VIDEO_FRAME_S *in, const VIDEO_FRAME_S *out)
{
    return (in->u32PhyAddr[0] == out->u32PhyAddr[0] || in->u32PhyAddr[1] == out->u32PhyAddr[1]) ? VX_TRUE
                                                                                               : VX_FALSE;
}

/* The output must be uncompressed. With VGS_CMP_LINE input, input and output may share no plane.
   Uncompressed input passes with no further tests. For any compressed input, each enabled line
   must have distinct endpoints, be horizontal or vertical, and have a non-zero thickness. For
   example, (0,0)-(100,0) passes and (0,0)-(100,2) is refused. */
VX_S32 VGS_HAL_LineCheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                              const VgsLineOpt *pstLine)
{
    const VIDEO_FRAME_S *in = &pstIn->stVFrame;
    const VIDEO_FRAME_S *out = &pstOut->stVFrame;
    VX_U32 i;

    if (out->enCompressMode != 0) {
        VGS_TRACE(3, "VGS output image do not support compress format %d.\n", out->enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (in->enCompressMode == VGS_CMP_LINE && VgsPlaneShared(in, out)) {
        VGS_TRACE(3, "VGS line input img is the same with out img, it's not allowed when input img Compress Mode is "
                     "COMPRESS_MODE_LINE.\n");
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Uncompressed input puts no limit on line shape or thickness beyond VGS_CheckLine. */
    if (in->enCompressMode == 0) {
        return 0;
    }
    for (i = 0; i < 4; i++) {
        const VgsLine *l = &pstLine->stLine[i];
        if (!pstLine->bLineEn[i]) {
            continue;
        }
        if (l->stStartPoint.s32X == l->stEndPoint.s32X && l->stStartPoint.s32Y == l->stEndPoint.s32Y) {
            VGS_TRACE(3, "line start x/y and end x/y is the same\n");
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if (l->stStartPoint.s32X != l->stEndPoint.s32X && l->stStartPoint.s32Y != l->stEndPoint.s32Y) {
            VGS_TRACE(3, "if image compress, only straight line supported.\n");
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if (l->u32Thick == 0) {
            VGS_TRACE(3, "in compress mode, thick can't be 0\n");
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
    }
    return 0;
}

/* Only the luma rectangle's size is tested: both sides at most 2048. Neither picture is read. */
VX_S32 VGS_HAL_CheckLumaStatInfo(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                                 const VgsLumaStatOpt *pstLuma)
{
    (void)pstIn;
    (void)pstOut;
    if (pstLuma->stRect.u32Width > VGS_LUMA_HAL_MAX || pstLuma->stRect.u32Height > VGS_LUMA_HAL_MAX) {
        VGS_TRACE(3, "width %d or height %d err,should be [2,2048] .\n", pstLuma->stRect.u32Width,
                  pstLuma->stRect.u32Height);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* Only the output's compress mode is tested, and it must be 0. */
VX_S32 VGS_HAL_CheckRotateImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                                const VgsRotateOpt *pstRotate)
{
    (void)pstIn;
    (void)pstRotate;
    if (pstOut->stVFrame.enCompressMode != 0) {
        VGS_TRACE(3, "VGS output image do not support compress format %d.\n", pstOut->stVFrame.enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}
