/* The 2-D engine's register window: offsets and the one accessor pair every
 * register touch goes through. The device defines the pair over the mapped
 * window; the host's engine model defines it over its register file. */
#ifndef VGS_HAL_REG_H
#define VGS_HAL_REG_H

#include "vx_ktype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VGS_REG_NODE_ID 0x0F4u
#define VGS_REG_NODE_MASK 0x0FCu
#define VGS_REG_PNEXT 0x2FCu
#define VGS_REG_START 0x300u
#define VGS_REG_INT_STATUS 0x304u
#define VGS_REG_INT_CLEAR 0x308u
#define VGS_REG_OUTSTANDING 0x314u

/* Register rows the dump prints: 0x0000 up to and including 0x0340. */
#define VGS_REG_DUMP_END 0x340u

#define VGS_REG_PHYS_BASE 0x13150000ul
#define VGS_CRG_PHYS 0x120400C8ul
/* Tries of the list address write before the start is given up. */
#define VGS_START_TRIES 16u

VX_U32 VGS_HAL_ReadReg(const volatile VX_VOID *pBase, VX_U32 u32Off);
VX_VOID VGS_HAL_WriteReg(volatile VX_VOID *pBase, VX_U32 u32Off, VX_U32 u32Value);

extern VX_VOID *pVgsCrgReg[2];

#ifdef __cplusplus
}
#endif

#endif
