// Resampling of a capture channel: the checks, the private pool up-sampled
// frames need, the engine that carries it, and the two debug records.
#include <string.h>
#include <time.h>

#include "ai_internal.h"
#include "mpi_internal.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "platform/platform.h"

using namespace ai;

namespace {

// Each resampling channel has its own pool of 10 blocks, each 8192 bytes.
constexpr VX_U32 kResmpBlkSize = 8192;
constexpr VX_U32 kResmpBlkCnt = 10;

// The checks run in order: the rate is in the list, the device attributes can be read, the rate
// differs from the input rate, the device is mono, and the channel is within the device's channel
// count.
VX_S32 check_resmp(int d, int c, VX_U32 rate) {
    static const VX_U32 kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    const char* fn = "MPI_AI_CheckReSmp";
    bool known = false;
    for (VX_U32 r : kRates) known = known || r == rate;
    if (!known) {
        MPI_TRACE_FN(fn, "enOutSampleRate:%d is invalid\n", rate);
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    AIO_ATTR_S a;
    if (pub_attr(d, &a) != 0) return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
    if (a.enSamplerate == rate) {
        MPI_TRACE_FN(fn, "enInSampleRate is same as enOutSampleRate, it's not allowed.\n");
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    if (a.enSoundmode == AUDIO_SOUND_MODE_STEREO) {
        MPI_TRACE_FN(fn, "resample don't support stereo!\n");
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    // The channel must be below the number of channels the device is configured with, not merely
    // below AI_CHN_PER_DEV.
    if (static_cast<VX_U32>(c) >= a.u32ChnCnt) {
        MPI_TRACE_FN(fn, "enable resample fail,Aidev%d don't have chn%d\n", d, c);
        return VX_ERR_AI(AUDIO_ERR_INVALID_CHNID);
    }
    return 0;
}

// Drops the resampler pool of a channel; 0 or 0xA0158012.
VX_S32 drop_pool(int index) {
    channel& c = chn(index);
    const int d = index / AI_CHN_PER_DEV, ch = index % AI_CHN_PER_DEV;
    if (c.s32ResmpPoolId < 0) return 0;
    if (MPI_VB_MunmapPool(c.s32ResmpPoolId) != 0) {
        MPI_TRACE_FN("MPI_AI_EnableReSmp", "failed to unmap Resmp VB pool for AiDev%d AiChn%d!\n", d, ch);
        return VX_ERR_AI(AUDIO_ERR_BUSY);
    }
    if (MPI_VB_DestroyPool(c.s32ResmpPoolId) != 0) {
        MPI_TRACE_FN("MPI_AI_EnableReSmp", "failed to release Resmp VB pool for AiDev%d AiChn%d!\n", d, ch);
        return VX_ERR_AI(AUDIO_ERR_BUSY);
    }
    c.s32ResmpPoolId = -1;
    return 0;
}

VX_S32 make_pool(int index) {
    const int d = index / AI_CHN_PER_DEV, ch = index % AI_CHN_PER_DEV;
    const char* fn = "MPI_AI_EnableReSmp";
    MPP_CHN_S mc = {VX_ID_AI, d, ch};
    // The zeroed 17-byte buffer is filled with the channel's memory-zone name. If the name is
    // empty, nullptr is passed and the pool is created without a named zone.
    VX_CHAR mmz[17] = {0};
    VX_S32 ret = VX_MPI_SYS_GetMemConf(&mc, mmz);
    if (ret != 0) {
        MPI_TRACE_FN(fn, "get mem config for AiDev%d AiChn%d failed!\n", d, ch);
        return ret;
    }
    VB_POOL pool = MPI_VB_CreatePool(kResmpBlkSize, kResmpBlkCnt, mmz[0] ? mmz : nullptr);
    if (pool == VB_INVALID_POOLID) {
        MPI_TRACE_FN(fn, "create Resmp VB pool for AiDev%d AiChn%d failed!\n", d, ch);
        return VX_ERR_AI(AUDIO_ERR_NOMEM);
    }
    ret = MPI_VB_MmapPool(pool);
    if (ret != 0) {
        MPI_TRACE_FN(fn, "mmap Resmp VB pool for AiDev%d AiChn%d failed!\n", d, ch);
        MPI_VB_DestroyPool(pool);  // an unmapped pool is of no use to anyone
        return ret;
    }
    chn(index).s32ResmpPoolId = static_cast<VX_S32>(pool);
    return 0;
}

// The state table entry is updated under its mutex before the channel flag is set. The current
// pool id is copied with it.
void publish_resmp(int index, VX_U32 on) {
    channel& c = chn(index);
    AI_VQE_STATE_S& s = g_astVqeState[index / AI_CHN_PER_DEV][index % AI_CHN_PER_DEV];
    pthread_mutex_lock(&s.mutex);
    s.bResmpEnable = on;
    s.s32ResmpPoolId = c.s32ResmpPoolId;
    pthread_mutex_unlock(&s.mutex);
    c.bResmpEnable = on;
}

}  // namespace

namespace ai {

// For example, tv_sec 5 and tv_nsec 250000000 give 5250.
int64_t mono_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// tv_nsec must stay below one second, so ms must be under 1000. The only caller shown passes 10.
void sleep_ms(int ms) {
    struct timespec ts = {0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

VX_S32 pub_attr(int d, AIO_ATTR_S* a) { return plat_ioctl(fd(index_of(d, 0)), AI_GET_PUB_ATTR, a); }

// The old engine is destroyed before the new one is created. If creation fails, both handles stay
// null and the frame path passes frames through unprocessed.
VX_S32 rebuild_engine(int index, const UPVQE_CONFIG_S& cfg) {
    channel& c = chn(index);
    AI_VQE_STATE_S& s = g_astVqeState[index / AI_CHN_PER_DEV][index % AI_CHN_PER_DEV];
    pthread_mutex_lock(&s.mutex);
    if (s.hUpVqe) VX_UPVQE_Destroy(s.hUpVqe);
    s.hUpVqe = nullptr;
    c.hUpVqe = nullptr;
    UPVQE_HANDLE h = nullptr;
    VX_S32 ret = VX_UPVQE_Create(&h, &cfg);
    if (ret == 0) {
        s.hUpVqe = h;
        c.hUpVqe = h;
    }
    pthread_mutex_unlock(&s.mutex);
    return ret;
}

}  // namespace ai

extern "C" {

// This requires an engine plus either configured enhancement or enabled resampling, and returns
// the engine's current configuration. It takes no channel lock itself; the callers shown already
// hold it.
VX_S32 MPI_AI_GetVqeAttr(VX_S32 AiDevId, VX_S32 AiChn, UPVQE_CONFIG_S* pstConfig) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstConfig);
    AI_CHECK_FD(index_of(AiDevId, AiChn));
    channel& c = chn(index_of(AiDevId, AiChn));
    if ((!c.bVqeCfg && !c.bResmpEnable) || !c.hUpVqe) {
        MPI_TRACE("AI chn %d is not config vqe and resmp!\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    VX_S32 ret = VX_UPVQE_GetConfig(c.hUpVqe, pstConfig);
    if (ret != 0) {
        MPI_TRACE("Ai dev: %d, ai chn:%d, get vqe attr fail, s32Ret: 0x%x.\n", AiDevId, AiChn, (unsigned)ret);
        return VX_ERR_AI(AUDIO_ERR_VQE);
    }
    return 0;
}

VX_S32 MPI_AI_SetResmpDbgInfo(VX_S32 AiDevId, VX_S32 AiChn, const AI_RESMP_DBG_S* pstDbg) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstDbg);
    AI_CHECK_FD(index_of(AiDevId, AiChn));
    AI_RESMP_DBG_S rec = *pstDbg;
    return plat_ioctl(fd(index_of(AiDevId, AiChn)), AI_SET_RESMP_DBG, &rec);
}

VX_S32 MPI_AI_SetVqeDbgInfo(VX_S32 AiDevId, VX_S32 AiChn, const AI_VQE_DBG_S* pstDbg) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstDbg);
    AI_CHECK_FD(index_of(AiDevId, AiChn));
    AI_VQE_DBG_S rec = *pstDbg;
    return plat_ioctl(fd(index_of(AiDevId, AiChn)), AI_SET_VQE_DBG, &rec);
}

// A stale pool is dropped first. A new pool is made only when up-sampling (input rate below output
// rate). An existing enhancement configuration is kept with only its rates changed. Without one, a
// minimal configuration is built: work rate equal to the input rate, 80 samples a frame, one
// channel in and out.
VX_S32 MPI_AI_EnableReSmp(VX_S32 s32Index, const VX_U32 au32Attr[3]) {
    const int d = s32Index / AI_CHN_PER_DEV, ch = s32Index % AI_CHN_PER_DEV;
    channel& c = chn(s32Index);
    VX_S32 ret = drop_pool(s32Index);
    if (ret != 0) return ret;
    const bool up = au32Attr[1] < au32Attr[2];
    if (up && (ret = make_pool(s32Index)) != 0) return ret;
    UPVQE_CONFIG_S cfg;
    memset(&cfg, 0, sizeof cfg);
    if (c.bVqeCfg) {
        if (MPI_AI_GetVqeAttr(d, ch, &cfg) != 0) {
            MPI_TRACE("AiDev: %d get vqe attr failed!\n", d);
            drop_pool(s32Index);
            return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
        }
    } else {
        cfg.s32WorkSampleRate = static_cast<VX_S32>(au32Attr[1]);
        cfg.s32FrameSample = 80;
        cfg.s32InChnCnt = 1;
        cfg.s32OutChnCnt = 1;
        cfg.bModulePath = 1;
    }
    cfg.s32InSampleRate = static_cast<VX_S32>(au32Attr[1]);
    cfg.s32OutSampleRate = static_cast<VX_S32>(au32Attr[2]);
    // On failure the pool is dropped and resampling is published as off. The engine is gone as
    // well, since rebuild_engine destroyed the old one before trying.
    if (rebuild_engine(s32Index, cfg) != 0) {
        MPI_TRACE("Ai dev: %d, ai chn:%d, create resampler fail.\n", d, ch);
        drop_pool(s32Index);
        publish_resmp(s32Index, 0);
        return VX_ERR_AI(AUDIO_ERR_VQE);
    }
    publish_resmp(s32Index, 1);
    // The attributes are recorded last. The frame path reads them under the channel mutex, which
    // the caller holds.
    memcpy(c.stResmpAttr, au32Attr, sizeof c.stResmpAttr);
    return 0;
}

// A pool whose blocks a caller still holds cannot be unmapped: try for one
// second (on the monotonic clock, so a clock step neither cuts the wait short
// nor holds the channel for hours), then put resampling back as it was.
VX_S32 MPI_AI_DisableReSmp(VX_S32 s32Index) {
    // The configuration is saved first, then the engine is rebuilt without rate conversion and
    // resampling is published as off. The pool is then unmapped, retried every 10 ms, so about 100
    // attempts fit in the one-second limit.
    const int d = s32Index / AI_CHN_PER_DEV, ch = s32Index % AI_CHN_PER_DEV;
    channel& c = chn(s32Index);
    if (!c.bResmpEnable) return 0;
    UPVQE_CONFIG_S saved;
    if (MPI_AI_GetVqeAttr(d, ch, &saved) != 0) {
        MPI_TRACE("AiDev: %d get vqe attr failed!\n", d);
        return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
    }
    AIO_ATTR_S a;
    if (pub_attr(d, &a) != 0) {
        MPI_TRACE("AiDev: %d haven't set attr!\n", d);
        return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
    }
    UPVQE_CONFIG_S cfg = saved;
    // With input and output both set to the device rate, the engine keeps its other settings and
    // stops converting.
    cfg.s32InSampleRate = cfg.s32OutSampleRate = static_cast<VX_S32>(a.enSamplerate);
    if (rebuild_engine(s32Index, cfg) != 0) {
        MPI_TRACE("Ai dev: %d, ai chn:%d, create resampler fail.\n", d, ch);
        return VX_ERR_AI(AUDIO_ERR_VQE);
    }
    publish_resmp(s32Index, 0);
    // Down-sampling never created a pool, so there is nothing left to release.
    if (c.s32ResmpPoolId < 0) return 0;
    const int64_t start = mono_ms();
    for (;;) {
        if (MPI_VB_MunmapPool(c.s32ResmpPoolId) == 0) break;
        if (mono_ms() - start >= 1000) {
            MPI_TRACE("failed to unmap Resmp VB pool for AiDev%d AiChn%d!\n", d, ch);
            if (rebuild_engine(s32Index, saved) != 0) {
                MPI_TRACE("Ai dev: %d, ai chn:%d, create resampler fail.\n", d, ch);
                return VX_ERR_AI(AUDIO_ERR_VQE);
            }
            publish_resmp(s32Index, 1);
            return VX_ERR_AI(AUDIO_ERR_BUSY);
        }
        sleep_ms(10);
    }
    if (MPI_VB_DestroyPool(c.s32ResmpPoolId) != 0) {
        MPI_TRACE("failed to destroy Resmp VB pool for AiDev%d AiChn%d!\n", d, ch);
        return VX_ERR_AI(AUDIO_ERR_BUSY);
    }
    // The off state is published again so the table sees the pool id as -1.
    c.s32ResmpPoolId = -1;
    publish_resmp(s32Index, 0);
    return 0;
}

// The channel must be enabled. Asking again for the same output rate returns 0, and a different
// rate is refused until resampling is disabled. Device input rates of 64000 and 96000 are refused.
// The attributes passed on are the points per frame, the input rate and the output rate, and the
// result of the debug record call is ignored.
VX_S32 VX_MPI_AI_EnableReSmp(VX_S32 AiDevId, VX_S32 AiChn, VX_U32 enOutSampleRate) {
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    if (!c.bChnEnable) {
        MPI_TRACE("AI chn %d is not enable\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_UNEXIST);
    }
    if (c.bResmpEnable) {
        if (c.stResmpAttr[2] == enOutSampleRate) return 0;
        MPI_TRACE("Resmp has been enabled but the resamplerate:%d not the same as before:%d.\n", enOutSampleRate,
                  c.stResmpAttr[2]);
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    VX_S32 ret = check_resmp(AiDevId, AiChn, enOutSampleRate);
    if (ret != 0) {
        MPI_TRACE("Resmp attr check failed!\n");
        return ret;
    }
    AIO_ATTR_S a;
    if (pub_attr(AiDevId, &a) != 0) return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
    if (a.enSamplerate == 64000 || a.enSamplerate == 96000) {
        MPI_TRACE("Resmp is not permit when Ai samplerate is %d!\n", a.enSamplerate);
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    const VX_U32 attr[3] = {a.u32PtNumPerFrm, a.enSamplerate, enOutSampleRate};
    ret = MPI_AI_EnableReSmp(idx, attr);
    if (ret != 0) {
        MPI_TRACE("Ai Resmp enable failed!\n");
        return ret;
    }
    AI_RESMP_DBG_S dbg = {1, attr[0], attr[1], attr[2]};
    MPI_AI_SetResmpDbgInfo(AiDevId, AiChn, &dbg);
    return 0;
}

// This runs under the channel mutex, as MPI_AI_DisableReSmp requires. After a successful disable,
// the driver's resample record is cleared to zeros.
VX_S32 VX_MPI_AI_DisableReSmp(VX_S32 AiDevId, VX_S32 AiChn) {
    AI_CHN_FD(__func__, AiDevId, AiChn);
    chn_lock lk(chn(idx));
    VX_S32 ret = MPI_AI_DisableReSmp(idx);
    if (ret != 0) return ret;
    AI_RESMP_DBG_S dbg;
    memset(&dbg, 0, sizeof dbg);
    return MPI_AI_SetResmpDbgInfo(AiDevId, AiChn, &dbg);
}

}  // extern "C"
