// Capture channels: enable with the work buffer, disable, and the words the
// driver keeps for a channel (parameter, dump request, echo reference).
#include <stdlib.h>
#include <string.h>

#include "ai_internal.h"
#include "mpi_internal.h"
#include "platform/platform.h"

using namespace ai;

extern "C" {

// Enabling again returns 0 and does not touch the driver. The driver channel is enabled first and
// the work buffer is allocated after it, with kCacheBufSize (4096) bytes. The enable flag is set
// only once both steps have succeeded, so the frame path never sees an enabled channel that has no
// work buffer.
VX_S32 VX_MPI_AI_EnableChn(VX_S32 AiDevId, VX_S32 AiChn) {
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    if (c.bChnEnable) return 0;
    VX_S32 ret = plat_ioctl(fd(idx), AI_ENABLE_CHN, nullptr);
    if (ret != 0) return ret;
    c.pu8CacheBuf = static_cast<VX_U8*>(cache_alloc(kCacheBufSize));
    if (!c.pu8CacheBuf) {
        MPI_TRACE("ai chn malloc cachbuff err.\n");
        // The library does not count the channel enabled: neither may the driver.
        plat_ioctl(fd(idx), AI_DISABLE_CHN, nullptr);
        return VX_ERR_AI(AUDIO_ERR_NOMEM);
    }
    c.bChnEnable = 1;
    return 0;
}

// The teardown runs in a fixed order. It refuses while frames are still out. It stops resampling
// first, because that step can fail as busy while pool blocks are held, and a failure leaves the
// channel enabled. Then it clears the driver's resample record, removes the engine, sends the
// engine-off record, frees the work buffer, disables the driver channel and closes the dump files.
VX_S32 VX_MPI_AI_DisableChn(VX_S32 AiDevId, VX_S32 AiChn) {
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    if (!c.bChnEnable) return 0;
    // The count rises for each frame GetFrame hands out outside the resampler pool and falls when
    // it is released. Disabling while the count is nonzero would free the work buffer under a
    // caller.
    if (c.u32FrmOutCnt != 0) {
        MPI_TRACE("There is some frame not released: AiDev%d AiChn%d!\n", AiDevId, AiChn);
        return VX_ERR_AI(AUDIO_ERR_BUSY);
    }
    // MPI_AI_DisableReSmp expects the channel mutex, and it is held here by lk.
    VX_S32 ret = MPI_AI_DisableReSmp(idx);
    if (ret != 0) return ret;
    AI_RESMP_DBG_S resmp;
    memset(&resmp, 0, sizeof resmp);
    plat_ioctl(fd(idx), AI_SET_RESMP_DBG, &resmp);
    c.bChnEnable = 0;
    ret = plat_ioctl(fd(idx), AI_DISABLE_VQE, nullptr);
    if (ret != 0) return ret;
    // The engine handle lives both in the table entry and in the channel record. Both copies are
    // cleared under the table mutex, so no holder of that mutex can reach a destroyed handle.
    AI_VQE_STATE_S& s = g_astVqeState[AiDevId][AiChn];
    pthread_mutex_lock(&s.mutex);
    if (s.hUpVqe) VX_UPVQE_Destroy(s.hUpVqe);
    s.hUpVqe = nullptr;
    c.hUpVqe = nullptr;
    s.bVqeEnable = 0;
    c.bVqeCfg = 0;
    c.bVqeEnable = 0;
    c.u32VqeCfgKind = 0;
    pthread_mutex_unlock(&s.mutex);
    AI_VQE_DBG_S off = vqe_off_record();
    plat_ioctl(fd(idx), AI_SET_VQE_DBG, &off);
    // The buffer is freed only after the engine is gone, because engine_frame copies every
    // processed frame into it.
    free(c.pu8CacheBuf);
    c.pu8CacheBuf = nullptr;
    ret = plat_ioctl(fd(idx), AI_DISABLE_CHN, nullptr);
    if (ret != 0) return ret;
    close_dumps(idx);
    return 0;
}

VX_S32 VX_MPI_AI_SetChnParam(VX_S32 AiDevId, VX_S32 AiChn, const AI_CHN_PARAM_S* pstChnParam) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstChnParam);
    AI_CHECK_FD(index_of(AiDevId, AiChn));
    // The caller's const record is copied into a local one, and the driver request is given that
    // copy.
    AI_CHN_PARAM_S rec = *pstChnParam;
    return plat_ioctl(fd(index_of(AiDevId, AiChn)), AI_SET_CHN_PARAM, &rec);
}

VX_S32 VX_MPI_AI_GetChnParam(VX_S32 AiDevId, VX_S32 AiChn, AI_CHN_PARAM_S* pstChnParam) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstChnParam);
    AI_CHECK_FD(index_of(AiDevId, AiChn));
    return plat_ioctl(fd(index_of(AiDevId, AiChn)), AI_GET_CHN_PARAM, pstChnParam);
}

// The descriptor is bound on first use. If binding fails, the caller gets the bind error code
// instead of a descriptor.
VX_S32 VX_MPI_AI_GetFd(VX_S32 AiDevId, VX_S32 AiChn) {
    AI_CHN_FD(__func__, AiDevId, AiChn);
    return fd(idx);
}

VX_S32 VX_MPI_AI_SaveFile(VX_S32 AiDevId, VX_S32 AiChn, const AUDIO_SAVE_FILE_INFO_S* pstSaveFileInfo) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstSaveFileInfo);
    AI_CHECK_FD(index_of(AiDevId, AiChn));
    const int idx = index_of(AiDevId, AiChn);
    // This holds the channel mutex, the same one the frame path holds while save_file queries and
    // acts on the dump request. A new request therefore cannot land in the middle of a frame's
    // dump step.
    chn_lock lk(chn(idx));
    AUDIO_SAVE_FILE_INFO_S rec = *pstSaveFileInfo;
    return plat_ioctl(fd(idx), AI_SAVE_FILE, &rec);
}

VX_S32 VX_MPI_AI_QueryFileStatus(VX_S32 AiDevId, VX_S32 AiChn, VX_U32* pbSaving) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pbSaving);
    AI_CHECK_FD(index_of(AiDevId, AiChn));
    const int idx = index_of(AiDevId, AiChn);
    chn_lock lk(chn(idx));
    AUDIO_SAVE_FILE_INFO_S rec;
    memset(&rec, 0, sizeof rec);
    VX_S32 ret = plat_ioctl(fd(idx), AI_QUERY_FILE, &rec);
    if (ret != 0) return ret;
    *pbSaving = rec.bCfg;
    return 0;
}

VX_S32 VX_MPI_AI_EnableAecRefFrame(VX_S32 AiDevId, VX_S32 AiChn, VX_S32 AoDevId, VX_S32 AoChn) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_FD(index_of(AiDevId, AiChn));
    // The cast to unsigned also rejects negative ids. For example, -1 becomes 0xFFFFFFFF, which is
    // greater than 2. Valid devices are 0 to 2 and valid channels are 0 to 19.
    if (static_cast<VX_U32>(AoDevId) > 2) {
        MPI_TRACE("ao dev %d is invalid\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_INVALID_DEVID);
    }
    if (static_cast<VX_U32>(AoChn) > 19) {
        MPI_TRACE("ao chnid %d is invalid\n", AoChn);
        return VX_ERR_AO(AUDIO_ERR_INVALID_CHNID);
    }
    const int idx = index_of(AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    // Index 1 of au32VqeOpen is the same flag the frame path treats as echo cancellation on. A
    // reference frame is refused while that module runs.
    if (c.bVqeEnable && c.au32VqeOpen[1]) {
        MPI_TRACE("This mpi do not support when aec open. chn:%d\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_NOT_SUPPORT);
    }
    AIO_ATTR_S attr;
    if (plat_ioctl(fd(idx), AI_GET_PUB_ATTR, &attr) != 0)
        return VX_ERR_AI(AUDIO_ERR_NOT_CONFIG);
    // Any sound mode other than 0 is refused, so only mono devices can take a reference.
    if (attr.enSoundmode != 0) {
        MPI_TRACE("AecRefFrame don't support stereo!\n");
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    AI_AO_CHN_S ref = {AoDevId, AoChn};
    VX_S32 ret = plat_ioctl(fd(idx), AI_ENABLE_AEC_REF, &ref);
    if (ret != 0) return ret;
    // The flag is set only after the driver has accepted the reference binding.
    c.bAecRefFrame = 1;
    return 0;
}

VX_S32 VX_MPI_AI_DisableAecRefFrame(VX_S32 AiDevId, VX_S32 AiChn) {
    AI_CHN_FD(__func__, AiDevId, AiChn);
    channel& c = chn(idx);
    chn_lock lk(c);
    // Disabling when nothing is bound returns 0. The driver's result is ignored, and the flag is
    // cleared either way.
    if (c.bAecRefFrame) {
        plat_ioctl(fd(idx), AI_DISABLE_AEC_REF, nullptr);
        c.bAecRefFrame = 0;
    }
    return 0;
}

}  // extern "C"
