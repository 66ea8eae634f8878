// The decoder registry: up to 20 codecs, one per payload type.
#include <string.h>

#include "adec_internal.h"
#include "mpi_internal.h"

namespace adec {

void (*g_unreg_hook)(VX_S32 handle) = nullptr;

namespace {
// The view's type is cleared before its functions, so an unlocked reader sees the slot free first.
// The stored record is zeroed and marked free with enType -1.
void free_slot(registry& r, int i) {
    slot_view& v = r.view[i];
    v.type = -1;
    v.open = nullptr;
    v.decode = nullptr;
    v.close = nullptr;
    v.reset = nullptr;
    memset(&r.slots[i], 0, sizeof r.slots[i]);
    r.slots[i].enType = -1;
}
}  // namespace

// decoders() holds the registry as a static local, so every slot is free from the first call.
registry::registry() {
    clear();
}

void registry::clear() {
    count = 0;
    for (int i = 0; i < ADEC_MAX_DECODER_NUM; ++i) free_slot(*this, i);
}

registry& decoders() {
    static registry r;
    return r;
}

}  // namespace adec

using namespace adec;

extern "C" {

// The open, decode, frame-info and close functions are required; reset is not. All slots are
// scanned so a duplicate payload type is refused even if a free slot comes first. The name is
// always terminated. The view's functions are written before its type, so an unlocked reader that
// sees the type also sees them. The handle is the slot index.
VX_S32 VX_MPI_ADEC_RegisterDecoder(VX_S32* ps32Handle, const ADEC_DECODER_S* pstDecoder) {
    if (!ps32Handle || !pstDecoder || !pstDecoder->pfnOpenDecoder || !pstDecoder->pfnDecodeFrm ||
        !pstDecoder->pfnGetFrmInfo || !pstDecoder->pfnCloseDecoder)
        return VX_ERR_ADEC(AUDIO_ERR_NULL_PTR);
    registry& r = decoders();
    std::lock_guard<std::mutex> lk(r.mutex);
    if (r.count >= ADEC_MAX_DECODER_NUM) return VX_ERR_ADEC(AUDIO_ERR_BUF_FULL);
    int free_idx = -1;
    for (int i = 0; i < ADEC_MAX_DECODER_NUM; ++i) {
        if (r.slots[i].enType == pstDecoder->enType) return VX_ERR_ADEC(AUDIO_ERR_NOT_PERM);
        if (free_idx < 0 && r.slots[i].enType == -1) free_idx = i;
    }
    ADEC_DECODER_S& s = r.slots[free_idx];
    s = *pstDecoder;
    s.aszName[AUDIO_CODEC_NAME_LEN - 1] = '\0';
    slot_view& v = r.view[free_idx];
    v.open = s.pfnOpenDecoder;
    v.decode = s.pfnDecodeFrm;
    v.close = s.pfnCloseDecoder;
    v.reset = s.pfnResetDecoder;
    v.type = s.enType;
    *ps32Handle = free_idx;
    ++r.count;
    return 0;
}

VX_S32 VX_MPI_ADEC_UnRegisterDecoder(VX_S32 s32Handle) {
    if (s32Handle < 0 || s32Handle >= ADEC_MAX_DECODER_NUM) return VX_ERR_ADEC(AUDIO_ERR_ILLEGAL_PARAM);
    registry& r = decoders();
    std::lock_guard<std::mutex> lk(r.mutex);
    // Refused when the slot is already free, including when nothing is registered.
    if (r.count == 0 || r.slots[s32Handle].enType == -1) return VX_ERR_ADEC(AUDIO_ERR_NOT_PERM);
    // Each channel mutex in turn, under the registry mutex: nothing takes them
    // the other way round.
    for (int c = 0; c < ADEC_MAX_CHN_NUM; ++c) {
        channel& ch = chn(c);
        std::lock_guard<std::mutex> cl(ch.mutex);
        // A channel that is created, or still being destroyed, from this slot keeps the codec
        // registered.
        if (ch.s32RegIdx == s32Handle && (ch.bCreated || ch.bDestroying)) {
            MPI_TRACE("Adec chn%d is created by this decoder, please destroy it first!\n", c);
            return VX_ERR_ADEC(AUDIO_ERR_NOT_PERM);
        }
    }
    if (g_unreg_hook) g_unreg_hook(s32Handle);
    free_slot(r, s32Handle);
    --r.count;
    return 0;
}

}  // extern "C"
