// Resampling of an output channel from a caller's rate to the device rate, in
// the channel's playback engine (which also carries enhancement).
#include <string.h>

#include "ao_internal.h"
#include "mpi_internal.h"

using namespace ao;

namespace ao {

namespace {

// Where a caller's rate may go, in the order the checks run.
VX_S32 check_resmp(int dev, int chn, VX_U32 rate) {
    // A rate outside this list fails at once with the illegal-parameter code, before the driver is
    // asked for device attributes; 8000 passes this step, 9600 does not.
    static const VX_U32 kRates[] = {8000, 12000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 64000};
    bool known = false;
    for (VX_U32 r : kRates) known = known || r == rate;
    const char* fn = "MPI_AO_CheckReSmp";
    if (!known) {
        MPI_TRACE_FN(fn, "AoChn %d resample in rate:%d is illegal!\n", chn, rate);
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    AIO_ATTR_S a;
    // The attributes come through channel 0's descriptor of this device, so this step can fail
    // even when the caller's own channel descriptor is bound.
    if (get_pub_attr(dev, &a) != 0) {
        MPI_TRACE_FN(fn, "can't get aodev%d's attribute!\n", dev);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    // Resampling to the same rate is refused: on a 16000 device, an input rate of 16000 gets the
    // not-permitted code.
    if (rate == a.enSamplerate) {
        MPI_TRACE_FN(fn, "resample out rate is the same as resample in rate, it's not allowed!\n");
        return VX_ERR_AO(AUDIO_ERR_NOT_PERM);
    }
    if (a.enSoundmode == AUDIO_SOUND_MODE_STEREO) {
        MPI_TRACE_FN(fn, "resample don't support stereo!\n");
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    // The channel must lie below the channel count the device was configured with, a tighter bound
    // than the per-device maximum the entry macros check.
    if (static_cast<VX_U32>(chn) >= a.u32ChnCnt) {
        MPI_TRACE_FN(fn, "enable resample fail,Aodev%d don't have chn%d\n", dev, chn);
        return VX_ERR_AO(AUDIO_ERR_INVALID_CHNID);
    }
    // An input of 64000 is accepted only toward an 8000 or 16000 device, so 64000 into 48000 fails
    // here although both rates are in the list.
    if (rate == 64000 && a.enSamplerate != 8000 && a.enSamplerate != 16000) {
        MPI_TRACE_FN(fn, "resample only support 64k->8k/16k!\n");
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    return 0;
}

VX_S32 enable_resmp(int dev, int chn, const VX_U32 attr[3]) {
    AO_CHN_CTX_S& c = ao::chn(index_of(dev, chn));
    DNVQE_CONFIG_S cfg;
    memset(&cfg, 0, sizeof cfg);
    // With neither enhancement configured nor the band processing open, there is no engine to
    // read, so the configuration starts from zero, with the work rate set to the output rate and
    // 80-point frames; otherwise the current engine's settings are kept and only the two rates
    // change.
    if (c.bVqeCfg == 0 && c.bMbcOpen == 0) {
        cfg.s32WorkSampleRate = static_cast<VX_S32>(attr[2]);
        cfg.s32FrameSample = 80;
    } else if (get_engine_config(dev, chn, &cfg) != 0) {
        MPI_TRACE_FN("MPI_AO_EnableReSmp", "AoDev: %d get vqe attr failed!\n", dev);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    cfg.s32InSampleRate = static_cast<VX_S32>(attr[1]);
    cfg.s32OutSampleRate = static_cast<VX_S32>(attr[2]);
    // rebuild_engine destroys the old engine first, so on failure the channel has no engine and
    // keeps its previous resampling flag.
    if (rebuild_engine(c, cfg) != 0) {
        MPI_TRACE_FN("MPI_AO_EnableReSmp", "Ao dev: %d, ao chn:%d, create resampler fail.\n", dev, chn);
        return VX_ERR_AO(AUDIO_ERR_VQE);
    }
    c.bResmpEnable = 1;
    // The triple is stored only after the engine exists, so a later Enable can compare the input
    // rate held in slot 1.
    memcpy(c.stResmpAttr, attr, sizeof c.stResmpAttr);
    return 0;
}

}  // namespace

VX_S32 disable_resmp(int dev, int chn) {
    AO_CHN_CTX_S& c = ao::chn(index_of(dev, chn));
    // A channel that is not resampling returns 0 without touching the engine.
    if (c.bResmpEnable == 0) return 0;
    const char* fn = "MPI_AO_DisableReSmp";
    DNVQE_CONFIG_S cfg;
    if (get_engine_config(dev, chn, &cfg) != 0) {
        MPI_TRACE_FN(fn, "AoDev: %d get vqe attr failed!\n", dev);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    AIO_ATTR_S a;
    if (get_pub_attr(dev, &a) != 0) {
        MPI_TRACE_FN(fn, "AoDev: %d haven't set attr!\n", dev);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    // Setting both rates to the device rate keeps the engine and its enhancement settings but
    // makes it run at a single rate.
    cfg.s32InSampleRate = cfg.s32OutSampleRate = static_cast<VX_S32>(a.enSamplerate);
    if (rebuild_engine(c, cfg) != 0) {
        MPI_TRACE_FN(fn, "Ao dev: %d, ao chn:%d, create resampler fail.\n", dev, chn);
        return VX_ERR_AO(AUDIO_ERR_VQE);
    }
    c.bResmpEnable = 0;
    return 0;
}

}  // namespace ao

extern "C" {

VX_S32 VX_MPI_AO_EnableReSmp(VX_S32 AoDevId, VX_S32 AoChn, VX_U32 enInSampleRate) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    AO_CHN_CTX_S& c = ao::chn(idx);
    ao_chn_lock lk(c);
    if (c.bChnEnable != 1) {
        MPI_TRACE("AO chn %d is not enable\n", AoChn);
        return VX_ERR_AO(AUDIO_ERR_UNEXIST);
    }
    if (c.bResmpEnable == 1) {
        // Enabling again with the same input rate returns 0 and changes nothing; a different rate
        // must go through Disable first.
        if (c.stResmpAttr[1] == enInSampleRate) return 0;
        MPI_TRACE("Resmp has been enable but the resamplerate:%d not the same as before:%d.\n", enInSampleRate,
                  c.stResmpAttr[1]);
        return VX_ERR_AO(AUDIO_ERR_NOT_PERM);
    }
    VX_S32 ret = check_resmp(AoDevId, AoChn, enInSampleRate);
    if (ret != 0) return ret;
    AIO_ATTR_S a;
    if (get_pub_attr(AoDevId, &a) != 0) {
        MPI_TRACE("can't get aodev%d's attribute!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    // A device running at 64000 or 96000 cannot be a resampling target; check_resmp has already
    // refused stereo devices and an input equal to the device rate.
    if (a.enSamplerate == 64000 || a.enSamplerate == 96000) {
        MPI_TRACE("Resmp is not permit when Ao samplerate is %d!\n", a.enSamplerate);
        return VX_ERR_AO(AUDIO_ERR_NOT_PERM);
    }
    // Slot 0 takes the device's points per frame, slot 1 the caller's rate and slot 2 the device
    // rate, e.g. {320, 8000, 16000} for an 8000 source on a 16000 device.
    const VX_U32 attr[3] = {a.u32PtNumPerFrm, enInSampleRate, a.enSamplerate};
    ret = enable_resmp(AoDevId, AoChn, attr);
    if (ret != 0) return ret;
    // The debug record is sent only after the engine change has succeeded, and its return code is
    // ignored.
    AO_RESMP_DBG_S dbg = {1, attr[0], attr[1], attr[2]};
    set_resmp_dbg(AoDevId, AoChn, &dbg);
    return 0;
}

VX_S32 VX_MPI_AO_DisableReSmp(VX_S32 AoDevId, VX_S32 AoChn) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    // The lock covers both the engine rebuild and the debug record, so another call locking this
    // channel sees either the old state or the new one.
    ao_chn_lock lk(ao::chn(idx));
    VX_S32 ret = disable_resmp(AoDevId, AoChn);
    if (ret != 0) return ret;
    AO_RESMP_DBG_S dbg;
    // A zeroed record marks resampling as off; it is sent even when disable_resmp returned early
    // because resampling was already off.
    memset(&dbg, 0, sizeof dbg);
    set_resmp_dbg(AoDevId, AoChn, &dbg);
    return 0;
}

}  // extern "C"
