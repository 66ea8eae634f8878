/*
 * Video decoder: channels on "/dev/vdec". JPEG and motion-JPEG channels are
 * decoded in user space by the JPEG decoder module; every call returns 0 or a
 * VX_ERR_CODE of module 5.
 */
#ifndef MPI_VDEC_H
#define MPI_VDEC_H

#include "mkp_vdec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Channel number taken first by every per-channel call below; it is a signed integer. */
typedef VX_S32 VDEC_CHN;

VX_S32 VX_MPI_VDEC_CreateChn(VDEC_CHN VdChn, const VDEC_CHN_ATTR_S* pstAttr);
VX_S32 VX_MPI_VDEC_DestroyChn(VDEC_CHN VdChn);
VX_S32 VX_MPI_VDEC_GetChnAttr(VDEC_CHN VdChn, VDEC_CHN_ATTR_S* pstAttr);
/* SendStreamEx takes the same arguments as SendStream, including the s32MilliSec time also passed
   to GetUserData and GetFrame. */
VX_S32 VX_MPI_VDEC_SendStream(VDEC_CHN VdChn, const VDEC_STREAM_S* pstStream, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VDEC_SendStreamEx(VDEC_CHN VdChn, const VDEC_STREAM_S* pstStream, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VDEC_Query(VDEC_CHN VdChn, VDEC_CHN_STAT_S* pstStat);
VX_S32 VX_MPI_VDEC_StartRecvStream(VDEC_CHN VdChn);
VX_S32 VX_MPI_VDEC_StopRecvStream(VDEC_CHN VdChn);
VX_S32 VX_MPI_VDEC_ResetChn(VDEC_CHN VdChn);
VX_S32 VX_MPI_VDEC_SetChnParam(VDEC_CHN VdChn, const VDEC_CHN_PARAM_S* pstParam);
VX_S32 VX_MPI_VDEC_GetChnParam(VDEC_CHN VdChn, VDEC_CHN_PARAM_S* pstParam);
VX_S32 VX_MPI_VDEC_SetProtocolParam(VDEC_CHN VdChn, const VDEC_PRTCL_PARAM_S* pstParam);
VX_S32 VX_MPI_VDEC_GetProtocolParam(VDEC_CHN VdChn, VDEC_PRTCL_PARAM_S* pstParam);
VX_S32 VX_MPI_VDEC_GetUserData(VDEC_CHN VdChn, VDEC_USERDATA_S* pstUserData, VX_S32 s32MilliSec);
/* User data is handed back through the same record type that GetUserData fills, and this call
   takes it non-const. */
VX_S32 VX_MPI_VDEC_ReleaseUserData(VDEC_CHN VdChn, VDEC_USERDATA_S* pstUserData);
VX_S32 VX_MPI_VDEC_GetFrame(VDEC_CHN VdChn, VIDEO_FRAME_INFO_S* pstFrameInfo, VX_S32 s32MilliSec);
/* The frame record filled by GetFrame comes back here as a const record. */
VX_S32 VX_MPI_VDEC_ReleaseFrame(VDEC_CHN VdChn, const VIDEO_FRAME_INFO_S* pstFrameInfo);
VX_S32 VX_MPI_VDEC_SetUserPic(VDEC_CHN VdChn, const VIDEO_FRAME_INFO_S* pstUsrPic);
VX_S32 VX_MPI_VDEC_EnableUserPic(VDEC_CHN VdChn, VX_S32 bInstant);
VX_S32 VX_MPI_VDEC_DisableUserPic(VDEC_CHN VdChn);
VX_S32 VX_MPI_VDEC_SetDisplayMode(VDEC_CHN VdChn, VX_S32 s32Mode);
VX_S32 VX_MPI_VDEC_GetDisplayMode(VDEC_CHN VdChn, VX_S32* ps32Mode);
VX_S32 VX_MPI_VDEC_GetChnInfo(VDEC_CHN VdChn, VDEC_CHN_INFO_S* pstInfo);
VX_S32 VX_MPI_VDEC_SetRotation(VDEC_CHN VdChn, VX_S32 s32Rotation);
VX_S32 VX_MPI_VDEC_GetRotation(VDEC_CHN VdChn, VX_S32* ps32Rotation);
VX_S32 VX_MPI_VDEC_SetDepth(VDEC_CHN VdChn, VX_S32 s32Depth);
VX_S32 VX_MPI_VDEC_GetDepth(VDEC_CHN VdChn, VX_S32* ps32Depth);
/* SetChnPair has no matching get call in this interface. */
VX_S32 VX_MPI_VDEC_SetChnPair(VDEC_CHN VdChn, const VDEC_CHN_PAIR_S* pstPair);
VX_S32 VX_MPI_VDEC_Command(VDEC_CHN VdChn);
/* Module parameters take no channel number, so they apply to the decoder as a whole. */
VX_S32 VX_MPI_VDEC_SetModParam(const VDEC_MOD_PARAM_S* pstParam);
VX_S32 VX_MPI_VDEC_GetModParam(VDEC_MOD_PARAM_S* pstParam);
/* These descriptor calls work per channel, on the "/dev/vdec" device named for the module. */
VX_S32 VX_MPI_VDEC_GetFd(VDEC_CHN VdChn);
VX_S32 VX_MPI_VDEC_CloseFd(VDEC_CHN VdChn);

#ifdef __cplusplus
}
#endif

#endif /* MPI_VDEC_H */
