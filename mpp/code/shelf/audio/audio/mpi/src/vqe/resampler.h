// Sample-rate conversion on the run-time "RES" module, for the record and
// playback engines: push mode in front of their modules, pull mode after them.
#pragma once

#include "vqe_module.h"

#define VX_ERR_RES_BADMODE ((VX_S32)0xA3340002)
#define VX_ERR_RES_NOMEM ((VX_S32)0xA3340003)
#define VX_ERR_RES_MODULE ((VX_S32)0xA3340004)

enum { RESAMPLER_MODE_PUSH = 0, RESAMPLER_MODE_PULL = 1 };
enum { RESAMPLER_PUSH = 0, RESAMPLER_PULL_EXACT = 1, RESAMPLER_PULL_PARTIAL = 2 };

#define RESAMPLER_STAGING_SAMPLES (24576 / 2)

struct ReSampler {
    VX_S32 s32Ratio; // input / output when a whole multiple, else 0
    VX_S32 s32InRate;
    VX_S32 s32OutRate;
    VX_VOID* pPushInst;
    VX_VOID* pPullInst;
    VX_S32 s32CarryCnt;
    VX_S32 s32CarryCap; // samples the carry buffer holds
    VX_S16* ps16Carry;
    VX_S16 as16Staging[RESAMPLER_STAGING_SAMPLES];
    VQE_LOADED_MODULE_S stModule;
};

// 0 with *pphRes null when no conversion is needed (equal rates, a rate out of
// range), 0 with a handle, or an error.
VX_S32 ReSampler_Create(ReSampler** pphRes, VX_S32 s32InRate, VX_S32 s32OutRate, VX_S32 s32Mode);
VX_S32 ReSampler_ProcessFrame(ReSampler* phRes, VX_S16* ps16In, VX_S16* ps16Out, VX_S32 s32InCount,
                              VX_S32* ps32OutCount, VX_S32 s32Type);
VX_S32 ReSampler_GetInputCount(ReSampler* phRes, VX_S32 s32Wanted, VX_S32 s32Type);
VX_S32 ReSampler_Destroy(ReSampler* phRes);
