// Output channels: enable with the circular-buffer block and work buffers,
// disable, pause and resume, status, buffer clearing, descriptor, dump requests.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "ao_internal.h"
#include "mpi_internal.h"
#include "platform/platform.h"

using namespace ao;

extern "C" {

// Reads the device's public attributes first, because the buffer size follows the device's frame
// count, points per frame and bit width. A second enable on an enabled channel returns 0 without
// touching anything.
VX_S32 VX_MPI_AO_EnableChn(VX_S32 AoDevId, VX_S32 AoChn) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    AIO_ATTR_S attr;
    VX_S32 ret = get_pub_attr(AoDevId, &attr);
    if (ret != 0) return ret;
    AO_CHN_CTX_S& c = chn(idx);
    ao_chn_lock lk(c);
    if (c.bChnEnable == 1) return 0;
    // Points are capped at 16384 per plane, and half is one plane's byte size. Example: 10 frames
    // of 320 points at enBitwidth 1 give 3200 points, 6400 bytes per plane and a 12800-byte
    // allocation.
    const VX_U32 points = std::min(attr.u32FrmNum * attr.u32PtNumPerFrm, 16384u);
    const VX_U32 half = points << attr.enBitwidth;
    char name[32];
    snprintf(name, sizeof name, "AO(%d,%d) CirBuf", AoDevId, AoChn);
    AO_CIR_BUF_S* b = c.stCirBuf;
    void* vir = nullptr;
    // One allocation holds both planes; plane 1 is carved from its second half further down.
    if (MPI_AUDIO_MmzAlloc(name, &b[0].u32PhyAddr, &vir, 2 * half) != 0 || vir == nullptr) {
        MPI_TRACE("alloc mmb fail, len:%d\n", half);
        b[0].u32PhyAddr = 0;
        return VX_ERR_AO(AUDIO_ERR_NOMEM);
    }
    b[0].pu8VirAddr = static_cast<VX_U8*>(vir);
    // The driver channel is switched on only once the memory is in hand. If the driver refuses,
    // the block is freed and the buffer records are zeroed, so nothing points at freed memory.
    ret = plat_ioctl(fd(idx), AO_ENABLE_CHN, nullptr);
    if (ret != 0) {
        MPI_AUDIO_MmzFree(b[0].u32PhyAddr, b[0].pu8VirAddr);
        memset(c.stCirBuf, 0, sizeof c.stCirBuf);
        return ret;
    }
    // bDrvChnOn tracks the driver side apart from bChnEnable, and DisableChn relies on it to retry
    // a driver disable.
    c.bDrvChnOn = 1;
    for (int i = 0; i < 2; ++i) {
        b[i].u32Read = b[i].u32Write = b[i].bWriteJump = 0;
        b[i].u32Size = half;
    }
    b[1].u32PhyAddr = b[0].u32PhyAddr + half;
    b[1].pu8VirAddr = b[0].pu8VirAddr + half;
    // Each work buffer gets AO_WORK_BUF_SIZE bytes. The frame path uses buffers 0 and 1 for
    // drained planes, 0 for engine input and 2 for engine output and mono mixing.
    for (auto& w : c.apu8WorkBuf) {
        w = static_cast<VX_U8*>(work_alloc(AO_WORK_BUF_SIZE));
        if (w == nullptr) {
            release_buffers(c);
            // The library does not count the channel enabled: neither may the driver.
            if (plat_ioctl(fd(idx), AO_DISABLE_CHN, nullptr) == 0) c.bDrvChnOn = 0;
            MPI_TRACE("malloc err when enable ao chn!\n");
            return VX_ERR_AO(AUDIO_ERR_NOMEM);
        }
    }
    // Set last, so a frame sender never sees an enabled channel whose buffers are missing.
    c.bChnEnable = 1;
    return 0;
}

// Takes one of two paths. A channel still enabled is torn down fully. A channel already freed but
// whose driver channel stayed on only retries the driver disable. Dump files are closed only after
// a successful driver disable.
VX_S32 VX_MPI_AO_DisableChn(VX_S32 AoDevId, VX_S32 AoChn) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    AO_CHN_CTX_S& c = chn(idx);
    ao_chn_lock lk(c);
    if (c.bChnEnable != 1) {
        if (c.bDrvChnOn != 1) return 0;
        // An earlier disable freed the channel but the driver kept it: ask again,
        // so that a success really leaves the driver channel off.
        VX_S32 ret = plat_ioctl(fd(idx), AO_DISABLE_CHN, nullptr);
        if (ret != 0) return ret;
        c.bDrvChnOn = 0;
        close_dumps(idx);
        return 0;
    }
    // A resampler that cannot be disabled aborts the whole disable, leaving the channel enabled
    // and its buffers intact.
    VX_S32 ret = disable_resmp(AoDevId, AoChn);
    if (ret != 0) return ret;
    AO_RESMP_DBG_S resmp;
    memset(&resmp, 0, sizeof resmp);
    set_resmp_dbg(AoDevId, AoChn, &resmp);
    VX_DNVQE_Destroy(c.hDnVqe);
    c.hDnVqe = nullptr;
    c.bVqeCfg = c.bVqeEnable = 0;
    AO_VQE_DBG_S off = vqe_off_record();
    set_vqe_dbg(AoDevId, AoChn, &off);
    // No frame may reach the buffers once they are gone, even if the driver
    // refuses to let the channel go.
    c.bChnEnable = 0;
    release_buffers(c);
    // If this fails, the library already counts the channel disabled while bDrvChnOn is still 1,
    // so a later call takes the retry path above.
    ret = plat_ioctl(fd(idx), AO_DISABLE_CHN, nullptr);
    if (ret != 0) return ret;
    c.bDrvChnOn = 0;
    close_dumps(idx);
    return 0;
}

// Holds the channel lock so a pause does not interleave with a frame being sent; ResumeChn below
// forwards without taking it.
VX_S32 VX_MPI_AO_PauseChn(VX_S32 AoDevId, VX_S32 AoChn) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    ao_chn_lock lk(chn(idx));
    return plat_ioctl(fd(idx), AO_PAUSE_CHN, nullptr);
}

VX_S32 VX_MPI_AO_ResumeChn(VX_S32 AoDevId, VX_S32 AoChn) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    return plat_ioctl(fd(idx), AO_RESUME_CHN, nullptr);
}

VX_S32 VX_MPI_AO_QueryChnStat(VX_S32 AoDevId, VX_S32 AoChn, AO_CHN_STATE_S* pstStatus) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    if (pstStatus == nullptr) {
        MPI_TRACE("the AO_CHN_STATE_S pointer for AoDev%d is NULL!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    }
    return plat_ioctl(fd(idx), AO_QUERY_CHN_STAT, pstStatus);
}

// Rewinds both planes' positions under the lock. When enhancement or resampling is on, it also
// rebuilds the engine from its stored configuration, so no samples from before the clear remain
// inside it. The driver's buffer is cleared only after the lock is released, and not at all if the
// rebuild fails.
VX_S32 VX_MPI_AO_ClearChnBuf(VX_S32 AoDevId, VX_S32 AoChn) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    AO_CHN_CTX_S& c = chn(idx);
    {
        ao_chn_lock lk(c);
        for (auto& b : c.stCirBuf) b.u32Read = b.u32Write = b.bWriteJump = 0;
        if (c.bVqeEnable == 1 || c.bResmpEnable == 1) {
            DNVQE_CONFIG_S cfg;
            if (get_engine_config(AoDevId, AoChn, &cfg) != 0) {
                MPI_TRACE("AoDev: %d get vqe attr failed!\n", AoDevId);
                return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
            }
            VX_S32 ret = rebuild_engine(c, cfg);
            if (ret != 0) {
                MPI_TRACE("Ao dev: %d, ao chn:%d, create vqe fail.\n", AoDevId, AoChn);
                return ret;
            }
        }
    }
    return plat_ioctl(fd(idx), AO_CLEAR_CHN_BUF, nullptr);
}

// Returns the channel's descriptor itself rather than 0 on success.
VX_S32 VX_MPI_AO_GetFd(VX_S32 AoDevId, VX_S32 AoChn) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    return fd(idx);
}

VX_S32 VX_MPI_AO_SaveFile(VX_S32 AoDevId, VX_S32 AoChn, const AUDIO_SAVE_FILE_INFO_S* pstSaveFileInfo) {
    AO_CHECK_DEV(__func__, AoDevId);
    AO_CHECK_CHN(__func__, AoChn);
    if (pstSaveFileInfo == nullptr) return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    AO_CHN_FD(__func__, AoDevId, AoChn);
    ao_chn_lock lk(chn(idx));
    return plat_ioctl(fd(idx), AO_SAVE_FILE, const_cast<AUDIO_SAVE_FILE_INFO_S*>(pstSaveFileInfo));
}

// Reports only the driver's bCfg flag; pbSaving is left untouched when the request fails.
VX_S32 VX_MPI_AO_QueryFileStatus(VX_S32 AoDevId, VX_S32 AoChn, VX_U32* pbSaving) {
    AO_CHECK_DEV(__func__, AoDevId);
    AO_CHECK_CHN(__func__, AoChn);
    if (pbSaving == nullptr) return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    AO_CHN_FD(__func__, AoDevId, AoChn);
    ao_chn_lock lk(chn(idx));
    AUDIO_SAVE_FILE_INFO_S info;
    memset(&info, 0, sizeof info);
    VX_S32 ret = plat_ioctl(fd(idx), AO_QUERY_FILE, &info);
    if (ret == 0) *pbSaving = info.bCfg;
    return ret;
}

}  // extern "C"
