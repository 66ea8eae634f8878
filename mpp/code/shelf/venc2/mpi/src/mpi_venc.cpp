// Video encoder module: channel table, module start and stop, channel
// descriptors and the channel calls other than the stream path.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "mpi_internal.h"
#include "platform/platform.h"
#include "venc_internal.h"

namespace mpi {
namespace venc {
namespace {

// Serialises Init and Exit. Both take it before any channel mutex, so the lock order is always
// module first, channel second.
std::mutex g_module_mutex;
std::atomic<bool> g_initialised{false};
// One entry per channel, indexed by the channel number only after bad_chn has passed.
VencChnEntry g_chn[VENC_MAX_CHN_NUM];
// Guards its entry's descriptor opening and mapping fields. It is held only for short spans, never
// across another channel's lock.
std::mutex g_chn_mutex[VENC_MAX_CHN_NUM];
// The one descriptor all channels map their rings through. It is opened by open_mem_fd and closed
// by VX_MPI_VENC_CloseFd when the last channel descriptor goes.
std::atomic<int> s32VencMemFd{-1};

// The unsigned cast turns a negative channel into a huge number, so -1 becomes 0xFFFFFFFF and
// fails the same single test.
bool bad_chn(const char* fn, VENC_CHN chn) {
    if (static_cast<VX_U32>(chn) < VENC_MAX_CHN_NUM) return false;
    fprintf(stderr, "func:%s, chnid %d err,should in [0,VENC_MAX_CHN_NUM)\n", fn, chn);
    return true;
}

}  // namespace

// Neither accessor checks its range. Callers pass through bad_chn or prologue first.
VencChnEntry& entry(VENC_CHN chn) { return g_chn[chn]; }
std::mutex& chn_mutex(VENC_CHN chn) { return g_chn_mutex[chn]; }

VX_S32 null_ptr(const char* fn) {
    fprintf(stderr, "func:%s,NULL pointer detected\n", fn);
    return VX_ERR_VENC_NULL_PTR;
}

// Checks the channel, makes sure the module is initialised, then opens and binds the channel's
// descriptor on its first use. fd is written only on success.
VX_S32 prologue(const char* fn, VENC_CHN chn, int& fd) {
    if (bad_chn(fn, chn)) return VX_ERR_VENC_INVALID_CHNID;
    if (MPI_VENC_Init() != 0) {
        fprintf(stderr, "func:%s, sys not ready in line:%d\n", fn, __LINE__);
        return VX_ERR_VENC_NOTREADY;
    }
    VencChnEntry& e = g_chn[chn];
    // The lock is dropped on return, so callers that touch the entry afterwards must take it
    // again.
    std::lock_guard<std::mutex> lk(g_chn_mutex[chn]);
    if (e.s32Fd.load(std::memory_order_relaxed) < 0) {
        int f = plat_open("/dev/venc", O_RDWR);
        if (f < 0) {
            e.s32Fd.store(-1, std::memory_order_relaxed);
            fprintf(stderr, "func:%s, Chn %d open err\n", fn, chn);
            return VX_ERR_VENC_NOTREADY;
        }
        e.s32Fd.store(f, std::memory_order_relaxed);
        VX_S32 word = chn;
        // A failed bind closes the new descriptor and resets the entry to -1, so the next call
        // starts the open over.
        if (plat_ioctl(f, VENC_BIND_FD, &word) != 0) {
            plat_close(f);
            e.s32Fd.store(-1, std::memory_order_relaxed);
            return VX_ERR_VENC_NOTREADY;
        }
    }
    fd = e.s32Fd.load(std::memory_order_relaxed);
    return 0;
}

// The first caller opens the shared descriptor. Later callers return at once.
VX_S32 open_mem_fd(const char* fn) {
    if (s32VencMemFd.load() >= 0) return 0;
    int f = plat_open("/dev/venc", O_RDWR | O_SYNC);
    if (f < 0) {
        fprintf(stderr, "func:%s line:%d,VX_MPI_VENC_Open: open mem device failed\n", fn, __LINE__);
        return VX_ERR_VENC_NOTREADY;
    }
    // If two threads open at once, only the exchange winner's descriptor is kept.
    int expected = -1;
    if (!s32VencMemFd.compare_exchange_strong(expected, f)) plat_close(f);  // another thread was first
    return 0;
}

// The caller must hold the channel mutex. Mapping starts at the page holding the physical address;
// on failure nullptr is returned and pMapBase is left unchanged.
VX_U8* map_stream_buf(VencChnEntry& e) {
    VX_U32 off = page_offset(e.u32PhyAddr);
    e.u32MapLen = page_span(off, e.u32BufLen);
    // Twice the page span is mapped, and VX_MPI_VENC_DestroyChn unmaps the same doubled length, so
    // the two sizes must change together.
    void* base = plat_mmap(nullptr, static_cast<size_t>(e.u32MapLen) * 2, PROT_READ | PROT_WRITE, MAP_SHARED,
                           s32VencMemFd.load(), static_cast<off_t>(page_of(e.u32PhyAddr)));
    if (base == MAP_FAILED) {
        printf("mmap err,page addr:0x%x u32PagePhy size:%d,%m\n", page_of(e.u32PhyAddr), static_cast<int>(e.u32MapLen));
        return nullptr;
    }
    e.pMapBase = base;
    // pMapBase keeps the page-aligned base for unmapping, while the caller gets the base plus the
    // in-page offset.
    return static_cast<VX_U8*>(base) + off;
}

// Refreshes the entry from the driver's buffer description and maps it. The caller holds the
// channel mutex.
VX_S32 map_from_driver(int fd, VencChnEntry& e) {
    VENC_BUF_DESC_S d;
    memset(&d, 0, sizeof d);
    VX_S32 ret = plat_ioctl(fd, VENC_GET_BUF_INFO, &d);
    if (ret != 0) return ret;
    e.u32PhyAddr = d.u32PhyAddr;
    e.u32KerVirAddr = d.u32KerVirAddr;
    e.u32BufLen = d.u32BufSize;
    e.enType = d.enType;
    // The pointer is cleared before mapping, so a failed map leaves it null and
    // VX_MPI_VENC_GetStreamBufInfo tries again later.
    e.pu8UserAddr = nullptr;
    e.pu8UserAddr = map_stream_buf(e);
    return e.pu8UserAddr ? 0 : VX_ERR_VENC_NOMEM;
}

}  // namespace venc
}  // namespace mpi

using namespace mpi::venc;

extern "C" {

// Every prologue calls this, so after the first run it costs only a lock and a flag test. The
// reset of every entry happens only on the first call or after an Exit.
VX_S32 MPI_VENC_Init(VX_VOID) {
    std::lock_guard<std::mutex> lk(g_module_mutex);
    if (g_initialised.load()) return 0;
    for (int c = 0; c < VENC_MAX_CHN_NUM; ++c) {
        std::lock_guard<std::mutex> ck(g_chn_mutex[c]);
        VencChnEntry& e = g_chn[c];
        e.s32Fd.store(-1, std::memory_order_relaxed);
        e.u32PhyAddr = e.u32KerVirAddr = e.u32BufLen = e.u32MapLen = e.enType = 0;
        e.pu8UserAddr = nullptr;
        e.pMapBase = nullptr;
    }
    g_initialised.store(true);
    return 0;
}

VX_S32 MPI_VENC_Exit(VX_VOID) {
    std::lock_guard<std::mutex> lk(g_module_mutex);
    if (!g_initialised.load()) return 0;
    // Each close drops one channel descriptor. The shared mapping descriptor closes with the last
    // one.
    for (int c = 0; c < VENC_MAX_CHN_NUM; ++c) VX_MPI_VENC_CloseFd(c);
    g_initialised.store(false);
    return 0;
}

VX_S32 VX_MPI_VENC_CreateChn(VENC_CHN VeChn, const VENC_CHN_ATTR_S* pstAttr) {
    const char* fn = "VX_MPI_VENC_CreateChn";
    int fd = -1;
    VX_S32 ret = prologue(fn, VeChn, fd);
    if (ret != 0) return ret;
    if (!pstAttr) return null_ptr(fn);
    ret = open_mem_fd(fn);
    if (ret != 0) return ret;
    // Taken after the prologue has released it. It is held across creation and mapping so that
    // VX_MPI_VENC_GetStreamBufInfo cannot map the same entry at the same time.
    std::unique_lock<std::mutex> lk(chn_mutex(VeChn));
    VENC_CHN_ATTR_S attr = *pstAttr;
    ret = plat_ioctl(fd, VENC_CREATE_CHN, &attr);
    if (ret != 0) return ret;
    VencChnEntry& e = entry(VeChn);
    ret = map_from_driver(fd, e);
    if (ret != 0) {
        // The lock is dropped before the destroy request, and the driver's answer to that request
        // is ignored in favour of the mapping error.
        lk.unlock();
        plat_ioctl(fd, VENC_DESTROY_CHN, nullptr);
        return ret;
    }
    return 0;
}

VX_S32 VX_MPI_VENC_DestroyChn(VENC_CHN VeChn) {
    int fd = -1;
    VX_S32 ret = prologue("VX_MPI_VENC_DestroyChn", VeChn, fd);
    if (ret != 0) return ret;
    ret = plat_ioctl(fd, VENC_DESTROY_CHN, nullptr);
    if (ret != 0) return ret;
    VencChnEntry& e = entry(VeChn);
    std::lock_guard<std::mutex> lk(chn_mutex(VeChn));
    // pMapBase is cleared only if the unmap succeeds, so a failed unmap keeps the base recorded.
    if (e.pMapBase && plat_munmap(e.pMapBase, static_cast<size_t>(e.u32MapLen) * 2) == 0) e.pMapBase = nullptr;
    e.u32PhyAddr = 0;
    e.u32BufLen = 0;
    e.pu8UserAddr = nullptr;
    return 0;
}

VX_S32 VX_MPI_VENC_ResetChn(VENC_CHN VeChn) {
    int fd = -1;
    VX_S32 ret = prologue("VX_MPI_VENC_ResetChn", VeChn, fd);
    return ret != 0 ? ret : plat_ioctl(fd, VENC_RESET_CHN, nullptr);
}

VX_S32 VX_MPI_VENC_StartRecvPic(VENC_CHN VeChn) {
    int fd = -1;
    VX_S32 ret = prologue("VX_MPI_VENC_StartRecvPic", VeChn, fd);
    return ret != 0 ? ret : plat_ioctl(fd, VENC_START_RECV, nullptr);
}

VX_S32 VX_MPI_VENC_StopRecvPic(VENC_CHN VeChn) {
    int fd = -1;
    VX_S32 ret = prologue("VX_MPI_VENC_StopRecvPic", VeChn, fd);
    return ret != 0 ? ret : plat_ioctl(fd, VENC_STOP_RECV, nullptr);
}

VX_S32 VX_MPI_VENC_Query(VENC_CHN VeChn, VencChnStatus* pstStat) {
    const char* fn = "VX_MPI_VENC_Query";
    int fd = -1;
    VX_S32 ret = prologue(fn, VeChn, fd);
    if (ret != 0) return ret;
    if (!pstStat) return null_ptr(fn);
    return plat_ioctl(fd, VENC_QUERY, pstStat);
}

VX_S32 VX_MPI_VENC_GetFd(VENC_CHN VeChn) {
    int fd = -1;
    VX_S32 ret = prologue("VX_MPI_VENC_GetFd", VeChn, fd);
    return ret != 0 ? ret : fd;
}

// Does not call MPI_VENC_Init, because MPI_VENC_Exit calls it while holding the module mutex. A
// failed close returns -1 and leaves the entry's descriptor value in place.
VX_S32 VX_MPI_VENC_CloseFd(VENC_CHN VeChn) {
    if (bad_chn("VX_MPI_VENC_CloseFd", VeChn)) return VX_ERR_VENC_INVALID_CHNID;
    VencChnEntry& e = entry(VeChn);
    std::lock_guard<std::mutex> lk(chn_mutex(VeChn));
    int fd = e.s32Fd.load(std::memory_order_relaxed);
    if (fd < 0) return 0;
    if (plat_close(fd) != 0) {
        printf("Close VENC Channel %d Fd Fail\n", VeChn);
        return -1;
    }
    e.s32Fd.store(-1, std::memory_order_relaxed);
    // The shared mapping descriptor stays open as long as any channel descriptor is open.
    for (int c = 0; c < VENC_MAX_CHN_NUM; ++c)
        if (entry(c).s32Fd.load(std::memory_order_relaxed) >= 0) return 0;
    int mem = s32VencMemFd.load();
    if (mem >= 0) {
        if (plat_close(mem) != 0) {
            perror("Close Venc Mem Fd Fail\n");
            return -1;
        }
        s32VencMemFd.store(-1);
    }
    return 0;
}

VX_S32 VX_MPI_VENC_GetStreamBufInfo(VENC_CHN VeChn, VencStreamBufInfo* pstStreamBufInfo) {
    const char* fn = "VX_MPI_VENC_GetStreamBufInfo";
    int fd = -1;
    VX_S32 ret = prologue(fn, VeChn, fd);
    if (ret != 0) return ret;
    if (!pstStreamBufInfo) return null_ptr(fn);
    // The shared descriptor must exist before a lazy map can run for a channel created elsewhere.
    ret = open_mem_fd(fn);
    if (ret != 0) return ret;
    VencChnEntry& e = entry(VeChn);
    std::lock_guard<std::mutex> lk(chn_mutex(VeChn));
    if (!e.pu8UserAddr) {
        ret = map_from_driver(fd, e);
        if (ret != 0) return ret;
    }
    // enType is not written, so that member keeps the caller's value.
    pstStreamBufInfo->u32PhyAddr = e.u32PhyAddr;
    pstStreamBufInfo->pUserAddr = e.pu8UserAddr;
    pstStreamBufInfo->u32BufSize = e.u32BufLen;
    return 0;
}

// The checks and request both send calls share; ext (null for the plain call)
// fills the request's extension words.
static VX_S32 send_frame(const char* fn, VENC_CHN VeChn, const VIDEO_FRAME_INFO_S* frame, const VX_U32* ext,
                         VX_S32 s32MilliSec, unsigned long code) {
    int fd = -1;
    VX_S32 ret = prologue(fn, VeChn, fd);
    if (ret != 0) return ret;
    if (!frame) return null_ptr(fn);
    if (s32MilliSec < -1) {
        fprintf(stderr, "The param:s32MilliSec %d should larger than %d in func:%s\n", s32MilliSec, -1, fn);
        return VX_ERR_VENC_ILLEGAL_PARAM;
    }
    VENC_SEND_FRAME_REQ_S req;
    // Zeroing leaves the extension words at 0 for the plain send call.
    memset(&req, 0, sizeof req);
    req.s32MilliSec = s32MilliSec;
    if (ext) memcpy(req.au32Ext, ext, sizeof req.au32Ext);
    req.stFrame = *frame;
    return plat_ioctl(fd, code, &req);
}

VX_S32 VX_MPI_VENC_SendFrame(VENC_CHN VeChn, const VIDEO_FRAME_INFO_S* pstFrame, VX_S32 s32MilliSec) {
    return send_frame("VX_MPI_VENC_SendFrame", VeChn, pstFrame, nullptr, s32MilliSec, VENC_SEND_FRAME);
}

VX_S32 VX_MPI_VENC_SendFrameEx(VENC_CHN VeChn, const VencFrameInfoEx* pstFrame, VX_S32 s32MilliSec) {
    // A null pstFrame becomes a null frame and a null ext, so the null check in send_frame reports
    // it.
    return send_frame("VX_MPI_VENC_SendFrameEx", VeChn, pstFrame ? &pstFrame->stFrame : nullptr,
                      pstFrame ? pstFrame->au32Ext : nullptr, s32MilliSec, VENC_SEND_FRAME_EX);
}

VX_S32 VX_MPI_VENC_InsertUserData(VENC_CHN VeChn, const VX_U8* pu8Data, VX_U32 u32Len) {
    const char* fn = "VX_MPI_VENC_InsertUserData";
    int fd = -1;
    VX_S32 ret = prologue(fn, VeChn, fd);
    if (ret != 0) return ret;
    if (!pu8Data) return null_ptr(fn);
    if (u32Len < 1 || u32Len > VENC_USER_DATA_MAX) return VX_ERR_VENC_ILLEGAL_PARAM;
    VENC_USER_DATA_REQ_S req;
    req.pu8Data = pu8Data;
    req.u32Len = u32Len;
    return plat_ioctl(fd, VENC_INSERT_USERDATA, &req);
}

VX_S32 VX_MPI_VENC_RequestIDR(VENC_CHN VeChn, VX_U32 bInstant) {
    int fd = -1;
    VX_S32 ret = prologue("VX_MPI_VENC_RequestIDR", VeChn, fd);
    return ret != 0 ? ret : plat_ioctl(fd, VENC_REQUEST_IDR, &bInstant);
}

VX_S32 VX_MPI_VENC_SetMaxStreamCnt(VENC_CHN VeChn, VX_U32 u32MaxStrmCnt) {
    int fd = -1;
    VX_S32 ret = prologue("VX_MPI_VENC_SetMaxStreamCnt", VeChn, fd);
    return ret != 0 ? ret : plat_ioctl(fd, VENC_SET_MAX_STREAM_CNT, &u32MaxStrmCnt);
}

VX_S32 VX_MPI_VENC_GetMaxStreamCnt(VENC_CHN VeChn, VX_U32* pu32MaxStrmCnt) {
    const char* fn = "VX_MPI_VENC_GetMaxStreamCnt";
    int fd = -1;
    VX_S32 ret = prologue(fn, VeChn, fd);
    if (ret != 0) return ret;
    if (!pu32MaxStrmCnt) return null_ptr(fn);
    return plat_ioctl(fd, VENC_GET_MAX_STREAM_CNT, pu32MaxStrmCnt);
}

}  // extern "C"
