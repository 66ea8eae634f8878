// Stand-in of the audio output and decoder side of the media library until
// those modules land: the same calls and records. Output device, channel,
// resampling and decoder channel calls do nothing but note themselves in the
// stand-in call record and answer 0 (or a fault set with standin_fail_next).
// Capture and encoder channels are the library's own (mpi_ai.h, mpi_aenc.h),
// all but capture resampling and enhancement, which the input library does not
// do yet: those five calls stay here, recorded the same way (the pipeline never
// asks for them; only the helpers can).
#pragma once

#include <cstdint>

#include "mkp_ai.h"
#include "vx_common.h"

typedef struct {
    uint32_t enType;
    uint32_t u32BufSize;
    uint32_t enMode;
    void* pValue;
} ADEC_CHN_ATTR_S;

extern "C" {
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
int32_t VX_MPI_ADEC_CreateChn(int32_t chn, const ADEC_CHN_ATTR_S* attr);
int32_t VX_MPI_ADEC_DestroyChn(int32_t chn);
}
