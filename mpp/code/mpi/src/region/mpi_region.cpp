// Region module. Requests go to "/dev/rgn"; canvases are mapped through "/dev/mem"
// and cached per handle and canvas index, so drawing reuses the mapping.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "mpi_internal.h"
#include "mpi_region.h"
#include "platform/platform.h"

namespace mpi {
namespace rgn {
namespace {

// One entry per handle. Slots 0 and 1 cache the mappings of canvas index 0 and 1. apMapAddr and
// au32MapLen are what munmap needs; apVirAddr is where the canvas starts inside that mapping.
struct canvas_entry {
    VX_U32 u32PhyAddr;  // canvas last handed out
    VX_VOID* apVirAddr[2];
    VX_U32 u32Len;
    VX_U32 au32MapLen[2];
    VX_VOID* apMapAddr[2];
};

// Opened on first use and shared by every call.
std::atomic<int> g_rgn_fd{-1};
std::mutex g_rgn_lock;     // opening "/dev/rgn" only
std::mutex g_canvas_lock;  // the cache and the "/dev/mem" descriptor
int g_mem_fd = -1;
// Indexed by handle. As static storage it starts zeroed, so an unused slot has null pointers.
canvas_entry g_cache[RGN_HANDLE_MAX];

VX_S32 null_ptr() {
    fprintf(stderr, "PTR is NULL!\n");
    return VX_ERR_RGN_NULL_PTR;
}

// The descriptor, or -1 after "open /dev/rgn err".
int rgn_fd() {
    int fd = open_once(g_rgn_fd, g_rgn_lock, "/dev/rgn", O_RDONLY);
    if (fd < 0) printf("open /dev/rgn err\n");
    return fd;
}

// Caller holds the canvas lock.
void drop_canvases(canvas_entry& e) {
    for (int i = 0; i < 2; ++i) {
        if (!e.apVirAddr[i]) continue;
        if (plat_munmap(e.apMapAddr[i], e.au32MapLen[i]) == 0) {
            e.au32MapLen[i] = 0;
            e.apMapAddr[i] = nullptr;
            e.apVirAddr[i] = nullptr;
        }
    }
    e.u32PhyAddr = 0;
    e.u32Len = 0;
}

// Hands the canvas back to the driver; the result is ignored.
void put_canvas(int fd, RGN_HANDLE handle) { plat_ioctl(fd, RGN_PUT_CANVAS, &handle); }

}  // namespace
}  // namespace rgn
}  // namespace mpi

using namespace mpi;
using namespace mpi::rgn;

extern "C" {

VX_S32 VX_MPI_RGN_Create(RGN_HANDLE Handle, const RGN_ATTR_S* pstRegion) {
    if (!pstRegion) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_ATTR_REQ_S req;
    req.Handle = Handle;
    req.stAttr = *pstRegion;
    return plat_ioctl(fd, RGN_CREATE, &req);
}

VX_S32 VX_MPI_RGN_Destroy(RGN_HANDLE Handle) {
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    // The cache is touched only after the driver accepts the destroy.
    VX_S32 ret = plat_ioctl(fd, RGN_DESTROY, &Handle);
    if (ret != 0) return ret;
    std::lock_guard<std::mutex> lk(g_canvas_lock);
    // The cache covers handles 0..1023 only; a driver that accepted another
    // handle has nothing cached for it.
    if (Handle < RGN_HANDLE_MAX) drop_canvases(g_cache[Handle]);
    // Every successful destroy closes "/dev/mem", and the next GetCanvasInfo reopens it. Mappings
    // already made stay usable, since closing a descriptor does not unmap.
    if (g_mem_fd >= 0) plat_close(g_mem_fd);
    g_mem_fd = -1;
    return 0;
}

VX_S32 VX_MPI_RGN_GetAttr(RGN_HANDLE Handle, RGN_ATTR_S* pstRegion) {
    if (!pstRegion) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_ATTR_REQ_S req;
    memset(&req, 0, sizeof req);
    req.Handle = Handle;
    VX_S32 ret = plat_ioctl(fd, RGN_GET_ATTR, &req);
    if (ret == 0) *pstRegion = req.stAttr;
    return ret;
}

VX_S32 VX_MPI_RGN_SetAttr(RGN_HANDLE Handle, const RGN_ATTR_S* pstRegion) {
    if (!pstRegion) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_ATTR_REQ_S req;
    req.Handle = Handle;
    req.stAttr = *pstRegion;
    VX_S32 ret = plat_ioctl(fd, RGN_SET_ATTR, &req);
    // Only VX_RGN_CANVAS_CHANGED drops the cached mappings and becomes 0. Any other value,
    // including 0, is returned as it stands.
    if (ret != VX_RGN_CANVAS_CHANGED) return ret;
    std::lock_guard<std::mutex> lk(g_canvas_lock);
    if (Handle < RGN_HANDLE_MAX) drop_canvases(g_cache[Handle]);
    return 0;
}

VX_S32 VX_MPI_RGN_SetBitMap(RGN_HANDLE Handle, const RGN_BITMAP_S* pstBitmap) {
    if (!pstBitmap) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_BITMAP_REQ_S req;
    req.Handle = Handle;
    req.stBitmap = *pstBitmap;
    return plat_ioctl(fd, RGN_SET_BITMAP, &req);
}

VX_S32 VX_MPI_RGN_GetCanvasInfo(RGN_HANDLE Handle, RGN_CANVAS_INFO_S* pstCanvasInfo) {
    if (!pstCanvasInfo) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_CANVAS_REQ_S req;
    memset(&req, 0, sizeof req);
    req.Handle = Handle;
    VX_S32 ret = plat_ioctl(fd, RGN_GET_CANVAS, &req);
    // The canvas is put back even when getting it failed.
    if (ret != 0) {
        put_canvas(fd, Handle);
        return ret;
    }
    // The cache has room for handles 0..1023 and canvases 0 and 1; an answer
    // outside that must not reach it.
    if (Handle >= RGN_HANDLE_MAX || req.u32Index > 1) {
        put_canvas(fd, Handle);
        return VX_ERR_RGN_ILLEGAL_PARAM;
    }
    std::unique_lock<std::mutex> lk(g_canvas_lock);
    canvas_entry& e = g_cache[Handle];
    // The index is known to be 0 or 1 here, so it can address apVirAddr.
    VX_U32 idx = req.u32Index;
    e.u32PhyAddr = req.stInfo.u32PhyAddr;
    e.u32Len = req.u32Len;
    // A slot is mapped only on its first use; later calls reuse that mapping. It is cleared only
    // by Destroy or a SetAttr that changed the canvas.
    if (!e.apVirAddr[idx]) {
        bool mapped = false;
        // "/dev/mem" is opened lazily, and only once until a Destroy closes it.
        if (g_mem_fd < 0) g_mem_fd = plat_open("/dev/mem", O_RDWR | O_DSYNC);
        if (g_mem_fd < 0) {
            printf("open dev mem failed!\n");
        } else {
            // The mapping starts at page, and the canvas lies offset bytes into it; page_span
            // sizes the mapping from offset and length.
            VX_U32 page = page_of(e.u32PhyAddr);
            VX_U32 offset = page_offset(e.u32PhyAddr);
            e.au32MapLen[idx] = page_span(offset, e.u32Len);
            void* p = plat_mmap(nullptr, e.au32MapLen[idx], PROT_READ | PROT_WRITE, MAP_SHARED, g_mem_fd,
                                static_cast<off_t>(page));
            if (p == MAP_FAILED) {
                fprintf(stderr, "mmap err,page addr:0x%x u32PagePhy size:%d\n", page,
                        static_cast<int>(e.au32MapLen[idx]));
                e.au32MapLen[idx] = 0;
            } else {
                e.apMapAddr[idx] = p;
                e.apVirAddr[idx] = static_cast<char*>(p) + offset;
                mapped = true;
            }
        }
        // On failure the cached address and length are cleared. The canvas lock is released before
        // the canvas goes back to the driver.
        if (!mapped) {
            e.u32PhyAddr = 0;
            e.u32Len = 0;
            lk.unlock();
            put_canvas(fd, Handle);
            return VX_ERR_RGN_NOMEM;
        }
    }
    *pstCanvasInfo = req.stInfo;
    // The driver's info is passed through, but its virtual address is replaced by this process's
    // mapping.
    pstCanvasInfo->pVirtAddr = e.apVirAddr[idx];
    return 0;
}

VX_S32 VX_MPI_RGN_UpdateCanvas(RGN_HANDLE Handle) {
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    return plat_ioctl(fd, RGN_UPDATE_CANVAS, &Handle);
}

VX_S32 VX_MPI_RGN_AttachToChn(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, const RGN_CHN_ATTR_S* pstChnAttr) {
    if (!pstChn || !pstChnAttr) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_CHN_REQ_S req;
    req.Handle = Handle;
    req.stChn = *pstChn;
    req.stChnAttr = *pstChnAttr;
    return plat_ioctl(fd, RGN_ATTACH, &req);
}

VX_S32 VX_MPI_RGN_DetachFromChn(RGN_HANDLE Handle, const MPP_CHN_S* pstChn) {
    if (!pstChn) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_DETACH_REQ_S req;
    req.Handle = Handle;
    req.stChn = *pstChn;
    return plat_ioctl(fd, RGN_DETACH, &req);
}

VX_S32 VX_MPI_RGN_SetDisplayAttr(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, const RGN_CHN_ATTR_S* pstChnAttr) {
    if (!pstChn || !pstChnAttr) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_CHN_REQ_S req;
    req.Handle = Handle;
    req.stChn = *pstChn;
    req.stChnAttr = *pstChnAttr;
    return plat_ioctl(fd, RGN_SET_DISPLAY_ATTR, &req);
}

VX_S32 VX_MPI_RGN_GetDisplayAttr(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, RGN_CHN_ATTR_S* pstChnAttr) {
    if (!pstChn || !pstChnAttr) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_CHN_REQ_S req;
    memset(&req, 0, sizeof req);
    req.Handle = Handle;
    req.stChn = *pstChn;
    VX_S32 ret = plat_ioctl(fd, RGN_GET_DISPLAY_ATTR, &req);
    if (ret == 0) *pstChnAttr = req.stChnAttr;
    return ret;
}

VX_S32 VX_MPI_RGN_Cmd11(VX_U32 u32Word0, VX_U32 u32Word1) {
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    // Both words go to the driver unchanged.
    RGN_WORDS_S req = {{u32Word0, u32Word1}};
    return plat_ioctl(fd, RGN_CMD11, &req);
}

VX_S32 VX_MPI_RGN_Cmd12(VX_U32 u32Word, VX_U32* pu32Result) {
    if (!pu32Result) return null_ptr();
    int fd = rgn_fd();
    if (fd < 0) return VX_ERR_RGN_NOTREADY;
    RGN_WORDS_S req = {{u32Word, 0}};
    VX_S32 ret = plat_ioctl(fd, RGN_CMD12, &req);
    // The driver's answer comes back in the second word.
    if (ret == 0) *pu32Result = req.au32Word[1];
    return ret;
}

}  // extern "C"
