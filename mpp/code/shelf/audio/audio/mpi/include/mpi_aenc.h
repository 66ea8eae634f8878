/*
 * Audio encoder module (module 23): channel attributes and the encoder
 * registry through which the built-in codecs and any caller plug in.
 */
#ifndef MPI_AENC_H
#define MPI_AENC_H

#include <stdio.h>

#include "vx_comm_audio.h"

#define AENC_MAX_CHN_NUM 49     /* channels 0..48 */
#define AENC_MAX_ENCODER_NUM 20 /* registry slots; the slot number is the handle */

typedef struct {
    VX_S32 enType;         /* payload type */
    VX_U32 u32PtNumPerFrm; /* points per channel in one encoder frame */
    VX_U32 u32BufSize;     /* stream buffer depth in packets, 2..300 */
    VX_VOID* pValue;       /* codec attribute record; never null */
} AENC_CHN_ATTR_S;

#ifdef __cplusplus
extern "C" {
#endif

VX_S32 VX_MPI_AENC_RegisterEncoder(VX_S32* ps32Handle, const AENC_ENCODER_S* pstEncoder);
VX_S32 VX_MPI_AENC_UnRegisterEncoder(VX_S32 s32Handle);
/* Registers LPCM, G711a, G711u, Adpcm and G726 in that order, stopping at the
 * first failure; the result is not reported. */
VX_VOID MPI_AENC_RegisterBuiltinEncoders(VX_VOID);

/* Module start and stop, called by the media system's start and stop. */
VX_S32 MPI_AENC_Init(VX_VOID);
VX_S32 MPI_AENC_Exit(VX_VOID);

VX_S32 VX_MPI_AENC_CreateChn(VX_S32 s32Chn, const AENC_CHN_ATTR_S* pstAttr);
VX_S32 VX_MPI_AENC_DestroyChn(VX_S32 s32Chn);
/* Packets are handed out in place and must be released in the order received.
 * s32MilliSec: -1 waits, 0 polls, n waits at most n ms. */
VX_S32 VX_MPI_AENC_GetStream(VX_S32 s32Chn, AUDIO_STREAM_S* pstStream, VX_S32 s32MilliSec);
VX_S32 VX_MPI_AENC_ReleaseStream(VX_S32 s32Chn, const AUDIO_STREAM_S* pstStream);
VX_S32 VX_MPI_AENC_GetStreamBufInfo(VX_S32 s32Chn, VX_U32* pu32PhysAddr, VX_U32* pu32Size);
/* The channel's descriptor, readable while packets wait; or an error code. */
VX_S32 VX_MPI_AENC_GetFd(VX_S32 s32Chn);
VX_S32 VX_MPI_AENC_SendFrame(VX_S32 s32Chn, const AUDIO_FRAME_S* pstFrm, const AEC_FRAME_S* pstAecFrm);
VX_S32 VX_MPI_AENC_SaveFile(VX_S32 s32Chn, const AUDIO_SAVE_FILE_INFO_S* pstSaveFileInfo);
VX_S32 VX_MPI_AENC_QueryFileStatus(VX_S32 s32Chn, VX_U32* pbSaving);

/* Dump files of the channels: input, output, reference. */
extern FILE* pfdAencIn[AENC_MAX_CHN_NUM];
extern FILE* pfdAencOut[AENC_MAX_CHN_NUM];
extern FILE* pfdAencRef[AENC_MAX_CHN_NUM];

#ifdef __cplusplus
}
#endif

VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AENC_CHN_ATTR_S) == 16, "AENC_CHN_ATTR_S is 16 bytes");
VX_LAYOUT_ASSERT(offsetof(AENC_CHN_ATTR_S, u32BufSize) == 8, "AENC_CHN_ATTR_S.u32BufSize");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AENC_CHN_ATTR_S, pValue) == 12, "AENC_CHN_ATTR_S.pValue");

#endif /* MPI_AENC_H */
