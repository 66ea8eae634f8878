/* Bit-field access to the engine's little-endian register image, read-back image
 * and configuration block: every write is read-modify-write, so bits the driver
 * does not own keep what the framework or the engine put there. */
#ifndef H264E_DRV_FIELD_H
#define H264E_DRV_FIELD_H

#include "vx_ktype.h"

static inline VX_U32 H264eDrvRd(const VX_U8 *b, VX_U32 off, VX_U32 bytes)
{
    VX_U32 v = 0, i;
    for (i = 0; i < bytes; i++) {
        v |= (VX_U32)b[off + i] << (8 * i);
    }
    return v;
}

static inline VX_VOID H264eDrvWr(VX_U8 *b, VX_U32 off, VX_U32 bytes, VX_U32 v)
{
    VX_U32 i;
    for (i = 0; i < bytes; i++) {
        b[off + i] = (VX_U8)(v >> (8 * i));
    }
}

/* Bits hi..lo of the `bytes`-wide field at `off` := v (truncated to the field). */
static inline VX_VOID H264eDrvSet(VX_U8 *b, VX_U32 off, VX_U32 bytes, VX_U32 hi, VX_U32 lo, VX_U32 v)
{
    VX_U32 mask = (hi - lo == 31) ? 0xFFFFFFFFu : (((1u << (hi - lo + 1)) - 1u) << lo);
    VX_U32 w = H264eDrvRd(b, off, bytes);
    H264eDrvWr(b, off, bytes, (w & ~mask) | ((v << lo) & mask));
}

#define H264E_W32(b, off, v) H264eDrvWr((b), (off), 4, (v))
#define H264E_F32(b, off, hi, lo, v) H264eDrvSet((b), (off), 4, (hi), (lo), (v))
#define H264E_F16(b, off, hi, lo, v) H264eDrvSet((b), (off), 2, (hi), (lo), (v))
#define H264E_F8(b, off, hi, lo, v) H264eDrvSet((b), (off), 1, (hi), (lo), (v))

#endif
