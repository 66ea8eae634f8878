/* Small decisions asked of the hardware layer per task: the colour conversion
 * of RGB colours, whether a task needs the scaler and whether it is split. */
#include "vgs.h"
#include "vgs_drv_node.h"
#include "vgs_hal_info.h"

#define VGS_SPLIT_WIDTH 2048u

static VX_S32 VgsClamp8(VX_S32 v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

VX_U32 VGS_DRV_Rgb2Yuv(VX_U32 u32Rgb)
{
    const VX_S32 r = (VX_S32)((u32Rgb >> 16) & 0xFFu);
    const VX_S32 g = (VX_S32)((u32Rgb >> 8) & 0xFFu);
    const VX_S32 b = (VX_S32)(u32Rgb & 0xFFu);
    /* Arithmetic shifts: negative sums round towards minus infinity. */
    VX_S32 y = (76 * r + 150 * g + 29 * b) >> 8;
    VX_S32 cb = ((130 * b - 44 * r - 86 * g) >> 8) + 128;
    VX_S32 cr = ((130 * r - 109 * g - 21 * b) >> 8) + 128;

    y = y > 255 ? 255 : y;
    return ((VX_U32)y << 16) | ((VX_U32)VgsClamp8(cb) << 8) | (VX_U32)VgsClamp8(cr);
}

VX_U32 VGS_DRV_IsNeedScale(const VgsHalHwInfo *pstHwInfo)
{
    if (pstHwInfo->bCoverTask || pstHwInfo->bOsdTask || pstHwInfo->u32Transpose || pstHwInfo->bLuma) {
        return 0;
    }
    return 1;
}

VX_U32 VGS_DRV_IsNeedSplit(const VgsHalHwInfo *pstHwInfo)
{
    const VgsHalCover *pstCover0 = &pstHwInfo->astCover[0];

    if (pstHwInfo->u32ProcWidth <= VGS_SPLIT_WIDTH) {
        return 0;
    }
    /* Transposed, mirrored or flipped pictures, luma windows, lines and
     * outlines need the whole width in one node. */
    if (pstHwInfo->u32Transpose || pstHwInfo->u32Flip || pstHwInfo->u32Mirror || pstHwInfo->bLuma ||
        pstHwInfo->bLine || (pstCover0->u32Enable && !pstCover0->bSolid)) {
        return 0;
    }
    return 1;
}
