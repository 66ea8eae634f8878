/* Hardware decisions that need no register: the interrupt status decode, the
 * two-pass scale rules and this chip's capability answers. */
#include "vgs.h"
#include "vgs_hal.h"

/* Fixed answers for this chip: rotate, compress and OSD mode report 1 and LDC reports 0. The user
   commands test the compress answer before they accept a compressed output. */
VX_U32 VGS_HAL_IsSupportRotate(VX_VOID)
{
    return 1;
}

VX_U32 VGS_HAL_IsSupportCompress(VX_VOID)
{
    return 1;
}

VX_U32 VGS_HAL_IsSupportOSDMode(VX_VOID)
{
    return 1;
}

VX_U32 VGS_HAL_IsSupportLDC(VX_VOID)
{
    return 0;
}

VX_U32 VGS_DRV_IsWrongInt(VX_U32 u32IntStatus)
{
    /* Only the low 8 bits decide the result. A status of 0 is traced but counts as no error.
       Timeout also dumps the register status. Any unknown value is reported as a timeout, so the
       interrupt handler treats it as an error and resets the logic. */
    switch (u32IntStatus & 0xFFu) {
    case VGS_INT_DONE:
        return 0;
    case 0:
        VGS_TRACE(0, "#########################IntStatus err![int:%d]]\n", u32IntStatus);
        return 0;
    case VGS_INT_TIMEOUT:
        VGS_TRACE(0, "#########################TIMEOUT err![int:%d]]\n", u32IntStatus);
        VGS_HAL_PrintRegStatus(0);
        return VGS_INT_TIMEOUT;
    case VGS_INT_BUS_ERR:
        VGS_TRACE(0, "#########################BUS err![int:%d]]\n", u32IntStatus);
        return VGS_INT_BUS_ERR;
    case VGS_INT_DCMP_ERR:
        VGS_TRACE(0, "#########################DCMP err![int:%d]]\n", u32IntStatus);
        return VGS_INT_DCMP_ERR;
    default:
        VGS_TRACE(0, "#########################u32IntStat err![int:%d]]\n", u32IntStatus);
        return VGS_INT_TIMEOUT;
    }
}
