// Captured frames handed to a caller that reads the input directly, and their
// release. The driver wait runs without the channel mutex.
#include <string.h>

#include "ai_internal.h"
#include "mpi_internal.h"
#include "mpi_vb.h"
#include "platform/platform.h"

using namespace ai;

namespace {

// User addresses of the planes a frame names.
VX_S32 map_planes(AUDIO_FRAME_S& frm) {
    int planes = frm.enSoundmode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
    for (int p = 0; p < planes; ++p) {
        VX_S32 ret = MPI_VB_GetBlockVirAddr(frm.u32PoolId[p], frm.u32PhyAddr[p], &frm.pVirAddr[p]);
        if (ret != 0) return ret;
    }
    return 0;
}

}  // namespace

extern "C" {

VX_S32 VX_MPI_AI_GetFrame(VX_S32 AiDevId, VX_S32 AiChn, AUDIO_FRAME_S* pstFrm, AEC_FRAME_S* pstAecFrm,
                          VX_S32 s32MilliSec) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstFrm);
    if (s32MilliSec < -1) {
        MPI_TRACE("s32MilliSec(%d) can not be lower than -1.\n", s32MilliSec);
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    const int idx = index_of(AiDevId, AiChn);
    AI_CHECK_FD(idx);
    channel& c = chn(idx);
    pthread_mutex_lock(&c.mutex);
    VX_U32 on = c.bChnEnable;
    pthread_mutex_unlock(&c.mutex);
    if (!on) {
        MPI_TRACE("AI chn %d is not enable\n", AiChn);
        return VX_ERR_AI(AUDIO_ERR_UNEXIST);
    }
    for (;;) {
        AI_FRAME_REQ_S req;
        memset(&req, 0, sizeof req);
        req.s32MilliSec = s32MilliSec;
        VX_S32 ret = plat_ioctl(fd(idx), AI_GET_FRAME, &req);
        if (ret != 0) return ret;

        chn_lock lk(c);
        // A reader without an AEC_FRAME_S never sees the reference and so
        // cannot give it back: it goes back to the driver now, as a frame of
        // its own, before the device's pool runs dry.
        if (!pstAecFrm && req.stAecFrm.bValid) {
            release_driver_frame(idx, req.stAecFrm.stRefFrame, nullptr);
            req.stAecFrm.bValid = 0;
        }
        ret = map_planes(req.stFrame);
        if (ret == 0 && req.stAecFrm.bValid) ret = map_planes(req.stAecFrm.stRefFrame);
        if (ret != 0) {
            release_driver_frame(idx, req.stFrame, nullptr);
            return ret;
        }
        *pstFrm = req.stFrame;
        if (pstAecFrm) {
            pstAecFrm->bValid = 0;
            if (req.stAecFrm.bValid) *pstAecFrm = req.stAecFrm;
        }
        const bool plain = (c.bVqeEnable && !c.hUpVqe) || (!c.bVqeEnable && !c.bResmpEnable) ||
                           (c.bResmpEnable && !c.hUpVqe);
        if (!plain) {
            ret = engine_frame(AiDevId, AiChn, req, pstFrm, pstAecFrm, s32MilliSec);
            if (ret == kRetry) continue;
            if (ret != 0) return ret;
        }
        if (pstFrm->u32PoolId[0] != static_cast<VX_U32>(c.s32ResmpPoolId)) ++c.u32FrmOutCnt;
        return 0;
    }
}

VX_S32 VX_MPI_AI_ReleaseFrame(VX_S32 AiDevId, VX_S32 AiChn, const AUDIO_FRAME_S* pstFrm,
                              const AEC_FRAME_S* pstAecFrm) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_CHN(__func__, AiChn);
    AI_CHECK_PTR(pstFrm);
    const int idx = index_of(AiDevId, AiChn);
    AI_CHECK_FD(idx);
    VX_S32 ret = release_driver_frame(idx, *pstFrm, pstAecFrm);
    if (ret != 0) return ret;
    channel& c = chn(idx);
    pthread_mutex_lock(&c.mutex);
    if (pstFrm->u32PoolId[0] != static_cast<VX_U32>(c.s32ResmpPoolId) && c.u32FrmOutCnt > 0) --c.u32FrmOutCnt;
    pthread_mutex_unlock(&c.mutex);
    return 0;
}

}  // extern "C"
