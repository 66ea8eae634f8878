/* Read-modify-write of one field of a node image word. */
#ifndef VGS_NODE_FIELD_H
#define VGS_NODE_FIELD_H

#include "vx_ktype.h"

/* Writes the low u32Bits bits of the value at bit u32Lsb of the word at byte
 * offset u32Off, leaving the word's other bits. */
static inline VX_VOID VgsField(VX_VOID *pImage, VX_U32 u32Off, VX_U32 u32Lsb, VX_U32 u32Bits,
                               VX_U32 u32Value)
{
    VX_U32 *pWord = (VX_U32*)pImage + u32Off / 4u;
    VX_U32 u32Mask = (u32Bits >= 32u ? 0xFFFFFFFFu : ((1u << u32Bits) - 1u)) << u32Lsb;
    *pWord = (*pWord & ~u32Mask) | ((u32Value << u32Lsb) & u32Mask);
}

/* Two 13-bit fields at bits 0 and 16, the engine's usual x/y or width/height pair. */
static inline VX_VOID VgsPair13(VX_VOID *pImage, VX_U32 u32Off, VX_U32 u32Lo, VX_U32 u32Hi)
{
    VgsField(pImage, u32Off, 0, 13, u32Lo);
    VgsField(pImage, u32Off, 16, 13, u32Hi);
}

#endif
