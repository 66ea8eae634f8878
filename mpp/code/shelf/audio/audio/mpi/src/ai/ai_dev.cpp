// Capture devices: attributes, enable with the frame pool, disable, track mode.
// Device requests go on the descriptor of the device's channel 0.
#include "ai_internal.h"
#include "mpi_internal.h"
#include "mpi_vb.h"
#include "platform/platform.h"

using namespace ai;

// Device check and descriptor of channel 0; the caller's name in messages.
#define AI_DEV_FD(fn, d)         \
    AI_CHECK_DEV(fn, d);         \
    AI_CHECK_FD(index_of(d, 0)); \
    const int dfd = fd(index_of(d, 0))

extern "C" {

// Device-level requests go through the descriptor of channel 0. The caller's attributes are copied
// into a local record first.
VX_S32 VX_MPI_AI_SetPubAttr(VX_S32 AiDevId, const AIO_ATTR_S* pstAttr) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_PTR(pstAttr);
    AI_CHECK_FD(index_of(AiDevId, 0));
    AIO_ATTR_S rec = *pstAttr;
    return plat_ioctl(fd(index_of(AiDevId, 0)), AI_SET_PUB_ATTR, &rec);
}

VX_S32 VX_MPI_AI_GetPubAttr(VX_S32 AiDevId, AIO_ATTR_S* pstAttr) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_PTR(pstAttr);
    AI_CHECK_FD(index_of(AiDevId, 0));
    return plat_ioctl(fd(index_of(AiDevId, 0)), AI_GET_PUB_ATTR, pstAttr);
}

VX_S32 VX_MPI_AI_ClrPubAttr(VX_S32 AiDevId) {
    AI_DEV_FD(__func__, AiDevId);
    return plat_ioctl(dfd, AI_CLR_PUB_ATTR, nullptr);
}

// Enabling again is harmless: s32PoolId is -1 only while this process has not mapped the pool, so
// the mapping happens once per device. The pool id is asked of the driver only after the driver
// enable has succeeded.
VX_S32 VX_MPI_AI_Enable(VX_S32 AiDevId) {
    AI_DEV_FD(__func__, AiDevId);
    VX_S32 ret = plat_ioctl(dfd, AI_ENABLE, nullptr);
    if (ret != 0) return ret;
    VX_S32 pool = -1;
    ret = plat_ioctl(dfd, AI_GET_POOL, &pool);
    if (ret != 0) return ret;
    device& d = dev(AiDevId);
    pthread_mutex_lock(&d.mutex);
    // The device mutex covers the check and the mapping together, so two concurrent enables cannot
    // both map the pool.
    if (d.s32PoolId == -1) {
        ret = MPI_VB_MmapPool(pool);
        if (ret != 0) {
            pthread_mutex_unlock(&d.mutex);
            // Without its pool mapped the device is of no use; leave the
            // driver as it was, so a later enable starts afresh.
            plat_ioctl(dfd, AI_DISABLE, nullptr);
            return ret;
        }
        d.s32PoolId = pool;
    }
    pthread_mutex_unlock(&d.mutex);
    return 0;
}

VX_S32 VX_MPI_AI_Disable(VX_S32 AiDevId) {
    AI_DEV_FD(__func__, AiDevId);
    // Checking a channel also binds its descriptor. Each enable flag is read under that channel's
    // own mutex, one channel at a time.
    for (int c = 0; c < AI_CHN_PER_DEV; ++c) {
        AI_CHECK_FD(index_of(AiDevId, c));
        channel& ch = chn(index_of(AiDevId, c));
        pthread_mutex_lock(&ch.mutex);
        VX_U32 on = ch.bChnEnable;
        pthread_mutex_unlock(&ch.mutex);
        if (on) {
            MPI_TRACE("can't disable ai when ai chn enable!\n");
            return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
        }
    }
    device& d = dev(AiDevId);
    pthread_mutex_lock(&d.mutex);
    if (d.s32PoolId != -1) {
        // If unmapping fails, the pool id stays recorded and the driver stays enabled, so a retry
        // can attempt the unmap again.
        VX_S32 ret = MPI_VB_MunmapPool(d.s32PoolId);
        if (ret != 0) {
            pthread_mutex_unlock(&d.mutex);
            return ret;
        }
        d.s32PoolId = -1;
    }
    pthread_mutex_unlock(&d.mutex);
    // The driver is disabled only after the pool is unmapped.
    return plat_ioctl(dfd, AI_DISABLE, nullptr);
}

VX_S32 VX_MPI_AI_SetTrackMode(VX_S32 AiDevId, VX_U32 enTrackMode) {
    AI_DEV_FD(__func__, AiDevId);
    // Valid modes are 0 to 7. Anything larger is rejected before it reaches the driver.
    if (enTrackMode > 7) {
        MPI_TRACE("illegal param: enTrackMode(%d)!\n", (int)enTrackMode);
        return VX_ERR_AI(AUDIO_ERR_ILLEGAL_PARAM);
    }
    VX_U32 mode = enTrackMode;
    return plat_ioctl(dfd, AI_SET_TRACK_MODE, &mode);
}

VX_S32 VX_MPI_AI_GetTrackMode(VX_S32 AiDevId, VX_U32* penTrackMode) {
    AI_CHECK_DEV(__func__, AiDevId);
    AI_CHECK_PTR(penTrackMode);
    AI_CHECK_FD(index_of(AiDevId, 0));
    return plat_ioctl(fd(index_of(AiDevId, 0)), AI_GET_TRACK_MODE, penTrackMode);
}

}  // extern "C"
