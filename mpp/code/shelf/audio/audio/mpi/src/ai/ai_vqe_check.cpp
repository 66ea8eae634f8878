// Checks of a capture channel's enhancement configuration: the general part,
// then one routine per module that is switched on.
#include "ai_vqe_check.h"

#include "mpi_internal.h"

namespace ai {

namespace {

// Traces under the given function name and returns from the enclosing function, so it may be used
// only in functions returning VX_S32.
#define AI_VQE_FAIL(fn, code, ...)     \
    do {                               \
        MPI_TRACE_FN(fn, __VA_ARGS__); \
        return VX_ERR_AI(code);        \
    } while (0)

// Both bounds are inclusive: out_of(0, 0, 1) and out_of(1, 0, 1) are false, out_of(2, 0, 1) is
// true.
bool out_of(int v, int lo, int hi) { return v < lo || v > hi; }

VX_S32 check_agc(const VQE_AGC_CONFIG_S& g, int d, int c) {
    const char* fn = "AiCheckAgc";
    if (g.bUsrMode > 1) AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "bUsrMode: %d error!\n", g.bUsrMode);
    // User mode 0 means the engine's own defaults, so no field is checked.
    if (g.bUsrMode == 0) return 0;
    if (!out_of(g.s16NoiseSupSwitch, 0, 1) && !out_of(g.s8ImproveSNR, 0, 2) && !out_of(g.s8AdjustSpeed, 0, 10) &&
        !out_of(g.s8MaxGain, 0, 30) && !out_of(g.s8NoiseFloor, -65, -20) && !out_of(g.s8OutputMode, 0, 1) &&
        !out_of(g.s8TargetLevel, -40, -1) && !out_of(g.s8UseHighPassFilt, 0, 5))
        return 0;
    // All eight fields are tested together, and on any failure every field is printed with its
    // range, not only the bad one.
    MPI_TRACE_FN(fn, "Ai dev: %d, ai chn:%d, enable agc failed because of wrong param!\n", d, c);
    MPI_TRACE_FN(fn, "s16NoiseSupSwitch: %d [0,1]\n", g.s16NoiseSupSwitch);
    MPI_TRACE_FN(fn, "s8ImproveSNR: %d [0,2]\n", g.s8ImproveSNR);
    MPI_TRACE_FN(fn, "s8AdjustSpeed: %d [0,10]\n", g.s8AdjustSpeed);
    MPI_TRACE_FN(fn, "s8MaxGain: %d[0,30]\n", g.s8MaxGain);
    MPI_TRACE_FN(fn, "s8NoiseFloor: %d[-65,-20]\n", g.s8NoiseFloor);
    MPI_TRACE_FN(fn, "s8OutputMode: %d [0,1]\n", g.s8OutputMode);
    MPI_TRACE_FN(fn, "s8TargetLevel: %d [-40,-1]\n", g.s8TargetLevel);
    MPI_TRACE_FN(fn, "s8UseHighPassFilt: %d [0,5]\n", g.s8UseHighPassFilt);
    return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
}

// The echo bands, whose upper limit follows the work rate.
VX_S32 check_aec_bands(const VQE_AEC_CONFIG_S& a, int rate, int d, int c) {
    const char* fn = "AiCheckVqeAec";
    // At 8000 the band index tops at 63, otherwise at 127. For example, at 16000 s16EchoBandHigh
    // 127 passes and 128 fails, and lows must stay at 126 or less.
    const int n = rate == 8000 ? 63 : 127;
    auto failed = [&] { MPI_TRACE_FN(fn, "Ai dev: %d, ai chn:%d, enable aec failed because of wrong param!\n", d, c); };
    if (out_of(a.s16EchoBandHigh, 2, n) || out_of(a.s16EchoBandHigh2, 2, n) || out_of(a.s16EchoBandLow, 1, n - 1) ||
        out_of(a.s16EchoBandLow2, 1, n - 1) || out_of(a.s16VioceProtectFreqL, 1, n - 1) ||
        out_of(a.s16VioceProtectFreqL1, 1, n)) {
        failed();
        MPI_TRACE_FN(fn, "s16EchoBandHigh: %d (1,%d]\n", a.s16EchoBandHigh, n);
        MPI_TRACE_FN(fn, "s16EchoBandLow: %d [1,%d)\n", a.s16EchoBandLow, n);
        MPI_TRACE_FN(fn, "s16EchoBandHigh2: %d (1,%d]\n", a.s16EchoBandHigh2, n);
        MPI_TRACE_FN(fn, "s16EchoBandLow2: %d [1,%d)\n", a.s16EchoBandLow2, n);
        MPI_TRACE_FN(fn, "s16VioceProtectFreqL1: %d [1,%d]\n", a.s16VioceProtectFreqL1, n);
        MPI_TRACE_FN(fn, "s16VioceProtectFreqL: %d [1,%d)\n", a.s16VioceProtectFreqL, n);
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    // The six ERL bands must lie in [1,n] and strictly rise. {1,2,3,4,5,6} passes, while {5,5,…}
    // fails at i = 1.
    for (int i = 0; i < 6; ++i) {
        if (out_of(a.s16ERLBand[i], 1, n)) {
            failed();
            AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "s16ERLBand[%d]: %d [1,%d]\n", i, a.s16ERLBand[i], n);
        }
        if (i > 0 && a.s16ERLBand[i] <= a.s16ERLBand[i - 1]) {
            failed();
            AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "s16ERLBand[%d]: %d <= s16ERLBand[%d]: %d\n", i, a.s16ERLBand[i],
                        i - 1, a.s16ERLBand[i - 1]);
        }
    }
    struct pair {
        const char* fmt;
        int hi, lo;
    } pairs[] = {
        {"s16EchoBandHigh: %d <= s16EchoBandLow: %d\n", a.s16EchoBandHigh, a.s16EchoBandLow},
        {"s16EchoBandHigh2: %d <= s16EchoBandLow2: %d\n", a.s16EchoBandHigh2, a.s16EchoBandLow2},
        {"s16VioceProtectFreqL1: %d <= s16VioceProtectFreqL: %d\n", a.s16VioceProtectFreqL1, a.s16VioceProtectFreqL},
    };
    // Each high edge must exceed its low edge. High 10 with low 10 fails.
    for (const pair& p : pairs) {
        if (p.hi <= p.lo) {
            failed();
            AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, p.fmt, p.hi, p.lo);
        }
    }
    return 0;
}

VX_S32 check_aec(const AI_VQE_CONFIG_S& v, const aec_ref& ref, int d, int c) {
    const char* fn = "AiCheckVqeAec";
    const VQE_AEC_CONFIG_S& a = v.stAecCfg;
    // The reference-frame conflict and the output ids are checked even in default mode, before
    // bUsrMode.
    if (ref.ref_frame_on)
        AI_VQE_FAIL(fn, AUDIO_ERR_NOT_SUPPORT,
                    "Aec do not support open when aec reference frame is enable, ai chn:%d\n", c);
    // The unsigned cast turns a negative id into a huge value, so -1 fails the same test as 3.
    // These failures carry output-side error codes.
    if (static_cast<VX_U32>(ref.ao_dev) > 2) {
        MPI_TRACE_FN(fn, "ao dev %d is invalid\n", ref.ao_dev);
        return VX_ERR_AO(AUDIO_ERR_INVALID_DEVID);
    }
    if (static_cast<VX_U32>(ref.ao_chn) > 19) {
        MPI_TRACE_FN(fn, "ao chnid %d is invalid\n", ref.ao_chn);
        return VX_ERR_AO(AUDIO_ERR_INVALID_CHNID);
    }
    if (a.bUsrMode > 1) AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "bUsrMode: %d error!\n", a.bUsrMode);
    if (a.bUsrMode == 0) return 0;
    auto failed = [&] { MPI_TRACE_FN(fn, "Ai dev: %d, ai chn:%d, enable aec failed because of wrong param!\n", d, c); };
    if (out_of(a.s8CngMode, 0, 1) || out_of(a.s16DTHnlSortQTh, 0, 32767) || out_of(a.s8NearAllPassEnergy, 0, 2) ||
        out_of(a.s8NearCleanSupEnergy, 0, 2)) {
        failed();
        MPI_TRACE_FN(fn, "s8CngMode: %d [0,1]\n", a.s8CngMode);
        MPI_TRACE_FN(fn, "s16DTHnlSortQTh: %d [0,32767]\n", a.s16DTHnlSortQTh);
        MPI_TRACE_FN(fn, "s8NearAllPassEnergy: %d [0,2]\n", a.s8NearAllPassEnergy);
        MPI_TRACE_FN(fn, "s8NearCleanSupEnergy: %d [0,2]\n", a.s8NearCleanSupEnergy);
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    // Seven ERL values, each 0..18, unlike the six band edges checked next.
    for (int i = 0; i < 7; ++i) {
        if (out_of(a.s16ERL[i], 0, 18)) {
            failed();
            AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "s16ERL[%d]: %d [0,18]\n", i, a.s16ERL[i]);
        }
    }
    // The bands come last because their limit depends on the general work rate.
    return check_aec_bands(a, v.s32WorkSampleRate, d, c);
}

VX_S32 check_hpf(const VQE_HPF_CONFIG_S& h, int c) {
    const char* fn = "AiCheckHpf";
    if (h.bUsrMode > 1) AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "bUsrMode: %d error!\n", h.bUsrMode);
    // The frequency matters only in user mode, where 80, 120 and 150 are the only values accepted.
    if (h.bUsrMode == 1 && h.enHpfFreq != 80 && h.enHpfFreq != 120 && h.enHpfFreq != 150)
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "hpf freq: %d is invalid, ai chn:%d.\n", h.enHpfFreq, c);
    return 0;
}

VX_S32 check_rnr(const VQE_RNR_CONFIG_S& r, int rate, int c) {
    const char* fn = "AiCheckRnr";
    if (r.bUsrMode > 1) AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "bUsrMode: %d error!\n", r.bUsrMode);
    if (r.bUsrMode == 0) return 0;
    if (out_of(r.s32MaxNrLevel, 2, 20))
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "rnr MaxNrLevel: %d is invalid, ai chn:%d.\n", r.s32MaxNrLevel, c);
    if (out_of(r.s32NoiseThresh, -80, -20))
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "rnr NoiseThresh: %d is invalid, ai chn:%d.\n", r.s32NoiseThresh, c);
    if (out_of(r.s32NrMode, 0, 1))
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "rnr NrMode: %d is invalid, ai chn:%d.\n", r.s32NrMode, c);
    // Mode 1 is refused at 48000, the one rate check_vqe allows rnr to use alone.
    if (r.s32NrMode == 1 && rate == 48000)
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "rnr NrMode: %d NOT support WorkSampleRate(48000), ai chn:%d.\n",
                    r.s32NrMode, c);
    return 0;
}

VX_S32 check_anr(const VQE_ANR_CONFIG_S& n, int c) {
    const char* fn = "AiCheckAnr";
    if (n.bUsrMode > 1) AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "bUsrMode: %d error!\n", n.bUsrMode);
    if (n.bUsrMode == 0) return 0;
    if (out_of(n.s16NrIntensity, 0, 25))
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "Anr NrIntensity: %d is invalid, ai chn:%d.\n", n.s16NrIntensity, c);
    if (out_of(n.s16NoiseDbThr, 30, 60))
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "Anr NoiseDbThr: %d is invalid, ai chn:%d.\n", n.s16NoiseDbThr, c);
    if (out_of(n.s8SpProSwitch, 0, 1))
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "Anr SpProSwitch: %d is invalid, ai chn:%d.\n", n.s8SpProSwitch, c);
    return 0;
}

VX_S32 check_hdr(const VQE_HDR_CONFIG_S& h, int d, int c) {
    const char* fn = "AiCheckHdr";
    // Mode 0 only traces and passes. Any value other than 0 or 1 fails.
    if (h.bUsrMode == 0) {
        MPI_TRACE_FN(fn, "bUsrMode of Hdr cannot be VX_FALSE without ACODEC!\n");
        return 0;
    }
    if (h.bUsrMode != 1) AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "stHdrCfg.bUsrMode: %d error!\n", h.bUsrMode);
    // top only caps the printed upper limit at 120. The test itself uses min..max, so a minimum
    // above the maximum makes every mic gain fail.
    const int top = h.s32MaxGaindB < 120 ? h.s32MaxGaindB : 120;
    // A null callback fails even when every gain is in range.
    if (!out_of(h.s32MaxGaindB, 0, 120) && !out_of(h.s32MinGaindB, 0, 120) && !out_of(h.s32MicGainStepdB, 1, 3) &&
        !out_of(h.s32MicGaindB, h.s32MinGaindB, h.s32MaxGaindB) && h.pcallback)
        return 0;
    MPI_TRACE_FN(fn, "Ai dev: %d, ai chn:%d, enable hdr failed because of wrong param!\n", d, c);
    MPI_TRACE_FN(fn, "s32MaxGaindB: %d [0,120]\n", h.s32MaxGaindB);
    MPI_TRACE_FN(fn, "s32MinGaindB: %d [0,120]\n", h.s32MinGaindB);
    MPI_TRACE_FN(fn, "s32MicGainStepdB: %d [1,3]\n", h.s32MicGainStepdB);
    MPI_TRACE_FN(fn, "s32MicGaindB: %d [%d,%d]\n", h.s32MicGaindB, h.s32MinGaindB, top);
    MPI_TRACE_FN(fn, "pcallback: %p \n", h.pcallback);
    return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
}

VX_S32 check_eq(const VQE_EQ_CONFIG_S& e, int c) {
    // All ten band gains must be within -100..20 dB. There is no user-mode switch here.
    for (int i = 0; i < 10; ++i)
        if (out_of(e.s8GaindB[i], -100, 20))
            AI_VQE_FAIL("AiCheckEq", AUDIO_ERR_ILLEGAL_PARAM, "eq s8GaindB[%d]: %d[-100,20] is invalid, ai chn:%d.\n", i,
                        e.s8GaindB[i], c);
    return 0;
}

}  // namespace

// General checks, in order: frame length, work state, work rate, modules allowed at 48000, switch
// values, at least one module on, rnr exclusivity, then eq's need for agc.
VX_S32 check_vqe(const AI_VQE_CONFIG_S& v, int c) {
    const char* fn = "AiCheckVqe";
    if (out_of(v.s32FrameSample, 80, 4096))
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "frame length: %d is invalid, ai chn:%d.\n", v.s32FrameSample, c);
    if (v.enWorkstate > 2)
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "work mode: %d is invalid, ai chn:%d.\n", v.enWorkstate, c);
    const VX_S32 r = v.s32WorkSampleRate;
    if (r != 8000 && r != 16000 && r != 48000)
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "work sample rate: %d is invalid, ai chn:%d.\n", r, c);
    // Only the value 1 is tested here. A switch of 2 passes this line and is rejected by the next
    // check.
    if (r == 48000 && (v.bAecOpen == 1 || v.bAgcOpen == 1 || v.bAnrOpen == 1 || v.bEqOpen == 1))
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, " work sample rate: %d is valid only for rnr hpf , ai chn:%d.\n", r, c);
    if (v.bAgcOpen > 1 || v.bAecOpen > 1 || v.bAnrOpen > 1 || v.bHpfOpen > 1 || v.bRnrOpen > 1 || v.bEqOpen > 1 ||
        v.bHdrOpen > 1)
        AI_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM,
                    "flag of agc: %d, aec: %d, anr: %d, hpf: %d rnr: %d eq: %d hdr: %d is invalid, ai chn:%d\n",
                    v.bAgcOpen, v.bAecOpen, v.bAnrOpen, v.bHpfOpen, v.bRnrOpen, v.bEqOpen, v.bHdrOpen, c);
    if (!v.bAgcOpen && !v.bAecOpen && !v.bAnrOpen && !v.bHpfOpen && !v.bRnrOpen && !v.bEqOpen && !v.bHdrOpen)
        AI_VQE_FAIL(fn, AUDIO_ERR_NOT_PERM,
                    "all flag of agc: %d, aec: %d, anr: %d, hpf: %d rnr: %d eq: %d hdr:%d is false, ai chn:%d\n",
                    v.bAgcOpen, v.bAecOpen, v.bAnrOpen, v.bHpfOpen, v.bRnrOpen, v.bEqOpen, v.bHdrOpen, c);
    // rnr may run only with hpf and hdr. For example, rnr with anr fails with not-permitted, not
    // illegal-parameter.
    if (v.bRnrOpen && (v.bAnrOpen || v.bAecOpen || v.bAgcOpen || v.bEqOpen))
        AI_VQE_FAIL(fn, AUDIO_ERR_NOT_PERM,
                    " anr: %d (agc: %d, aec: %d, eq: %d), rnr: %d cannot both be true at the same time, ai chn:%d\n",
                    v.bAnrOpen, v.bAgcOpen, v.bAecOpen, v.bEqOpen, v.bRnrOpen, c);
    if (v.bEqOpen && !v.bAgcOpen)
        AI_VQE_FAIL(fn, AUDIO_ERR_NOT_PERM, " eq cannot be open when agc close, ai chn:%d\n", c);
    return 0;
}

// Checks only switched-on modules, in the order agc, aec, hpf, rnr, anr, hdr, eq, and stops at the
// first failure. *failed is written only on failure, so the caller must initialise it.
VX_S32 check_sections(const AI_VQE_CONFIG_S& v, const aec_ref& ref, int d, int c, const char** failed) {
    VX_S32 ret = 0;
    if (v.bAgcOpen && (ret = check_agc(v.stAgcCfg, d, c)) != 0)
        *failed = "agc";
    else if (v.bAecOpen && (ret = check_aec(v, ref, d, c)) != 0)
        *failed = "aec";
    else if (v.bHpfOpen && (ret = check_hpf(v.stHpfCfg, c)) != 0)
        *failed = "hpf";
    else if (v.bRnrOpen && (ret = check_rnr(v.stRnrCfg, v.s32WorkSampleRate, c)) != 0)
        *failed = "rnr";
    else if (v.bAnrOpen && (ret = check_anr(v.stAnrCfg, c)) != 0)
        *failed = "Anr";
    else if (v.bHdrOpen && (ret = check_hdr(v.stHdrCfg, d, c)) != 0)
        *failed = "Hdr";
    else if (v.bEqOpen && (ret = check_eq(v.stEqCfg, c)) != 0)
        *failed = "eq";
    return ret;
}

}  // namespace ai
