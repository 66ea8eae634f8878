// The private context's life: created with the decompress object, reset by
// every abort (each picture starts with the engine allowed again), freed when
// the object is destroyed.
#include <cstdlib>
#include <cstring>

#include "jpeg_hdec.h"

namespace {

// Everything is cleared first; the descriptors then go to -1 (none open), the engine is allowed,
// output alignment is 16, and the format is JPEG_FMT_UNKNOWN.
void set_defaults(JPEG_HDEC_CTX_S* ctx) {
    memset(ctx, 0, sizeof(*ctx));
    ctx->s32JpegFd = -1;
    ctx->s32MmzFd = -1;
    ctx->s32Spare = -1;
    ctx->bHardAllowed = VX_TRUE;
    ctx->u32OutAlign = 16;
    ctx->u32Magic = JPEG_HDEC_MAGIC;
    ctx->u32Value = 255;
    ctx->s32Format = JPEG_FMT_UNKNOWN;
}

}  // namespace

VX_S32 JPEG_HDEC_Init(j_decompress_ptr cinfo) {
    auto* ctx = static_cast<JPEG_HDEC_CTX_S*>(calloc(1, sizeof(JPEG_HDEC_CTX_S)));
    if (ctx == nullptr) {
        return JPEG_HDEC_ERR_NOMEM;
    }
    set_defaults(ctx);
    // The context lives on client_data, where JPEG_HDEC_Ctx finds it by its magic.
    cinfo->client_data = ctx;
    return 0;
}

JPEG_HDEC_CTX_S* JPEG_HDEC_Ctx(j_decompress_ptr cinfo) {
    auto* ctx = static_cast<JPEG_HDEC_CTX_S*>(cinfo->client_data);
    return (ctx != nullptr && ctx->u32Magic == JPEG_HDEC_MAGIC) ? ctx : nullptr;
}

void JPEG_HDEC_Reset(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = JPEG_HDEC_Ctx(cinfo);
    if (ctx == nullptr) {
        return;
    }
    // bReleased records that CloseAll has already run, so a second reset, or a free after a reset,
    // does not give resources back twice; set_defaults clears the flag, which is why it is set
    // again after.
    if (!ctx->bReleased) {
        JPEG_HDEC_CloseAll(cinfo);
    }
    set_defaults(ctx);
    ctx->bReleased = VX_TRUE;
}

void JPEG_HDEC_Free(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = JPEG_HDEC_Ctx(cinfo);
    if (ctx == nullptr) {
        return;
    }
    if (!ctx->bReleased) {
        JPEG_HDEC_CloseAll(cinfo);
    }
    // The magic is cleared before the memory goes back, so this block no longer passes the magic
    // check.
    ctx->u32Magic = 0;
    free(ctx);
    cinfo->client_data = nullptr;
}
