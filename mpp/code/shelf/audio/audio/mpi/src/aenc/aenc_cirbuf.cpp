/*
 * Byte ring over one buffer of u32Len bytes. cirbuf_put copies in at u32Write, cirbuf_peek copies
 * out from u32Read, and cirbuf_advance then moves the read offset; the has_room and has_data
 * checks guard each side. bWriteJump is set when a write wraps or ends exactly at the buffer end,
 * and cleared when the reader wraps. That flag tells a full buffer from an empty one when the
 * offsets meet.
 */
#include "aenc_cirbuf.h"

#include <string.h>

#include "mpi_internal.h"
#include "mpi_named_trace.h"

namespace aenc {

bool cirbuf_has_room(const cirbuf& b, VX_U32 n) {
    const VX_U32 r = b.u32Read, w = b.u32Write, l = b.u32Len;
    if (n > l) return false;  // more than the whole buffer never fits
    // E.g. len 16, read 4, write 10: 8 bytes fit by wrapping to end at 2, and 10 bytes fit by
    // ending at 4, which leaves the buffer full.
    if (w > r) return w + n <= l || w + n - l <= r;
    if (w < r) return w + n <= r;
    return !b.bWriteJump;
}

namespace {
int put(cirbuf& b, const VX_U8* src, VX_U32 n) {
    const VX_U32 l = b.u32Len;
    if (!cirbuf_has_room(b, n)) return -1;
    if (b.u32Write + n > l) {
        const VX_U32 first = l - b.u32Write;
        memcpy(b.pu8VirAddr + b.u32Write, src, first);
        memcpy(b.pu8VirAddr, src + first, n - first);
        b.bWriteJump = true;
    } else {
        memcpy(b.pu8VirAddr + b.u32Write, src, n);
    }
    b.u32Write = (b.u32Write + n) % l;
    if (b.u32Write == 0) b.bWriteJump = true;  // landed exactly on the end
    return 0;
}
}  // namespace

int cirbuf_put(cirbuf& b, const VX_U8* src, VX_U32 n) {
    if (put(b, src, n) == 0) return 0;
    MPI_TRACE_FN("MPI_AENC_PutDataToCircleBufferAndUpdateWritePtr",
                 "It's no free buffer to save data! frame len:%d, u32Write:%d, u32Read:%d\n",
                 static_cast<int>(n), static_cast<int>(b.u32Write), static_cast<int>(b.u32Read));
    return -1;
}

bool cirbuf_has_data(const cirbuf& b, VX_U32 n) {
    const VX_U32 r = b.u32Read, w = b.u32Write, l = b.u32Len;
    if (n > l) return false;
    if (r > w || (r == w && b.bWriteJump)) return r + n <= l || r + n - l <= w;
    if (r < w) return r + n <= w;
    return false;
}

void cirbuf_peek(const cirbuf& b, VX_U8* dst, VX_U32 n) {
    const VX_U32 first = b.u32Len - b.u32Read < n ? b.u32Len - b.u32Read : n;
    memcpy(dst, b.pu8VirAddr + b.u32Read, first);
    memcpy(dst + first, b.pu8VirAddr, n - first);
}

void cirbuf_advance(cirbuf& b, VX_U32 n) {
    if (!cirbuf_has_data(b, n)) return;
    if (b.u32Read + n <= b.u32Len) {
        b.u32Read += n;
    } else {
        b.u32Read = b.u32Read + n - b.u32Len;
        b.bWriteJump = false;
    }
    if (b.u32Read == b.u32Len) {
        b.u32Read = 0;
        b.bWriteJump = false;
    }
}

}  // namespace aenc
