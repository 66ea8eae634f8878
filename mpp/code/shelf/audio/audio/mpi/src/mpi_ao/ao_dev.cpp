// Output devices: everything lives in the driver, the library forwards on
// channel 0's descriptor of the device (no lock).
#include <string.h>

#include "ao_internal.h"
#include "mpi_internal.h"
#include "platform/platform.h"

using namespace ao;

namespace {

// Device check, then the device's descriptor.
#define AO_DEV_FD(fn, d)                   \
    AO_CHECK_DEV(fn, d);                   \
    AO_CHECK_FD(index_of(d, 0));           \
    const int dfd = fd(index_of(d, 0))

}  // namespace

extern "C" {

// Null attributes are refused before the descriptor step. The record goes to the driver as it is,
// with const cast away only for the ioctl argument.
VX_S32 VX_MPI_AO_SetPubAttr(VX_S32 AoDevId, const AIO_ATTR_S* pstAttr) {
    AO_CHECK_DEV(__func__, AoDevId);
    if (pstAttr == nullptr) {
        MPI_TRACE("the AIO_ATTR_S pointer for AoDev%d is NULL!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    }
    AO_DEV_FD(__func__, AoDevId);
    return plat_ioctl(dfd, AO_SET_PUB_ATTR, const_cast<AIO_ATTR_S*>(pstAttr));
}

// Reads through get_pub_attr, the same helper the channel and frame paths use to size buffers and
// check frames, instead of the device descriptor macro.
VX_S32 VX_MPI_AO_GetPubAttr(VX_S32 AoDevId, AIO_ATTR_S* pstAttr) {
    AO_CHECK_DEV(__func__, AoDevId);
    if (pstAttr == nullptr) {
        MPI_TRACE("the AIO_ATTR_S pointer for AoDev%d is NULL!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    }
    return get_pub_attr(AoDevId, pstAttr);
}

// Clearing, enabling and disabling are single driver requests. The library records no device state
// for them.
VX_S32 VX_MPI_AO_ClrPubAttr(VX_S32 AoDevId) {
    AO_DEV_FD(__func__, AoDevId);
    return plat_ioctl(dfd, AO_CLR_PUB_ATTR, nullptr);
}

VX_S32 VX_MPI_AO_Enable(VX_S32 AoDevId) {
    AO_DEV_FD(__func__, AoDevId);
    return plat_ioctl(dfd, AO_ENABLE, nullptr);
}

VX_S32 VX_MPI_AO_Disable(VX_S32 AoDevId) {
    AO_DEV_FD(__func__, AoDevId);
    return plat_ioctl(dfd, AO_DISABLE, nullptr);
}

// The dB value travels by address as it was given; no range is checked here.
VX_S32 VX_MPI_AO_SetVolume(VX_S32 AoDevId, VX_S32 s32VolumeDb) {
    AO_DEV_FD(__func__, AoDevId);
    return plat_ioctl(dfd, AO_SET_VOLUME, &s32VolumeDb);
}

// The null check comes before the descriptor step, so a null pointer fails with AUDIO_ERR_NULL_PTR
// even when the device cannot be bound.
VX_S32 VX_MPI_AO_GetVolume(VX_S32 AoDevId, VX_S32* ps32VolumeDb) {
    AO_CHECK_DEV(__func__, AoDevId);
    if (ps32VolumeDb == nullptr) {
        MPI_TRACE("the ps32VolumeDb pointer for Ao%d is NULL!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    }
    AO_DEV_FD(__func__, AoDevId);
    return plat_ioctl(dfd, AO_GET_VOLUME, ps32VolumeDb);
}

// The zeroed record means a null pstFade is allowed and sends an all-zero fade.
VX_S32 VX_MPI_AO_SetMute(VX_S32 AoDevId, VX_U32 bEnable, const AUDIO_FADE_S* pstFade) {
    AO_DEV_FD(__func__, AoDevId);
    AO_MUTE_S rec;
    memset(&rec, 0, sizeof rec);
    rec.bEnable = bEnable;
    if (pstFade) rec.stFade = *pstFade;
    return plat_ioctl(dfd, AO_SET_MUTE, &rec);
}

// At least one out pointer must be set. Each non-null one is filled only after the driver request
// succeeds, so neither is touched on failure.
VX_S32 VX_MPI_AO_GetMute(VX_S32 AoDevId, VX_U32* pbEnable, AUDIO_FADE_S* pstFade) {
    AO_CHECK_DEV(__func__, AoDevId);
    if (pbEnable == nullptr && pstFade == nullptr) {
        MPI_TRACE("Both pbEnable and pstFade pointer for  AoDev%d are NULL!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    }
    AO_DEV_FD(__func__, AoDevId);
    AO_MUTE_S rec;
    memset(&rec, 0, sizeof rec);
    VX_S32 ret = plat_ioctl(dfd, AO_GET_MUTE, &rec);
    if (ret != 0) return ret;
    if (pbEnable) *pbEnable = rec.bEnable;
    if (pstFade) *pstFade = rec.stFade;
    return 0;
}

// The track mode is forwarded unchecked as a 4-byte value.
VX_S32 VX_MPI_AO_SetTrackMode(VX_S32 AoDevId, VX_U32 enTrackMode) {
    AO_DEV_FD(__func__, AoDevId);
    return plat_ioctl(dfd, AO_SET_TRACK_MODE, &enTrackMode);
}

// Same order as GetVolume: device check, null check, then descriptor.
VX_S32 VX_MPI_AO_GetTrackMode(VX_S32 AoDevId, VX_U32* penTrackMode) {
    AO_CHECK_DEV(__func__, AoDevId);
    if (penTrackMode == nullptr) {
        MPI_TRACE("the penTrackMode pointer for AoDev%d is NULL!\n", AoDevId);
        return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    }
    AO_DEV_FD(__func__, AoDevId);
    return plat_ioctl(dfd, AO_GET_TRACK_MODE, penTrackMode);
}

}  // extern "C"
