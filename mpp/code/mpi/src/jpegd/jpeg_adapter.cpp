// The adapter's pool of decompress objects and its five calls. Each kind of
// call has one recovery point shared by all handles, so each kind runs on one
// thread at a time (the module parses on one thread and decodes on another).
#include "jpeg_adapter.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "jpeg_hdec_api.h"
#include "jpeg_sw.h"

namespace {

// One slot of the pool: the decompress object, the error manager it points at, and whether a
// handle to it is out. The handle given to callers is the address of cinfo, which is how entry_of
// finds the slot again.
struct pool_entry {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    bool in_use;
};

// g_in_use counts handles that are out; Destroy refuses to run when it is zero, and Create finds
// free slots by the in_use flags rather than by this count.
pool_entry g_pool[JPEG_DEC_MAX_HANDLE];
int g_in_use = 0;

// One recovery point per kind of call, shared by every handle, so two threads running the same
// kind at once would overwrite each other's jump buffer.
jmp_buf g_parse_jump, g_decode_jump, g_destroy_jump, g_reset_jump;

// Installed as error_exit: the library's message is printed through output_message, then control
// jumps to the setjmp of the call in progress, which makes that call return -1.
void report_and_jump(j_common_ptr cinfo, jmp_buf& where) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(where, 1);
}

void JPEG_PARE_Error(j_common_ptr cinfo) {
    report_and_jump(cinfo, g_parse_jump);
}
void JPEG_DEC_Error(j_common_ptr cinfo) {
    report_and_jump(cinfo, g_decode_jump);
}
void JPEG_DESTORY_Error(j_common_ptr cinfo) {
    report_and_jump(cinfo, g_destroy_jump);
}
void JPEG_RESET_Error(j_common_ptr cinfo) {
    report_and_jump(cinfo, g_reset_jump);
}

// A handle of the pool that is in use; null for anything else.
__attribute__((noinline)) pool_entry* entry_of(JPEG_HANDLE h) {
    // Matches the handle against the address of each slot's cinfo; null, an address inside a slot,
    // or a slot that is not in use all give null.
    for (pool_entry& e : g_pool) {
        if (static_cast<void*>(&e.cinfo) == h) {
            return e.in_use ? &e : nullptr;
        }
    }
    return nullptr;
}

// Each call points cinfo.err back at the slot's own manager and sets its own exit, so an error
// raised during this call jumps to this call's recovery point, not to that of the call that ran
// before.
void fresh_error_manager(pool_entry* e, void (*exit_fn)(j_common_ptr)) {
    e->cinfo.err = jpegd::jpeg_std_error(&e->err);
    e->err.error_exit = exit_fn;
}

}  // namespace

VX_S32 VX_JPEG_Create(JPEG_HANDLE* phHandle) {
    pool_entry* free_entry = nullptr;
    for (pool_entry& e : g_pool) {
        if (!e.in_use) {
            free_entry = &e;
            break;
        }
    }
    // Free slots are tracked, not counted: a destroy out of order would
    // otherwise hand a live object out a second time.
    if (phHandle == nullptr || free_entry == nullptr) {
        printf("======== VX_JPEG_Create failure[LINE:%d]\n", __LINE__);
        return -1;
    }
    memset(&free_entry->cinfo, 0, sizeof(free_entry->cinfo));
    // The error manager goes in before creation because the create call reports through cinfo.err.
    free_entry->cinfo.err = jpegd::jpeg_std_error(&free_entry->err);
    jpegd::jpeg_CreateDecompress(&free_entry->cinfo, 62, sizeof(free_entry->cinfo));
    // The slot is marked in use only after creation, so entry_of refuses it until it holds a
    // created object.
    free_entry->in_use = true;
    ++g_in_use;
    *phHandle = &free_entry->cinfo;
    return 0;
}

VX_S32 VX_JPEG_Destroy(JPEG_HANDLE hHandle) {
    pool_entry* const e = entry_of(hHandle);
    if (e == nullptr || g_in_use == 0) {
        printf("======== VX_JPEG_Destroy failure[LINE:%d]\n", __LINE__);
        return -1;
    }
    // The slot is given back before the library destroy runs, so even when the destroy raises an
    // error and -1 comes back, the handle is no longer accepted.
    --g_in_use;
    e->in_use = false;
    fresh_error_manager(e, JPEG_DESTORY_Error);
    if (setjmp(g_destroy_jump) != 0) {
        printf("======== VX_JPEG_Destroy failure[LINE:%d]\n", __LINE__);
        return -1;
    }
    jpegd::jpeg_destroy_decompress(&e->cinfo);
    return 0;
}

VX_S32 VX_JPEG_ResetDec(JPEG_HANDLE hHandle) {
    pool_entry* const e = entry_of(hHandle);
    if (e == nullptr) {
        printf("======== VX_JPEG_ResetDec failure[LINE:%d]\n", __LINE__);
        return -1;
    }
    fresh_error_manager(e, JPEG_RESET_Error);
    if (setjmp(g_reset_jump) != 0) {
        printf("======== VX_JPEG_ResetDec failure[LINE:%d]\n", __LINE__);
        return -1;
    }
    // Aborts the current picture but keeps the object, so the same handle can take the next Parse.
    jpegd::jpeg_abort_decompress(&e->cinfo);
    return 0;
}

VX_S32 VX_JPEG_Parse(JPEG_HANDLE hHandle, VX_U32 u32RingPhyAddr, VX_U32 u32RingLen, VX_U32 u32StreamPhyAddr,
                     const VX_U8* pu8First, const VX_U8* pu8Second, VX_U32 u32FirstLen, VX_U32 u32SecondLen) {
    pool_entry* const e = entry_of(hHandle);
    if (e == nullptr) {
        printf("======== VX_JPEG_Parse failure[LINE:%d]\n", __LINE__);
        return -1;
    }
    j_decompress_ptr cinfo = &e->cinfo;
    fresh_error_manager(e, JPEG_PARE_Error);
    // On a library error while parsing, the picture is aborted so the object is ready for the next
    // one.
    if (setjmp(g_parse_jump) != 0) {
        printf("======== VX_JPEG_Parse failure[LINE:%d]\n", __LINE__);
        printf("======== VX_JPEG_Parse failure[LINE:%d]\n", __LINE__);
        jpegd::jpeg_abort_decompress(cinfo);
        return -1;
    }
    // The result is not checked: an address of 0 returns -1 and leaves the stream's physical
    // address as the context had it.
    VX_JPEG_SetStreamPhyAddr(cinfo, u32StreamPhyAddr);
    // bWrap is true exactly when a second part exists. A ring address of 0 makes this fail, and
    // Parse returns -1 before any header is read.
    if (VX_JPEG_SetBufInfo(cinfo, u32RingPhyAddr, u32RingLen, pu8Second, u32SecondLen,
                           u32SecondLen != 0 ? VX_TRUE : VX_FALSE) != 0) {
        printf("======== VX_JPEG_SetBufInfo failure[LINE:%d]\n", __LINE__);
        return -1;
    }
    jpegd::jpeg_mem_src(cinfo, pu8First, u32FirstLen);
    // With require_image TRUE, a stream holding only tables raises an error, which lands in the
    // recovery point above.
    jpegd::jpeg_read_header(cinfo, TRUE);
    return 0;
}

VX_S32 VX_JPEG_GetImageInfo(JPEG_HANDLE hHandle, JPEG_IMAGE_INFO_S* pstInfo) {
    pool_entry* const e = entry_of(hHandle);
    if (e == nullptr || pstInfo == nullptr) {
        return -1;
    }
    // Only reads what the header parse stored and calls nothing that raises, so no recovery point
    // is armed; the format is JPEG_FMT_UNKNOWN when the object has no context of the layer.
    JPEG_HDEC_CTX_S* ctx = JPEG_HDEC_Ctx(&e->cinfo);
    pstInfo->u32Width = e->cinfo.image_width;
    pstInfo->u32Height = e->cinfo.image_height;
    pstInfo->s32Format = ctx != nullptr ? ctx->s32Format : JPEG_FMT_UNKNOWN;
    return 0;
}

VX_S32 VX_JPEG_Decode(JPEG_HANDLE hHandle, const JPEG_DEC_SURFACE_S* pstSurface, JPEG_DEC_OUTINFO_S* pstOut) {
    pool_entry* const e = entry_of(hHandle);
    if (e == nullptr || pstSurface == nullptr || pstOut == nullptr) {
        printf("======== VX_JPEG_Decode failure[LINE:%d]\n", __LINE__);
        return -1;
    }
    j_decompress_ptr cinfo = &e->cinfo;
    fresh_error_manager(e, JPEG_DEC_Error);
    if (setjmp(g_decode_jump) != 0) {
        printf("======== VX_JPEG_Decode failure[LINE:%d]\n", __LINE__);
        jpegd::jpeg_abort_decompress(cinfo);
        return -1;
    }
    memset(pstOut, 0, sizeof(*pstOut));
    // Scale 1/1, so the output has the picture's own size.
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    JPEG_OUT_INFO_S info{};
    // With bOutput zero this gives only the picture's size and format, without working out any
    // geometry.
    VX_JPEG_GetOutInfo(cinfo, &info);
    // Only codes 0 to 4 are decoded; YCCK, CMYK and UNKNOWN are all reported as JPEG_FMT_YCCK.
    if (info.s32Format < JPEG_FMT_GRAY || info.s32Format > JPEG_FMT_YUV444) {
        pstOut->s32Format = JPEG_FMT_YCCK;
        jpegd::jpeg_abort_decompress(cinfo);
        return -1;
    }
    pstOut->s32Format = info.s32Format;
    // Semi-planar 4:2:0 output is asked for first; the second GetOutInfo, with bOutput set, then
    // works out the plane geometry, and it fails for a scale the engine cannot give.
    cinfo->out_color_space = static_cast<J_COLOR_SPACE>(jpegd::JCS_OUT_YUV420_SP);
    VX_JPEG_SetYuv420Out(cinfo, VX_TRUE);
    VX_JPEG_SetLumaSum(cinfo, VX_TRUE);
    info = JPEG_OUT_INFO_S{};
    info.bOutput = VX_TRUE;
    if (VX_JPEG_GetOutInfo(cinfo, &info) != 0) {
        printf("======== VX_JPEG_Decode failure[LINE:%d]\n", __LINE__);
        jpegd::jpeg_abort_decompress(cinfo);
        return -1;
    }
    JPEG_SURFACE_DESC_S desc{};
    desc.au32PhyAddr[0] = pstSurface->u32PhyAddr;
    desc.apu8VirAddr[0] = pstSurface->pu8VirAddr;
    // Chroma follows luma in the caller's buffer: with a luma size of 307200 bytes, chroma starts
    // 307200 bytes after u32PhyAddr.
    desc.au32PhyAddr[1] = pstSurface->u32PhyAddr + info.u32LumaSize;
    desc.apu8VirAddr[1] =
        pstSurface->pu8VirAddr != nullptr ? pstSurface->pu8VirAddr + info.u32LumaSize : nullptr;
    desc.au32Stride[0] = info.u32LumaStride;
    desc.au32Stride[1] = info.u32ChromaStride;
    // The check below widens the sum to 64 bits, so two large plane sizes cannot wrap round and
    // pass as fitting.
    desc.bUserMem = VX_TRUE;
    // The planes must fit the buffer: the writers and the engine fill them
    // to their full size.
    if (pstSurface->pu8VirAddr == nullptr ||
        static_cast<VX_U64>(pstSurface->u32Len) <
            static_cast<VX_U64>(info.u32LumaSize) + info.u32ChromaSize ||
        VX_JPEG_SetOutDesc(cinfo, &desc) != 0) {
        printf("VX_JPEG_SetOutDesc failure[LINE:%d]\n", __LINE__);
        jpegd::jpeg_abort_decompress(cinfo);
        return -1;
    }
    // When the engine path decodes the picture here, the loop only moves the row counter;
    // otherwise software produces the rows, with null row pointers because the writers fill the
    // planes themselves. The loop stops as soon as a call returns anything but one row.
    jpegd::jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        if (jpegd::jpeg_read_scanlines(cinfo, nullptr, 1) != 1) {
            break;
        }
    }
    // The luma sum, width and height are read before the abort below, which returns the layer's
    // context to its defaults.
    VX_JPEG_GetLumaSum(cinfo, &pstOut->u64LumaSum);
    jpegd::jpeg_finish_decompress(cinfo);
    const VX_U32 width = cinfo->output_width;
    const VX_U32 height = cinfo->output_height;
    // Aborting after finish leaves the object ready for the next Parse, with the engine allowed
    // again.
    jpegd::jpeg_abort_decompress(cinfo);
    pstOut->u32Width = width;
    pstOut->u32Height = height;
    pstOut->u32LumaPhyAddr = desc.au32PhyAddr[0];
    pstOut->pu8LumaVirAddr = desc.apu8VirAddr[0];
    pstOut->u32LumaStride = desc.au32Stride[0];
    pstOut->u32ChromaPhyAddr = desc.au32PhyAddr[1];
    pstOut->pu8ChromaVirAddr = desc.apu8VirAddr[1];
    pstOut->u32ChromaStride = desc.au32Stride[1];
    return 0;
}
