/*
 * Audio input module (module 21): capture devices and channels on "/dev/ai",
 * and the per-channel record-engine state the encoder library reads.
 */
#ifndef MPI_AI_H
#define MPI_AI_H

#include <pthread.h>
#include <stdio.h>

#include "mkp_ai.h"
#include "vx_upvqe.h"

#define AI_CHN_NUM (AI_DEV_NUM * AI_CHN_PER_DEV)

/* Per input channel, read by the encoder library while it runs bound frames
 * through the channel's engine; writers and that reader hold the mutex. */
typedef struct {
    UPVQE_HANDLE hUpVqe;
    VX_U32 bVqeEnable;
    VX_U32 bResmpEnable;
    VX_S32 s32ResmpPoolId;
    pthread_mutex_t mutex;
} AI_VQE_STATE_S;

/* A capture channel's enhancement, as the caller gives it; the sections are
 * copied unchanged into the engine's configuration. */
typedef struct {
    VX_U32 bHpfOpen;
    VX_U32 bAecOpen;
    VX_U32 bAnrOpen;
    VX_U32 bRnrOpen;
    VX_U32 bAgcOpen;
    VX_U32 bEqOpen;
    VX_U32 bHdrOpen;
    VX_S32 s32WorkSampleRate; /* 8000, 16000 or 48000 */
    VX_S32 s32FrameSample;    /* 80 to 4096 */
    VX_U32 enWorkstate;       /* 0 to 2 */
    VQE_HPF_CONFIG_S stHpfCfg;
    VQE_AEC_CONFIG_S stAecCfg;
    VQE_ANR_CONFIG_S stAnrCfg;
    VQE_RNR_CONFIG_S stRnrCfg;
    VQE_AGC_CONFIG_S stAgcCfg;
    VQE_EQ_CONFIG_S stEqCfg;
    VQE_HDR_CONFIG_S stHdrCfg;
} AI_VQE_CONFIG_S;

VX_LAYOUT_ASSERT(offsetof(AI_VQE_CONFIG_S, stAecCfg) == 48, "AI_VQE_CONFIG_S.stAecCfg");
VX_LAYOUT_ASSERT(offsetof(AI_VQE_CONFIG_S, stAgcCfg) == 132, "AI_VQE_CONFIG_S.stAgcCfg");
VX_LAYOUT_ASSERT(offsetof(AI_VQE_CONFIG_S, stHdrCfg) == 168, "AI_VQE_CONFIG_S.stHdrCfg");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AI_VQE_CONFIG_S) == 192, "AI_VQE_CONFIG_S is 192 bytes");

#ifdef __cplusplus
extern "C" {
#endif

extern AI_VQE_STATE_S g_astVqeState[AI_DEV_NUM][AI_CHN_PER_DEV];
/* Dump files per flat channel index: input, output, echo reference. */
extern FILE* pfdAiIn[AI_CHN_NUM];
extern FILE* pfdAiOut[AI_CHN_NUM];
extern FILE* pfdAiRef[AI_CHN_NUM];

VX_S32 MPI_AI_Init(VX_VOID);
VX_S32 MPI_AI_Exit(VX_VOID);

VX_S32 VX_MPI_AI_SetPubAttr(VX_S32 AiDevId, const AIO_ATTR_S* pstAttr);
VX_S32 VX_MPI_AI_GetPubAttr(VX_S32 AiDevId, AIO_ATTR_S* pstAttr);
VX_S32 VX_MPI_AI_ClrPubAttr(VX_S32 AiDevId);
VX_S32 VX_MPI_AI_Enable(VX_S32 AiDevId);
VX_S32 VX_MPI_AI_Disable(VX_S32 AiDevId);
VX_S32 VX_MPI_AI_SetTrackMode(VX_S32 AiDevId, VX_U32 enTrackMode);
VX_S32 VX_MPI_AI_GetTrackMode(VX_S32 AiDevId, VX_U32* penTrackMode);

VX_S32 VX_MPI_AI_EnableChn(VX_S32 AiDevId, VX_S32 AiChn);
VX_S32 VX_MPI_AI_DisableChn(VX_S32 AiDevId, VX_S32 AiChn);
VX_S32 VX_MPI_AI_SetChnParam(VX_S32 AiDevId, VX_S32 AiChn, const AI_CHN_PARAM_S* pstChnParam);
VX_S32 VX_MPI_AI_GetChnParam(VX_S32 AiDevId, VX_S32 AiChn, AI_CHN_PARAM_S* pstChnParam);
VX_S32 VX_MPI_AI_GetFd(VX_S32 AiDevId, VX_S32 AiChn);
VX_S32 VX_MPI_AI_SaveFile(VX_S32 AiDevId, VX_S32 AiChn, const AUDIO_SAVE_FILE_INFO_S* pstSaveFileInfo);
VX_S32 VX_MPI_AI_QueryFileStatus(VX_S32 AiDevId, VX_S32 AiChn, VX_U32* pbSaving);
VX_S32 VX_MPI_AI_EnableAecRefFrame(VX_S32 AiDevId, VX_S32 AiChn, VX_S32 AoDevId, VX_S32 AoChn);
VX_S32 VX_MPI_AI_DisableAecRefFrame(VX_S32 AiDevId, VX_S32 AiChn);

/* Output rates 8000..48000 Hz; up-sampled frames come from a private pool. */
VX_S32 VX_MPI_AI_EnableReSmp(VX_S32 AiDevId, VX_S32 AiChn, VX_U32 enOutSampleRate);
VX_S32 VX_MPI_AI_DisableReSmp(VX_S32 AiDevId, VX_S32 AiChn);

/* The AO pair names the playback channel used as echo reference. */
VX_S32 VX_MPI_AI_SetVqeAttr(VX_S32 AiDevId, VX_S32 AiChn, VX_S32 AoDevId, VX_S32 AoChn,
                            const AI_VQE_CONFIG_S* pstVqeConfig);
VX_S32 VX_MPI_AI_GetVqeAttr(VX_S32 AiDevId, VX_S32 AiChn, AI_VQE_CONFIG_S* pstVqeConfig);
VX_S32 VX_MPI_AI_EnableVqe(VX_S32 AiDevId, VX_S32 AiChn);
VX_S32 VX_MPI_AI_DisableVqe(VX_S32 AiDevId, VX_S32 AiChn);
/* -20 to 10 dB. */
VX_S32 VX_MPI_AI_SetVqeVolume(VX_S32 AiDevId, VX_S32 AiChn, VX_S32 s32VolumeDb);
VX_S32 VX_MPI_AI_GetVqeVolume(VX_S32 AiDevId, VX_S32 AiChn, VX_S32* ps32VolumeDb);

/* pstAecFrm may be null; s32MilliSec -1 waits, 0 does not, n waits n ms. */
VX_S32 VX_MPI_AI_GetFrame(VX_S32 AiDevId, VX_S32 AiChn, AUDIO_FRAME_S* pstFrm, AEC_FRAME_S* pstAecFrm,
                          VX_S32 s32MilliSec);
VX_S32 VX_MPI_AI_ReleaseFrame(VX_S32 AiDevId, VX_S32 AiChn, const AUDIO_FRAME_S* pstFrm,
                              const AEC_FRAME_S* pstAecFrm);

#ifdef __cplusplus
}
#endif

#endif /* MPI_AI_H */
