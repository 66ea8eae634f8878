// The hardware layer's small calls: what the adapter tells the layer about
// the stream and the caller's planes, and what it reads back.
#include "jpeg_hdec_api.h"

#include <cstring>

namespace {

// Null comes back for a null object or for client data without the layer's magic; every call then
// returns -1.
JPEG_HDEC_CTX_S* ctx_of(j_decompress_ptr cinfo) {
    return cinfo != nullptr ? JPEG_HDEC_Ctx(cinfo) : nullptr;
}

}  // namespace

VX_S32 VX_JPEG_SetStreamPhyAddr(j_decompress_ptr cinfo, VX_U32 u32PhyAddr) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    // An address of 0 counts as none, so the stream's physical address stays unknown.
    if (ctx == nullptr || u32PhyAddr == 0) {
        return -1;
    }
    ctx->stStream.u32PhyAddr = u32PhyAddr;
    ctx->stStream.bPhyKnown = VX_TRUE;
    return 0;
}

VX_S32 VX_JPEG_SetBufInfo(j_decompress_ptr cinfo, VX_U32 u32RingPhyAddr, VX_U32 u32RingLen,
                          const VX_U8* pu8SecondPart, VX_U32 u32SecondLen, VX_BOOL bWrap) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    // A ring address of 0 is refused and no field changes.
    if (ctx == nullptr || u32RingPhyAddr == 0) {
        return -1;
    }
    ctx->stStream.u32RingPhyAddr = u32RingPhyAddr;
    ctx->stStream.u32RingLen = u32RingLen;
    ctx->stStream.pu8SecondPart = pu8SecondPart;
    ctx->stStream.u32SecondLen = u32SecondLen;
    ctx->stStream.bWrap = bWrap;
    return 0;
}

VX_S32 VX_JPEG_SetOutDesc(j_decompress_ptr cinfo, const JPEG_SURFACE_DESC_S* pstDesc) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    if (ctx == nullptr || pstDesc == nullptr) {
        return -1;
    }
    // A crop rectangle needs a positive width and height; its position is checked later, against
    // the output size, in the engine's eligibility check.
    if (pstDesc->s32CropFlag == 1 && (pstDesc->s32CropWidth <= 0 || pstDesc->s32CropHeight <= 0)) {
        return -1;
    }
    JPEG_HDEC_OUT_S& out = ctx->stOut;
    // All three plane slots are copied, including any the caller left zero.
    for (int i = 0; i < 3; ++i) {
        out.au32PhyAddr[i] = pstDesc->au32PhyAddr[i];
        out.apu8Virt[i] = pstDesc->apu8VirAddr[i];
        out.au32Stride[i] = pstDesc->au32Stride[i];
    }
    out.bCallerMem = pstDesc->bUserMem;
    out.s32CropFlag = pstDesc->s32CropFlag;
    // Without the flag, the crop fields keep their earlier values, and the engine check ignores
    // them.
    if (pstDesc->s32CropFlag == 1) {
        out.s32CropX = pstDesc->s32CropX;
        out.s32CropY = pstDesc->s32CropY;
        out.s32CropWidth = pstDesc->s32CropWidth;
        out.s32CropHeight = pstDesc->s32CropHeight;
    }
    return 0;
}

VX_S32 VX_JPEG_GetOutInfo(j_decompress_ptr cinfo, JPEG_OUT_INFO_S* pstInfo) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    if (ctx == nullptr || pstInfo == nullptr) {
        return -1;
    }
    // bOutput is the only input field: it survives the clearing, and when it is zero only the
    // picture size and format come back.
    const VX_BOOL output = pstInfo->bOutput;
    memset(pstInfo, 0, sizeof(*pstInfo));
    pstInfo->bOutput = output;
    pstInfo->s32Format = ctx->s32Format;
    if (!output) {
        pstInfo->u32LumaWidth = cinfo->image_width;
        pstInfo->u32LumaHeight = cinfo->image_height;
        return 0;
    }
    // The requested colour space is stored here so the engine's eligibility check sees it.
    ctx->s32OutSpace = static_cast<int>(cinfo->out_color_space);
    const VX_S32 ret = JPEG_HDEC_Geometry(cinfo, ctx);
    if (ret != 0) {
        return ret;
    }
    const JPEG_HDEC_GEOMETRY_S& g = ctx->stGeom;
    // Semi-planar output fills both planes; any other output space except 5 gives one plane of
    // height x row stride, for example 480 rows of stride 1920 give 921600. Space 5 leaves those
    // fields zero.
    if (ctx->bOutYuvSp) {
        pstInfo->u32LumaWidth = g.u32LumaWidth;
        pstInfo->u32ChromaWidth = g.u32ChromaWidth;
        pstInfo->u32LumaHeight = g.u32LumaHeight;
        pstInfo->u32ChromaHeight = g.u32ChromaHeight;
        pstInfo->u32LumaStride = g.u32LumaStride;
        pstInfo->u32ChromaStride = g.u32ChromaStride;
        pstInfo->u32LumaSize = g.u32LumaSize;
        pstInfo->u32ChromaSize = g.u32ChromaSize;
    } else if (ctx->s32OutSpace != 5) {
        pstInfo->u32LumaWidth = g.u32OutWidth;
        pstInfo->u32LumaHeight = g.u32OutHeight;
        pstInfo->u32LumaStride = g.u32OutStride;
        pstInfo->u32LumaSize = g.u32OutHeight * g.u32OutStride;
    }
    // The aligned fields always come from the geometry; their size is aligned height times luma
    // stride.
    pstInfo->u32AlignedWidth = g.u32AlignedWidth;
    pstInfo->u32AlignedHeight = g.u32AlignedHeight;
    pstInfo->u32AlignedStride = g.u32LumaStride;
    pstInfo->u32AlignedSize = g.u32AlignedHeight * g.u32LumaStride;
    return 0;
}

VX_S32 VX_JPEG_SetYuv420Out(j_decompress_ptr cinfo, VX_BOOL bOut420) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    if (ctx == nullptr) {
        return -1;
    }
    ctx->bOut420 = bOut420;
    return 0;
}

VX_S32 VX_JPEG_SetLumaSum(j_decompress_ptr cinfo, VX_BOOL bLumaSum) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    if (ctx == nullptr) {
        return -1;
    }
    ctx->bLumaSum = bLumaSum;
    return 0;
}

VX_S32 VX_JPEG_GetLumaSum(j_decompress_ptr cinfo, VX_U64* pu64LumaSum) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    if (ctx == nullptr || pu64LumaSum == nullptr) {
        return -1;
    }
    // When the sum was not enabled, the caller's value is left as it was and the call still
    // returns 0.
    if (ctx->bLumaSum) {
        *pu64LumaSum = ctx->u64LumaSum;
    }
    return 0;
}

VX_S32 VX_JPEG_SetMinHardSize(j_decompress_ptr cinfo, VX_U32 u32Pixels) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    if (ctx == nullptr) {
        return -1;
    }
    // The engine refuses pictures whose width x height is at most this many pixels; 0 refuses none
    // on this count.
    ctx->u32MinPixels = u32Pixels;
    return 0;
}

VX_S32 VX_JPEG_GetMinHardSize(j_decompress_ptr cinfo, VX_U32* pu32Pixels) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    if (ctx == nullptr || pu32Pixels == nullptr) {
        return -1;
    }
    *pu32Pixels = ctx->u32MinPixels;
    return 0;
}

VX_S32 VX_JPEG_SetValueWord(j_decompress_ptr cinfo, VX_U32 u32Value) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    if (ctx == nullptr) {
        return -1;
    }
    // Only stored; set_defaults gives 255.
    ctx->u32Value = u32Value;
    return 0;
}

VX_S32 VX_JPEG_SetSizeWord(j_decompress_ptr cinfo, VX_U32 u32Value, VX_U32 u32Width, VX_U32 u32Height,
                           VX_U32 u32Mode) {
    JPEG_HDEC_CTX_S* ctx = ctx_of(cinfo);
    if (ctx == nullptr) {
        return -1;
    }
    // For example, mode 1 with 1920 x 1080 stores 8294400, and mode 2 stores 0.
    ctx->u32SizeWord = u32Mode == 0 ? u32Value : (u32Mode == 1 ? u32Width * u32Height * 4 : 0);
    return 0;
}
