/*
 * Converts blocks of 16-bit samples between two rates through a module loaded at run time, in the
 * one direction fixed at creation. Push mode feeds the module whatever the caller has. When the
 * input rate is a whole multiple of the output, push holds back the remainder in a carry buffer,
 * so the module always sees whole ratio groups. Pull mode fills a wanted output count, serving
 * first from carried output, and keeps any surplus the module made for the next call.
 * ReSampler_GetInputCount tells an exact-pull caller how much input to supply.
 */
#include "resampler.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// No resampler is built for equal rates, for an input outside 8000 to 64000, or for an output
// outside 8000 to 48000.
bool rates_convertible(VX_S32 in, VX_S32 out) {
    return in != out && in >= 8000 && in <= 64000 && out >= 8000 && out <= 48000;
}

// Runs the module on `n` samples into `out`; negative on the module's failure.
VX_S32 run_module(ReSampler* r, VX_VOID* inst, VX_S16* in, VX_S32 n, VX_S16* out) {
    // The input record gives its length in bytes, two per sample. Callers take the module's return
    // value as the count of samples written.
    VQE_FRAME_REC_S rin = {in, nullptr, nullptr, nullptr, n * 2};
    VQE_FRAME_REC_S rout = {out, nullptr, nullptr, nullptr, 0};
    return r->stModule.pfnProcess(inst, &rin, &rout);
}

// Also used on a partly built resampler; calloc left any unset instance and the carry as null.
void destroy(ReSampler* r) {
    if (r->pPushInst) r->stModule.pfnDeinit(r->pPushInst);
    if (r->pPullInst) r->stModule.pfnDeinit(r->pPullInst);
    free(r->ps16Carry);
    VQE_UnloadModule(&r->stModule);
    free(r);
}

// Example: 48000 to 16000 gives ratio 3. With an empty carry, 161 fresh samples run as 159, and
// the other 2 wait in the carry. A whole multiple with nothing carried goes to the module
// unstaged, as does all input when s32Ratio is 0.
VX_S32 push(ReSampler* r, VX_S16* in, VX_S16* out, VX_S32 n, VX_S32* out_cnt) {
    VX_S16* src = in;
    VX_S32 total = n;
    if (r->s32Ratio != 0 && (n % r->s32Ratio != 0 || r->s32CarryCnt > 0)) {
        total = r->s32CarryCnt + n;
        // Over-long input fails before the carry is touched.
        if (total > RESAMPLER_STAGING_SAMPLES) return -1;
        memcpy(r->as16Staging, r->ps16Carry, r->s32CarryCnt * sizeof(VX_S16));
        memcpy(r->as16Staging + r->s32CarryCnt, in, n * sizeof(VX_S16));
        r->s32CarryCnt = total % r->s32Ratio;
        total -= r->s32CarryCnt;
        memcpy(r->ps16Carry, r->as16Staging + total, r->s32CarryCnt * sizeof(VX_S16));
        src = r->as16Staging;
    }
    // When nothing is left to run, the output count is zero and the module is not called.
    VX_S32 made = total > 0 ? run_module(r, r->pPushInst, src, total, out) : 0;
    if (made < 0) return VX_ERR_RES_MODULE;
    *out_cnt = made;
    return 0;
}

// The module writes into the staging buffer: what it makes beyond the wanted
// count is carried, never written past the caller's buffer.
VX_S32 pull(ReSampler* r, VX_S16* in, VX_S16* out, VX_S32 n, VX_S32* out_cnt, VX_S32 type) {
    // *out_cnt brings the wanted count in and takes the delivered count out. Example: with 5
    // carried, 160 wanted and 158 made, 5 come from the carry, 155 come from staging, and 3 become
    // the new carry.
    VX_S32 wanted = *out_cnt;
    if (wanted < 0) return -1;
    // The estimated module output must fit in staging before anything is copied.
    if ((long long)n * r->s32OutRate / r->s32InRate + 1 > RESAMPLER_STAGING_SAMPLES) return -1;
    VX_S32 from_carry = std::min(wanted, r->s32CarryCnt);
    memcpy(out, r->ps16Carry, from_carry * sizeof(VX_S16));
    VX_S32 kept = r->s32CarryCnt - from_carry;
    memmove(r->ps16Carry, r->ps16Carry + from_carry, kept * sizeof(VX_S16));
    r->s32CarryCnt = kept;
    VX_S32 made = n > 0 ? run_module(r, r->pPullInst, in, n, r->as16Staging) : 0;
    if (made < 0 || made > RESAMPLER_STAGING_SAMPLES) return VX_ERR_RES_MODULE;
    VX_S32 still = wanted - from_carry;
    // Short output fails in exact mode and is returned as it stands in partial mode.
    if (made < still) {
        if (type == RESAMPLER_PULL_EXACT) {
            fprintf(stderr, "%d: Err: ReSampler_ProcessFrame Err, s32Ret is %d, s32ReadSample is %d\n", 306, made,
                    still);
            return VX_ERR_RES_MODULE;
        }
        memcpy(out + from_carry, r->as16Staging, made * sizeof(VX_S16));
        *out_cnt = from_carry + made;
        return 0;
    }
    VX_S32 excess = made - still;
    // A surplus beyond s32CarryCap fails instead of growing the carry.
    if (kept + excess > r->s32CarryCap) return VX_ERR_RES_MODULE;
    memcpy(out + from_carry, r->as16Staging, still * sizeof(VX_S16));
    memcpy(r->ps16Carry + kept, r->as16Staging + still, excess * sizeof(VX_S16));
    r->s32CarryCnt = kept + excess;
    *out_cnt = wanted;
    return 0;
}

}  // namespace

VX_S32 ReSampler_Create(ReSampler** pphRes, VX_S32 s32InRate, VX_S32 s32OutRate, VX_S32 s32Mode) {
    if (pphRes == nullptr) return -1;
    *pphRes = nullptr;
    if (!rates_convertible(s32InRate, s32OutRate)) return 0;
    auto* r = static_cast<ReSampler*>(calloc(1, sizeof(ReSampler)));
    if (r == nullptr) {
        fprintf(stderr, "Malloc ReSampler Fail!\n");
        return VX_ERR_RES_NOMEM;
    }
    VX_S32 ret = VQE_LoadModule(&r->stModule, "vxve", "RES");
    if (ret != 0) {
        fprintf(stderr, "Resample Module Init Fail!\n");
        free(r);
        return ret;
    }
    r->s32InRate = s32InRate;
    r->s32OutRate = s32OutRate;
    // 48000 to 16000 gives ratio 3; 44100 to 16000 gives 0, so push never stages that pair.
    r->s32Ratio = s32InRate % s32OutRate == 0 ? s32InRate / s32OutRate : 0;
    VX_S32 out_rate = s32OutRate;
    if (s32Mode == RESAMPLER_MODE_PUSH) {
        // Success is judged by the instance pointer that pfnInit writes; its return value is not
        // checked.
        r->stModule.pfnInit(&r->pPushInst, s32InRate, &out_rate);
        if (r->pPushInst == nullptr) {
            fprintf(stderr, "%d: Resampler_Init Fail.\n", 95);
            destroy(r);
            return VX_ERR_RES_MODULE;
        }
        if (r->s32Ratio != 0) {
            // A remainder modulo the ratio is at most ratio - 1 samples, which is the most push
            // ever carries.
            r->s32CarryCap = r->s32Ratio - 1;
            r->ps16Carry = static_cast<VX_S16*>(calloc(r->s32CarryCap + 1, sizeof(VX_S16)));
            if (r->ps16Carry == nullptr) {
                fprintf(stderr, "Malloc pS16ReadCacheBuf Fail!\n");
                destroy(r);
                return VX_ERR_RES_NOMEM;
            }
        }
    } else if (s32Mode == RESAMPLER_MODE_PULL) {
        r->stModule.pfnInit(&r->pPullInst, s32InRate, &out_rate);
        if (r->pPullInst == nullptr) {
            destroy(r);
            return VX_ERR_RES_MODULE;
        }
        // Carried output is counted in samples.
        r->s32CarryCap = s32OutRate / 100 + 1;
        // One hundredth of the output rate plus one, for example 161 samples at 16000.
        r->ps16Carry = static_cast<VX_S16*>(calloc(r->s32CarryCap, sizeof(VX_S16)));
        if (r->ps16Carry == nullptr) {
            fprintf(stderr, "Malloc DQVE ReSamplerBuf Fail!\n");
            destroy(r);
            return VX_ERR_RES_NOMEM;
        }
    } else {
        fprintf(stderr, "Resample can't use param %d!\n", s32Mode);
        destroy(r);
        return VX_ERR_RES_BADMODE;
    }
    *pphRes = r;
    return 0;
}

VX_S32 ReSampler_ProcessFrame(ReSampler* phRes, VX_S16* ps16In, VX_S16* ps16Out, VX_S32 s32InCount,
                              VX_S32* ps32OutCount, VX_S32 s32Type) {
    if (phRes == nullptr || ps16In == nullptr || ps16Out == nullptr || ps32OutCount == nullptr || s32InCount < 0)
        return -1;
    switch (s32Type) {
        case RESAMPLER_PUSH:
            // Each handle has only the instance for its creation mode, so a type of the other mode
            // fails with VX_ERR_RES_BADMODE.
            if (phRes->pPushInst == nullptr) return VX_ERR_RES_BADMODE;
            return push(phRes, ps16In, ps16Out, s32InCount, ps32OutCount);
        case RESAMPLER_PULL_EXACT:
        case RESAMPLER_PULL_PARTIAL:
            if (phRes->pPullInst == nullptr) return VX_ERR_RES_BADMODE;
            return pull(phRes, ps16In, ps16Out, s32InCount, ps32OutCount, s32Type);
        default:
            return VX_ERR_RES_BADMODE;
    }
}

VX_S32 ReSampler_GetInputCount(ReSampler* phRes, VX_S32 s32Wanted, VX_S32 s32Type) {
    if (phRes == nullptr) return -1;
    if (s32Type != RESAMPLER_PULL_EXACT) return 0;
    // Only exact pulls get a count. It is the input rate times the wanted samples not covered by
    // the carry, over the output rate, plus one when the ratio is not whole. 16000 to 48000 with
    // 480 wanted and nothing carried gives 160 + 1 = 161; 48000 to 16000 with 160 wanted gives
    // 480.
    long long n = (long long)phRes->s32InRate * (s32Wanted - phRes->s32CarryCnt) / phRes->s32OutRate;
    return (VX_S32)(n + (phRes->s32Ratio == 0 ? 1 : 0));
}

VX_S32 ReSampler_Destroy(ReSampler* phRes) {
    if (phRes == nullptr) return -1;
    destroy(phRes);
    return 0;
}
