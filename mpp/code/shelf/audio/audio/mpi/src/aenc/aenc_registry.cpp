// The encoder registry: up to 20 codecs, one per payload type.
#include <stdio.h>
#include <string.h>

#include "aenc_internal.h"
#include "mpi_internal.h"

namespace aenc {

namespace {
// Zeroes the slot and marks it free with enType -1. Registration and slot_free both test for that
// marker.
void free_slot(AENC_ENCODER_S& s) {
    memset(&s, 0, sizeof s);
    s.enType = -1;
}
}  // namespace

registry::registry() {
    clear();
}

void registry::clear() {
    count = 0;
    for (auto& s : slots) free_slot(s);
}

// A function-local static, built and cleared on first use.
registry& encoders() {
    static registry r;
    return r;
}

}  // namespace aenc

using namespace aenc;

extern "C" {

// All three codec functions are required. The loop scans every slot: a duplicate enType is refused
// even when a free slot comes before it. Otherwise the first free slot is used, and its index
// becomes the handle.
VX_S32 VX_MPI_AENC_RegisterEncoder(VX_S32* ps32Handle, const AENC_ENCODER_S* pstEncoder) {
    if (!ps32Handle || !pstEncoder || !pstEncoder->pfnOpenEncoder || !pstEncoder->pfnEncodeFrm ||
        !pstEncoder->pfnCloseEncoder)
        return VX_ERR_AENC(AUDIO_ERR_NULL_PTR);
    registry& r = encoders();
    std::lock_guard<std::mutex> lk(r.mutex);
    // `count` tracks occupied slots. Passing this test means some slot is free, so `free_idx` gets
    // set below.
    if (r.count >= AENC_MAX_ENCODER_NUM) return VX_ERR_AENC(AUDIO_ERR_BUF_FULL);
    int free_idx = -1;
    for (int i = 0; i < AENC_MAX_ENCODER_NUM; ++i) {
        if (r.slots[i].enType == pstEncoder->enType) return VX_ERR_AENC(AUDIO_ERR_NOT_PERM);
        if (free_idx < 0 && r.slots[i].enType == -1) free_idx = i;
    }
    AENC_ENCODER_S& s = r.slots[free_idx];
    s = *pstEncoder;
    // Forces the copied name to end within its buffer.
    s.aszName[AUDIO_CODEC_NAME_LEN - 1] = '\0';
    *ps32Handle = free_idx;
    ++r.count;
    return 0;
}

// Checks the slot under the registry mutex and releases it. Then each channel is examined under
// its own mutex. A channel using this handle that is created or mid-destroy blocks the call. Only
// after that is the registry mutex taken again to free the slot.
VX_S32 VX_MPI_AENC_UnRegisterEncoder(VX_S32 s32Handle) {
    if (s32Handle < 0 || s32Handle >= AENC_MAX_ENCODER_NUM) return VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM);
    registry& r = encoders();
    {
        std::lock_guard<std::mutex> lk(r.mutex);
        if (r.count == 0 || r.slots[s32Handle].enType == -1) return VX_ERR_AENC(AUDIO_ERR_NOT_PERM);
    }
    // Channel mutexes one at a time, never together with the registry mutex.
    for (int c = 0; c < AENC_MAX_CHN_NUM; ++c) {
        channel& ch = chn(c);
        std::lock_guard<std::mutex> lk(ch.mutex);
        if (ch.s32RegIdx == s32Handle && (ch.bCreated || ch.bDestroying)) {
            MPI_TRACE("Aenc chn%d is created by this encoder, please destroy it first!\n", c);
            return VX_ERR_AENC(AUDIO_ERR_NOT_PERM);
        }
    }
    std::lock_guard<std::mutex> lk(r.mutex);
    memset(&r.slots[s32Handle], 0, sizeof r.slots[s32Handle]);
    r.slots[s32Handle].enType = -1;
    --r.count;
    return 0;
}

}  // extern "C"
