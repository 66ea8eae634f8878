/*
 * Video encoder: channels 0..127 on "/dev/venc", their stream rings mapped into
 * the process once, frames handed out as packs that point into the mapping, and
 * the parameter calls. Every call returns 0 or a VX_ERR_CODE (module 8), or the
 * driver's answer unchanged, unless its comment says otherwise.
 */
#ifndef MPI_VENC_H
#define MPI_VENC_H

#include "mkp_venc.h"
#include "vx_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

/* These five codes are the ones the user-side wrappers raise on their own checks. Every other
   failure value comes from the driver. */
#define VX_ERR_VENC_INVALID_CHNID VX_MOD_ERR(VX_ID_VENC, VX_ERR_CODE_INVALID_CHNID) /* 0xA0088002 */
#define VX_ERR_VENC_ILLEGAL_PARAM VX_MOD_ERR(VX_ID_VENC, VX_ERR_CODE_ILLEGAL_PARAM) /* 0xA0088003 */
#define VX_ERR_VENC_NULL_PTR VX_MOD_ERR(VX_ID_VENC, VX_ERR_CODE_NULL_PTR)           /* 0xA0088006 */
#define VX_ERR_VENC_NOMEM VX_MOD_ERR(VX_ID_VENC, VX_ERR_CODE_NOMEM)                 /* 0xA008800C */
#define VX_ERR_VENC_NOTREADY VX_MOD_ERR(VX_ID_VENC, VX_ERR_CODE_NOTREADY)           /* 0xA0088010 */

/* The channel number is signed. The wrappers cast it to unsigned before the range test, so any
   negative value is refused as an invalid channel. */
typedef VX_S32 VENC_CHN;

/* A channel's ring as this process sees it: physical base, user address, length,
 * payload type (the last word is left as the caller had it). */
typedef struct {
    /* The physical base reported by the driver for the channel's ring. */
    VX_U32 u32PhyAddr;
    /* The ring's start inside this process: the page-aligned mapping plus the address's offset
       within its page. */
    VX_VOID* pUserAddr;
    /* The ring length as the driver gave it, not the page-rounded length that was mapped. */
    VX_U32 u32BufSize;
    VX_U32 enType;
} VencStreamBufInfo;

/* The check applies only when VX_PTR32 is nonzero. In that case the four members must pack into 16
   bytes with no padding. */
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VencStreamBufInfo) == 16, "VencStreamBufInfo is 16 bytes");

/* 0, or -1 when a channel mutex cannot be made. */
VX_S32 MPI_VENC_Init(VX_VOID);
/* Closes every channel's descriptor; 0. */
VX_S32 MPI_VENC_Exit(VX_VOID);

/* Opens the channel and shared mapping descriptors, asks the driver to create the channel, then
   maps its ring. If the mapping fails, the channel is destroyed again. */
VX_S32 VX_MPI_VENC_CreateChn(VENC_CHN VeChn, const VENC_CHN_ATTR_S* pstAttr);
/* If the driver refuses the destroy, the ring mapping is left in place. The channel descriptor
   stays open until VX_MPI_VENC_CloseFd. */
VX_S32 VX_MPI_VENC_DestroyChn(VENC_CHN VeChn);
VX_S32 VX_MPI_VENC_ResetChn(VENC_CHN VeChn);
VX_S32 VX_MPI_VENC_StartRecvPic(VENC_CHN VeChn);
VX_S32 VX_MPI_VENC_StopRecvPic(VENC_CHN VeChn);
/* A null pstStat is reported only after the channel prologue has succeeded. */
VX_S32 VX_MPI_VENC_Query(VENC_CHN VeChn, VencChnStatus* pstStat);
/* The channel's descriptor (0 or more), or an error code (negative). */
VX_S32 VX_MPI_VENC_GetFd(VENC_CHN VeChn);
/* 0, -1 when a close fails, or the channel error. */
VX_S32 VX_MPI_VENC_CloseFd(VENC_CHN VeChn);
VX_S32 VX_MPI_VENC_GetStream(VENC_CHN VeChn, VENC_STREAM_S* pstStream, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VENC_ReleaseStream(VENC_CHN VeChn, VENC_STREAM_S* pstStream);
/* Maps the ring on first use if creation did not, then fills the address, user pointer and size. */
VX_S32 VX_MPI_VENC_GetStreamBufInfo(VENC_CHN VeChn, VencStreamBufInfo* pstStreamBufInfo);
/* s32MilliSec must be -1 or more, and smaller values are refused as illegal. The frame record is
   copied into the request. */
VX_S32 VX_MPI_VENC_SendFrame(VENC_CHN VeChn, const VIDEO_FRAME_INFO_S* pstFrame, VX_S32 s32MilliSec);
/* Same checks as VX_MPI_VENC_SendFrame; the record's extension words are copied into the request
   as well. */
VX_S32 VX_MPI_VENC_SendFrameEx(VENC_CHN VeChn, const VencFrameInfoEx* pstFrame, VX_S32 s32MilliSec);
/* u32Len must be from 1 to VENC_USER_DATA_MAX. A length of 0 is refused without a message. */
VX_S32 VX_MPI_VENC_InsertUserData(VENC_CHN VeChn, const VX_U8* pu8Data, VX_U32 u32Len);
/* bInstant is passed to the driver as given, by the address of a local copy. */
VX_S32 VX_MPI_VENC_RequestIDR(VENC_CHN VeChn, VX_U32 bInstant);
VX_S32 VX_MPI_VENC_SetMaxStreamCnt(VENC_CHN VeChn, VX_U32 u32MaxStrmCnt);
VX_S32 VX_MPI_VENC_GetMaxStreamCnt(VENC_CHN VeChn, VX_U32* pu32MaxStrmCnt);

/* Parameter calls: one request each, the record passed through unchanged. */
VX_S32 VX_MPI_VENC_GetChnAttr(VENC_CHN VeChn, VENC_CHN_ATTR_S* pstAttr);
VX_S32 VX_MPI_VENC_SetChnAttr(VENC_CHN VeChn, const VENC_CHN_ATTR_S* pstAttr);
VX_S32 VX_MPI_VENC_SetRcParam(VENC_CHN VeChn, const VENC_RC_PARAM_S* p);
VX_S32 VX_MPI_VENC_GetRcParam(VENC_CHN VeChn, VENC_RC_PARAM_S* p);
VX_S32 VX_MPI_VENC_SetFrameRate(VENC_CHN VeChn, const VENC_FRAME_RATE_S* p);
VX_S32 VX_MPI_VENC_GetFrameRate(VENC_CHN VeChn, VENC_FRAME_RATE_S* p);
/* The index is checked against VENC_MAX_ROI_NUM before the pointer, and then written into p's
   u32Index for the request. */
VX_S32 VX_MPI_VENC_GetRoiCfg(VENC_CHN VeChn, VX_U32 u32Index, VENC_ROI_CFG_S* p);
/* The slot comes from the record's own u32Index, which must be below 8. */
VX_S32 VX_MPI_VENC_SetRoiCfg(VENC_CHN VeChn, const VENC_ROI_CFG_S* p);
VX_S32 VX_MPI_VENC_GetRoiCfgEx(VENC_CHN VeChn, VX_U32 u32Index, VENC_ROI_CFG_EX_S* p);
VX_S32 VX_MPI_VENC_SetRoiCfgEx(VENC_CHN VeChn, const VENC_ROI_CFG_EX_S* p);
VX_S32 VX_MPI_VENC_SetRoiBgFrameRate(VENC_CHN VeChn, const VENC_ROIBG_FRAME_RATE_S* p);
VX_S32 VX_MPI_VENC_GetRoiBgFrameRate(VENC_CHN VeChn, VENC_ROIBG_FRAME_RATE_S* p);
VX_S32 VX_MPI_VENC_SetH264SliceSplit(VENC_CHN VeChn, const VENC_H264_SLICE_SPLIT_S* p);
VX_S32 VX_MPI_VENC_GetH264SliceSplit(VENC_CHN VeChn, VENC_H264_SLICE_SPLIT_S* p);
VX_S32 VX_MPI_VENC_SetH264InterPred(VENC_CHN VeChn, const VENC_H264_INTER_PRED_S* p);
VX_S32 VX_MPI_VENC_GetH264InterPred(VENC_CHN VeChn, VENC_H264_INTER_PRED_S* p);
VX_S32 VX_MPI_VENC_SetH264IntraPred(VENC_CHN VeChn, const VENC_H264_INTRA_PRED_S* p);
VX_S32 VX_MPI_VENC_GetH264IntraPred(VENC_CHN VeChn, VENC_H264_INTRA_PRED_S* p);
VX_S32 VX_MPI_VENC_SetH264Trans(VENC_CHN VeChn, const VENC_H264_TRANS_S* p);
VX_S32 VX_MPI_VENC_GetH264Trans(VENC_CHN VeChn, VENC_H264_TRANS_S* p);
VX_S32 VX_MPI_VENC_SetH264Entropy(VENC_CHN VeChn, const VENC_H264_ENTROPY_S* p);
VX_S32 VX_MPI_VENC_GetH264Entropy(VENC_CHN VeChn, VENC_H264_ENTROPY_S* p);
VX_S32 VX_MPI_VENC_SetH264Poc(VENC_CHN VeChn, const VENC_H264_POC_S* p);
VX_S32 VX_MPI_VENC_GetH264Poc(VENC_CHN VeChn, VENC_H264_POC_S* p);
VX_S32 VX_MPI_VENC_SetH264Dblk(VENC_CHN VeChn, const VENC_H264_DBLK_S* p);
VX_S32 VX_MPI_VENC_GetH264Dblk(VENC_CHN VeChn, VENC_H264_DBLK_S* p);
VX_S32 VX_MPI_VENC_SetH264Vui(VENC_CHN VeChn, const VENC_H264_VUI_S* p);
VX_S32 VX_MPI_VENC_GetH264Vui(VENC_CHN VeChn, VENC_H264_VUI_S* p);
VX_S32 VX_MPI_VENC_SetH264IdrPicId(VENC_CHN VeChn, const VENC_H264_IDRPICID_S* p);
VX_S32 VX_MPI_VENC_GetH264IdrPicId(VENC_CHN VeChn, VENC_H264_IDRPICID_S* p);
VX_S32 VX_MPI_VENC_SetJpegParam(VENC_CHN VeChn, const VENC_JPEG_PARAM_S* p);
VX_S32 VX_MPI_VENC_GetJpegParam(VENC_CHN VeChn, VENC_JPEG_PARAM_S* p);
VX_S32 VX_MPI_VENC_SetMjpegParam(VENC_CHN VeChn, const VENC_MJPEG_PARAM_S* p);
VX_S32 VX_MPI_VENC_GetMjpegParam(VENC_CHN VeChn, VENC_MJPEG_PARAM_S* p);
VX_S32 VX_MPI_VENC_StartRecvPicEx(VENC_CHN VeChn, const VENC_RECV_PIC_PARAM_S* p);
VX_S32 VX_MPI_VENC_SetRefParam(VENC_CHN VeChn, const VENC_REF_PARAM_S* p);
VX_S32 VX_MPI_VENC_GetRefParam(VENC_CHN VeChn, VENC_REF_PARAM_S* p);
VX_S32 VX_MPI_VENC_EnableIDR(VENC_CHN VeChn, VX_U32 bEnableIDR);
VX_S32 VX_MPI_VENC_SetCrop(VENC_CHN VeChn, const VENC_CROP_CFG_S* p);
VX_S32 VX_MPI_VENC_GetCrop(VENC_CHN VeChn, VENC_CROP_CFG_S* p);
VX_S32 VX_MPI_VENC_SetColor2Grey(VENC_CHN VeChn, const VENC_COLOR2GREY_S* p);
VX_S32 VX_MPI_VENC_GetColor2Grey(VENC_CHN VeChn, VENC_COLOR2GREY_S* p);
VX_S32 VX_MPI_VENC_SetH265SliceSplit(VENC_CHN VeChn, const VENC_H265_SLICE_SPLIT_S* p);
VX_S32 VX_MPI_VENC_GetH265SliceSplit(VENC_CHN VeChn, VENC_H265_SLICE_SPLIT_S* p);
VX_S32 VX_MPI_VENC_SetH265PredUnit(VENC_CHN VeChn, const VENC_H265_PU_S* p);
VX_S32 VX_MPI_VENC_GetH265PredUnit(VENC_CHN VeChn, VENC_H265_PU_S* p);
VX_S32 VX_MPI_VENC_SetH265Trans(VENC_CHN VeChn, const VENC_H265_TRANS_S* p);
VX_S32 VX_MPI_VENC_GetH265Trans(VENC_CHN VeChn, VENC_H265_TRANS_S* p);
VX_S32 VX_MPI_VENC_SetH265Entropy(VENC_CHN VeChn, const VENC_H265_ENTROPY_S* p);
VX_S32 VX_MPI_VENC_GetH265Entropy(VENC_CHN VeChn, VENC_H265_ENTROPY_S* p);
VX_S32 VX_MPI_VENC_SetH265Dblk(VENC_CHN VeChn, const VENC_H265_DBLK_S* p);
VX_S32 VX_MPI_VENC_GetH265Dblk(VENC_CHN VeChn, VENC_H265_DBLK_S* p);
VX_S32 VX_MPI_VENC_SetH265Sao(VENC_CHN VeChn, const VENC_H265_SAO_S* p);
VX_S32 VX_MPI_VENC_GetH265Sao(VENC_CHN VeChn, VENC_H265_SAO_S* p);
VX_S32 VX_MPI_VENC_SetH265Timing(VENC_CHN VeChn, const VENC_H265_TIMING_S* p);
VX_S32 VX_MPI_VENC_GetH265Timing(VENC_CHN VeChn, VENC_H265_TIMING_S* p);
VX_S32 VX_MPI_VENC_SetH265Vui(VENC_CHN VeChn, const VENC_H265_VUI_S* p);
VX_S32 VX_MPI_VENC_GetH265Vui(VENC_CHN VeChn, VENC_H265_VUI_S* p);
VX_S32 VX_MPI_VENC_SetFrameLostStrategy(VENC_CHN VeChn, const VENC_FRAMELOST_S* p);
VX_S32 VX_MPI_VENC_GetFrameLostStrategy(VENC_CHN VeChn, VENC_FRAMELOST_S* p);
VX_S32 VX_MPI_VENC_SetChnlPriority(VENC_CHN VeChn, VX_U32 u32Priority);
VX_S32 VX_MPI_VENC_GetChnlPriority(VENC_CHN VeChn, VX_U32* pu32Priority);
VX_S32 VX_MPI_VENC_SetSuperFrameCfg(VENC_CHN VeChn, const VENC_SUPERFRAME_CFG_S* p);
VX_S32 VX_MPI_VENC_GetSuperFrameCfg(VENC_CHN VeChn, VENC_SUPERFRAME_CFG_S* p);
/* The pool id goes to the driver as given. Detach takes no argument. */
VX_S32 VX_MPI_VENC_AttachVbPool(VENC_CHN VeChn, VX_U32 u32PoolId);
VX_S32 VX_MPI_VENC_DetachVbPool(VENC_CHN VeChn);
VX_S32 VX_MPI_VENC_SetIntraRefresh(VENC_CHN VeChn, const VENC_INTRA_REFRESH_S* p);
VX_S32 VX_MPI_VENC_GetIntraRefresh(VENC_CHN VeChn, VENC_INTRA_REFRESH_S* p);
/* The module-parameter calls use no channel. They share one descriptor of their own and skip the
   module init. */
VX_S32 VX_MPI_VENC_SetModParam(const VENC_PARAM_MOD_S* p);
VX_S32 VX_MPI_VENC_GetModParam(VENC_PARAM_MOD_S* p);
VX_S32 VX_MPI_VENC_EnableAdvSmartP(VENC_CHN VeChn, VX_U32 bEnable);
/* The u32Index argument, not the record's own field, selects the slot. It must be below 8 and is
   copied into the record. */
VX_S32 VX_MPI_VENC_GetSSERegion(VENC_CHN VeChn, VX_U32 u32Index, VENC_SSE_CFG_S* p);
VX_S32 VX_MPI_VENC_SetSSERegion(VENC_CHN VeChn, const VENC_SSE_CFG_S* p);
VX_S32 VX_MPI_VENC_SetRcAdvParam(VENC_CHN VeChn, const VENC_RC_ADVPARAM_S* p);
VX_S32 VX_MPI_VENC_GetRcAdvParam(VENC_CHN VeChn, VENC_RC_ADVPARAM_S* p);
VX_S32 VX_MPI_VENC_SetHierarchicalQp(VENC_CHN VeChn, const VENC_HIERARCHICAL_QP_S* p);
VX_S32 VX_MPI_VENC_GetHierarchicalQp(VENC_CHN VeChn, VENC_HIERARCHICAL_QP_S* p);

#ifdef __cplusplus
}
#endif

#endif /* MPI_VENC_H */
