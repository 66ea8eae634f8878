/* The 2-D engine's register access and the small hardware decisions of the driver
 * layer: interrupt status decode, two-pass scale rules, capability answers. */
#ifndef VGS_HAL_H
#define VGS_HAL_H

#include "vx_ktype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt status causes (low byte) and the decoded results. */
#define VGS_INT_DONE 0x01u
#define VGS_INT_TIMEOUT 0x02u
#define VGS_INT_BUS_ERR 0x04u
#define VGS_INT_DCMP_ERR 0x80u

/* Node chaining masks: a node another node follows, and the last node of a list. */
#define VGS_NODE_MASK_MORE 0x86u
#define VGS_NODE_MASK_LAST 0x87u

VX_S32 VGS_HAL_Open(VX_VOID);
VX_S32 VGS_HAL_Close(VX_VOID);
VX_S32 VGS_HAL_Restore(VX_VOID);
VX_VOID VGS_HAL_SetNodeID(VX_VOID *pImage, VX_U32 u32Id);
VX_VOID VGS_HAL_SetMask(VX_VOID *pImage, VX_U32 u32Mask);
VX_VOID VGS_HAL_SetNext(VX_VOID *pImage, VX_U32 u32NextPhyAddr);
/* 1 when the engine was started; 0 when the list address never read back, and
 * then nothing was started. */
VX_S32 VGS_HAL_Start(VX_U32 u32VgsId, VX_U32 u32FirstPhyAddr, VX_U32 u32Flag, VX_U32 *pu32Retry);
VX_VOID VGS_HAL_GetIntStatus(VX_U32 u32VgsId, VX_U32 *pu32Status);
VX_VOID VGS_HAL_ClrInt(VX_U32 u32VgsId);
VX_VOID VGS_HAL_GetNodeID(VX_U32 u32VgsId, VX_U32 *pu32Id);
VX_VOID VGS_HAL_SetOutstanding(VX_U32 u32VgsId, VX_U32 u32Value);
VX_VOID VGS_HAL_PrintRegStatus(VX_U32 u32VgsId);

/* What this chip's engine supports. */
VX_U32 VGS_HAL_IsSupportRotate(VX_VOID);
VX_U32 VGS_HAL_IsSupportCompress(VX_VOID);
VX_U32 VGS_HAL_IsSupportOSDMode(VX_VOID);
VX_U32 VGS_HAL_IsSupportLDC(VX_VOID);

/* 0 for a completion (also for a status without cause, logged), else the error. */
VX_U32 VGS_DRV_IsWrongInt(VX_U32 u32IntStatus);

typedef struct {
    VX_U32 u32Width;
    VX_U32 u32Height;
} VgsSize;

/* 1 when one pass cannot scale: beyond 15 times down or 16 times up. */
VX_U32 VGS_DRV_IsNeed2Scale(const VgsSize *pstIn, const VgsSize *pstOut);
/* The intermediate picture of a two-pass scale. */
VX_VOID VGS_DRV_CalTempSize(VX_U32 *pu32Width, VX_U32 *pu32Height, const VgsSize *pstIn, const VgsSize *pstOut);

#ifdef __cplusplus
}
#endif

#endif
