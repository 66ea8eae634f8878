/* Register accessors of the device: plain 32-bit volatile access to the mapped
 * window (the engine's registers are 32 bits wide and 4-byte aligned). */
#include "vgs_hal_reg.h"

VX_U32 VGS_HAL_ReadReg(const volatile VX_VOID *pBase, VX_U32 u32Off)
{
    return *(const volatile VX_U32 *)((const volatile VX_U8 *)pBase + u32Off);
}

VX_VOID VGS_HAL_WriteReg(volatile VX_VOID *pBase, VX_U32 u32Off, VX_U32 u32Value)
{
    *(volatile VX_U32 *)((volatile VX_U8 *)pBase + u32Off) = u32Value;
}
