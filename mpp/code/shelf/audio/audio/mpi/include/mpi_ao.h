/*
 * Audio output module (module 22): playback devices and channels on "/dev/ao",
 * the frame path through each channel's circular buffers, resampling and
 * playback enhancement in the channel's playback engine.
 */
#ifndef MPI_AO_H
#define MPI_AO_H

#include <stdio.h>

#include "mkp_ao.h"
#include "vx_comm_bind.h"
#include "vx_comm_audio.h"
#include "vx_dnvqe.h"

#define AO_CHN_NUM (AO_DEV_NUM * AO_CHN_PER_DEV)
#define MAX_AO_POINT_NUM 4096

/* Playback enhancement attributes of a channel. */
typedef struct {
    VX_U32 bHpfOpen;
    VX_U32 bAnrOpen;
    VX_U32 bAgcOpen;
    VX_U32 bEqOpen;
    VX_S32 s32WorkSampleRate; /* 8000, 16000 or 48000 */
    VX_S32 s32FrameSample;    /* 80 to 4096 */
    VX_U32 enWorkstate;       /* 0 to 2 */
    VQE_HPF_CONFIG_S stHpfCfg;
    VQE_ANR_CONFIG_S stAnrCfg;
    VQE_AGC_CONFIG_S stAgcCfg;
    VQE_EQ_CONFIG_S stEqCfg;
} AO_VQE_CONFIG_S;

#ifdef __cplusplus
extern "C" {
#endif

/* Dump files per flat channel index: engine input and output. */
extern FILE* pfdAoIn[AO_CHN_NUM];
extern FILE* pfdAoOut[AO_CHN_NUM];

VX_S32 MPI_AO_Init(VX_VOID);
VX_S32 MPI_AO_Exit(VX_VOID);
/* The binder's receive callback: a bound decoder channel's frames. */
VX_S32 MPI_AO_ReceiveFrm(VX_S32 s32DevId, VX_S32 s32ChnId, VX_U32 u32Word, MPP_DATA_TYPE_E enDataType,
                         VX_VOID* pvData);

VX_S32 VX_MPI_AO_SetPubAttr(VX_S32 AoDevId, const AIO_ATTR_S* pstAttr);
VX_S32 VX_MPI_AO_GetPubAttr(VX_S32 AoDevId, AIO_ATTR_S* pstAttr);
VX_S32 VX_MPI_AO_ClrPubAttr(VX_S32 AoDevId);
VX_S32 VX_MPI_AO_Enable(VX_S32 AoDevId);
VX_S32 VX_MPI_AO_Disable(VX_S32 AoDevId);
VX_S32 VX_MPI_AO_SetVolume(VX_S32 AoDevId, VX_S32 s32VolumeDb);
VX_S32 VX_MPI_AO_GetVolume(VX_S32 AoDevId, VX_S32* ps32VolumeDb);
VX_S32 VX_MPI_AO_SetMute(VX_S32 AoDevId, VX_U32 bEnable, const AUDIO_FADE_S* pstFade);
VX_S32 VX_MPI_AO_GetMute(VX_S32 AoDevId, VX_U32* pbEnable, AUDIO_FADE_S* pstFade);
VX_S32 VX_MPI_AO_SetTrackMode(VX_S32 AoDevId, VX_U32 enTrackMode);
VX_S32 VX_MPI_AO_GetTrackMode(VX_S32 AoDevId, VX_U32* penTrackMode);

VX_S32 VX_MPI_AO_EnableChn(VX_S32 AoDevId, VX_S32 AoChn);
VX_S32 VX_MPI_AO_DisableChn(VX_S32 AoDevId, VX_S32 AoChn);
VX_S32 VX_MPI_AO_PauseChn(VX_S32 AoDevId, VX_S32 AoChn);
VX_S32 VX_MPI_AO_ResumeChn(VX_S32 AoDevId, VX_S32 AoChn);
VX_S32 VX_MPI_AO_QueryChnStat(VX_S32 AoDevId, VX_S32 AoChn, AO_CHN_STATE_S* pstStatus);
VX_S32 VX_MPI_AO_ClearChnBuf(VX_S32 AoDevId, VX_S32 AoChn);
VX_S32 VX_MPI_AO_GetFd(VX_S32 AoDevId, VX_S32 AoChn);
VX_S32 VX_MPI_AO_SaveFile(VX_S32 AoDevId, VX_S32 AoChn, const AUDIO_SAVE_FILE_INFO_S* pstSaveFileInfo);
VX_S32 VX_MPI_AO_QueryFileStatus(VX_S32 AoDevId, VX_S32 AoChn, VX_U32* pbSaving);

/* s32MilliSec -1 waits without limit, 0 does not wait, n waits n ms. */
VX_S32 VX_MPI_AO_SendFrame(VX_S32 AoDevId, VX_S32 AoChn, const AUDIO_FRAME_S* pstData, VX_S32 s32MilliSec);
VX_S32 VX_MPI_AO_EnableReSmp(VX_S32 AoDevId, VX_S32 AoChn, VX_U32 enInSampleRate);
VX_S32 VX_MPI_AO_DisableReSmp(VX_S32 AoDevId, VX_S32 AoChn);

VX_S32 VX_MPI_AO_SetVqeAttr(VX_S32 AoDevId, VX_S32 AoChn, const AO_VQE_CONFIG_S* pstVqeConfig);
VX_S32 VX_MPI_AO_GetVqeAttr(VX_S32 AoDevId, VX_S32 AoChn, AO_VQE_CONFIG_S* pstVqeConfig);
VX_S32 VX_MPI_AO_EnableVqe(VX_S32 AoDevId, VX_S32 AoChn);
VX_S32 VX_MPI_AO_DisableVqe(VX_S32 AoDevId, VX_S32 AoChn);

#ifdef __cplusplus
}
#endif

#endif /* MPI_AO_H */
