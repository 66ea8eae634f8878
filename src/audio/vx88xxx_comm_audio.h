// Audio pipeline helpers: capture devices, hardware audio encoder channels and
// the binds between them (output and decoder helpers have no caller).
#pragma once

#include <cstdint>

#include "mpi_adec.h"
#include "mpi_aenc.h"
#include "mpi_ai.h"
#include "mpi_ao.h"

// Returns 0 or the first failing library code. Sets attr->u32ExtChnCnt to 16 when it is 0.
int32_t VX88XXX_COMM_AUDIO_StartAi(int32_t dev, int32_t chn_cnt, AIO_ATTR_S* attr, uint32_t resample_rate,
                                   int32_t resample, const AI_VQE_CONFIG_S* vqe);
// The resample and vqe flags act only when they equal 1.
int32_t VX88XXX_COMM_AUDIO_StopAi(int32_t dev, int32_t chn_cnt, int32_t resample, int32_t vqe);
// Returns 0, or -1 on any failure.
int32_t VX88XXX_COMM_AUDIO_StartAo(int32_t dev, int32_t chn_cnt, AIO_ATTR_S* attr, uint32_t resample_rate,
                                   int32_t resample);
int32_t VX88XXX_COMM_AUDIO_StopAo(int32_t dev, int32_t chn_cnt, int32_t resample);
// Returns the library code of the channel creation.
int32_t VX88XXX_COMM_AUDIO_StartAenc(int32_t chn, uint32_t points_per_frame, uint32_t payload);
int32_t VX88XXX_COMM_AUDIO_StopAenc(int32_t chn);
// Returns -1 for a payload it does not list, otherwise the library code.
int32_t VX88XXX_COMM_AUDIO_StartAdec(int32_t chn, uint32_t payload);
int32_t VX88XXX_COMM_AUDIO_StopAdec(int32_t chn);
// The unbind functions take the same arguments as their bind counterparts.
int32_t VX88XXX_COMM_AUDIO_AencBindAi(int32_t ai_dev, int32_t ai_chn, int32_t aenc_chn);
int32_t VX88XXX_COMM_AUDIO_AencUnbindAi(int32_t ai_dev, int32_t ai_chn, int32_t aenc_chn);
int32_t VX88XXX_COMM_AUDIO_AoBindAdec(int32_t ao_dev, int32_t ao_chn, int32_t adec_chn);
int32_t VX88XXX_COMM_AUDIO_AoUnbindAdec(int32_t ao_dev, int32_t ao_chn, int32_t adec_chn);
int32_t VX88XXX_COMM_AUDIO_AoBindAi(int32_t ai_dev, int32_t ai_chn, int32_t ao_dev, int32_t ao_chn);
int32_t VX88XXX_COMM_AUDIO_AoUnbindAi(int32_t ai_dev, int32_t ai_chn, int32_t ao_dev, int32_t ao_chn);
