/* The node set-up: one task (or one stripe of it) written into a node's
 * register image. The chaining words are left to the job start. */
#include "vgs_drv_node.h"
#include "vgs_hal_info.h"
#include "vgs_node_blocks.h"
#include "vgs_node_field.h"

/* Values compared with the input frame's enVideoFormat and enField. */
#define VGS_VIDEO_LINEAR 0u
#define VGS_VIDEO_TILE64 2u
#define VGS_FIELD_FRAME 4u

/* Picks the 2-bit plane mode for word 0. It is 1 when either side uses format 29, 5, 8 or 10. For
   a transposed rotation it is 1 on the first pass and 2 otherwise. Everything else gets 0. The
   format test is checked before rotation. */
static VX_U32 VgsPlaneMode(const VgsHalHwInfo *hw)
{
    const VX_U32 in = hw->pstCurPic->enPixelFormat, out = hw->pstOutPic->enPixelFormat;
    /* Packed and bitmap formats move as single planes. */
    if (in == 29u || in == 5u || in == 8u || in == 10u || out == 29u || out == 5u || out == 8u ||
        out == 10u) {
        return 1;
    }
    if (hw->bRotate && hw->u32Transpose) {
        return hw->bFirstRotate ? 1u : 2u;
    }
    return 0;
}

/* Writes the control word at 0x000, the format and mode words, the processing size, and the input
   read position, compression flags and strides. */
static VX_VOID VgsNodeControl(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSplitOut *s, VX_S32 i)
{
    const VIDEO_FRAME_S *in = hw->pstCurPic;
    const VX_U32 bHollow = hw->astCover[0].u32Enable && !hw->astCover[0].bSolid;
    const VX_U32 bLinear = in->enVideoFormat == VGS_VIDEO_LINEAR;
    const VX_U32 u32Cm = in->enCompressMode;
    VX_U32 u32ReadX = (VX_U32)hw->s32ProcX;

    /* Bit 3 is set for every task except luma tasks. */
    VgsField(pImage, 0x000, 3, 1, hw->bLuma ? 0u : 1u);
    VgsField(pImage, 0x000, 5, 1, hw->bDci);
    VgsField(pImage, 0x000, 9, 1, hw->bDeflicker);
    /* Line drawing is on for user lines and also for a hollow cover 0, which VgsNodeLines draws as
       four outline segments. */
    VgsField(pImage, 0x000, 10, 1, hw->bLine || bHollow);
    VgsField(pImage, 0x000, 11, 2, VgsPlaneMode(hw));
    VgsField(pImage, 0x000, 16, 1, hw->bAspectRatio);
    VgsField(pImage, 0x000, 21, 1, hw->u32Direction);
    VgsField(pImage, 0x000, 22, 1, hw->u32Transpose);
    VgsField(pImage, 0x000, 31, 1, in->enField == VGS_FIELD_FRAME ? 0u : 1u);
    /* 4:2:0 gives 0 and any other format gives 1, both here for the output and below for the
       input. */
    VgsField(pImage, 0x004, 12, 4, hw->pstOutPic->enPixelFormat == VGS_FMT_SP420 ? 0u : 1u);
    VgsField(pImage, 0x004, 16, 5, in->enPixelFormat == VGS_FMT_SP420 ? 0u : 1u);
    /* Scaling tasks always set bit 3; non-scaling tasks set it only with aspect ratio. */
    VgsField(pImage, 0x008, 3, 1, VGS_DRV_IsNeedScale(hw) ? 1u : hw->bAspectRatio);
    VgsField(pImage, 0x008, 11, 1, VGS_DRV_IsNeedSplit(hw));
    VgsField(pImage, 0x008, 12, 1, hw->bLuma);
    /* An unsplit task enables the histogram exactly when a histogram address is set. */
    VgsField(pImage, 0x008, 13, 1, i >= 0 ? (VX_U32)s->dci_stt_hist_en_blk[i] : (hw->u32DciHistAddr != 0u));
    VgsPair13(pImage, 0x00C, (i >= 0 ? (VX_U32)s->wi_min[i] : hw->u32ProcWidth) - 1u, hw->u32ProcHeight - 1u);
    /* For stripes after the first on a non-linear input, the stripe's x offset is added to the
       read start. Linear inputs instead move the plane addresses in VgsNodeAddresses, so the
       offset is applied in only one place. */
    if (i >= 1 && !bLinear) {
        u32ReadX += (VX_U32)s->xi[i];
    }
    /* Compression modes 1 and 2 set bit 0, mode 3 sets bit 31, and bit 5 is cleared only for mode
       3. */
    VgsField(pImage, 0x020, 0, 1, u32Cm == 1u || u32Cm == 2u);
    VgsField(pImage, 0x020, 1, 4, 0);
    VgsField(pImage, 0x020, 5, 1, u32Cm != 3u);
    VgsField(pImage, 0x020, 6, 1, in->enVideoFormat == VGS_VIDEO_TILE64);
    /* Read x and y are 12-bit fields, so values of 4096 or more lose their high bits. */
    VgsField(pImage, 0x020, 7, 12, u32ReadX);
    VgsField(pImage, 0x020, 19, 12, (VX_U32)hw->s32ProcY);
    VgsField(pImage, 0x020, 31, 1, u32Cm == 3u);
    VgsField(pImage, 0x034, 0, 16, in->u32Stride[0]);
    VgsField(pImage, 0x034, 16, 16, in->u32Stride[1]);
}

/* Writes mirror and flip, output position and size, output strides and input header strides. */
static VX_VOID VgsNodeOutput(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSplitOut *s, VX_S32 i)
{
    const VIDEO_FRAME_S *out = hw->pstOutPic;
    VX_U32 u32W;

    VgsField(pImage, 0x068, 4, 1, hw->u32Mirror);
    VgsField(pImage, 0x068, 5, 1, hw->u32Flip);
    VgsField(pImage, 0x068, 8, 1, 0);
    /* The output position follows the processing position only when neither aspect ratio nor crop
       is on; otherwise output starts at 0,0. */
    if (!hw->bAspectRatio && !hw->bCrop) {
        VgsPair13(pImage, 0x06C, (VX_U32)hw->s32ProcX, (VX_U32)hw->s32ProcY);
    } else {
        VgsPair13(pImage, 0x06C, 0, 0);
    }
    /* Width source in priority order: the aspect-ratio width, then the output picture width for
       line tasks, then the task's output width. Each is replaced by its split value for a stripe. */
    if (hw->bAspectRatio) {
        u32W = i >= 0 ? (VX_U32)s->wc1_1_lba[i] : out->u32Width;
    } else if (hw->bLine) {
        u32W = i >= 0 ? (VX_U32)s->wc1_1[i] : out->u32Width;
    } else {
        u32W = i >= 0 ? (VX_U32)s->wc1_1[i] : hw->u32OutWidth;
    }
    /* With aspect ratio or lines, the height is the full output picture height; otherwise it is
       the task's output height. */
    VgsPair13(pImage, 0x070, u32W - 1u,
              (hw->bAspectRatio || hw->bLine ? out->u32Height : hw->u32OutHeight) - 1u);
    VgsField(pImage, 0x07C, 0, 16, out->u32Stride[0]);
    VgsField(pImage, 0x07C, 16, 16, out->u32Stride[1]);
    VgsField(pImage, 0x0D8, 0, 10, hw->au32InHeaderStride[0]);
    VgsField(pImage, 0x0D8, 16, 10, hw->au32InHeaderStride[1]);
    VgsField(pImage, 0x0F0, 0, 3, 0);
    VgsField(pImage, 0x0F0, 4, 3, 0);
    VgsField(pImage, 0x0F0, 24, 3, 0);
}

/* Writes the crop, luma, aspect-ratio, border and overlay windows. Each window is zeroed when its
   feature is off. */
static VX_VOID VgsNodeWindows(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSplitOut *s, VX_S32 i)
{
    /* s32Last is -1 for an unsplit task, so i == s32Last also holds when i is -1. */
    const VX_S32 s32Last = i >= 0 ? s->node_num - 1 : -1;
    const VX_U32 *pu32B = hw->au32BorderWidth;

    VgsPair13(pImage, 0x110, hw->bEngineCrop ? (VX_U32)hw->s32CropX : 0u,
              hw->bEngineCrop ? (VX_U32)hw->s32CropY : 0u);
    VgsPair13(pImage, 0x114, hw->bEngineCrop ? hw->u32CropWidth - 1u : 0u,
              hw->bEngineCrop ? hw->u32CropHeight - 1u : 0u);
    VgsField(pImage, 0x114, 31, 1, hw->bEngineCrop);
    VgsPair13(pImage, 0x120, 0, 0);
    VgsPair13(pImage, 0x124, 0, 0);
    VgsField(pImage, 0x124, 31, 1, 0);
    VgsPair13(pImage, 0x140, hw->bLuma ? hw->u32LumaX : 0u, hw->bLuma ? hw->u32LumaY : 0u);
    VgsPair13(pImage, 0x144, hw->bLuma ? hw->u32LumaWidth - 1u : 0u, hw->bLuma ? hw->u32LumaHeight - 1u : 0u);
    if (hw->bAspectRatio) {
        VgsPair13(pImage, 0x150, (i >= 0 ? (VX_U32)s->vhd0_disp_width_blk[i] : hw->pstOutPic->u32Width) - 1u,
                  hw->pstOutPic->u32Height - 1u);
        VgsPair13(pImage, 0x154, i >= 0 ? (VX_U32)s->vhd0_video_x_blk[i] : (VX_U32)hw->s32VideoX,
                  (VX_U32)hw->s32VideoY);
        VgsPair13(pImage, 0x158, (i >= 0 ? (VX_U32)s->vhd0_video_width_blk[i] : hw->u32VideoWidth) - 1u,
                  hw->u32VideoHeight - 1u);
        VgsField(pImage, 0x15C, 0, 32, hw->u32BgColor);
    } else {
        VgsPair13(pImage, 0x150, 0, 0);
        VgsPair13(pImage, 0x154, 0, 0);
        VgsPair13(pImage, 0x158, 0, 0);
        VgsField(pImage, 0x15C, 0, 32, 0);
    }
    VgsField(pImage, 0x190, 0, 1, 1);
    VgsField(pImage, 0x190, 8, 24, 5u | 7u << 8 | 9u << 16);
    VgsField(pImage, 0x194, 0, 32, 0x10008000u);
    VgsField(pImage, 0x198, 0, 32, 0x50181060u);
    VgsField(pImage, 0x19C, 0, 32, 0x20402018u);
    if (hw->bBorder) {
        const VX_U32 c = hw->u32BorderColor;
        VgsPair13(pImage, 0x1A0, i >= 0 ? (VX_U32)s->cropofst1_1[i] : 0u,
                  i >= 0 ? (VX_U32)s->wo1_1[i] - 1u : hw->pstOutPic->u32Width);
        /* The left border goes only on the first stripe or an unsplit task, and the right border
           only on the last stripe or an unsplit task. Top and bottom borders go on every stripe.
           With three stripes, stripe 1 gets neither side. */
        VgsField(pImage, 0x1B0, 0, 4, i <= 0 ? pu32B[0] : 0u);
        VgsField(pImage, 0x1B0, 4, 4, i == s32Last ? pu32B[1] : 0u);
        VgsField(pImage, 0x1B0, 8, 4, pu32B[2]);
        VgsField(pImage, 0x1B0, 12, 4, pu32B[3]);
        /* The same outer-byte swap as VgsYcbcrLow in the block writer. */
        VgsField(pImage, 0x1B4, 0, 24, ((c >> 16) & 0xFFu) | (c & 0xFF00u) | ((c & 0xFFu) << 16));
    } else {
        VgsPair13(pImage, 0x1A0, 0, 0);
        VgsField(pImage, 0x1B0, 0, 16, 0);
        VgsField(pImage, 0x1B4, 0, 24, 0);
    }
    /* For a stripe, the overlay enable and x come from the split tables; y always comes from the
       task. */
    VgsField(pImage, 0x1D4, 0, 1, i >= 0 ? (VX_U32)s->osd0_en_vhd0_blk[i] : hw->stOsd.u32Enable);
    VgsField(pImage, 0x1D4, 31, 1, 1);
    VgsField(pImage, 0x1D8, 0, 13, i >= 0 ? (VX_U32)s->osd0_x[i] : (VX_U32)hw->stOsd.s32X);
    VgsField(pImage, 0x1D8, 13, 13, (VX_U32)hw->stOsd.s32Y);
    VgsField(pImage, 0x1F8, 0, 8, hw->stOsd.u32Word4);
}

/* Every address word, written after the rest of the image. */
static VX_VOID VgsNodeAddresses(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSclCfg *cfg, VX_U32 u32Phy,
                                const VgsSplitOut *s, VX_S32 i)
{
    const VIDEO_FRAME_S *in = hw->pstCurPic, *out = hw->pstOutPic;
    const VX_U32 bLinear = in->enVideoFormat == VGS_VIDEO_LINEAR;
    /* Linear stripes move both input plane addresses by the stripe's x offset; other formats add
       nothing here. */
    const VX_U32 u32InAdd = (i >= 0 && bLinear) ? (VX_U32)s->xi[i] : 0u;
    VX_U32 u32OutY = out->u32PhyAddr[0], u32OutC = out->u32PhyAddr[1], u32OutAdd = 0;
    VX_U32 k;

    /* Cover and overlay tasks on a linear input write their output back into the input planes. For
       other formats, the output picture's addresses stay in place. */
    if (hw->bCoverTask || hw->bOsdTask) {
        /* Covers and overlays are drawn into the input picture. */
        if (bLinear) {
            u32OutY = hw->au32InPhyAddr[0];
            u32OutC = hw->au32InPhyAddr[1];
        }
        u32OutAdd = i >= 0 ? (VX_U32)s->xo1_1[i] : 0u;
    } else if (i >= 0) {
        /* A stripe's output offset uses the aspect-ratio table when aspect ratio is on. */
        u32OutAdd = (VX_U32)(hw->bAspectRatio ? s->xo1_1_lba[i] : s->xo1_1[i]);
    }
    VgsField(pImage, 0x024, 0, 32, hw->au32InHeaderAddr[0]);
    VgsField(pImage, 0x028, 0, 32, hw->au32InHeaderAddr[1]);
    VgsField(pImage, 0x02C, 0, 32, hw->au32InPhyAddr[0] + u32InAdd);
    VgsField(pImage, 0x030, 0, 32, hw->au32InPhyAddr[1] + u32InAdd);
    VgsField(pImage, 0x074, 0, 32, u32OutY + u32OutAdd);
    VgsField(pImage, 0x078, 0, 32, u32OutC + u32OutAdd);
    for (k = 0; k < 4u; k++) {
        VgsField(pImage, 0x200u + 4u * k, 0, 32, cfg->au32CoefAddr[k]);
    }
    /* These words point into this node's own image at u32Phy: the scaler at 0x340, the overlay at
       0x380, DCI at 0x620 and lines at 0x420. Each offset must match where the block writers put
       their fields. */
    VgsField(pImage, 0x240, 0, 32, u32Phy + 0x340u);
    VgsField(pImage, 0x248, 0, 32, u32Phy + 0x380u);
    VgsField(pImage, 0x24C, 0, 32, u32Phy + 0x620u);
    VgsField(pImage, 0x250, 0, 32, hw->bLuma ? hw->u32LumaResultAddr : 0u);
    VgsField(pImage, 0x260, 0, 32, u32Phy + 0x420u);
    VgsField(pImage, 0x264, 0, 32, hw->u32DciHistAddr);
    VgsPair13(pImage, 0x268, i >= 0 ? (VX_U32)s->wc1_0[i] - 1u : 0u, i >= 0 ? (VX_U32)s->cropofst1_0[i] : 0u);
    VgsField(pImage, 0x270, 0, 32, u32Phy + 0x520u);
    VgsField(pImage, 0x294, 0, 32, hw->u32DciHistAddr);
    VgsField(pImage, 0x298, 0, 32, hw->u32DciCoefAddr);
    /* A stripe adds its offset inside the overlay bitmap to the overlay address. */
    VgsField(pImage, 0x388, 0, 32, hw->stOsd.u32PhyAddr + (i >= 0 ? (VX_U32)s->osd0_offset[i] : 0u));
}

/* Writes the whole image for task stripe i, or for the whole task when i is -1. The blocks are
   written first, then the addresses, then the node id at 0x0F4. Every write is read-modify-write,
   so bits no block touches keep their earlier value. The mask and next-node words are left for
   VGS_HAL_SetMask and VGS_HAL_SetNext. Always returns 0. */
VX_S32 VGS_DRV_SetVgsReg(VX_VOID *pImage, const VgsHalHwInfo *pstHwInfo, VX_U32 u32Word,
                         const VgsSclCfg *pstSclCfg, VX_U32 u32PhyAddr, VX_U32 u32NodeId,
                         const VgsSplitOut *pstSplit, VX_S32 i)
{
    (void)u32Word;
    VgsNodeControl(pImage, pstHwInfo, pstSplit, i);
    VgsNodeOutput(pImage, pstHwInfo, pstSplit, i);
    VgsNodeWindows(pImage, pstHwInfo, pstSplit, i);
    VgsNodeScaler(pImage, pstHwInfo, pstSclCfg, pstSplit, i);
    VgsNodeSharpen(pImage, pstHwInfo);
    VgsNodeOverlay(pImage, pstHwInfo, pstSplit, i);
    VgsNodeLines(pImage, pstHwInfo);
    VgsNodeCovers(pImage, pstHwInfo, pstSplit, i);
    VgsNodeDci(pImage, pstHwInfo, pstSplit, i);
    VgsNodeAddresses(pImage, pstHwInfo, pstSclCfg, u32PhyAddr, pstSplit, i);
    VgsField(pImage, 0x0F4, 0, 32, u32NodeId);
    return 0;
}
