// The encoder channel's stream ring: a 224-byte head (a VALG_CB whose words 1-5
// hold user addresses) in front of fixed-size packet slots. Offsets are byte
// offsets into the data area, always whole slots. One slot always stays empty,
// so a ring of n slots holds n - 1 packets.
#pragma once

#include "valg_ext.h"
#include "vx_type.h"

namespace aenc {

constexpr VX_U32 kStrmHeadLen = 224;
constexpr VX_U32 kPacketHeadLen = 16;  // u64 stamp, u32 payload length, u32 sequence

// Slot length for an encoder's largest packet: packet and header, rounded up to 64.
inline VX_U32 slot_len(VX_U32 max_frm_len) {
    return (max_frm_len + 79) & ~63u;
}

// Sets up the head of a buffer at `user` (physical `phys`): data area 224 bytes
// in, `data_len` bytes of `slot`-byte slots, all four offsets 0. Only the head's
// own words are written: the data area begins inside VALG_CB's reserved tail.
// Returns false (nothing written) when the lengths cannot form a ring.
bool ring_init(VALG_CB* cb, VX_U32 phys, VX_U8* user, VX_U32 data_len, VX_U32 slot);

// Free space for the writer: R - W - S when W < R, else R + L - S - W.
VX_U32 ring_free(const VALG_CB* cb);
inline bool ring_can_write(const VALG_CB* cb) {
    return ring_free(cb) >= cb->u32HeadLen;
}

// The next offset after `off`, wrapping to 0 at the end of the data area.
inline VX_U32 ring_next(const VALG_CB* cb, VX_U32 off) {
    VX_U32 n = off + cb->u32HeadLen;
    return n == cb->u32BufLen ? 0 : n;
}

}  // namespace aenc

// Advances the write offset by `len` bytes (one slot). A length that is not a
// multiple of 4 is reported and ignored; passing the end of the area, or the
// release offset from behind, is a broken invariant and ends the process.
extern "C" VX_VOID VALG_CB_UpdateWrHead(VALG_CB* pstCB, VX_U32 u32Len);
