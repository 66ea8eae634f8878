/* Task conversion of covers, overlays and lines: the processing area around
 * what is drawn, and lines on compressed pictures turned into covers. */
#include "vgs_convert.h"

/* A span [1900, 1910) in a 1920-pixel picture gives a window starting at 1878, which ends at the
   span's end. In a 20-pixel picture, both steps lead to -12, which is raised to 0. */
VX_S32 VgsConvMinWindow(VX_S32 s32Min, VX_S32 s32Max, VX_U32 u32Size)
{
    VX_S32 s32Start = s32Min;

    /* A window past the picture's end ends at the span's end instead; either
     * way it stays inside the picture, so it never starts below 0. */
    if ((VX_S64)s32Min + VGS_CONV_MIN_WIN > (VX_S64)u32Size) {
        s32Start = s32Max - VGS_CONV_MIN_WIN;
    }
    if ((VX_S64)s32Start + VGS_CONV_MIN_WIN > (VX_S64)u32Size) {
        s32Start = (VX_S32)u32Size - VGS_CONV_MIN_WIN;
    }
    return s32Start < 0 ? 0 : s32Start;
}

/* The four corners of [x0, x1] x [y0, y1] in cover order. */
static VX_VOID VgsConvCorners(VgsHalCover *c, VX_S32 x0, VX_S32 x1, VX_S32 y0, VX_S32 y1)
{
    /* Corner order: (x0, y0), (x1, y0), (x0, y1), (x1, y1). */
    c->as32Point[0][0] = x0;
    c->as32Point[0][1] = y0;
    c->as32Point[1][0] = x1;
    c->as32Point[1][1] = y0;
    c->as32Point[2][0] = x0;
    c->as32Point[2][1] = y1;
    c->as32Point[3][0] = x1;
    c->as32Point[3][1] = y1;
}

VX_VOID VgsConvCover(const VgsCoverOpt *pstOpt, VgsHalCover *c)
{
    c->u32Enable = pstOpt->bCoverEn;
    c->u32Color = VGS_DRV_Rgb2Yuv(pstOpt->u32Color);
    /* Cover type 1 copies the four given points. A rectangle becomes a solid cover of thickness 0
       whose right and bottom corners sit at x + width and y + height. */
    if (pstOpt->enCoverType == 1u) {
        const VgsQuadRangle *q = &pstOpt->stQuadRangle;
        VX_U32 k;
        c->u32Quad = 1;
        c->bSolid = q->bSolid;
        c->u32Thick = q->u32Thick;
        for (k = 0; k < 4u; k++) {
            c->as32Point[k][0] = q->stPoint[k].s32X;
            c->as32Point[k][1] = q->stPoint[k].s32Y;
        }
    } else {
        const VgsRect *r = &pstOpt->stDstRect;
        c->u32Quad = 0;
        c->bSolid = 1;
        c->u32Thick = 0;
        VgsConvCorners(c, r->s32X, r->s32X + (VX_S32)r->u32Width, r->s32Y, r->s32Y + (VX_S32)r->u32Height);
    }
}

/* Narrows one axis of the processing area to the cover: a = 0 for x, 1 for y. */
static VX_VOID VgsConvCoverAxis(VgsHalCover *c, VX_S32 *ps32Proc, VX_U32 *pu32Size, VX_U32 u32Pic,
                                VX_U32 u32Span, VX_U32 a)
{
    /* Finds the cover's extent on axis a, across all four points. */
    VX_S32 s32Min = c->as32Point[0][a], s32Max = s32Min, s32Start;
    VX_U32 k;

    for (k = 1; k < 4u; k++) {
        s32Min = c->as32Point[k][a] < s32Min ? c->as32Point[k][a] : s32Min;
        s32Max = c->as32Point[k][a] > s32Max ? c->as32Point[k][a] : s32Max;
    }
    /* A quadrilateral's extent replaces the caller's span and adds 2: points from 100 to 140 give
       42. */
    if (c->u32Quad) {
        u32Span = (VX_U32)(s32Max - s32Min + 2);
    }
    s32Start = s32Min;
    /* A span under the minimum window gets a 32-pixel window placed by VgsConvMinWindow; a wider
       span starts at its own minimum. */
    if (u32Span >= (VX_U32)VGS_CONV_MIN_WIN) {
        *pu32Size = u32Span;
    } else {
        *pu32Size = VGS_CONV_MIN_WIN;
        s32Start = VgsConvMinWindow(s32Min, s32Max, u32Pic);
    }
    *ps32Proc = s32Start;
    /* Points are rebased to the processing window: with a start of 100, the point 140 becomes 40. */
    for (k = 0; k < 4u; k++) {
        c->as32Point[k][a] -= s32Start;
    }
}

VX_S32 VGS_DRV_ConvertSolidCoverInfo(const VgsCoverOpt *pstOpt, VgsHalHwInfo *hw)
{
    const VIDEO_FRAME_S *in = hw->pstCurPic;
    VgsHalCover *c = &hw->astCover[0];

    VGS_CONV_INVARIANT(VGS_CONV_LINEAR == in->enVideoFormat || VGS_CONV_TILE64 == in->enVideoFormat,
                       VGS_CONV_LINEAR_OR_TILE64_TEXT);
    hw->bCoverTask = 1;
    hw->u32CoverNum = pstOpt->bCoverEn;
    /* A disabled cover still marks a cover task with a count of 0, and nothing else changes. */
    if (!pstOpt->bCoverEn) {
        return 0;
    }
    c->u32Enable = pstOpt->bCoverEn;
    /* Only an enable value of exactly 1 is converted. */
    if (c->u32Enable != 1u) {
        return 0;
    }
    VgsConvCover(pstOpt, c);
    /* Linear uncompressed input narrows processing to the cover on each axis. Compressed linear
       input processes the whole picture. Tile64 input resets only the origin and keeps the sizes. */
    if (in->enVideoFormat == VGS_CONV_LINEAR && in->enCompressMode == 0u) {
        VgsConvCoverAxis(c, &hw->s32ProcX, &hw->u32ProcWidth, in->u32Width, pstOpt->stDstRect.u32Width, 0);
        VgsConvCoverAxis(c, &hw->s32ProcY, &hw->u32ProcHeight, in->u32Height, pstOpt->stDstRect.u32Height, 1);
    } else if (in->enVideoFormat == VGS_CONV_LINEAR) {
        hw->s32ProcX = hw->s32ProcY = 0;
        hw->u32ProcWidth = in->u32Width;
        hw->u32ProcHeight = in->u32Height;
    } else {
        hw->s32ProcX = hw->s32ProcY = 0;
    }
    /* No scaling: scaler input and output equal the processing size. */
    hw->u32SclInWidth = hw->u32OutWidth = hw->u32ProcWidth;
    hw->u32SclInHeight = hw->u32OutHeight = hw->u32ProcHeight;
    return 0;
}

VX_S32 VGS_DRV_ConvertHollowCoverInfo(const VgsCoverOpt *pstOpt, VgsHalHwInfo *hw)
{
    /* Hollow covers need linear uncompressed input; the processing area keeps the task-wide
       defaults. */
    VGS_CONV_INVARIANT(VGS_CONV_LINEAR == hw->pstCurPic->enVideoFormat,
                       "VIDEO_FORMAT_LINEAR == pstHalHwInfo->pstCurPic->enVideoFormat");
    VGS_CONV_INVARIANT(0 == hw->pstCurPic->enCompressMode,
                       "COMPRESS_MODE_NONE == pstHalHwInfo->pstCurPic->enCompressMode");
    hw->bCoverTask = 1;
    hw->u32CoverNum = pstOpt->bCoverEn;
    if (pstOpt->bCoverEn) {
        hw->astCover[0].u32Enable = pstOpt->bCoverEn;
        if (pstOpt->bCoverEn == 1u) {
            VgsConvCover(pstOpt, &hw->astCover[0]);
        }
    }
    hw->u32SclInWidth = hw->u32OutWidth = hw->u32ProcWidth;
    hw->u32SclInHeight = hw->u32OutHeight = hw->u32ProcHeight;
    return 0;
}

VX_VOID VgsConvOsdEntry(const VgsOsdOpt *pstOpt, VgsHalOsd *o)
{
    o->u32Enable = pstOpt->bOsdEn;
    o->u32Word4 = pstOpt->u32Word4;
    o->u32PhyAddr = pstOpt->u32PhyAddr;
    o->enPixelFormat = pstOpt->enPixelFormat;
    o->u32Stride = pstOpt->u32Stride;
    o->bAlphaExt1555 = pstOpt->bAlphaExt1555;
    o->u8BgAlpha = pstOpt->u8BgAlpha;
    o->u8FgAlpha = pstOpt->u8FgAlpha;
    o->s32X = pstOpt->stRect.s32X;
    o->s32Y = pstOpt->stRect.s32Y;
    o->u32Width = pstOpt->stRect.u32Width;
    o->u32Height = pstOpt->stRect.u32Height;
}

/* One axis of an overlay's processing area on a linear uncompressed picture. */
static VX_VOID VgsConvOsdAxis(VX_S32 s32Pos, VX_U32 u32Len, VX_U32 u32Pic, VX_S32 *ps32Proc, VX_U32 *pu32Size,
                              VX_S32 *ps32Inside)
{
    *ps32Proc = s32Pos;
    *pu32Size = u32Len;
    *ps32Inside = 0;
    /* An overlay 8 wide at x 1910 in a 1920-wide picture gets a window starting at 1886. Its
       position inside that window is 24. From 32 pixels up, the window starts at the overlay and
       the inside offset is 0. */
    if (u32Len < (VX_U32)VGS_CONV_MIN_WIN) {
        *ps32Proc = VgsConvMinWindow(s32Pos, s32Pos + (VX_S32)u32Len, u32Pic);
        *ps32Inside = s32Pos - *ps32Proc;
        *pu32Size = VGS_CONV_MIN_WIN;
    }
}

VX_S32 VGS_DRV_ConvertOsdInfo(const VgsOsdOpt *pstOpt, VgsHalHwInfo *hw)
{
    const VIDEO_FRAME_S *in = hw->pstCurPic;
    VgsHalOsd *o = &hw->stOsd;

    VGS_CONV_INVARIANT(VGS_CONV_LINEAR == in->enVideoFormat || VGS_CONV_TILE64 == in->enVideoFormat,
                       VGS_CONV_LINEAR_OR_TILE64_TEXT);
    hw->bOsdTask = 1;
    /* bOsdTask is set whether or not the overlay is enabled; a disabled overlay stops here. */
    hw->bOsd = pstOpt->bOsdEn;
    if (!pstOpt->bOsdEn) {
        return 0;
    }
    VgsConvOsdEntry(pstOpt, o);
    if (in->enVideoFormat == VGS_CONV_LINEAR && in->enCompressMode == 0u) {
        VgsConvOsdAxis(pstOpt->stRect.s32X, o->u32Width, in->u32Width, &hw->s32ProcX, &hw->u32ProcWidth,
                       &o->s32X);
        VgsConvOsdAxis(pstOpt->stRect.s32Y, o->u32Height, in->u32Height, &hw->s32ProcY, &hw->u32ProcHeight,
                       &o->s32Y);
    } else {
        o->s32X = pstOpt->stRect.s32X;
        o->s32Y = pstOpt->stRect.s32Y;
        hw->s32ProcX = hw->s32ProcY = 0;
        if (in->enVideoFormat == VGS_CONV_LINEAR) {
            hw->u32ProcWidth = in->u32Width;
            hw->u32ProcHeight = in->u32Height;
        }
    }
    hw->u32SclInWidth = hw->u32OutWidth = hw->u32ProcWidth;
    hw->u32SclInHeight = hw->u32OutHeight = hw->u32ProcHeight;
    return 0;
}

/* A horizontal or vertical line of a compressed picture as a solid cover: its
 * ends in order along it, a band of its thickness (from an even start) across. */
static VX_VOID VgsConvLineToCover(const VgsHalLine *l, VX_U32 u32ProcW, VX_U32 u32ProcH, VgsHalCover *c)
{
    const VX_U32 T = l->u32Thick;
    const VX_U32 bHorizontal = l->s32StartY == l->s32EndY;
    const VX_S32 s = bHorizontal ? l->s32StartX : l->s32StartY, e = bHorizontal ? l->s32EndX : l->s32EndY;
    const VX_S32 s32Across = bHorizontal ? l->s32StartY : l->s32StartX;
    const VX_U32 u32Limit = bHorizontal ? u32ProcH : u32ProcW;
    VX_S32 b0, b1;

    /* A line that is neither horizontal nor vertical is reported as a broken invariant. */
    VGS_CONV_INVARIANT(bHorizontal || l->s32StartX == l->s32EndX, "0");
    c->bSolid = 1;
    c->u32Quad = 0;
    c->u32Color = l->u32Color;
    c->u32Thick = T;
    /* The band starts half a thickness before the line, rounded down to even and raised to 0 if
       negative. A line at 101 with thickness 4 gives 98 to 102, and the end is limited to the
       processing size. */
    b0 = (s32Across - (VX_S32)(T / 2u)) & ~1;
    b0 = b0 < 0 ? 0 : b0;
    b1 = b0 + (VX_S32)T;
    b1 = (VX_U32)b1 > u32Limit ? (VX_S32)u32Limit : b1;
    if (bHorizontal) {
        /* The ends are ordered so the first corner holds the smaller coordinate, whichever way the
           line was given. */
        VgsConvCorners(c, s < e ? s : e, s < e ? e : s, b0, b1);
    } else {
        VgsConvCorners(c, b0, b1, s < e ? s : e, s < e ? e : s);
    }
}

VX_S32 VGS_DRV_ConvertLineInfo(const VgsLineOpt *pstOpt, VgsHalHwInfo *hw)
{
    VX_U32 k;

    hw->bLine = 1;
    /* Every line entry is copied and its colour converted, whether or not it is enabled. */
    for (k = 0; k < VGS_HAL_LINE_NUM; k++) {
        VgsHalLine *l = &hw->astLine[k];
        hw->abLineEn[k] = pstOpt->bLineEn[k];
        l->s32StartX = pstOpt->stLine[k].stStartPoint.s32X;
        l->s32StartY = pstOpt->stLine[k].stStartPoint.s32Y;
        l->s32EndX = pstOpt->stLine[k].stEndPoint.s32X;
        l->s32EndY = pstOpt->stLine[k].stEndPoint.s32Y;
        l->u32Thick = pstOpt->stLine[k].u32Thick;
        l->u32Color = VGS_DRV_Rgb2Yuv(pstOpt->stLine[k].u32Color);
    }
    /* On uncompressed pictures the lines stay as lines, and nothing more is done. */
    if (hw->pstCurPic->enCompressMode == 0u) {
        return 0;
    }
    /* The cover count comes from bLine, which is 1 here. */
    hw->u32CoverNum = hw->bLine;
    hw->bCoverTask = 1;
    for (k = 0; k < VGS_HAL_LINE_NUM; k++) {
        hw->astCover[k].u32Enable = hw->abLineEn[k];
        if (hw->abLineEn[k]) {
            /* Each enabled line becomes the cover with the same index, sized against the task-wide
               processing area. */
            VgsConvLineToCover(&hw->astLine[k], hw->u32ProcWidth, hw->u32ProcHeight, &hw->astCover[k]);
        }
    }
    /* Line state is cleared so the engine sees only the covers. */
    hw->bLine = 0;
    osal_memset(hw->abLineEn, 0, sizeof(hw->abLineEn));
    osal_memset(hw->astLine, 0, sizeof(hw->astLine));
    return 0;
}
