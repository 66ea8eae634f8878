// A capture channel's enhancement: attributes into the engine's configuration
// and back, switching it on and off, and its volume.
#include <string.h>

#include "ai_internal.h"
#include "ai_vqe_check.h"
#include "mpi_internal.h"
#include "platform/platform.h"

using namespace ai;

namespace {

// Copies the work rate, frame size, work state and the seven module sections, but no switches,
// channel counts or path flag. The same template serves both directions: user attributes into the
// engine configuration, and engine configuration back into user attributes or the debug record.
template <class D, class S>
void copy_settings(D& d, const S& s) {
    d.s32WorkSampleRate = s.s32WorkSampleRate;
    d.s32FrameSample = s.s32FrameSample;
    d.enWorkstate = s.enWorkstate;
    d.stHpfCfg = s.stHpfCfg;
    d.stAecCfg = s.stAecCfg;
    d.stAnrCfg = s.stAnrCfg;
    d.stRnrCfg = s.stRnrCfg;
    d.stAgcCfg = s.stAgcCfg;
    d.stEqCfg = s.stEqCfg;
    d.stHdrCfg = s.stHdrCfg;
}

// The switches in the channel's order: hpf, aec, anr, rnr, agc, eq, hdr.
template <class T>
void switches_into(T& t, const VX_U32 open[7]) {
    t.bHpfOpen = open[0];
    t.bAecOpen = open[1];
    t.bAnrOpen = open[2];
    t.bRnrOpen = open[3];
    t.bAgcOpen = open[4];
    t.bEqOpen = open[5];
    t.bHdrOpen = open[6];
}

// A module that is switched off counts as unchanged whatever its section holds. Only switched-on
// sections are compared byte for byte.
bool same_section(bool on, const void* a, const void* b, size_t n) { return !on || memcmp(a, b, n) == 0; }

// Whether a new configuration asks for nothing the set one does not already do.
bool unchanged(const channel& c, const UPVQE_CONFIG_S& old, const AI_VQE_CONFIG_S& v, int ao_dev, int ao_chn) {
    // Rebuilds the switches as last set, from au32VqeOpen, into a zeroed record. The bytes before
    // s32WorkSampleRate are then compared whole, so any byte there that differs from this
    // zeroed-plus-switches image, not only a switch, counts as a change.
    AI_VQE_CONFIG_S was;
    memset(&was, 0, sizeof was);
    switches_into(was, c.au32VqeOpen);
    if (memcmp(&was, &v, offsetof(AI_VQE_CONFIG_S, s32WorkSampleRate)) != 0) return false;
    if (old.s32WorkSampleRate != v.s32WorkSampleRate || old.s32FrameSample != v.s32FrameSample ||
        old.enWorkstate != v.enWorkstate)
        return false;
    // The output device and channel used as the echo reference only matter while aec is asked for.
    if (v.bAecOpen && (c.s32AecAoDev != ao_dev || c.s32AecAoChn != ao_chn)) return false;
    return same_section(v.bHpfOpen, &old.stHpfCfg, &v.stHpfCfg, sizeof v.stHpfCfg) &&
           same_section(v.bAecOpen, &old.stAecCfg, &v.stAecCfg, sizeof v.stAecCfg) &&
           same_section(v.bAnrOpen, &old.stAnrCfg, &v.stAnrCfg, sizeof v.stAnrCfg) &&
           same_section(v.bRnrOpen, &old.stRnrCfg, &v.stRnrCfg, sizeof v.stRnrCfg) &&
           same_section(v.bAgcOpen, &old.stAgcCfg, &v.stAgcCfg, sizeof v.stAgcCfg) &&
           same_section(v.bEqOpen, &old.stEqCfg, &v.stEqCfg, sizeof v.stEqCfg) &&
           same_section(v.bHdrOpen, &old.stHdrCfg, &v.stHdrCfg, sizeof v.stHdrCfg);
}

// The shared state entry is indexed by device row (index / AI_CHN_PER_DEV) and column (index %
// AI_CHN_PER_DEV), as in MPI_AI_Exit. Its flag is written under the entry's mutex; the channel's
// own copy is covered by the caller's chn_lock.
void publish_vqe_enable(int index, VX_U32 on) {
    AI_VQE_STATE_S& s = g_astVqeState[index / AI_CHN_PER_DEV][index % AI_CHN_PER_DEV];
    pthread_mutex_lock(&s.mutex);
    s.bVqeEnable = on;
    pthread_mutex_unlock(&s.mutex);
    chn(index).bVqeEnable = on;
}

// The debug record of an enabled engine: no rates, channel counts or path.
AI_VQE_DBG_S enabled_record(const UPVQE_CONFIG_S& cfg) {
    AI_VQE_DBG_S rec;
    memset(&rec, 0, sizeof rec);
    rec.bEnable = 1;
    UPVQE_CONFIG_S& r = rec.stConfig;
    r.bHpfOpen = cfg.bHpfOpen;
    r.bAecOpen = cfg.bAecOpen;
    r.bAnrOpen = cfg.bAnrOpen;
    r.bRnrOpen = cfg.bRnrOpen;
    r.bAgcOpen = cfg.bAgcOpen;
    r.bEqOpen = cfg.bEqOpen;
    r.bHdrOpen = cfg.bHdrOpen;
    copy_settings(r, cfg);
    // With aec off, its section is blanked the same way vqe_off_record blanks it, with CngMode 2,
    // so the recorded aec values never look like a real configuration.
    if (!cfg.bAecOpen) {
        memset(&r.stAecCfg, 0, sizeof r.stAecCfg);
        r.stAecCfg.s8CngMode = 2;
    }
    return rec;
}

VX_S32 vqe_on_check(int d, int c, const char* fn) {
    const channel& ch = chn(index_of(d, c));
    // Both the flag and the engine handle are needed, because the volume calls dereference hUpVqe.
    if (!ch.bVqeEnable || !ch.hUpVqe) {
        MPI_TRACE_FN(fn, "AI chn %d is not config vqe!\n", c);
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    return 0;
}

}  // namespace

extern "C" {

// Allowed only on an enabled channel whose enhancement is off. The general check comes first. The
// rates are then taken either from the engine already built, when an earlier configuration or
// resampling exists, or from the device attribute. After that the switched-on modules are checked,
// the engine is rebuilt with one channel in and out, and the switches are stored on the channel
// for later enables.
VX_S32 VX_MPI_AI_SetVqeAttr(VX_S32 AiDevId, VX_S32 AiChn, VX_S32 AoDevId, VX_S32 AoChn,
                            const AI_VQE_CONFIG_S* pstVqeConfig) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstVqeConfig);
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    const AI_VQE_CONFIG_S& v = *pstVqeConfig;
    if (!c.bChnEnable) {
        MPI_TRACE("AI chn %d is not enable\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_UNEXIST);
    }
    if (c.bVqeEnable) {
        MPI_TRACE("AI chn %d has enable vqe! Please disable vqe then config it!\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    VX_S32 ret = check_vqe(v, AiChn);
    if (ret != 0) {
        MPI_TRACE("AI chn %d check vqe parameter failed!\n", AiChn);
        return ret;
    }
    UPVQE_CONFIG_S cfg;
    memset(&cfg, 0, sizeof cfg);
    // A channel that only resamples already has an engine, so its in and out rates are kept rather
    // than reset to the device rate.
    if (c.bVqeCfg || c.bResmpEnable) {
        UPVQE_CONFIG_S old;
        if (MPI_AI_GetVqeAttr(AiDevId, AiChn, &old) != 0) {
            MPI_TRACE("AiDev: %d get vqe attr failed!\n", AiDevId);
            return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
        }
        // The early return needs an earlier VX_MPI_AI_SetVqeAttr configuration. A resampling-only
        // channel always rebuilds, even if the values match.
        if (c.bVqeCfg && unchanged(c, old, v, AoDevId, AoChn)) return 0;
        cfg.s32InSampleRate = old.s32InSampleRate;
        cfg.s32OutSampleRate = old.s32OutSampleRate;
    } else {
        AIO_ATTR_S a;
        if (pub_attr(AiDevId, &a) != 0) {
            MPI_TRACE("AiDev: %d haven't set attr!\n", AiDevId);
            return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
        }
        if (a.enSamplerate == 64000 || a.enSamplerate == 96000) {
            MPI_TRACE("vqe is not permit when Ai samplerate is %d!\n", a.enSamplerate);
            return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
        }
        // For example, a device at 16000 gives in = out = 16000, so without resampling the engine
        // does no rate change.
        cfg.s32InSampleRate = cfg.s32OutSampleRate = static_cast<VX_S32>(a.enSamplerate);
    }
    const char* failed = nullptr;
    ret = check_sections(v, aec_ref{c.bAecRefFrame != 0, AoDevId, AoChn}, AiDevId, AiChn, &failed);
    if (ret != 0) {
        MPI_TRACE("AI chn %d check vqe %s parameter failed!\n", AiChn, failed);
        return ret;
    }
    // The reference pair is stored only for aec, and unchanged() compares against it on the next
    // call.
    if (v.bAecOpen) {
        c.s32AecAoDev = AoDevId;
        c.s32AecAoChn = AoChn;
    }
    copy_settings(cfg, v);
    cfg.s32InChnCnt = 1;
    cfg.s32OutChnCnt = 1;
    cfg.bModulePath = 1;
    if (rebuild_engine(idx, cfg) != 0) {
        MPI_TRACE("Ai dev: %d, ai chn:%d, create vqe fail.\n", AiDevId, AiChn);
        return VX_ERR_AI(AUDIO_ERR_VQE);
    }
    c.bVqeCfg = 1;
    c.u32VqeCfgKind = 1;
    // Nine entries with the last two zero, while switches_into reads only the first seven. Index 1
    // is aec, which DisableVqe tests.
    const VX_U32 open[9] = {v.bHpfOpen, v.bAecOpen, v.bAnrOpen, v.bRnrOpen, v.bAgcOpen, v.bEqOpen, v.bHdrOpen, 0, 0};
    memcpy(c.au32VqeOpen, open, sizeof open);
    return 0;
}

VX_S32 VX_MPI_AI_GetVqeAttr(VX_S32 AiDevId, VX_S32 AiChn, AI_VQE_CONFIG_S* pstVqeConfig) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstVqeConfig);
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    // A channel configured by another path, with u32VqeCfgKind not 1, cannot be read back through
    // these attributes.
    if (c.bVqeCfg && c.u32VqeCfgKind != 1) {
        MPI_TRACE("AI chn %d isn't config vqe by  VX_MPI_AI_SetVqeAttr!\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    if ((!c.bVqeCfg && !c.bResmpEnable) || !c.hUpVqe) {
        MPI_TRACE("AI chn %d is not config vqe and resmp!\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    UPVQE_CONFIG_S cfg;
    VX_S32 ret = VX_UPVQE_GetConfig(c.hUpVqe, &cfg);
    if (ret != 0) {
        MPI_TRACE("Ai dev: %d, ai chn:%d, get vqe attr fail, s32Ret: 0x%x.\n", AiDevId, AiChn, (unsigned)ret);
        return VX_ERR_AI(AUDIO_ERR_VQE);
    }
    memset(pstVqeConfig, 0, sizeof *pstVqeConfig);
    // The switches come from the channel record, not the engine. After DisableVqe the engine holds
    // every switch off, but the user's choice is still reported.
    switches_into(*pstVqeConfig, c.au32VqeOpen);
    copy_settings(*pstVqeConfig, cfg);
    return 0;
}

// Returns 0 at once when already enabled. Needs a stored configuration, a mono device, a channel
// number below the device's channel count, and an engine input rate equal to the device rate. On a
// failed rebuild bVqeCfg is cleared, so VX_MPI_AI_SetVqeAttr must be called again.
VX_S32 VX_MPI_AI_EnableVqe(VX_S32 AiDevId, VX_S32 AiChn) {
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    if (!c.bChnEnable) {
        MPI_TRACE("AI chn %d is not enable\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_UNEXIST);
    }
    if (c.bVqeEnable) return 0;
    if (!c.bVqeCfg) {
        MPI_TRACE("AI chn %d is not config vqe attr!\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
    }
    AIO_ATTR_S a;
    if (pub_attr(AiDevId, &a) != 0) {
        MPI_TRACE("AiDev: %d haven't set attr!\n", AiDevId);
        return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
    }
    if (a.enSoundmode == AUDIO_SOUND_MODE_STEREO) {
        MPI_TRACE("vqe don't support stereo!\n");
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (static_cast<VX_U32>(AiChn) >= a.u32ChnCnt) {
        MPI_TRACE("enable vqe fail, Aidev%d don't have chn%d\n", AiDevId, AiChn);
        return VX_ERR_AI(AUDIO_ERR_INVALID_CHNID);
    }
    UPVQE_CONFIG_S cfg;
    if (MPI_AI_GetVqeAttr(AiDevId, AiChn, &cfg) != 0) {
        MPI_TRACE("AiDev: %d get vqe attr failed!\n", AiDevId);
        return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
    }
    if (static_cast<VX_U32>(cfg.s32InSampleRate) != a.enSamplerate) {
        MPI_TRACE("vqe's sample rate in:%d and device's sample rate:%d must be same!\n", cfg.s32InSampleRate,
                  a.enSamplerate);
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    // The engine configuration read back has all switches off after a disable, so the stored ones
    // are put back before rebuilding.
    switches_into(cfg, c.au32VqeOpen);
    if (cfg.bAecOpen) {
        if (c.bAecRefFrame) {
            MPI_TRACE("Aec do not support open when aec reference frame is enable, ai chn:%d\n", AiChn);
            return VX_ERR_AI(AUDIO_ERR_NOT_SUPPORT);
        }
        AI_AO_CHN_S ref = {c.s32AecAoDev, c.s32AecAoChn};
        // The driver is told the echo reference output before the engine is rebuilt. If it
        // refuses, nothing else has changed yet.
        VX_S32 ret = plat_ioctl(fd(idx), AI_ENABLE_VQE, &ref);
        if (ret != 0) return ret;
        c.u32AecMissCnt = 0;
    }
    if (rebuild_engine(idx, cfg) != 0) {
        c.bVqeCfg = 0;
        MPI_TRACE("Ai dev: %d, ai chn:%d, create vqe fail.\n", AiDevId, AiChn);
        return VX_ERR_AI(AUDIO_ERR_VQE);
    }
    // The enable flag is published only after the engine exists, so a reader of the shared entry
    // never sees enabled without a handle.
    publish_vqe_enable(idx, 1);
    AI_VQE_DBG_S rec = enabled_record(cfg);
    MPI_AI_SetVqeDbgInfo(AiDevId, AiChn, &rec);
    return 0;
}

VX_S32 VX_MPI_AI_DisableVqe(VX_S32 AiDevId, VX_S32 AiChn) {
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    // Disabling twice is harmless, and the second call does nothing.
    if (!c.bVqeEnable) return 0;
    if (c.au32VqeOpen[1]) {
        VX_S32 ret = plat_ioctl(fd(idx), AI_DISABLE_VQE, nullptr);
        if (ret != 0) return ret;
    }
    UPVQE_CONFIG_S cfg;
    if (MPI_AI_GetVqeAttr(AiDevId, AiChn, &cfg) != 0) {
        MPI_TRACE("AiDev: %d get vqe attr failed!\n", AiDevId);
        return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
    }
    // Every module switch, including drc and peq, is turned off. The rates and sections are kept,
    // so the rebuilt engine can still resample and a later enable can reuse the configuration,
    // since bVqeCfg stays set.
    cfg.bHpfOpen = cfg.bAecOpen = cfg.bAnrOpen = cfg.bRnrOpen = cfg.bAgcOpen = 0;
    cfg.bEqOpen = cfg.bHdrOpen = cfg.bDrcOpen = cfg.bPeqOpen = 0;
    if (rebuild_engine(idx, cfg) != 0) {
        MPI_TRACE("Ai dev: %d, ai chn:%d, create vqe fail.\n", AiDevId, AiChn);
        return VX_ERR_AI(AUDIO_ERR_VQE);
    }
    publish_vqe_enable(idx, 0);
    AI_VQE_DBG_S off = vqe_off_record();
    MPI_AI_SetVqeDbgInfo(AiDevId, AiChn, &off);
    return 0;
}

VX_S32 VX_MPI_AI_SetVqeVolume(VX_S32 AiDevId, VX_S32 AiChn, VX_S32 s32VolumeDb) {
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    // The range -20..10 dB is checked before the enable state, so an out-of-range value is
    // reported as illegal even on a channel without enhancement.
    if (s32VolumeDb < -20 || s32VolumeDb > 10) {
        MPI_TRACE("s32VolumeDb %d is illegal!\n", s32VolumeDb);
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    VX_S32 ret = vqe_on_check(AiDevId, AiChn, __func__);
    if (ret != 0) return ret;
    if (VX_UPVQE_SetGain(c.hUpVqe, s32VolumeDb) != 0) {
        MPI_TRACE("AI chn %d set vqe volume failed!\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_VQE);
    }
    // The engine gain is set first, then the same value goes to the driver through a local copy
    // whose address the ioctl takes.
    VX_S32 vol = s32VolumeDb;
    return plat_ioctl(fd(idx), AI_SET_VQE_VOLUME, &vol);
}

VX_S32 VX_MPI_AI_GetVqeVolume(VX_S32 AiDevId, VX_S32 AiChn, VX_S32* ps32VolumeDb) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(ps32VolumeDb);
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    VX_S32 ret = vqe_on_check(AiDevId, AiChn, __func__);
    if (ret != 0) return ret;
    // The volume is read from the engine, not from the driver.
    if (VX_UPVQE_GetGain(c.hUpVqe, ps32VolumeDb) != 0) {
        MPI_TRACE("AI chn %d get vqe volume failed!\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_VQE);
    }
    return 0;
}

}  // extern "C"
