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

/* pstAecFrm may be null; s32MilliSec -1 waits, 0 does not, n waits n ms. */
VX_S32 VX_MPI_AI_GetFrame(VX_S32 AiDevId, VX_S32 AiChn, AUDIO_FRAME_S* pstFrm, AEC_FRAME_S* pstAecFrm,
                          VX_S32 s32MilliSec);
VX_S32 VX_MPI_AI_ReleaseFrame(VX_S32 AiDevId, VX_S32 AiChn, const AUDIO_FRAME_S* pstFrm,
                              const AEC_FRAME_S* pstAecFrm);

#ifdef __cplusplus
}
#endif

#endif /* MPI_AI_H */
