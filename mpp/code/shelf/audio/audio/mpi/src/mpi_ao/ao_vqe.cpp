// Playback enhancement attributes: checks, the engine configuration built from
// them, reading them back, switching enhancement on and off.
#include <string.h>

#include "ao_internal.h"
#include "mpi_internal.h"

using namespace ao;

namespace {

// Traces the message and returns the output error code from the enclosing function, so check_vqe
// stops at its first failing rule.
#define AO_VQE_FAIL(fn, code, ...)            \
    do {                                      \
        MPI_TRACE_FN(fn, __VA_ARGS__);        \
        return VX_ERR_AO(code);               \
    } while (0)

VX_S32 check_vqe(const AO_VQE_CONFIG_S& v, int chn) {
    const char* fn = "AoCheckVqe";
    // The frame length must lie in 80..4096 points inclusive; 80 and 4096 pass, while 79 fails.
    if (v.s32FrameSample < 80 || v.s32FrameSample > 4096)
        AO_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "frame length: %d is invalid, ao chn:%d.\n", v.s32FrameSample, chn);
    // Work states 0, 1 and 2 pass; anything above 2 fails.
    if (v.enWorkstate > 2)
        AO_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "work mode: %d is invalid, ao chn:%d.\n", v.enWorkstate, chn);
    const VX_S32 r = v.s32WorkSampleRate;
    if (r != 8000 && r != 16000 && r != 48000)
        AO_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "work sample rate: %d is invalid, ao chn:%d.\n", r, chn);
    // At 48000 only the high-pass filter may run: 48000 with hpf alone passes, while 48000 with
    // agc set to 1 fails.
    if (r == 48000 && (v.bAgcOpen == 1 || v.bAnrOpen == 1 || v.bEqOpen == 1))
        AO_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, " work sample rate: %d is valid only for hpf, ao chn:%d.\n", r, chn);
    // Each switch must be 0 or 1; a switch of 2 at 48000 escapes the rule above and fails here
    // instead.
    if (v.bAgcOpen > 1 || v.bAnrOpen > 1 || v.bHpfOpen > 1 || v.bEqOpen > 1)
        AO_VQE_FAIL(fn, AUDIO_ERR_ILLEGAL_PARAM, "flag of agc: %d, anr: %d, hpf: %d  eq: %d is invalid, ao chn:%d\n",
                    v.bAgcOpen, v.bAnrOpen, v.bHpfOpen, v.bEqOpen, chn);
    // At least one unit must be on; all four off gets the not-permitted code rather than
    // illegal-parameter.
    if (!v.bAgcOpen && !v.bAnrOpen && !v.bHpfOpen && !v.bEqOpen)
        AO_VQE_FAIL(fn, AUDIO_ERR_NOT_PERM, "all flag of agc: %d, anr: %d, hpf: %d, eq: %d is false, ao chn:%d\n",
                    v.bAgcOpen, v.bAnrOpen, v.bHpfOpen, v.bEqOpen, chn);
    // The equalizer requires agc: eq at 1 with agc at 0 is refused.
    if (v.bEqOpen == 1 && v.bAgcOpen == 0)
        AO_VQE_FAIL(fn, AUDIO_ERR_NOT_PERM, " eq cannot be open when agc close, , ao chn:%d\n", chn);
    return 0;
}

// The output reads these fields unsigned where the input reads them signed.
bool check_agc(const VQE_AGC_CONFIG_S& g, int dev, int chn) {
    const char* fn = "AoCheckAgc";
    // A bUsrMode of 0 means the values below are not checked at all.
    if (g.bUsrMode > 1) {
        MPI_TRACE_FN(fn, "bUsrMode: %d error!\n", g.bUsrMode);
        return false;
    }
    if (g.bUsrMode == 0) return true;
    // The unsigned casts turn a negative value into a large one, so an s8MaxGain of -1 reads as
    // 255 and fails the limit of 30; the noise floor and target level are compared signed because
    // their ranges are negative.
    const bool bad = static_cast<VX_U16>(g.s16NoiseSupSwitch) > 1 || static_cast<VX_U8>(g.s8ImproveSNR) > 2 ||
                     static_cast<VX_U8>(g.s8AdjustSpeed) > 10 || static_cast<VX_U8>(g.s8MaxGain) > 30 ||
                     g.s8NoiseFloor < -65 || g.s8NoiseFloor > -20 || static_cast<VX_U8>(g.s8OutputMode) > 1 ||
                     g.s8TargetLevel < -40 || g.s8TargetLevel > -1 || static_cast<VX_U8>(g.s8UseHighPassFilt) > 5;
    // On failure every field is traced along with its range, not only the one that failed.
    if (!bad) return true;
    MPI_TRACE_FN(fn, "Ao dev: %d, ao chn:%d, enable agc failed because of wrong param!\n", dev, chn);
    MPI_TRACE_FN(fn, "s16NoiseSupSwitch: %d [0,1]\n", g.s16NoiseSupSwitch);
    MPI_TRACE_FN(fn, "s8ImproveSNR: %d [0,2]\n", g.s8ImproveSNR);
    MPI_TRACE_FN(fn, "s8AdjustSpeed: %d [0,10]\n", g.s8AdjustSpeed);
    MPI_TRACE_FN(fn, "s8MaxGain: %d[0,30]\n", g.s8MaxGain);
    MPI_TRACE_FN(fn, "s8NoiseFloor: %d[-65,-20]\n", g.s8NoiseFloor);
    MPI_TRACE_FN(fn, "s8OutputMode: %d [0,1]\n", g.s8OutputMode);
    MPI_TRACE_FN(fn, "s8TargetLevel: %d [-40,-1]\n", g.s8TargetLevel);
    MPI_TRACE_FN(fn, "s8UseHighPassFilt: %d [0,5]\n", g.s8UseHighPassFilt);
    return false;
}

bool check_hpf(const VQE_HPF_CONFIG_S& h, int chn) {
    if (h.bUsrMode > 1) {
        MPI_TRACE_FN("AoCheckHpf", "bUsrMode: %d error!\n", h.bUsrMode);
        return false;
    }
    // In user mode only 80, 120 and 150 are accepted; outside user mode the frequency is not
    // checked.
    if (h.bUsrMode == 1 && h.enHpfFreq != 80 && h.enHpfFreq != 120 && h.enHpfFreq != 150) {
        MPI_TRACE_FN("AoCheckHpf", "hpf freq: %d is invalid, ai chn:%d.\n", h.enHpfFreq, chn);
        return false;
    }
    return true;
}

bool check_anr(const VQE_ANR_CONFIG_S& n, int chn) {
    const char* fn = "AoCheckAnr";
    if (n.bUsrMode > 1) {
        MPI_TRACE_FN(fn, "bUsrMode: %d error!\n", n.bUsrMode);
        return false;
    }
    if (n.bUsrMode == 0) return true;
    // Cast to unsigned, a negative intensity such as -1 becomes 65535 and fails the limit of 25.
    if (static_cast<VX_U16>(n.s16NrIntensity) > 25) {
        MPI_TRACE_FN(fn, "Anr NrIntensity: %d is invalid, ao chn:%d.\n", n.s16NrIntensity, chn);
        return false;
    }
    // The noise threshold is compared signed and must lie in 30..60 inclusive.
    if (n.s16NoiseDbThr < 30 || n.s16NoiseDbThr > 60) {
        MPI_TRACE_FN(fn, "Anr NoiseDbThr: %d is invalid, ao chn:%d.\n", n.s16NoiseDbThr, chn);
        return false;
    }
    if (static_cast<VX_U8>(n.s8SpProSwitch) > 1) {
        MPI_TRACE_FN(fn, "Anr SpProSwitch: %d is invalid, ao chn:%d.\n", n.s8SpProSwitch, chn);
        return false;
    }
    return true;
}

bool check_eq(const VQE_EQ_CONFIG_S& e, int chn) {
    // All ten gains must lie in -100..20; the first one out of range is traced and ends the check.
    for (int i = 0; i < 10; ++i) {
        if (e.s8GaindB[i] < -100 || e.s8GaindB[i] > 20) {
            MPI_TRACE_FN("AoCheckEq", "eq s8GaindB[%d]: %d[-100,20] is invalid, ao chn:%d.\n", i, e.s8GaindB[i], chn);
            return false;
        }
    }
    return true;
}

// The settings the attributes and the engine configuration share, both ways.
template <class D, class S>
void copy_settings(D& d, const S& s) {
    // The field names match in AO_VQE_CONFIG_S and DNVQE_CONFIG_S, so one template serves both
    // directions; neither the rates nor the band processing flag are copied.
    d.s32WorkSampleRate = s.s32WorkSampleRate;
    d.s32FrameSample = s.s32FrameSample;
    d.enWorkstate = s.enWorkstate;
    d.stHpfCfg = s.stHpfCfg;
    d.stAnrCfg = s.stAnrCfg;
    d.stAgcCfg = s.stAgcCfg;
    d.stEqCfg = s.stEqCfg;
}

// Switches are copied apart from the settings because the channel context keeps the switches while
// the engine keeps the settings.
template <class D, class S>
void copy_switches(D& d, const S& s) {
    d.bHpfOpen = s.bHpfOpen;
    d.bAnrOpen = s.bAnrOpen;
    d.bAgcOpen = s.bAgcOpen;
    d.bEqOpen = s.bEqOpen;
}

AO_VQE_DBG_S enabled_record(const DNVQE_CONFIG_S& cfg) {
    AO_VQE_DBG_S rec;
    memset(&rec, 0, sizeof rec);
    // The record takes the switches and settings of the configuration the engine was just built
    // with; every other field, the rates included, stays zero.
    rec.bVqeEnable = 1;
    copy_switches(rec.stConfig, cfg);
    copy_settings(rec.stConfig, cfg);
    return rec;
}

}  // namespace

extern "C" {

VX_S32 VX_MPI_AO_SetVqeAttr(VX_S32 AoDevId, VX_S32 AoChn, const AO_VQE_CONFIG_S* pstVqeConfig) {
    AO_CHECK_DEV(__func__, AoDevId);
    AO_CHECK_CHN(__func__, AoChn);
    if (pstVqeConfig == nullptr) return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    AO_CHN_FD(__func__, AoDevId, AoChn);
    AO_CHN_CTX_S& c = chn(idx);
    ao_chn_lock lk(c);
    const AO_VQE_CONFIG_S& v = *pstVqeConfig;
    if (c.bChnEnable != 1) {
        MPI_TRACE("AO chn %d is not enable\n", AoChn);
        return VX_ERR_AO(AUDIO_ERR_UNEXIST);
    }
    // Attributes can change only while enhancement is off, so a running engine is never rebuilt
    // from here.
    if (c.bVqeEnable == 1) {
        MPI_TRACE("AO chn %d has enable vqe! Please disable vqe then config it!\n", AoChn);
        return VX_ERR_AO(AUDIO_ERR_NOT_PERM);
    }
    // The top-level fields are validated before any engine or driver access.
    VX_S32 ret = check_vqe(v, AoChn);
    if (ret != 0) {
        MPI_TRACE("AO chn %d check vqe parameter failed!\n", AoChn);
        return ret;
    }
    DNVQE_CONFIG_S cfg;
    memset(&cfg, 0, sizeof cfg);
    // When an engine already exists because enhancement is configured or resampling is on, its
    // input and output rates are kept, so a new Set does not undo resampling; otherwise both rates
    // start at the device rate.
    if (c.bVqeCfg == 1 || c.bResmpEnable == 1) {
        DNVQE_CONFIG_S cur;
        if (get_engine_config(AoDevId, AoChn, &cur) != 0) {
            MPI_TRACE("AoDev: %d get vqe attr failed!\n", AoDevId);
            return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
        }
        cfg.s32InSampleRate = cur.s32InSampleRate;
        cfg.s32OutSampleRate = cur.s32OutSampleRate;
    } else {
        AIO_ATTR_S a;
        if (get_pub_attr(AoDevId, &a) != 0) {
            MPI_TRACE("AiDev: %d haven't set attr!\n", AoDevId);
            return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
        }
        // Without an existing engine, a device running at 64000 or 96000 cannot take enhancement.
        if (a.enSamplerate == 64000 || a.enSamplerate == 96000) {
            MPI_TRACE("vqe is not permit when Ao samplerate is %d!\n", a.enSamplerate);
            return VX_ERR_AO(AUDIO_ERR_NOT_PERM);
        }
        cfg.s32InSampleRate = cfg.s32OutSampleRate = static_cast<VX_S32>(a.enSamplerate);
    }
    const char* failed = nullptr;
    // Sub-blocks are checked only for units switched on, in the order agc, hpf, anr, eq; the first
    // failure names its unit and skips the checks after it.
    if (v.bAgcOpen == 1 && !check_agc(v.stAgcCfg, AoDevId, AoChn))
        failed = "agc";
    else if (v.bHpfOpen == 1 && !check_hpf(v.stHpfCfg, AoChn))
        failed = "hpf";
    else if (v.bAnrOpen == 1 && !check_anr(v.stAnrCfg, AoChn))
        failed = "anr";
    else if (v.bEqOpen == 1 && !check_eq(v.stEqCfg, AoChn))
        failed = "eq";
    if (failed) {
        MPI_TRACE("AO chn %d check vqe %s parameter failed!\n", AoChn, failed);
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    // The band processing flag comes from the channel, while cfg's four switches stay zero, so the
    // rebuilt engine has the settings but no unit running until Enable copies the switches in.
    cfg.bMbcOpen = c.bMbcOpen;
    copy_settings(cfg, v);
    if (rebuild_engine(c, cfg) != 0) {
        MPI_TRACE("Ao dev: %d, ao chn:%d, create vqe fail.\n", AoDevId, AoChn);
        return VX_ERR_AO(AUDIO_ERR_VQE);
    }
    // bVqeCfg and the switches are saved only after the build succeeds; on failure the channel has
    // no engine and keeps its old flags.
    c.bVqeCfg = 1;
    copy_switches(c, v);
    return 0;
}

VX_S32 VX_MPI_AO_GetVqeAttr(VX_S32 AoDevId, VX_S32 AoChn, AO_VQE_CONFIG_S* pstVqeConfig) {
    AO_CHECK_DEV(__func__, AoDevId);
    AO_CHECK_CHN(__func__, AoChn);
    if (pstVqeConfig == nullptr) return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    AO_CHN_FD(__func__, AoDevId, AoChn);
    AO_CHN_CTX_S& c = chn(idx);
    ao_chn_lock lk(c);
    DNVQE_CONFIG_S cfg;
    // This fails with the not-permitted code when the channel has no engine, for instance before
    // any Set or resampling.
    VX_S32 ret = get_engine_config(AoDevId, AoChn, &cfg);
    if (ret != 0) return ret;
    // The switches come from the channel, because Set leaves the engine's switches at zero until
    // Enable.
    copy_switches(*pstVqeConfig, c);
    copy_settings(*pstVqeConfig, cfg);
    return 0;
}

VX_S32 VX_MPI_AO_EnableVqe(VX_S32 AoDevId, VX_S32 AoChn) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    AO_CHN_CTX_S& c = chn(idx);
    ao_chn_lock lk(c);
    if (c.bChnEnable != 1) {
        MPI_TRACE("AO chn %d is not enable\n", AoChn);
        return VX_ERR_AO(AUDIO_ERR_UNEXIST);
    }
    // Enabling twice returns 0 without a rebuild.
    if (c.bVqeEnable == 1) return 0;
    if (c.bVqeCfg != 1) {
        MPI_TRACE("AO chn %d is not config vqe attr!\n", AoChn);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    AIO_ATTR_S a;
    if (get_pub_attr(AoDevId, &a) != 0) {
        MPI_TRACE("AoDev: %d haven't set attr!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    if (a.enSoundmode == AUDIO_SOUND_MODE_STEREO) {
        MPI_TRACE("vqe don't support stereo!\n");
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (static_cast<VX_U32>(AoChn) >= a.u32ChnCnt) {
        MPI_TRACE("enable vqe fail, Aodev%d don't have chn%d\n", AoDevId, AoChn);
        return VX_ERR_AO(AUDIO_ERR_INVALID_CHNID);
    }
    DNVQE_CONFIG_S cfg;
    if (get_engine_config(AoDevId, AoChn, &cfg) != 0) {
        MPI_TRACE("AoDev: %d get vqe attr failed!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    // The engine's output rate must still equal the device rate; an engine built for 16000 on a
    // device since reconfigured to 8000 fails here.
    if (static_cast<VX_U32>(cfg.s32OutSampleRate) != a.enSamplerate) {
        MPI_TRACE("vqe's sample rate out:%d and device's sample rate:%d must be same!\n", cfg.s32OutSampleRate,
                  a.enSamplerate);
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    // The saved switches enter the engine configuration only at this point, and the rebuild turns
    // those units on.
    copy_switches(cfg, c);
    if (rebuild_engine(c, cfg) != 0) {
        MPI_TRACE("Ao dev: %d, ao chn:%d, create vqe fail.\n", AoDevId, AoChn);
        return VX_ERR_AO(AUDIO_ERR_VQE);
    }
    c.bVqeEnable = 1;
    AO_VQE_DBG_S rec = enabled_record(cfg);
    // The record is sent only after the rebuild has succeeded, and its return code is ignored.
    set_vqe_dbg(AoDevId, AoChn, &rec);
    return 0;
}

VX_S32 VX_MPI_AO_DisableVqe(VX_S32 AoDevId, VX_S32 AoChn) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    AO_CHN_CTX_S& c = chn(idx);
    ao_chn_lock lk(c);
    // Disabling when enhancement is already off returns 0 and sends no record.
    if (c.bVqeEnable == 0) return 0;
    DNVQE_CONFIG_S cfg;
    if (get_engine_config(AoDevId, AoChn, &cfg) != 0) {
        MPI_TRACE("AoDev: %d get vqe attr failed!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    // Only the four switches are cleared, so the rates and settings remain and resampling keeps
    // working; bVqeCfg stays 1.
    cfg.bHpfOpen = cfg.bAnrOpen = cfg.bAgcOpen = cfg.bEqOpen = 0;
    if (rebuild_engine(c, cfg) != 0) {
        MPI_TRACE("Ao dev: %d, ao chn:%d, create vqe fail.\n", AoDevId, AoChn);
        return VX_ERR_AO(AUDIO_ERR_VQE);
    }
    // The channel's saved switches are left as they are, so a later Enable turns the same units
    // back on.
    c.bVqeEnable = 0;
    AO_VQE_DBG_S off = vqe_off_record();
    set_vqe_dbg(AoDevId, AoChn, &off);
    return 0;
}

}  // extern "C"
