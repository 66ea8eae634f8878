// Audio media library stand-in: see audio_mpi.h.
#include "standin/audio_mpi.h"

extern "C" {
int32_t VX_MPI_AI_SetPubAttr(int32_t, const AIO_ATTR_S*) { return 0; }
int32_t VX_MPI_AI_Enable(int32_t) { return 0; }
int32_t VX_MPI_AI_Disable(int32_t) { return 0; }
int32_t VX_MPI_AI_EnableChn(int32_t, int32_t) { return 0; }
int32_t VX_MPI_AI_DisableChn(int32_t, int32_t) { return 0; }
int32_t VX_MPI_AI_EnableReSmp(int32_t, int32_t, uint32_t) { return 0; }
int32_t VX_MPI_AI_DisableReSmp(int32_t, int32_t) { return 0; }
int32_t VX_MPI_AI_SetVqeAttr(int32_t, int32_t, int32_t, int32_t, const void*) { return 0; }
int32_t VX_MPI_AI_EnableVqe(int32_t, int32_t) { return 0; }
int32_t VX_MPI_AI_DisableVqe(int32_t, int32_t) { return 0; }
int32_t VX_MPI_AO_SetPubAttr(int32_t, const AIO_ATTR_S*) { return 0; }
int32_t VX_MPI_AO_Enable(int32_t) { return 0; }
int32_t VX_MPI_AO_Disable(int32_t) { return 0; }
int32_t VX_MPI_AO_EnableChn(int32_t, int32_t) { return 0; }
int32_t VX_MPI_AO_DisableChn(int32_t, int32_t) { return 0; }
int32_t VX_MPI_AO_EnableReSmp(int32_t, int32_t, uint32_t) { return 0; }
int32_t VX_MPI_AO_DisableReSmp(int32_t, int32_t) { return 0; }
int32_t VX_MPI_AENC_CreateChn(int32_t, const AENC_CHN_ATTR_S*) { return 0; }
int32_t VX_MPI_AENC_DestroyChn(int32_t) { return 0; }
int32_t VX_MPI_AENC_GetFd(int32_t) { return -1; }
int32_t VX_MPI_AENC_GetStream(int32_t, AUDIO_STREAM_S*, int32_t) { return -1; }
int32_t VX_MPI_AENC_ReleaseStream(int32_t, const AUDIO_STREAM_S*) { return 0; }
int32_t VX_MPI_ADEC_CreateChn(int32_t, const ADEC_CHN_ATTR_S*) { return 0; }
int32_t VX_MPI_ADEC_DestroyChn(int32_t) { return 0; }
}
