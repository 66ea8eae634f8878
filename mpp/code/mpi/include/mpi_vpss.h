/*
 * Video process: groups (0..255) that take pictures from a bound source and
 * hand them, cropped and scaled, to up to four channels each. Every call returns
 * 0 or a VX_ERR_CODE (module 7), or the driver's answer unchanged.
 */
#ifndef MPI_VPSS_H
#define MPI_VPSS_H

#include "mkp_vpss.h"
#include "vx_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each code is VX_MOD_ERR applied to the VPSS module id and a generic code from vx_errno.h, so a
   caller can compare a result against these names instead of raw numbers. */
#define VX_ERR_VPSS_INVALID_DEVID VX_MOD_ERR(VX_ID_VPSS, VX_ERR_CODE_INVALID_DEVID)   /* 0xA0078001 */
#define VX_ERR_VPSS_INVALID_CHNID VX_MOD_ERR(VX_ID_VPSS, VX_ERR_CODE_INVALID_CHNID)   /* 0xA0078002 */
#define VX_ERR_VPSS_ILLEGAL_PARAM VX_MOD_ERR(VX_ID_VPSS, VX_ERR_CODE_ILLEGAL_PARAM)   /* 0xA0078003 */
#define VX_ERR_VPSS_NULL_PTR VX_MOD_ERR(VX_ID_VPSS, VX_ERR_CODE_NULL_PTR)             /* 0xA0078006 */
#define VX_ERR_VPSS_NOTREADY VX_MOD_ERR(VX_ID_VPSS, VX_ERR_CODE_NOTREADY)             /* 0xA0078010 */

/* Groups and channels are plain unsigned indices rather than handles, so a negative value passed
   by mistake wraps to a large number and falls outside the valid range instead of reading as a
   small id. */
typedef VX_U32 VPSS_GRP;
typedef VX_U32 VPSS_CHN;

/* The attributes are read through a const pointer; GetGrpAttr and SetGrpAttr use the same
   VPSS_GRP_ATTR_S, so a value read back can be edited and handed to SetGrpAttr. */
VX_S32 VX_MPI_VPSS_CreateGrp(VPSS_GRP VpssGrp, const VPSS_GRP_ATTR_S* pstGrpAttr);
VX_S32 VX_MPI_VPSS_DestroyGrp(VPSS_GRP VpssGrp);
VX_S32 VX_MPI_VPSS_GetGrpAttr(VPSS_GRP VpssGrp, VPSS_GRP_ATTR_S* pstGrpAttr);
VX_S32 VX_MPI_VPSS_SetGrpAttr(VPSS_GRP VpssGrp, const VPSS_GRP_ATTR_S* pstGrpAttr);
/* Start, stop and reset take only the group number; they act on the whole group and not on a
   single channel. */
VX_S32 VX_MPI_VPSS_StartGrp(VPSS_GRP VpssGrp);
VX_S32 VX_MPI_VPSS_StopGrp(VPSS_GRP VpssGrp);
VX_S32 VX_MPI_VPSS_ResetGrp(VPSS_GRP VpssGrp);
/* A channel is always named by its group and its slot within that group; a slot number on its own
   is not unique. */
VX_S32 VX_MPI_VPSS_EnableChn(VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
VX_S32 VX_MPI_VPSS_DisableChn(VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
VX_S32 VX_MPI_VPSS_EnableBackupFrame(VPSS_GRP VpssGrp);
VX_S32 VX_MPI_VPSS_DisableBackupFrame(VPSS_GRP VpssGrp);
VX_S32 VX_MPI_VPSS_SetGrpCrop(VPSS_GRP VpssGrp, const VPSS_CROP_INFO_S* pstCropInfo);
VX_S32 VX_MPI_VPSS_GetGrpCrop(VPSS_GRP VpssGrp, VPSS_CROP_INFO_S* pstCropInfo);
/* The frame is passed by const pointer together with a signed wait in milliseconds, so the caller
   keeps its own VIDEO_FRAME_INFO_S. */
VX_S32 VX_MPI_VPSS_SendFrame(VPSS_GRP VpssGrp, const VIDEO_FRAME_INFO_S* pstVideoFrame, VX_S32 s32MilliSec);
/* Fills the caller's VIDEO_FRAME_INFO_S; ReleaseChnFrame takes that same struct back as const,
   with the same group and channel. */
VX_S32 VX_MPI_VPSS_GetChnFrame(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VIDEO_FRAME_INFO_S* pstVideoFrame,
                               VX_S32 s32MilliSec);
VX_S32 VX_MPI_VPSS_ReleaseChnFrame(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VIDEO_FRAME_INFO_S* pstVideoFrame);
/* The group-level pair works like the channel pair above, but takes no channel argument. */
VX_S32 VX_MPI_VPSS_GetGrpFrame(VPSS_GRP VpssGrp, VIDEO_FRAME_INFO_S* pstVideoFrame, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VPSS_ReleaseGrpFrame(VPSS_GRP VpssGrp, const VIDEO_FRAME_INFO_S* pstVideoFrame);
VX_S32 VX_MPI_VPSS_GetChnAttr(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VPSS_CHN_ATTR_S* pstChnAttr);
VX_S32 VX_MPI_VPSS_SetChnAttr(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VPSS_CHN_ATTR_S* pstChnAttr);
VX_S32 VX_MPI_VPSS_SetChnParam(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VPSS_CHN_PARAM_S* pstChnParam);
VX_S32 VX_MPI_VPSS_GetChnParam(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VPSS_CHN_PARAM_S* pstChnParam);
VX_S32 VX_MPI_VPSS_SetGrpParam(VPSS_GRP VpssGrp, const VPSS_GRP_PARAM_S* pstGrpParam);
VX_S32 VX_MPI_VPSS_GetGrpParam(VPSS_GRP VpssGrp, VPSS_GRP_PARAM_S* pstGrpParam);
VX_S32 VX_MPI_VPSS_SetGrpAdvancedParam(VPSS_GRP VpssGrp, const VPSS_GRP_ADV_PARAM_S* pstParam);
VX_S32 VX_MPI_VPSS_GetGrpAdvancedParam(VPSS_GRP VpssGrp, VPSS_GRP_ADV_PARAM_S* pstParam);
VX_S32 VX_MPI_VPSS_SetChnMode(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VPSS_CHN_MODE_S* pstVpssMode);
VX_S32 VX_MPI_VPSS_GetChnMode(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VPSS_CHN_MODE_S* pstVpssMode);
/* The depth is passed by value when set, and GetDepth writes it through the caller's pointer. */
VX_S32 VX_MPI_VPSS_SetDepth(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32 u32Depth);
VX_S32 VX_MPI_VPSS_GetDepth(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32* pu32Depth);
VX_S32 VX_MPI_VPSS_SetPreScale(VPSS_GRP VpssGrp, const VPSS_PRESCALE_S* pstPreScale);
VX_S32 VX_MPI_VPSS_GetPreScale(VPSS_GRP VpssGrp, VPSS_PRESCALE_S* pstPreScale);
VX_S32 VX_MPI_VPSS_SetGrpSizer(VPSS_GRP VpssGrp, const VPSS_SIZER_S* pstGrpSizer);
VX_S32 VX_MPI_VPSS_GetGrpSizer(VPSS_GRP VpssGrp, VPSS_SIZER_S* pstGrpSizer);
VX_S32 VX_MPI_VPSS_SetGrpFrameRate(VPSS_GRP VpssGrp, const VPSS_FRAME_RATE_S* pstFrameRate);
VX_S32 VX_MPI_VPSS_GetGrpFrameRate(VPSS_GRP VpssGrp, VPSS_FRAME_RATE_S* pstFrameRate);
VX_S32 VX_MPI_VPSS_SetGrpDelay(VPSS_GRP VpssGrp, VX_U32 u32Delay);
VX_S32 VX_MPI_VPSS_GetGrpDelay(VPSS_GRP VpssGrp, VX_U32* pu32Delay);
/* The overlay setting is a 32-bit mask passed by value; GetChnOverlay returns it through a
   pointer. */
VX_S32 VX_MPI_VPSS_SetChnOverlay(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32 u32OverlayMask);
VX_S32 VX_MPI_VPSS_GetChnOverlay(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32* pu32OverlayMask);
/* Luma results go into the caller's pu32LumaData array; the Ex variant fills a VPSS_LUMA_EX_S
   instead, and the channel form adds a channel number. */
VX_S32 VX_MPI_VPSS_GetGrpRegionLuma(VPSS_GRP VpssGrp, const VPSS_REGION_INFO_S* pstRegionInfo,
                                    VX_U32* pu32LumaData, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VPSS_GetGrpRegionLumaEx(VPSS_GRP VpssGrp, const VPSS_REGION_INFO_S* pstRegionInfo,
                                      VPSS_LUMA_EX_S* pstLuma, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VPSS_GetChnRegionLuma(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VPSS_REGION_INFO_S* pstRegionInfo,
                                    VX_U32* pu32LumaData, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VPSS_EnableUserFrameRateCtrl(VPSS_GRP VpssGrp);
VX_S32 VX_MPI_VPSS_DisableUserFrameRateCtrl(VPSS_GRP VpssGrp);
/* The mode is a raw VX_U32 rather than an enum type, so any 32-bit value compiles and only the
   call's return code can reject it. */
VX_S32 VX_MPI_VPSS_SetPreScaleMode(VPSS_GRP VpssGrp, VX_U32 enMode);
VX_S32 VX_MPI_VPSS_GetPreScaleMode(VPSS_GRP VpssGrp, VX_U32* penMode);
/* The channel pool calls take a pool id by value; GrpAttachVbPool further down is the group-wide
   form of the same call. */
VX_S32 VX_MPI_VPSS_AttachVbPool(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32 u32PoolId);
VX_S32 VX_MPI_VPSS_DetachVbPool(VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
/* Module parameters take no group or channel, so they act on the module as a whole. */
VX_S32 VX_MPI_VPSS_SetModParam(const VPSS_MOD_PARAM_S* pstModParam);
VX_S32 VX_MPI_VPSS_GetModParam(VPSS_MOD_PARAM_S* pstModParam);
/* The rotation is also passed as a raw VX_U32. */
VX_S32 VX_MPI_VPSS_SetRotate(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32 enRotate);
VX_S32 VX_MPI_VPSS_GetRotate(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32* penRotate);
VX_S32 VX_MPI_VPSS_GrpAttachVbPool(VPSS_GRP VpssGrp, VX_U32 u32PoolId);
VX_S32 VX_MPI_VPSS_GrpDetachVbPool(VPSS_GRP VpssGrp);
/* One-buffer mode is switched per channel, so both calls need a group and a channel. */
VX_S32 VX_MPI_VPSS_EnableOneBuf(VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
VX_S32 VX_MPI_VPSS_DisableOneBuf(VPSS_GRP VpssGrp, VPSS_CHN VpssChn);

#ifdef __cplusplus
}
#endif

#endif /* MPI_VPSS_H */
