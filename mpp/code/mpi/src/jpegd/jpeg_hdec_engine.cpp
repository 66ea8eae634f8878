// The engine path of a picture: the eligibility check, the buffers, the
// hardware decode and the rows handed out after it.
#include <cstring>

extern "C" {
#include <jerror.h>
}

#include "jpeg_hdec_internal.h"
#include "jpeg_sw.h"
#include "jpeg_sw_internal.h"

namespace {

// The library's "stopping" state: the picture is complete.
constexpr int kStateStopping = 210;
constexpr VX_U32 kMaxSide = 8096;

bool sampled(const jpeg_component_info& c, int h, int v) {
    return c.h_samp_factor == h && c.v_samp_factor == v;
}

// Steps 3 to 9 of the check: what the picture and the request must be.
bool picture_eligible(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx) {
    const JPEG_HDEC_GEOMETRY_S& g = ctx->stGeom;
    if (ctx->stOut.s32CropFlag == 1) {
        const JPEG_HDEC_OUT_S& o = ctx->stOut;
        if (o.s32CropX < 0 || o.s32CropY < 0 ||
            static_cast<VX_U64>(o.s32CropX) + o.s32CropWidth > g.u32OutWidth ||
            static_cast<VX_U64>(o.s32CropY) + o.s32CropHeight > g.u32OutHeight) {
            jpegd::raise(cinfo, jpegd::JERR_CROP);
        }
    }
    if (ctx->bOut420 && ctx->u32ScaleCode == 3) {
        return false;
    }
    const VX_U32 w = cinfo->image_width, h = cinfo->image_height;
    if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) {
        return false;
    }
    if (static_cast<VX_U64>(w) * h <= ctx->u32MinPixels) {
        return false;
    }
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        return false;
    }
    const int space = ctx->s32OutSpace;
    if (space == JCS_GRAYSCALE || space == JCS_YCbCr) {
        return false;
    }
    const jpeg_component_info* c = cinfo->comp_info;
    if (cinfo->num_components == 3) {
        if (sampled(c[0], 2, 2) && sampled(c[1], 1, 2) && sampled(c[2], 1, 2)) {
            return false;
        }
        if (ctx->s32Format == JPEG_FMT_YUV444 && sampled(c[1], 1, 2) && sampled(c[2], 1, 2)) {
            return false;
        }
    }
    if (cinfo->progressive_mode || cinfo->arith_code || cinfo->data_precision != 8) {
        return false;
    }
    // The board's engine writes 4:2:0 semi-planar planes and nothing else.
    if (!ctx->bOutYuvSp || !ctx->bOut420 || ctx->s32Format > JPEG_FMT_YUV444) {
        return false;
    }
    return true;
}

VX_S32 take_buffers(JPEG_HDEC_CTX_S* ctx) {
    if (JPEG_HDEC_OpenMmz(ctx) != 0) {
        return -1;
    }
    if (!ctx->stStream.bPhyKnown && ctx->stStreamBuf.u32PhyAddr == 0 &&
        JPEG_HDEC_AllocBuf(ctx, JPEG_HDEC_STREAM_BUF_LEN, 64, &ctx->stStreamBuf) != 0) {
        return -1;
    }
    const JPEG_HDEC_GEOMETRY_S& g = ctx->stGeom;
    const bool caller_planes = ctx->stOut.bCallerMem && ctx->stOut.au32PhyAddr[0] != 0;
    if (!(ctx->bOutYuvSp && caller_planes) && ctx->stYuvLuma.u32PhyAddr == 0) {
        if (JPEG_HDEC_AllocBuf(ctx, g.u32LumaSize + g.u32ChromaSize, 128, &ctx->stYuvLuma) != 0) {
            return -1;
        }
        ctx->stYuvChroma.u32PhyAddr = ctx->stYuvLuma.u32PhyAddr + g.u32LumaSize;
        ctx->stYuvChroma.pu8Virt = ctx->stYuvLuma.pu8Virt + g.u32LumaSize;
        ctx->stYuvChroma.u32Len = g.u32ChromaSize;
        JPEG_HDEC_FlushCache(ctx);
    }
    return 0;
}

// The intermediate planes into the caller's, when the engine wrote there.
void copy_out(JPEG_HDEC_CTX_S* ctx) {
    if (ctx->stYuvLuma.u32PhyAddr == 0 || ctx->stOut.apu8Virt[0] == nullptr) {
        return;
    }
    const JPEG_HDEC_GEOMETRY_S& g = ctx->stGeom;
    memcpy(ctx->stOut.apu8Virt[0], ctx->stYuvLuma.pu8Virt, g.u32LumaSize);
    if (g.u32ChromaSize != 0 && ctx->stOut.apu8Virt[1] != nullptr) {
        memcpy(ctx->stOut.apu8Virt[1], ctx->stYuvChroma.pu8Virt, g.u32ChromaSize);
    }
}

}  // namespace

VX_S32 JPEG_HDEC_Start(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = jpegd::context_of(cinfo);
    const VX_S32 geom = JPEG_HDEC_Geometry(cinfo, ctx);
    if (geom != 0) {
        return geom;
    }
    if (!picture_eligible(cinfo, ctx) || take_buffers(ctx) != 0 || JPEG_HDEC_OpenDev(ctx) != 0 ||
        JPEG_HDEC_LoadRegs(cinfo, ctx) != 0) {
        return -1;
    }
    // Only our own sources can feed the engine; another source keeps the
    // picture in software with nothing of its stream taken.
    const JPEG_HDEC_STREAM_S& s = ctx->stStream;
    if (!s.bTracked || (!s.bPhyKnown && !s.bStdio && s.pu8Data == nullptr)) {
        return -1;
    }
    ctx->bStreamConsumed = VX_TRUE;
    if (JPEG_HDEC_Feed(cinfo, ctx) != 0) {
        return -1;
    }
    volatile VX_U32* regs = ctx->pu32Regs;
    ctx->stGeom.u32McuCount = regs[16 / 4];
    if (ctx->bLumaSum) {
        ctx->u64LumaSum = regs[276 / 4] | (static_cast<VX_U64>(regs[280 / 4] & 0xF) << 32);
    }
    copy_out(ctx);
    cinfo->output_width = ctx->stGeom.u32OutWidth;
    cinfo->output_height = ctx->stGeom.u32OutHeight;
    cinfo->output_scanline = 0;
    cinfo->rec_outbuf_height = 1;
    cinfo->global_state = kStateStopping;
    ctx->bHardDecoded = VX_TRUE;
    return 0;
}

JDIMENSION JPEG_HDEC_ReadRows(j_decompress_ptr cinfo, JSAMPARRAY, JDIMENSION max_lines) {
    // The engine wrote the caller's planes: only the row counter moves.
    const JDIMENSION left = cinfo->output_height - cinfo->output_scanline;
    const JDIMENSION rows = max_lines < left ? max_lines : left;
    cinfo->output_scanline += rows;
    return rows;
}
