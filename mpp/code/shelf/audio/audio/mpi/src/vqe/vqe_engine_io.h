// The cache-side steps both engines share around their resamplers: converting
// a write to the work rate, sizing a read, reading and converting back. Codes
// come back in the calling engine's family (`s32Base` | 0x2 or 0x4).
#pragma once

#include "resampler.h"
#include "upvqe_cache.h"

#define VQE_RES_BUF_SAMPLES (24576 / 2)

// Converts one input to the work rate into `buf`; `*pps16` and `*pn` then
// name the converted samples. No resampler: nothing changes.
VX_S32 VQE_ToWorkRate(ReSampler* r, VX_S16* buf, VX_S16** pps16, VX_S32* pn, VX_S32 s32Base);
// Work-rate samples a read of `s32Wanted` output samples takes from the cache.
VX_S32 VQE_ReadNeed(ReSampler* r, VX_S32 s32Wanted);
// Reads `need` work-rate samples and converts them into `out`; `*pcnt` gets
// the output samples.
VX_S32 VQE_ReadChannel(UPVQE_Cache_S* c, ReSampler* r, VX_S16* buf, VX_S16* out, VX_S32 need, VX_S32* pcnt,
                       VX_S32 bPartial);
