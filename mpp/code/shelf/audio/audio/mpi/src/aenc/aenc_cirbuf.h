// Circular input buffers of an encoder channel: they regroup input frames into
// encoder frames of another size. Equal offsets mean full when bWriteJump is
// set (the writer has wrapped and the reader has not followed) and empty when
// it is clear.
#pragma once

#include "vx_type.h"

namespace aenc {

constexpr VX_U32 kCirBufLen = 16384;

struct cirbuf {
    VX_U32 u32PhyAddr;
    VX_U8* pu8VirAddr;
    VX_U32 u32Len;
    VX_U32 u32Read;
    VX_U32 u32Write;
    bool bWriteJump;
};

bool cirbuf_has_room(const cirbuf& b, VX_U32 n);
// Copies n bytes in at the write offset: 0, or -1 (with the message) without room.
int cirbuf_put(cirbuf& b, const VX_U8* src, VX_U32 n);
bool cirbuf_has_data(const cirbuf& b, VX_U32 n);
// Copies n bytes out from the read offset, wrapping at the end; moves nothing.
void cirbuf_peek(const cirbuf& b, VX_U8* dst, VX_U32 n);
// Moves the read offset on by n bytes when that much is held.
void cirbuf_advance(cirbuf& b, VX_U32 n);

}  // namespace aenc
