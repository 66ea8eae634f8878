// Stand-in of the audio side of the media library until that library lands:
// the same calls and records. Device, channel, resampling, enhancement and
// encoder/decoder channel calls do nothing but note themselves in the stand-in
// call record and answer 0 (or a fault set with standin_fail_next). Encoder
// channels read the board's captured PCM from its interim "/dev/aenc": one
// descriptor per channel, bound at CreateChn (or GetFd, which answers for
// every channel), read by GetStream, closed at DestroyChn.
#pragma once

#include <cstdint>

#include "vx_common.h"

typedef struct {
    uint32_t u32SampleRate;
    uint32_t u32BitWidth;
    uint32_t u32WorkMode;
    uint32_t u32SoundMode;
    uint32_t u32Flag;
    uint32_t u32FrmNum;
    uint32_t u32PtNumPerFrm;
    uint32_t u32ChnCnt;
    uint32_t u32ChnCnt2;
    uint32_t u32Last;
} AIO_ATTR_S;

typedef struct {
    uint32_t enType;
    uint32_t u32PtNumPerFrm;
    uint32_t u32BufSize;
    void* pValue;
} AENC_CHN_ATTR_S;

typedef struct {
    uint32_t enType;
    uint32_t u32BufSize;
    uint32_t enMode;
    void* pValue;
} ADEC_CHN_ATTR_S;

typedef struct {
    uint8_t* pStream;
    uint32_t u32Len;
    uint64_t u64TimeStamp;
} AUDIO_STREAM_S;

extern "C" {
int32_t VX_MPI_AI_SetPubAttr(int32_t dev, const AIO_ATTR_S* attr);
int32_t VX_MPI_AI_Enable(int32_t dev);
int32_t VX_MPI_AI_Disable(int32_t dev);
int32_t VX_MPI_AI_EnableChn(int32_t dev, int32_t chn);
int32_t VX_MPI_AI_DisableChn(int32_t dev, int32_t chn);
int32_t VX_MPI_AI_EnableReSmp(int32_t dev, int32_t chn, uint32_t rate);
int32_t VX_MPI_AI_DisableReSmp(int32_t dev, int32_t chn);
int32_t VX_MPI_AI_SetVqeAttr(int32_t dev, int32_t chn, int32_t ao_dev, int32_t ao_chn, const void* vqe);
int32_t VX_MPI_AI_EnableVqe(int32_t dev, int32_t chn);
int32_t VX_MPI_AI_DisableVqe(int32_t dev, int32_t chn);
int32_t VX_MPI_AO_SetPubAttr(int32_t dev, const AIO_ATTR_S* attr);
int32_t VX_MPI_AO_Enable(int32_t dev);
int32_t VX_MPI_AO_Disable(int32_t dev);
int32_t VX_MPI_AO_EnableChn(int32_t dev, int32_t chn);
int32_t VX_MPI_AO_DisableChn(int32_t dev, int32_t chn);
int32_t VX_MPI_AO_EnableReSmp(int32_t dev, int32_t chn, uint32_t rate);
int32_t VX_MPI_AO_DisableReSmp(int32_t dev, int32_t chn);
int32_t VX_MPI_AENC_CreateChn(int32_t chn, const AENC_CHN_ATTR_S* attr);
int32_t VX_MPI_AENC_DestroyChn(int32_t chn);
int32_t VX_MPI_AENC_GetFd(int32_t chn);
int32_t VX_MPI_AENC_GetStream(int32_t chn, AUDIO_STREAM_S* stream, int32_t block);
int32_t VX_MPI_AENC_ReleaseStream(int32_t chn, const AUDIO_STREAM_S* stream);
int32_t VX_MPI_ADEC_CreateChn(int32_t chn, const ADEC_CHN_ATTR_S* attr);
int32_t VX_MPI_ADEC_DestroyChn(int32_t chn);
}
