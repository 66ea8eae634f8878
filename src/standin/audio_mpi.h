// Stand-in of the capture resampling and enhancement calls, which the input
// library does not do yet: the same calls, noted in the stand-in call record
// and answering 0 (or a fault set with standin_fail_next). The pipeline never
// asks for them; only the capture helper can. Capture, encoder, output and
// decoder calls are the library's own (mpi_ai.h, mpi_aenc.h, mpi_ao.h, mpi_adec.h).
#pragma once

#include <cstdint>

#include "mkp_ai.h"
#include "vx_common.h"

extern "C" {
int32_t VX_MPI_AI_EnableReSmp(int32_t dev, int32_t chn, uint32_t rate);
int32_t VX_MPI_AI_DisableReSmp(int32_t dev, int32_t chn);
int32_t VX_MPI_AI_SetVqeAttr(int32_t dev, int32_t chn, int32_t ao_dev, int32_t ao_chn, const void* vqe);
int32_t VX_MPI_AI_EnableVqe(int32_t dev, int32_t chn);
int32_t VX_MPI_AI_DisableVqe(int32_t dev, int32_t chn);
}
