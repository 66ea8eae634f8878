// Output geometry of a picture: scale code, MCU counts, plane sizes and
// strides, the same for the engine and the software writers.
#include "jpeg_hdec_api.h"

namespace {

// Rounds the quotient up, so a partial block still counts; div_up(17, 8) is 3. The divisor must
// not be zero.
VX_U32 div_up(VX_U32 v, VX_U32 d) {
    return (v + d - 1) / d;
}
// Smallest multiple of a that is not below v; round_up(100, 64) is 128.
VX_U32 round_up(VX_U32 v, VX_U32 a) {
    return div_up(v, a) * a;
}
// Size after a shift of code, rounded up so an odd edge keeps its last pixel; scaled(1001, 3) is
// div_up(1001, 8), which is 126.
VX_U32 scaled(VX_U32 size, VX_U32 code) {
    return div_up(size, 1u << code);
}

// Maps num/denom to a shift. A denominator of at least 8, 4 or 2 times the numerator gives 3, 2 or
// 1, and an equal pair gives 0. Any other pair gives 4, which JPEG_HDEC_Geometry rejects. For 3/8,
// 8 is not at least 12 but is at least 6, so the code is 1 (half size).
VX_U32 scale_code(unsigned num, unsigned denom) {
    if (denom >= 8 * num) {
        return 3;
    }
    if (denom >= 4 * num) {
        return 2;
    }
    if (denom >= 2 * num) {
        return 1;
    }
    return denom == num ? 0 : 4;
}

// Several codes may give the same size on small pictures: the smallest wins,
// told by width, or by height where the width cannot tell.
VX_U32 smallest_code(VX_U32 code, VX_U32 w, VX_U32 h, VX_U32 out_w, VX_U32 out_h) {
    // First code whose width matches. Since out_w is scaled(w, code), the loop stops at code at
    // the latest.
    VX_U32 k = 0;
    while (k < code && scaled(w, k) != out_w) {
        ++k;
    }
    // Example: w=2, h=100, code=2 gives out_w=1 and out_h=25. Width first matches at k=1, but k=2
    // gives 1 too, so height decides: 100, 50, 25, and k becomes 2.
    if (k < 3 && scaled(w, k + 1) == out_w) {
        k = 0;
        while (k < code && scaled(h, k) != out_h) {
            ++k;
        }
    }
    return k < code ? k : code;
}

VX_U32 bytes_per_pixel(int space) {
    switch (space) {
        case 4:
        case 8:
        case 9:
            return 4;
        case 10:
        case 11:
        case 12:
        case 13:
            return 2;
        case 5:
            return 1;
        default:
            return 3;
    }
}

}  // namespace

// Runs once per context: after bGeometryDone is set, later calls return 0 and leave the stored
// values alone. An unsupported ratio returns JPEG_HDEC_ERR_SCALE and sets nothing.
VX_S32 JPEG_HDEC_Geometry(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx) {
    if (ctx->bGeometryDone) {
        return 0;
    }
    const int space = ctx->s32OutSpace;
    ctx->bOutYuvSp = (space >= 14 && space <= 18) ? VX_TRUE : VX_FALSE;
    const VX_U32 w = cinfo->image_width, h = cinfo->image_height;
    VX_U32 code = scale_code(cinfo->scale_num, cinfo->scale_denom);
    if (code > 3) {
        return JPEG_HDEC_ERR_SCALE;
    }
    code = smallest_code(code, w, h, scaled(w, code), scaled(h, code));
    // Only packed outputs are capped. A width of 10000 gives 10000, then 5000, then 2500, so the
    // code stops at 2. The loop never goes past code 3.
    while (!ctx->bOutYuvSp && code < 3 && (scaled(w, code) >= 4096 || scaled(h, code) >= 4096)) {
        ++code;
    }
    ctx->u32ScaleCode = code;
    JPEG_HDEC_GEOMETRY_S& g = ctx->stGeom;
    // Clearing first leaves at zero whatever a branch below does not set, such as chroma sizes for
    // gray or the packed stride for semi-planar output.
    g = JPEG_HDEC_GEOMETRY_S{};
    g.u32OutWidth = scaled(w, code);
    g.u32OutHeight = scaled(h, code);
    const VX_U32 mcu_w = ctx->au8HFactor[0] == 1 ? 8 : 16;
    const VX_U32 mcu_h = ctx->au8VFactor[0] == 1 ? 8 : 16;
    // Columns of MCUs go in the low 16 bits and rows in the high 16. For 1920x1080 with 16x16 MCUs
    // this is 120 | 68<<16. JPEG_HDEC_LoadRegs unpacks it and rejects more than 1023 either way.
    g.u32McuCount = div_up(w, mcu_w) | (div_up(h, mcu_h) << 16);
    g.u32LumaStride = round_up(g.u32OutWidth, 64);
    // A source height of 1080 with 16-line MCUs gives 1088, and shifting by code 1 gives 544.
    g.u32AlignedWidth = round_up(w, mcu_w) >> code;
    g.u32AlignedHeight = round_up(h, mcu_h) >> code;

    // The floor of 2 keeps halved chroma sizes at 1 or more.
    g.u32LumaWidth = g.u32OutWidth < 2 ? 2 : g.u32OutWidth;
    g.u32LumaHeight = g.u32OutHeight < 2 ? 2 : g.u32OutHeight;
    // Sized by the MCU-aligned height, so it also covers rows the engine writes past the picture's
    // last line.
    g.u32LumaSize = g.u32LumaStride * g.u32AlignedHeight;
    const VX_U32 even_w = g.u32LumaWidth & ~1u, even_h = g.u32LumaHeight & ~1u;
    if (ctx->s32Format == JPEG_FMT_GRAY) {
        g.u32ChromaStride = g.u32LumaStride;
    } else if (ctx->bOut420 || ctx->s32Format == JPEG_FMT_YUV420) {
        g.u32ChromaWidth = ctx->bOut420 ? even_w / 2 : g.u32LumaWidth / 2;
        g.u32ChromaHeight = ctx->bOut420 ? even_h / 2 : g.u32LumaHeight / 2;
        g.u32ChromaStride = g.u32LumaStride;
        g.u32ChromaSize = g.u32LumaStride * g.u32AlignedHeight / 2;
    } else if (ctx->s32Format == JPEG_FMT_YUV422_21) {
        g.u32ChromaWidth = g.u32LumaWidth / 2;
        g.u32ChromaHeight = g.u32LumaHeight;
        g.u32ChromaStride = g.u32LumaStride;
        g.u32ChromaSize = g.u32LumaStride * g.u32AlignedHeight;
    } else if (ctx->s32Format == JPEG_FMT_YUV422_12) {
        g.u32ChromaWidth = g.u32LumaWidth;
        g.u32ChromaHeight = g.u32LumaHeight / 2;
        g.u32ChromaStride = 2 * g.u32LumaStride;
        g.u32ChromaSize = g.u32ChromaStride * g.u32AlignedHeight / 2;
    } else {
        g.u32ChromaWidth = g.u32LumaWidth;
        g.u32ChromaHeight = g.u32LumaHeight;
        g.u32ChromaStride = 2 * g.u32LumaStride;
        g.u32ChromaSize = g.u32ChromaStride * g.u32AlignedHeight;
    }
    if (!ctx->bOutYuvSp) {
        // Example: 1000 pixels at 3 bytes is 3000, rounded to 3008 with the default alignment of
        // 16.
        g.u32OutStride =
            round_up(g.u32OutWidth * bytes_per_pixel(space), ctx->u32OutAlign ? ctx->u32OutAlign : 16);
    }
    ctx->bGeometryDone = VX_TRUE;
    return 0;
}
