// One sound channel's circular buffer: W > R means unwrapped data, W < R a
// writer that wrapped (bWriteJump), W = R empty or, with bWriteJump, full.
#include <string.h>

#include <algorithm>

#include "ao_internal.h"
#include "audio_internal.h"
#include "mpi_internal.h"

namespace ao {

namespace {

// File name handed to assert_fail.
const char kFile[] = "mpp/code/shelf/audio/audio/mpi/src/mpi_ao";

// A broken invariant means memory was overwritten: stop before playing it.
void check(const AO_CIR_BUF_S& b, const char* fn, int line) {
    if (b.u32Write > b.u32Read && b.bWriteJump)
        audio::assert_fail(kFile, fn, line, "VX_FALSE == pstAoChn->stCirBuf[u32Chn].bWriteJump");
    if (b.u32Write < b.u32Read && !b.bWriteJump)
        audio::assert_fail(kFile, fn, line, "VX_TRUE == pstAoChn->stCirBuf[u32Chn].bWriteJump");
}

// Works in 64 bits so w + len cannot wrap. With unwrapped data the write must fit before the end,
// or wrap and end at or before r. Example: size 100, w 80, r 30, len 40 gives 120 > 100 but 20 <=
// 30, so it fits. Equal positions mean empty unless bWriteJump marks the buffer full.
bool room(const AO_CIR_BUF_S& b, VX_U32 len) {
    const uint64_t w = b.u32Write, r = b.u32Read, s = b.u32Size;
    if (w > r) return w + len <= s || w + len - s <= r;
    if (w == r) return !b.bWriteJump && len <= s;
    return w + len <= r;
}

}  // namespace

VX_S32 cir_query_write(const AO_CIR_BUF_S& b, VX_U32 len) {
    check(b, "MPI_AO_QueryCircleBufferWriteData", __LINE__);
    return room(b, len) ? 0 : -1;
}

// Refuses the whole frame when it does not fit, so a frame is never half stored. A write that
// crosses the end is copied in two pieces. Example: size 100, w 80, len 40 puts 20 bytes at 80 and
// 20 at 0, leaving w at 20 with bWriteJump set.
VX_S32 cir_put(AO_CIR_BUF_S& b, const VX_U8* data, VX_U32 len) {
    check(b, "MPI_AO_PutDataToCircleBufferAndUpdateWritePtr", __LINE__);
    if (!room(b, len)) {
        MPI_TRACE_FN("MPI_AO_PutDataToCircleBufferAndUpdateWritePtr",
                     "It's no free buffer to save data! frame len:%d, u32Write:%d, u32Read:%d\n", len, b.u32Write,
                     b.u32Read);
        return -1;
    }
    if (b.u32Write + len <= b.u32Size) {
        memcpy(b.pu8VirAddr + b.u32Write, data, len);
        b.u32Write += len;
        // Filling exactly to the end also counts as a wrap, so w returns to 0 with bWriteJump set.
        if (b.u32Write == b.u32Size) {
            b.u32Write = 0;
            b.bWriteJump = 1;
        }
    } else {
        const VX_U32 first = b.u32Size - b.u32Write;
        memcpy(b.pu8VirAddr + b.u32Write, data, first);
        memcpy(b.pu8VirAddr, data + first, len - first);
        b.u32Write = len - first;
        b.bWriteJump = 1;
    }
    return 0;
}

// The reading mirror of room. Data ahead of r either run to the end and continue up to w (r > w),
// fill the whole buffer (r == w with bWriteJump set), or lie between r and w.
VX_S32 cir_query_read(const AO_CIR_BUF_S& b, VX_U32 frame) {
    check(b, "MPI_AO_QueryCircleBufferReadData", __LINE__);
    const uint64_t w = b.u32Write, r = b.u32Read, s = b.u32Size;
    if (r > w) return r + frame <= s || r + frame - s <= w ? 0 : -1;
    if (r == w) return b.bWriteJump && frame <= s ? 0 : -1;
    return r + frame <= w ? 0 : -1;
}

// Advances r only when frame bytes are there, clearing bWriteJump once the read passes the end.
// Otherwise r stays put and 0 is still returned, so callers test with cir_query_read first.
VX_S32 cir_update_read(AO_CIR_BUF_S& b, VX_U32 frame) {
    check(b, "MPI_AO_UpdateCircleBufferReadPtr", __LINE__);
    const uint64_t w = b.u32Write, r = b.u32Read, s = b.u32Size, n = r + frame;
    if (r > w || (r == w && b.bWriteJump)) {
        if (n <= s) {
            b.u32Read = static_cast<VX_U32>(n);
        } else if (r == w || n - s <= w) {
            b.u32Read = static_cast<VX_U32>(n - s);
            b.bWriteJump = 0;
        }
    } else if (r < w && n <= w) {
        b.u32Read = static_cast<VX_U32>(n);
    }
    // Reading exactly to the end wraps r to 0 and clears bWriteJump, since the writer's wrap has
    // now been followed.
    if (b.u32Read == b.u32Size) {
        b.u32Read = 0;
        b.bWriteJump = 0;
    }
    return 0;
}

// Copies without moving r, in two pieces across the end. Example: size 100, r 90, frame 30 copies
// 10 bytes from 90 and 20 from 0. Availability must already be checked.
void cir_peek(const AO_CIR_BUF_S& b, VX_U8* out, VX_U32 frame) {
    const VX_U32 first = std::min(frame, b.u32Size - b.u32Read);
    memcpy(out, b.pu8VirAddr + b.u32Read, first);
    memcpy(out + first, b.pu8VirAddr, frame - first);
}

}  // namespace ao
