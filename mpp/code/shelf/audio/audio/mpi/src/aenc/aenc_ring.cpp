/*
 * Lays out a channel's packet ring in a shared head, works out how much room the writer has, and
 * advances the write offset one slot at a time. ring_init prepares the head once, ring_free gates
 * each send, and VALG_CB_UpdateWrHead moves the offset after a packet is committed.
 */
#include "aenc_ring.h"

#include <stdint.h>
#include <stdio.h>

#include "audio_internal.h"

namespace aenc {

bool ring_init(VALG_CB* cb, VX_U32 phys, VX_U8* user, VX_U32 data_len, VX_U32 slot) {
    // Slot and area lengths must be nonzero multiples of 4, and the area must hold at least one
    // slot.
    if (slot == 0 || slot % 4 != 0 || data_len < slot || data_len % 4 != 0) return false;
    VX_U8* data = user + kStrmHeadLen;
    // Words 1-5 are user addresses on the device; here they are only written,
    // never read back (the channel keeps the pointers).
    cb->u32Rsv0 = phys + kStrmHeadLen;
    // Addresses are truncated to 32 bits when stored.
    cb->u32RdHeadAddr = static_cast<VX_U32>(reinterpret_cast<uintptr_t>(&cb->u32RdHead));
    cb->u32RdTailAddr = static_cast<VX_U32>(reinterpret_cast<uintptr_t>(&cb->u32RdTail));
    cb->u32WrHeadAddr = static_cast<VX_U32>(reinterpret_cast<uintptr_t>(&cb->u32WrHead));
    cb->u32WrTailAddr = static_cast<VX_U32>(reinterpret_cast<uintptr_t>(&cb->u32WrTail));
    cb->u32BufVirAddr = static_cast<VX_U32>(reinterpret_cast<uintptr_t>(data));
    cb->u32BufLen = data_len;
    cb->u32HeadLen = slot;
    cb->u32RdHead = cb->u32RdTail = cb->u32WrHead = cb->u32WrTail = 0;
    return true;
}

// For example, with L 512 and S 128: W 0, R 0 gives 384, room for three packets. W 384, R 0 gives
// 0, so the ring is full.
VX_U32 ring_free(const VALG_CB* cb) {
    const VX_U32 w = cb->u32WrHead, r = cb->u32RdTail, s = cb->u32HeadLen, l = cb->u32BufLen;
    if (w < r) return r - w >= s ? r - w - s : 0;
    return r + l - w >= s ? r + l - s - w : 0;
}

}  // namespace aenc

extern "C" VX_VOID VALG_CB_UpdateWrHead(VALG_CB* pstCB, VX_U32 u32Len) {
    if (u32Len % 4 != 0) {
        printf("%s err! Len(%d) must be multiples of word(32-bit)!", "VALG_CB_UpdateWrHead",
               static_cast<int>(u32Len));
        return;
    }
    const VX_U32 w = pstCB->u32WrHead, r = pstCB->u32RdTail;
    VX_U32 next = w + u32Len;
    // The writer is ahead of or level with the release offset. It may reach the area's end
    // exactly, which wraps to 0, but not pass it.
    if (w >= r) {
        if (next > pstCB->u32BufLen)
            audio::assert_fail("mpp/code/mkp/include/valg_ext", __func__, __LINE__, "0");
        if (next == pstCB->u32BufLen) next = 0;
    } else if (next > r) {
        audio::assert_fail("mpp/code/mkp/include/valg_ext", __func__, __LINE__, "0");
    }
    pstCB->u32WrHead = next;
}
