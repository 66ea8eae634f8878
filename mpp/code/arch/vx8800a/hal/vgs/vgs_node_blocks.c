/* The scaler, sharpen, overlay, line, cover and DCI blocks of a node image. */
#include "vgs_node_blocks.h"

#include "vgs_node_field.h"

/* Step values for a 1:1 ratio. The horizontal step has 20 fractional bits and the vertical 12,
   matching the shifts in GenSclCfg: 1 << 20 is 0x100000 and 1 << 12 is 0x1000. */
#define VGS_STEP_ONE_H 0x100000u
#define VGS_STEP_ONE_V 0x1000u

/* A packed Y << 16 | Cb << 8 | Cr colour as the line and border words want it:
 * Y in bits 0-7, Cr in 16-23. */
static VX_U32 VgsYcbcrLow(VX_U32 u32Color)
{
    /* Swaps the outer bytes and keeps the middle one, so 0x112233 becomes 0x332211. */
    return ((u32Color >> 16) & 0xFFu) | (u32Color & 0xFF00u) | ((u32Color & 0xFFu) << 16);
}

/* Fills the scaler block at 0x340-0x35C. An axis filter is on when its step is not 1:1, when it is
   forced, or when deflicker or sharpen is on. Chroma handling is also on when input and output
   differ in being 4:2:0 and the picture is not transposed. A stripe (i >= 0) takes its phase and
   widths from the split tables; an unsplit task takes the whole-task sizes. */
VX_VOID VgsNodeScaler(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSclCfg *cfg, const VgsSplitOut *s,
                      VX_S32 i)
{
    const VX_U32 u32HStep = cfg->u32HLumaStep2;
    const VX_U32 u32VStep = cfg->au32Words9[0];
    const VX_U32 bFilt = hw->bDeflicker || hw->bSharpen;
    const VX_U32 bH = u32HStep != VGS_STEP_ONE_H || hw->bForceHFilt || bFilt;
    const VX_U32 bV = u32VStep != VGS_STEP_ONE_V || hw->bForceVFilt || bFilt;
    const VX_U32 bIn420 = hw->pstCurPic->enPixelFormat == VGS_FMT_SP420;
    const VX_U32 bOut420 = hw->pstOutPic->enPixelFormat == VGS_FMT_SP420;
    const VX_U32 bChroma = bV || (bIn420 != bOut420 && hw->u32Transpose == 0);
    const VX_U32 u32Phase = i >= 0 ? (VX_U32)s->hofst1[i] : 0u;

    VgsField(pImage, 0x340, 0, 24, u32HStep);
    VgsField(pImage, 0x340, 24, 3, bH ? 7u : 0u);
    VgsField(pImage, 0x340, 28, 4, bH ? 0xCu : 0u);
    VgsField(pImage, 0x344, 0, 30, u32Phase);
    /* The chroma phase is half the luma phase; a luma phase of 0x1000 gives 0x800. */
    VgsField(pImage, 0x348, 0, 30, u32Phase >> 1);
    VgsField(pImage, 0x34C, 19, 2, bChroma ? bIn420 : 0u);
    VgsField(pImage, 0x34C, 21, 2, bChroma ? bOut420 : 0u);
    VgsField(pImage, 0x34C, 23, 2, bChroma ? 3u : 0u);
    VgsField(pImage, 0x34C, 28, 2, 0);
    VgsField(pImage, 0x34C, 30, 1, bChroma);
    VgsField(pImage, 0x34C, 31, 1, bV);
    VgsField(pImage, 0x350, 0, 16, u32VStep);
    VgsField(pImage, 0x354, 0, 32, 0);
    /* Cover, overlay, transpose and luma tasks get zero scaler sizes and return early. */
    if (!VGS_DRV_IsNeedScale(hw)) {
        VgsPair13(pImage, 0x358, 0, 0);
        VgsPair13(pImage, 0x35C, 0, 0);
        return;
    }
    if (hw->bAspectRatio) {
        /* With aspect ratio on, the scaler output is the video window inside the picture, not the
           whole output. */
        VgsPair13(pImage, 0x358, (i >= 0 ? (VX_U32)s->wo1_1[i] : hw->u32VideoWidth) - 1u,
                  hw->u32VideoHeight - 1u);
    } else {
        VgsPair13(pImage, 0x358, (i >= 0 ? (VX_U32)s->wo1_1[i] : hw->u32OutWidth) - 1u,
                  hw->u32OutHeight - 1u);
    }
    /* Sizes are stored minus one, so a 1920-wide input is written as 1919. A zero size becomes
       0x1FFF after the 13-bit mask. */
    VgsPair13(pImage, 0x35C, (i >= 0 ? (VX_U32)s->wi_min[i] : hw->u32SclInWidth) - 1u,
              hw->u32SclInHeight - 1u);
}

/* Writes the task's sharpen words, with the enable bit in both 0x360 and 0x374. It then calls
   VGS_DrvInitDefaultRegs, which rewrites the fixed sharpen words and the overlay colour matrix at
   0x400-0x418 on every node. */
VX_VOID VgsNodeSharpen(VX_VOID *pImage, const VgsHalHwInfo *hw)
{
    VgsField(pImage, 0x360, 0, 8, 0xFF);
    VgsField(pImage, 0x360, 8, 8, hw->u32SharpenCoefA);
    VgsField(pImage, 0x360, 16, 12, hw->u32SharpenCoefB);
    VgsField(pImage, 0x360, 31, 1, hw->bSharpen);
    VgsField(pImage, 0x374, 8, 8, 0x80);
    VgsField(pImage, 0x374, 16, 12, 0x200);
    VgsField(pImage, 0x374, 31, 1, hw->bSharpen);
    /* The fixed sharpen words and the colour matrix, rewritten on every use. */
    VGS_DrvInitDefaultRegs(pImage);
}

VX_VOID VgsNodeOverlay(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSplitOut *s, VX_S32 i)
{
    const VgsHalOsd *o = &hw->stOsd;
    /* Two-bit format code: format 10 gives 0, format 5 gives 2, and every other format gives 1. */
    const VX_U32 u32Code = o->enPixelFormat == 10u ? 0u : (o->enPixelFormat == 5u ? 2u : 1u);

    VgsField(pImage, 0x380, 0, 8, o->u8BgAlpha);
    VgsField(pImage, 0x380, 8, 8, o->u8FgAlpha);
    VgsField(pImage, 0x380, 16, 1, 1);
    VgsField(pImage, 0x380, 17, 2, 0);
    VgsField(pImage, 0x380, 19, 2, u32Code);
    /* A stripe uses the width of the overlay part that falls inside it; the height is always the
       full overlay height. */
    VgsPair13(pImage, 0x384, (i >= 0 ? (VX_U32)s->osd0_w[i] : o->u32Width) - 1u, o->u32Height - 1u);
    VgsField(pImage, 0x38C, 0, 16, o->u32Stride);
}

/* Programs the VGS_HAL_LINE_NUM line slots. When cover 0 is enabled and not solid, its outline
   replaces the user lines. Slot k runs from corner k to corner (k + 1) % 4, so slot 3 joins corner
   3 back to corner 0, and every slot is enabled. Otherwise each slot uses its user line and its
   abLineEn flag. */
VX_VOID VgsNodeLines(VX_VOID *pImage, const VgsHalHwInfo *hw)
{
    const VgsHalCover *c = &hw->astCover[0];
    const VX_U32 bHollow = c->u32Enable && !c->bSolid;
    VX_U32 k, u32En = 0;

    for (k = 0; k < VGS_HAL_LINE_NUM; k++) {
        const VX_U32 u32Off = 0x424u + 12u * k;
        VX_U32 u32Color, u32Thick;
        VX_S32 sx, sy, ex, ey;
        if (bHollow) {
            const VX_U32 n = (k + 1u) % 4u;
            u32Color = c->u32Color;
            u32Thick = c->u32Thick;
            sx = c->as32Point[k][0];
            sy = c->as32Point[k][1];
            ex = c->as32Point[n][0];
            ey = c->as32Point[n][1];
            u32En |= 1u << k;
        } else {
            const VgsHalLine *l = &hw->astLine[k];
            u32Color = l->u32Color;
            u32Thick = l->u32Thick;
            sx = l->s32StartX;
            sy = l->s32StartY;
            ex = l->s32EndX;
            ey = l->s32EndY;
            u32En |= (hw->abLineEn[k] ? 1u : 0u) << k;
        }
        VgsField(pImage, u32Off, 0, 24, VgsYcbcrLow(u32Color));
        VgsField(pImage, u32Off, 24, 8, u32Thick);
        /* Coordinates are cast to unsigned and cut to 16 bits, so a negative value keeps its low
           half; -1 becomes 0xFFFF. */
        VgsField(pImage, u32Off + 4u, 0, 16, (VX_U32)sx);
        VgsField(pImage, u32Off + 4u, 16, 16, (VX_U32)sy);
        VgsField(pImage, u32Off + 8u, 0, 16, (VX_U32)ex);
        VgsField(pImage, u32Off + 8u, 16, 16, (VX_U32)ey);
    }
    /* The enable mask field is 4 bits wide, so only slots 0-3 can be enabled. */
    VgsField(pImage, 0x420, 0, 4, u32En);
}

/* Writes each cover's enable, origin, size and colour. Width is x1 - x0 and height is y2 - y0,
   both stored minus one. For example, corners (10,20), (110,20) and (110,70) give 99 and 49. A
   stripe replaces the x and width with its own split values. */
VX_VOID VgsNodeCovers(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSplitOut *s, VX_S32 i)
{
    VX_U32 k;

    /* Four 3-bit fields holding 0, 1, 2 and 3 in order; the per-cover enable bits start at bit 12
       above them. */
    VgsField(pImage, 0x560, 0, 12, 0u | 1u << 3 | 2u << 6 | 3u << 9);
    for (k = 0; k < VGS_HAL_COVER_NUM; k++) {
        const VgsHalCover *c = &hw->astCover[k];
        const VX_U32 u32Off = 0x564u + 12u * k;
        const VX_U32 x0 = (VX_U32)c->as32Point[0][0], y0 = (VX_U32)c->as32Point[0][1];
        const VX_U32 x1 = (VX_U32)c->as32Point[1][0], y2 = (VX_U32)c->as32Point[2][1];
        VgsField(pImage, 0x560, 12u + k, 1, i >= 0 ? (VX_U32)s->cover_en_blk[k][i] : c->u32Enable);
        VgsPair13(pImage, u32Off, i >= 0 ? (VX_U32)s->cover_x[k][i] : x0, y0);
        VgsPair13(pImage, u32Off + 4u, i >= 0 ? (VX_U32)s->cover_w[k][i] - 1u : x1 - 1u - x0, y2 - 1u - y0);
        VgsField(pImage, u32Off + 8u, 0, 24, c->u32Color);
    }
}

VX_VOID VgsNodeDci(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSplitOut *s, VX_S32 i)
{
    /* Strength is cut to 6 bits and repeated in three 6-bit fields at 0x648, so 70 becomes 70 & 63
       = 6. The frame count is capped at 7 to fit its 3-bit field. */
    const VX_U32 u32Strength = (VX_U32)hw->s32DciStrength & 0x3Fu;
    const VX_U32 u32Frm = hw->s32DciFrmNum > 7 ? 7u : (VX_U32)hw->s32DciFrmNum;
    VX_U32 u32X0 = 0, u32X1 = hw->u32SclInWidth;

    /* A stripe's statistics window is its own x range, from its start to start plus width. An
       unsplit task covers 0 up to the scaler input width. */
    if (i >= 0) {
        u32X0 = (VX_U32)s->dci_stt_xpos_blk[i];
        u32X1 = u32X0 + (VX_U32)s->dci_stt_width_blk[i];
    }
    VgsField(pImage, 0x620, 0, 3, 7);
    VgsField(pImage, 0x620, 3, 9, 0);
    /* Only a split task can mark its first node; an unsplit task writes 0. */
    VgsField(pImage, 0x620, 12, 1, i >= 0 ? (VX_U32)s->fst_node_blk[i] : 0u);
    VgsField(pImage, 0x624, 0, 24, 0x40);
    VgsPair13(pImage, 0x628, u32X0, u32X1);
    VgsPair13(pImage, 0x62C, 0, hw->u32SclInHeight);
    VgsField(pImage, 0x630, 0, 1, 0);
    VgsField(pImage, 0x630, 1, 3, u32Frm);
    VgsField(pImage, 0x630, 4, 4, 9);
    VgsField(pImage, 0x630, 8, 10, 280);
    VgsField(pImage, 0x634, 0, 11, 1u | 16u << 1 | 8u << 7);
    VgsField(pImage, 0x638, 0, 24, 0);
    VgsField(pImage, 0x63C, 0, 24, 0x121212);
    VgsField(pImage, 0x640, 0, 24, 0);
    VgsField(pImage, 0x644, 0, 24, 0xFFFFFF);
    VgsField(pImage, 0x648, 0, 18, u32Strength | u32Strength << 6 | u32Strength << 12);
    VgsField(pImage, 0x64C, 0, 2, 2);
    VgsField(pImage, 0x650, 0, 7, 17u | 1u << 6);
    /* A stripe's window runs from 0 to its input width. An unsplit task repeats the same x range
       written at 0x628. */
    if (i >= 0) {
        VgsField(pImage, 0x654, 0, 16, 0);
        VgsField(pImage, 0x654, 16, 16, (VX_U32)s->wi_min[i]);
    } else {
        VgsField(pImage, 0x654, 0, 16, u32X0);
        VgsField(pImage, 0x654, 16, 16, u32X1);
    }
    VgsField(pImage, 0x658, 0, 16, 0);
    VgsField(pImage, 0x658, 16, 16, hw->u32SclInHeight);
}
