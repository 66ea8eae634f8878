// Engine resources of one decompress object: memory-zone buffers through the
// decoder's 76-byte record, the engine device and its mapped registers.
#include <fcntl.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "jpeg_hdec_internal.h"
#include "mkp_jpeg.h"
#include "platform/platform.h"

namespace {

// Copied cut short into the record by fill_names.
const char kBufName[] = "JPEG_STREAM_OUT_BUF";
// Zones are tried in this order, and the empty name comes last.
const char* const kZones[] = {"jpeg", "graphics", ""};

void fill_names(MMZ_JPEG_BUF_S& rec, const char* zone) {
    // The buffer name is longer than its field: cut it, always terminated.
    memcpy(rec.acBufName, kBufName, sizeof rec.acBufName - 1);
    rec.acBufName[sizeof rec.acBufName - 1] = '\0';
    // snprintf cuts the zone name to its field and always terminates it.
    snprintf(rec.acZoneName, sizeof rec.acZoneName, "%s", zone);
}

}  // namespace

// Keeps a descriptor that is already open. bReleased is cleared only on success.
VX_S32 JPEG_HDEC_OpenMmz(JPEG_HDEC_CTX_S* ctx) {
    if (ctx->s32MmzFd < 0) {
        ctx->s32MmzFd = plat_open("/dev/mmz_userdev", O_RDWR);
    }
    if (ctx->s32MmzFd < 0) {
        fprintf(stderr, "open /dev/mmz_userdev failed!\n");
        return -1;
    }
    ctx->bReleased = VX_FALSE;
    return 0;
}

// When a zone refuses the allocation, the next zone is tried. Once one allocates, a failed cached
// remap frees that buffer and returns -1 without trying other zones. buf is only written on
// success.
VX_S32 JPEG_HDEC_AllocBuf(JPEG_HDEC_CTX_S* ctx, VX_U32 size, VX_U32 align, JPEG_HDEC_BUF_S* buf) {
    for (const char* zone : kZones) {
        MMZ_JPEG_BUF_S rec{};
        rec.u32Size = size;
        rec.u32Align = align;
        fill_names(rec, zone);
        if (plat_ioctl(ctx->s32MmzFd, IOC_JPEG_MMB_ALLOC, &rec) != 0) {
            continue;
        }
        rec.u32Flags = 3u | (1u << 8);  // cached mapping
        if (plat_ioctl(ctx->s32MmzFd, IOC_JPEG_MMB_REMAP_CACHED, &rec) != 0) {
            plat_ioctl(ctx->s32MmzFd, IOC_JPEG_MMB_FREE, &rec);
            return -1;
        }
        buf->u32PhyAddr = rec.u32PhyAddr;
        buf->pu8Virt = static_cast<VX_U8*>(rec.pUserAddr);
        buf->u32Len = size;
        return 0;
    }
    return -1;
}

void JPEG_HDEC_FlushCache(JPEG_HDEC_CTX_S* ctx) {
    // The ioctl result is ignored.
    plat_ioctl(ctx->s32MmzFd, IOC_MMB_FLUSH_DCACHE, nullptr);
}

namespace {

void free_buf(JPEG_HDEC_CTX_S* ctx, JPEG_HDEC_BUF_S* buf) {
    // A zero physical address marks an empty buffer, so freeing twice does nothing.
    if (buf->u32PhyAddr == 0) {
        return;
    }
    MMZ_JPEG_BUF_S rec{};
    rec.u32PhyAddr = buf->u32PhyAddr;
    rec.pUserAddr = buf->pu8Virt;
    const bool unmapped = plat_ioctl(ctx->s32MmzFd, IOC_JPEG_MMB_UNMAP, &rec) == 0;
    // The free is tried even after a failed unmap.
    const bool freed = plat_ioctl(ctx->s32MmzFd, IOC_JPEG_MMB_FREE, &rec) == 0;
    if (!unmapped || !freed) {
        fprintf(stderr, !unmapped && !freed ? "VX_GFX_Unmap or VX_GFX_FreeMem FAILURE\n"
                        : !unmapped         ? "VX_GFX_Unmap FAILURE\n"
                                            : "VX_GFX_FreeMem FAILURE\n");
        return;  // keep the record
    }
    *buf = JPEG_HDEC_BUF_S{};
}

}  // namespace

// Works only while the memory-zone descriptor is open. It frees the stream, luma and output
// buffers, then closes the descriptor and sets it to -1, so a second call does nothing.
void JPEG_HDEC_CloseAll(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = JPEG_HDEC_Ctx(cinfo);
    if (ctx == nullptr) {
        printf("%s : %d (the pJpegHandle is NULL)\n", "JPEG_HDEC_FreeStreamMem", __LINE__);
        return;
    }
    if (ctx->s32MmzFd >= 0) {
        free_buf(ctx, &ctx->stStreamBuf);
        free_buf(ctx, &ctx->stYuvLuma);
        ctx->stYuvChroma = JPEG_HDEC_BUF_S{};  // lives inside the luma block
        free_buf(ctx, &ctx->stOutBuf);
        plat_close(ctx->s32MmzFd);
        ctx->s32MmzFd = -1;
    }
}

// The device is opened and taken only once. A failed take closes it, so the next call starts over.
// The mapping is kept apart, so a failed mmap keeps the taken device and is tried again on the
// next call.
VX_S32 JPEG_HDEC_OpenDev(JPEG_HDEC_CTX_S* ctx) {
    if (ctx->s32JpegFd < 0) {
        ctx->s32JpegFd = plat_open("/dev/jpeg", O_RDWR | O_SYNC);
        if (ctx->s32JpegFd < 0) {
            return -1;
        }
        ctx->bReleased = VX_FALSE;
        if (plat_ioctl(ctx->s32JpegFd, JPEG_IOC_TAKE, nullptr) != 0) {
            plat_close(ctx->s32JpegFd);
            ctx->s32JpegFd = -1;
            return -1;
        }
    }
    if (ctx->pu32Regs == nullptr) {
        void* p = plat_mmap(nullptr, JPEG_REG_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, ctx->s32JpegFd, 0);
        if (p == MAP_FAILED) {
            return -1;
        }
        ctx->pu32Regs = static_cast<volatile VX_U32*>(p);
    }
    return 0;
}

// Returns -1 only if munmap fails. The pointer is cleared either way, and the engine is given back
// before the descriptor closes.
VX_S32 JPEG_HDEC_CloseDev(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = JPEG_HDEC_Ctx(cinfo);
    if (ctx == nullptr) {
        return 0;
    }
    VX_S32 ret = 0;
    if (ctx->pu32Regs != nullptr) {
        ret = plat_munmap(const_cast<VX_U32*>(ctx->pu32Regs), JPEG_REG_SIZE) == 0 ? 0 : -1;
        ctx->pu32Regs = nullptr;
    }
    if (ctx->s32JpegFd >= 0) {
        plat_ioctl(ctx->s32JpegFd, JPEG_IOC_GIVE, nullptr);
        plat_close(ctx->s32JpegFd);
        ctx->s32JpegFd = -1;
    }
    return ret;
}

// Asks the memory-zone driver for the physical address of the caller's stream memory. Only a
// nonzero answer sets bPhyKnown, which lets JPEG_HDEC_LoadRegs and JPEG_HDEC_Feed use the physical
// path instead of copies.
void JPEG_HDEC_LookupStreamPhy(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = JPEG_HDEC_Ctx(cinfo);
    if (ctx == nullptr || ctx->stStream.pu8Data == nullptr) {
        return;
    }
    if (ctx->s32MmzFd < 0) {
        ctx->s32MmzFd = plat_open("/dev/mmz_userdev", O_RDWR);
        if (ctx->s32MmzFd < 0) {
            return;
        }
        ctx->bReleased = VX_FALSE;
    }
    MMZ_JPEG_BUF_S rec{};
    rec.pUserAddr = const_cast<VX_U8*>(ctx->stStream.pu8Data);
    if (plat_ioctl(ctx->s32MmzFd, IOC_JPEG_MMB_PHYS_OF, &rec) == 0 && rec.u32PhyAddr != 0) {
        ctx->stStream.u32PhyAddr = rec.u32PhyAddr;
        ctx->stStream.bPhyKnown = VX_TRUE;
    }
}
