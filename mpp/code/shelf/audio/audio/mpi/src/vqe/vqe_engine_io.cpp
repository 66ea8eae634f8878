/*
 * Connects the engines' caches to their resamplers, and each helper passes straight through when
 * the resampler pointer is null. VQE_ToWorkRate converts incoming samples before they are written
 * to a cache. VQE_ReadNeed gives how many cache samples a read takes, and VQE_ReadChannel reads
 * that many and converts them to the output rate.
 */
#include "vqe_engine_io.h"

#include <algorithm>

VX_S32 VQE_ToWorkRate(ReSampler* r, VX_S16* buf, VX_S16** pps16, VX_S32* pn, VX_S32 s32Base) {
    if (r == nullptr) return 0;
    // Example: 4096 samples from 16000 to 48000 Hz gives 12288 + 1, which is more than the
    // 12288-sample buffer, so the input is rejected before conversion.
    if ((long long)*pn * r->s32OutRate / r->s32InRate + 1 > VQE_RES_BUF_SAMPLES) return s32Base | 0x2;
    VX_S32 cnt = 0;
    if (ReSampler_ProcessFrame(r, *pps16, buf, *pn, &cnt, RESAMPLER_PUSH) != 0) return s32Base | 0x4;
    *pps16 = buf;
    *pn = cnt;
    return 0;
}

VX_S32 VQE_ReadNeed(ReSampler* r, VX_S32 s32Wanted) {
    if (r == nullptr) return s32Wanted;
    // The count is clamped to 0..VQE_RES_BUF_SAMPLES so a later read never overruns the conversion
    // buffer.
    return std::min(std::max(ReSampler_GetInputCount(r, s32Wanted, RESAMPLER_PULL_EXACT), 0), VQE_RES_BUF_SAMPLES);
}

VX_S32 VQE_ReadChannel(UPVQE_Cache_S* c, ReSampler* r, VX_S16* buf, VX_S16* out, VX_S32 need, VX_S32* pcnt,
                       VX_S32 bPartial) {
    if (r == nullptr) {
        UPVQE_CacheRead(c, out, need);
        *pcnt = need;
        return 0;
    }
    UPVQE_CacheRead(c, buf, need);
    return ReSampler_ProcessFrame(r, buf, out, need, pcnt, bPartial ? RESAMPLER_PULL_PARTIAL : RESAMPLER_PULL_EXACT);
}
