/*
 * Video input: capture ports ("Dev" calls; devices 2d and 2d + 1 belong to port
 * d) and capture channels. Every call returns 0 or a VX_ERR_CODE (module 16),
 * or the driver's answer unchanged.
 */
#ifndef MPI_VI_H
#define MPI_VI_H

#include "mkp_vi.h"
#include "vx_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VX_ERR_VI_INVALID_DEVID VX_MOD_ERR(VX_ID_VI, VX_ERR_CODE_INVALID_DEVID) /* 0xA0108001 */
#define VX_ERR_VI_INVALID_CHNID VX_MOD_ERR(VX_ID_VI, VX_ERR_CODE_INVALID_CHNID) /* 0xA0108002 */
#define VX_ERR_VI_NULL_PTR VX_MOD_ERR(VX_ID_VI, VX_ERR_CODE_NULL_PTR)           /* 0xA0108006 */
#define VX_ERR_VI_NOTREADY VX_MOD_ERR(VX_ID_VI, VX_ERR_CODE_NOTREADY)           /* 0xA0108010 */
#define VX_ERR_VI_BUSY VX_MOD_ERR(VX_ID_VI, VX_ERR_CODE_BUSY)                   /* 0xA0108012 */

#define VI_CHIP_ID_SMALL 0x7600b200u /* 4 ports, 17 channels; any other id: 9 and 35 */
#define VI_MAX_PORT_NUM 9
#define VI_MAX_CHN_NUM 35

VX_S32 VX_MPI_VI_SetDevAttr(VX_S32 ViDev, const VI_DEV_ATTR_S* pstDevAttr);
VX_S32 VX_MPI_VI_SetDevAttrEx(VX_S32 ViDev, const VI_DEV_ATTR_EX_S* pstDevAttrEx);
VX_S32 VX_MPI_VI_GetDevAttr(VX_S32 ViDev, VI_DEV_ATTR_S* pstDevAttr);
VX_S32 VX_MPI_VI_GetDevAttrEx(VX_S32 ViDev, VI_DEV_ATTR_EX_S* pstDevAttrEx);
VX_S32 VX_MPI_VI_EnableDev(VX_S32 ViDev);
VX_S32 VX_MPI_VI_DisableDev(VX_S32 ViDev);
VX_S32 VX_MPI_VI_EnableDllSlave(VX_S32 ViDev);
VX_S32 VX_MPI_VI_DisableDllSlave(VX_S32 ViDev);

VX_S32 VX_MPI_VI_BindChn(VX_S32 ViChn, const VI_CHN_BIND_ATTR_S* pstChnBindAttr);
VX_S32 VX_MPI_VI_GetChnBind(VX_S32 ViChn, VI_CHN_BIND_ATTR_S* pstChnBindAttr);
VX_S32 VX_MPI_VI_UnBindChn(VX_S32 ViChn);
VX_S32 VX_MPI_VI_SetChnAttr(VX_S32 ViChn, const VI_CHN_ATTR_S* pstAttr);
VX_S32 VX_MPI_VI_GetChnAttr(VX_S32 ViChn, VI_CHN_ATTR_S* pstAttr);
VX_S32 VX_MPI_VI_SetChnMinorAttr(VX_S32 ViChn, const VI_CHN_ATTR_S* pstAttr);
VX_S32 VX_MPI_VI_GetChnMinorAttr(VX_S32 ViChn, VI_CHN_ATTR_S* pstAttr);
VX_S32 VX_MPI_VI_ClearChnMinorAttr(VX_S32 ViChn);
VX_S32 VX_MPI_VI_EnableChn(VX_S32 ViChn);
VX_S32 VX_MPI_VI_DisableChn(VX_S32 ViChn);
VX_S32 VX_MPI_VI_EnableChnInterrupt(VX_S32 ViChn);
VX_S32 VX_MPI_VI_DisableChnInterrupt(VX_S32 ViChn);
VX_S32 VX_MPI_VI_SetFrameDepth(VX_S32 ViChn, VX_U32 u32Depth);
VX_S32 VX_MPI_VI_GetFrameDepth(VX_S32 ViChn, VX_U32* pu32Depth);
VX_S32 VX_MPI_VI_GetFrame(VX_S32 ViChn, VIDEO_FRAME_INFO_S* pstFrameInfo, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VI_ReleaseFrame(VX_S32 ViChn, const VIDEO_FRAME_INFO_S* pstFrameInfo);
VX_S32 VX_MPI_VI_SetUserPic(VX_S32 ViChn, const VI_USERPIC_ATTR_S* pstUsrPic);
VX_S32 VX_MPI_VI_EnableUserPic(VX_S32 ViChn);
VX_S32 VX_MPI_VI_DisableUserPic(VX_S32 ViChn);
VX_S32 VX_MPI_VI_SetVbiAttr(VX_S32 ViChn, const VI_VBI_ATTR_S* pstVbiAttr);
VX_S32 VX_MPI_VI_GetVbiAttr(VX_S32 ViChn, VI_VBI_ATTR_S* pstVbiAttr);
VX_S32 VX_MPI_VI_EnableVbi(VX_S32 ViChn);
VX_S32 VX_MPI_VI_DisableVbi(VX_S32 ViChn);
VX_S32 VX_MPI_VI_SetVbiMode(VX_S32 ViChn, VX_U32 u32Mode);
VX_S32 VX_MPI_VI_GetVbiMode(VX_S32 ViChn, VX_U32* pu32Mode);
VX_S32 VX_MPI_VI_EnableCascadeChn(VX_S32 ViChn);
VX_S32 VX_MPI_VI_DisableCascadeChn(VX_S32 ViChn);
VX_S32 VX_MPI_VI_Query(VX_S32 ViChn, VI_CHN_STAT_S* pstStat);
VX_S32 VX_MPI_VI_SetRotate(VX_S32 ViChn, VX_U32 enRotate);
VX_S32 VX_MPI_VI_GetRotate(VX_S32 ViChn, VX_U32* penRotate);
VX_S32 VX_MPI_VI_GetChnLuma(VX_S32 ViChn, VI_CHN_LUMA_S* pstLuma);
VX_S32 VX_MPI_VI_SetSkipMode(VX_S32 ViChn, VX_U32 enSkipMode);
VX_S32 VX_MPI_VI_GetSkipMode(VX_S32 ViChn, VX_U32* penSkipMode);
VX_S32 VX_MPI_VI_SetSkipModeEx(VX_S32 ViChn, const VI_SKIP_MODE_EX_S* pstSkipModeEx);
VX_S32 VX_MPI_VI_GetSkipModeEx(VX_S32 ViChn, VI_SKIP_MODE_EX_S* pstSkipModeEx);
VX_S32 VX_MPI_VI_AttachVbPool(VX_S32 ViChn, VX_U32 u32PoolId);
VX_S32 VX_MPI_VI_DetachVbPool(VX_S32 ViChn);
VX_S32 VX_MPI_VI_DetachVbPoolByPoolId(VX_S32 ViChn, VX_U32 u32PoolId);
/* The record's size is the driver's; the library passes the pointer. */
VX_S32 VX_MPI_VI_SetChnEarlyInterrupt(VX_S32 ViChn, const VX_VOID* pstEarlyInterrupt);
VX_S32 VX_MPI_VI_GetChnEarlyInterrupt(VX_S32 ViChn, VX_VOID* pstEarlyInterrupt);

VX_S32 VX_MPI_VI_SetModParam(const VI_MOD_PARAM_S* pstModParam);
VX_S32 VX_MPI_VI_GetModParam(VI_MOD_PARAM_S* pstModParam);

/* The channel's descriptor (0 or more), or an error code (negative). */
VX_S32 VX_MPI_VI_GetFd(VX_S32 ViChn);
/* Handle (port << 16) | 0x800000 or channel | 0x80: that object's descriptor;
 * -1 for a handle of neither kind; an error code for numbers out of range. */
VX_S32 VX_MPI_VI_GetFileHandle(VX_U32 u32Handle);
VX_S32 VX_MPI_VI_CloseAllFd(VX_VOID);

#ifdef __cplusplus
}
#endif

#endif /* MPI_VI_H */
