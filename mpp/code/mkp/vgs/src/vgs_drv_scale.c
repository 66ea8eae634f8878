/* Two-pass scale rules: when one engine pass cannot reach a ratio, and the
 * intermediate picture's size. Pure, so the job layer links them alone. */
#include "vgs_hal.h"

VX_U32 VGS_DRV_IsNeed2Scale(const VgsSize *pstIn, const VgsSize *pstOut)
{
    return (pstIn->u32Width > 15u * pstOut->u32Width || pstIn->u32Height > 15u * pstOut->u32Height ||
            pstOut->u32Width > 16u * pstIn->u32Width || pstOut->u32Height > 16u * pstIn->u32Height)
               ? 1u
               : 0u;
}

static VX_U32 VgsTempLen(VX_U32 u32In, VX_U32 u32Out)
{
    if (u32In > 15u * u32Out) {
        return 15u * u32Out;
    }
    return 16u * u32In < u32Out ? 16u * u32In : u32Out;
}

VX_VOID VGS_DRV_CalTempSize(VX_U32 *pu32Width, VX_U32 *pu32Height, const VgsSize *pstIn, const VgsSize *pstOut)
{
    *pu32Width = VgsTempLen(pstIn->u32Width, pstOut->u32Width);
    *pu32Height = VgsTempLen(pstIn->u32Height, pstOut->u32Height);
}
