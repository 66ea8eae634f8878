// Video input module: one descriptor per port and per channel, opened and bound
// on first use under the module mutex, kept for the life of the process. The
// ranges follow the chip id, asked afresh at every call.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "mpi_internal.h"
#include "mpi_named_trace.h"
#include "mpi_sys.h"
#include "mpi_vi.h"
#include "platform/platform.h"

namespace mpi {
namespace vi {
namespace {

// Each port has a row of four slots, but every opening in this file uses slot 0 of the row.
// VX_MPI_VI_CloseAllFd still walks all four.
constexpr int kRowSlots = 4;

// Held by open_port and open_chn only while a slot is tested, opened and bound, and by
// VX_MPI_VI_CloseAllFd for its whole sweep. Two threads making the first call on the same port or
// channel therefore open it once.
std::mutex g_stViMutex;
// Slots are atomics: a request reads its slot after the mutex is released, while
// VX_MPI_VI_CloseAllFd may reset it.
std::atomic<int> g_s32ViPortFd[VI_MAX_PORT_NUM][kRowSlots];
std::atomic<int> g_s32ViChnFd[VI_MAX_CHN_NUM];

// Static atomics start at zero, and 0 is a valid descriptor number. Without this constructor,
// every slot would look open before any call. It marks every slot -1, which is the closed marker
// that open_slot and VX_MPI_VI_CloseAllFd test for.
struct slots_init {
    slots_init() {
        for (auto& row : g_s32ViPortFd)
            for (auto& s : row) s.store(-1);
        for (auto& s : g_s32ViChnFd) s.store(-1);
    }
} g_slots_init;

// Exclusive upper bounds: a port number must be below ports and a channel number below chns.
struct vi_ranges {
    int ports;
    int chns;
};

// The small variant gives ports 0 to 3 and channels 0 to 16. Any other id gives VI_MAX_PORT_NUM
// and VI_MAX_CHN_NUM. The chip is queried on every check, so nothing is cached between calls.
vi_ranges ranges() {
    // A failed query leaves the word at an id other than the small variant's,
    // so the larger ranges apply.
    VX_U32 id = 0;
    VX_MPI_SYS_GetChipId(&id);
    if (id == VI_CHIP_ID_SMALL) return {4, 17};
    return {VI_MAX_PORT_NUM, VI_MAX_CHN_NUM};
}

// Negative numbers and numbers at or above the bound are rejected before any slot is indexed. For
// example, port 4 on the small variant returns VX_ERR_VI_INVALID_DEVID, with a trace naming the
// public function passed in fn.
VX_S32 check_port(const char* fn, VX_S32 port) {
    vi_ranges r = ranges();
    if (port < 0 || port >= r.ports) {
        MPI_TRACE_FN(fn, "ViPortId(%d) must be in [0, %d)\r\n", port, r.ports);
        return VX_ERR_VI_INVALID_DEVID;
    }
    return 0;
}

// Same rule for channels. For example, channel 17 on the small variant, or -1 on any chip, gives
// VX_ERR_VI_INVALID_CHNID.
VX_S32 check_chn(const char* fn, VX_S32 chn) {
    vi_ranges r = ranges();
    if (chn < 0 || chn >= r.chns) {
        MPI_TRACE_FN(fn, "VIChnID(%d) must be in [0, %d)\r\n", chn, r.chns);
        return VX_ERR_VI_INVALID_CHNID;
    }
    return 0;
}

// Opens and binds the slot when it is closed. Caller holds g_stViMutex.
VX_S32 open_slot(std::atomic<int>& slot, VX_U32 word, bool is_port, int number) {
    // A slot already open is returned as is, without a second bind. That is why later calls cost
    // only this test under the mutex.
    if (slot.load(std::memory_order_relaxed) >= 0) return 0;
    // Each slot gets a descriptor of its own, opened read-only; the bind request below attaches it
    // to one port or channel.
    int fd = plat_open("/dev/vi", O_RDONLY);
    // A failed open leaves the slot at -1, so the next call tries again. The port message prints 0
    // as its second number whatever the slot.
    slot.store(fd < 0 ? -1 : fd, std::memory_order_relaxed);
    if (fd < 0) {
        if (is_port)
            printf("open vi(%d,%d) err, ret:%d \n", number, 0, fd);
        else
            printf("open chn %d err, ret:%d \n", number, fd);
        return VX_ERR_VI_NOTREADY;
    }
    // If the bind fails, the fresh descriptor is closed and the slot is reset to -1. Both return
    // VX_ERR_VI_NOTREADY, and a later call starts over.
    if (plat_ioctl(fd, VI_BIND_FD, &word) != 0) {
        plat_close(fd);
        slot.store(-1, std::memory_order_relaxed);
        return VX_ERR_VI_NOTREADY;
    }
    return 0;
}

VX_S32 open_port(VX_S32 port) {
    std::lock_guard<std::mutex> lk(g_stViMutex);
    // The port number goes in the upper half of the word. For example, port 3 binds with (3 << 16)
    // | VI_PORT_BIND_FLAG.
    return open_slot(g_s32ViPortFd[port][0], (static_cast<VX_U32>(port) << 16) | VI_PORT_BIND_FLAG, true, port);
}

VX_S32 open_chn(VX_S32 chn) {
    std::lock_guard<std::mutex> lk(g_stViMutex);
    // The channel number goes in the low bits. For example, channel 5 binds with 5 |
    // VI_CHN_BIND_FLAG.
    return open_slot(g_s32ViChnFd[chn], static_cast<VX_U32>(chn) | VI_CHN_BIND_FLAG, false, chn);
}

VX_S32 null_ptr(const char* fn) {
    MPI_TRACE_FN(fn, "NULL point \r\n");
    return VX_ERR_VI_NULL_PTR;
}

// kNone hands the driver rec, which callers give as nullptr. kRecord hands the caller's pointer,
// after a null check. kValue hands the address of a local copy of value.
enum arg_kind { kNone, kRecord, kValue };

// The prologue and one request on a port's descriptor.
VX_S32 port_call(const char* fn, VX_S32 port, unsigned long code, arg_kind kind, const void* rec, VX_U32 value = 0) {
    // The range check comes first, so a bad number never indexes the slot arrays. The null check
    // comes before the open, so a null record leaves a closed port closed.
    VX_S32 ret = check_port(fn, port);
    if (ret != 0) return ret;
    if (kind == kRecord && !rec) return null_ptr(fn);
    ret = open_port(port);
    if (ret != 0) return ret;
    // For kValue, the driver gets the address of this function's own value parameter, which lives
    // until the request returns.
    void* arg = kind == kValue ? &value : const_cast<void*>(rec);
    // The driver's return value is passed back unchanged as the function's result.
    return plat_ioctl(g_s32ViPortFd[port][0].load(std::memory_order_relaxed), code, arg);
}

VX_S32 chn_call(const char* fn, VX_S32 chn, unsigned long code, arg_kind kind, const void* rec, VX_U32 value = 0) {
    VX_S32 ret = check_chn(fn, chn);
    if (ret != 0) return ret;
    if (kind == kRecord && !rec) return null_ptr(fn);
    ret = open_chn(chn);
    if (ret != 0) return ret;
    void* arg = kind == kValue ? &value : const_cast<void*>(rec);
    return plat_ioctl(g_s32ViChnFd[chn].load(std::memory_order_relaxed), code, arg);
}

// Module parameters: port 0's descriptor, opened before the pointer is looked at.
VX_S32 mod_call(const char* fn, unsigned long code, const void* rec) {
    VX_S32 ret = open_port(0);
    if (ret != 0) return ret;
    // A null record is refused only after port 0 has been opened and bound, so the slot stays open
    // even then.
    if (!rec) return null_ptr(fn);
    return plat_ioctl(g_s32ViPortFd[0][0].load(std::memory_order_relaxed), code, const_cast<void*>(rec));
}

}  // namespace
}  // namespace vi
}  // namespace mpi

using namespace mpi::vi;

// Both macros stringize name for the trace text. They also read a parameter that must be named
// ViDev or ViChn in the enclosing function.
#define VI_PORT(name, code, kind, rec) return port_call(#name, ViDev, code, kind, rec)
#define VI_CHN(name, code, kind, rec) return chn_call(#name, ViChn, code, kind, rec)

extern "C" {

VX_S32 VX_MPI_VI_SetDevAttr(VX_S32 ViDev, const VI_DEV_ATTR_S* p) { VI_PORT(VX_MPI_VI_SetDevAttr, VI_SET_DEV_ATTR, kRecord, p); }
VX_S32 VX_MPI_VI_SetDevAttrEx(VX_S32 ViDev, const VI_DEV_ATTR_EX_S* p) { VI_PORT(VX_MPI_VI_SetDevAttrEx, VI_SET_DEV_ATTR_EX, kRecord, p); }
VX_S32 VX_MPI_VI_GetDevAttr(VX_S32 ViDev, VI_DEV_ATTR_S* p) { VI_PORT(VX_MPI_VI_GetDevAttr, VI_GET_DEV_ATTR, kRecord, p); }
VX_S32 VX_MPI_VI_GetDevAttrEx(VX_S32 ViDev, VI_DEV_ATTR_EX_S* p) { VI_PORT(VX_MPI_VI_GetDevAttrEx, VI_GET_DEV_ATTR_EX, kRecord, p); }
VX_S32 VX_MPI_VI_EnableDev(VX_S32 ViDev) { VI_PORT(VX_MPI_VI_EnableDev, VI_ENABLE_DEV, kNone, nullptr); }
VX_S32 VX_MPI_VI_DisableDev(VX_S32 ViDev) { VI_PORT(VX_MPI_VI_DisableDev, VI_DISABLE_DEV, kNone, nullptr); }
VX_S32 VX_MPI_VI_EnableDllSlave(VX_S32 ViDev) { VI_PORT(VX_MPI_VI_EnableDllSlave, VI_ENABLE_DLL_SLAVE, kNone, nullptr); }
VX_S32 VX_MPI_VI_DisableDllSlave(VX_S32 ViDev) { VI_PORT(VX_MPI_VI_DisableDllSlave, VI_DISABLE_DLL_SLAVE, kNone, nullptr); }

VX_S32 VX_MPI_VI_BindChn(VX_S32 ViChn, const VI_CHN_BIND_ATTR_S* p) { VI_CHN(VX_MPI_VI_BindChn, VI_BIND_CHN, kRecord, p); }
VX_S32 VX_MPI_VI_GetChnBind(VX_S32 ViChn, VI_CHN_BIND_ATTR_S* p) { VI_CHN(VX_MPI_VI_GetChnBind, VI_GET_CHN_BIND, kRecord, p); }
VX_S32 VX_MPI_VI_UnBindChn(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_UnBindChn, VI_UNBIND_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VI_SetChnAttr(VX_S32 ViChn, const VI_CHN_ATTR_S* p) { VI_CHN(VX_MPI_VI_SetChnAttr, VI_SET_CHN_ATTR, kRecord, p); }
VX_S32 VX_MPI_VI_GetChnAttr(VX_S32 ViChn, VI_CHN_ATTR_S* p) { VI_CHN(VX_MPI_VI_GetChnAttr, VI_GET_CHN_ATTR, kRecord, p); }
VX_S32 VX_MPI_VI_SetChnMinorAttr(VX_S32 ViChn, const VI_CHN_ATTR_S* p) { VI_CHN(VX_MPI_VI_SetChnMinorAttr, VI_SET_CHN_MINOR_ATTR, kRecord, p); }
VX_S32 VX_MPI_VI_GetChnMinorAttr(VX_S32 ViChn, VI_CHN_ATTR_S* p) { VI_CHN(VX_MPI_VI_GetChnMinorAttr, VI_GET_CHN_MINOR_ATTR, kRecord, p); }
VX_S32 VX_MPI_VI_ClearChnMinorAttr(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_ClearChnMinorAttr, VI_CLEAR_CHN_MINOR_ATTR, kNone, nullptr); }
VX_S32 VX_MPI_VI_EnableChn(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_EnableChn, VI_ENABLE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VI_DisableChn(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_DisableChn, VI_DISABLE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VI_EnableChnInterrupt(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_EnableChnInterrupt, VI_ENABLE_CHN_INT, kNone, nullptr); }
VX_S32 VX_MPI_VI_DisableChnInterrupt(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_DisableChnInterrupt, VI_DISABLE_CHN_INT, kNone, nullptr); }
// The depth travels by value through kValue, so the caller has no record to keep alive.
VX_S32 VX_MPI_VI_SetFrameDepth(VX_S32 ViChn, VX_U32 u32Depth) {
    return chn_call("VX_MPI_VI_SetFrameDepth", ViChn, VI_SET_FRAME_DEPTH, kValue, nullptr, u32Depth);
}
VX_S32 VX_MPI_VI_GetFrameDepth(VX_S32 ViChn, VX_U32* p) { VI_CHN(VX_MPI_VI_GetFrameDepth, VI_GET_FRAME_DEPTH, kRecord, p); }

// Same prologue as chn_call, but the frame comes back inside a request record rather than the
// caller's own pointer.
VX_S32 VX_MPI_VI_GetFrame(VX_S32 ViChn, VIDEO_FRAME_INFO_S* pstFrameInfo, VX_S32 s32MilliSec) {
    const char* fn = "VX_MPI_VI_GetFrame";
    VX_S32 ret = check_chn(fn, ViChn);
    if (ret != 0) return ret;
    if (!pstFrameInfo) return null_ptr(fn);
    ret = open_chn(ViChn);
    if (ret != 0) return ret;
    VIDEO_FRAME_REQ_S req;
    // The request is zeroed, so the timeout is its only input field.
    memset(&req, 0, sizeof req);
    req.s32MilliSec = s32MilliSec;
    ret = plat_ioctl(g_s32ViChnFd[ViChn].load(std::memory_order_relaxed), VI_GET_FRAME, &req);
    // The caller's frame is written only when the driver succeeds; on failure it is left as it
    // was.
    if (ret == 0) memcpy(pstFrameInfo, &req.stFrame, sizeof req.stFrame);
    return ret;
}

VX_S32 VX_MPI_VI_ReleaseFrame(VX_S32 ViChn, const VIDEO_FRAME_INFO_S* pstFrameInfo) {
    const char* fn = "VX_MPI_VI_ReleaseFrame";
    VX_S32 ret = check_chn(fn, ViChn);
    if (ret != 0) return ret;
    if (!pstFrameInfo) return null_ptr(fn);
    ret = open_chn(ViChn);
    if (ret != 0) return ret;
    // The caller's const frame is copied, and the request works on the local copy.
    VIDEO_FRAME_INFO_S copy = *pstFrameInfo;
    return plat_ioctl(g_s32ViChnFd[ViChn].load(std::memory_order_relaxed), VI_RELEASE_FRAME, &copy);
}

VX_S32 VX_MPI_VI_SetUserPic(VX_S32 ViChn, const VI_USERPIC_ATTR_S* p) { VI_CHN(VX_MPI_VI_SetUserPic, VI_SET_USER_PIC, kRecord, p); }
VX_S32 VX_MPI_VI_EnableUserPic(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_EnableUserPic, VI_ENABLE_USER_PIC, kNone, nullptr); }
VX_S32 VX_MPI_VI_DisableUserPic(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_DisableUserPic, VI_DISABLE_USER_PIC, kNone, nullptr); }
VX_S32 VX_MPI_VI_SetVbiAttr(VX_S32 ViChn, const VI_VBI_ATTR_S* p) { VI_CHN(VX_MPI_VI_SetVbiAttr, VI_SET_VBI_ATTR, kRecord, p); }
VX_S32 VX_MPI_VI_GetVbiAttr(VX_S32 ViChn, VI_VBI_ATTR_S* p) { VI_CHN(VX_MPI_VI_GetVbiAttr, VI_GET_VBI_ATTR, kRecord, p); }
VX_S32 VX_MPI_VI_EnableVbi(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_EnableVbi, VI_ENABLE_VBI, kNone, nullptr); }
VX_S32 VX_MPI_VI_DisableVbi(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_DisableVbi, VI_DISABLE_VBI, kNone, nullptr); }
VX_S32 VX_MPI_VI_SetVbiMode(VX_S32 ViChn, VX_U32 u32Mode) {
    return chn_call("VX_MPI_VI_SetVbiMode", ViChn, VI_SET_VBI_MODE, kValue, nullptr, u32Mode);
}
VX_S32 VX_MPI_VI_GetVbiMode(VX_S32 ViChn, VX_U32* p) { VI_CHN(VX_MPI_VI_GetVbiMode, VI_GET_VBI_MODE, kRecord, p); }
VX_S32 VX_MPI_VI_EnableCascadeChn(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_EnableCascadeChn, VI_ENABLE_CASCADE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VI_DisableCascadeChn(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_DisableCascadeChn, VI_DISABLE_CASCADE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VI_Query(VX_S32 ViChn, VI_CHN_STAT_S* p) { VI_CHN(VX_MPI_VI_Query, VI_QUERY, kRecord, p); }
VX_S32 VX_MPI_VI_SetRotate(VX_S32 ViChn, VX_U32 enRotate) {
    return chn_call("VX_MPI_VI_SetRotate", ViChn, VI_SET_ROTATE, kValue, nullptr, enRotate);
}
VX_S32 VX_MPI_VI_GetRotate(VX_S32 ViChn, VX_U32* p) { VI_CHN(VX_MPI_VI_GetRotate, VI_GET_ROTATE, kRecord, p); }
VX_S32 VX_MPI_VI_GetChnLuma(VX_S32 ViChn, VI_CHN_LUMA_S* p) { VI_CHN(VX_MPI_VI_GetChnLuma, VI_GET_CHN_LUMA, kRecord, p); }
VX_S32 VX_MPI_VI_SetSkipMode(VX_S32 ViChn, VX_U32 enSkipMode) {
    return chn_call("VX_MPI_VI_SetSkipMode", ViChn, VI_SET_SKIP_MODE, kValue, nullptr, enSkipMode);
}
VX_S32 VX_MPI_VI_GetSkipMode(VX_S32 ViChn, VX_U32* p) { VI_CHN(VX_MPI_VI_GetSkipMode, VI_GET_SKIP_MODE, kRecord, p); }
VX_S32 VX_MPI_VI_SetSkipModeEx(VX_S32 ViChn, const VI_SKIP_MODE_EX_S* p) { VI_CHN(VX_MPI_VI_SetSkipModeEx, VI_SET_SKIP_MODE_EX, kRecord, p); }
VX_S32 VX_MPI_VI_GetSkipModeEx(VX_S32 ViChn, VI_SKIP_MODE_EX_S* p) { VI_CHN(VX_MPI_VI_GetSkipModeEx, VI_GET_SKIP_MODE_EX, kRecord, p); }
VX_S32 VX_MPI_VI_AttachVbPool(VX_S32 ViChn, VX_U32 u32PoolId) {
    return chn_call("VX_MPI_VI_AttachVbPool", ViChn, VI_ATTACH_VB_POOL, kValue, nullptr, u32PoolId);
}
VX_S32 VX_MPI_VI_DetachVbPool(VX_S32 ViChn) { VI_CHN(VX_MPI_VI_DetachVbPool, VI_DETACH_VB_POOL, kNone, nullptr); }
VX_S32 VX_MPI_VI_DetachVbPoolByPoolId(VX_S32 ViChn, VX_U32 u32PoolId) {
    return chn_call("VX_MPI_VI_DetachVbPoolByPoolId", ViChn, VI_DETACH_VB_POOL_BY_ID, kValue, nullptr, u32PoolId);
}
VX_S32 VX_MPI_VI_SetChnEarlyInterrupt(VX_S32 ViChn, const VX_VOID* p) { VI_CHN(VX_MPI_VI_SetChnEarlyInterrupt, VI_SET_EARLY_INT, kRecord, p); }
VX_S32 VX_MPI_VI_GetChnEarlyInterrupt(VX_S32 ViChn, VX_VOID* p) { VI_CHN(VX_MPI_VI_GetChnEarlyInterrupt, VI_GET_EARLY_INT, kRecord, p); }

VX_S32 VX_MPI_VI_SetModParam(const VI_MOD_PARAM_S* p) { return mod_call("VX_MPI_VI_SetModParam", VI_SET_MOD_PARAM, p); }
VX_S32 VX_MPI_VI_GetModParam(VI_MOD_PARAM_S* p) { return mod_call("VX_MPI_VI_GetModParam", VI_GET_MOD_PARAM, p); }

// One value carries either the channel's descriptor or the error code from check_chn or open_chn.
VX_S32 VX_MPI_VI_GetFd(VX_S32 ViChn) {
    VX_S32 ret = check_chn("VX_MPI_VI_GetFd", ViChn);
    if (ret != 0) return ret;
    ret = open_chn(ViChn);
    if (ret != 0) return ret;
    return g_s32ViChnFd[ViChn].load(std::memory_order_relaxed);
}

// The handle packs a port number in bits 16 to 22 and a channel number in bits 0 to 6. For
// example, 0x00030005 decodes to port 3 and channel 5.
VX_S32 VX_MPI_VI_GetFileHandle(VX_U32 u32Handle) {
    const char* fn = "VX_MPI_VI_GetFileHandle";
    VX_S32 port = static_cast<VX_S32>((u32Handle >> 16) & 0x7F);
    VX_S32 chn = static_cast<VX_S32>(u32Handle & 0x7F);
    // Both numbers are range-checked even though only one of them is used below.
    VX_S32 ret = check_port(fn, port);
    if (ret != 0) return ret;
    ret = check_chn(fn, chn);
    if (ret != 0) return ret;
    // When both flags are set, the port flag wins. With neither flag set, the result is -1.
    if (u32Handle & VI_PORT_BIND_FLAG) {
        ret = open_port(port);
        return ret != 0 ? ret : g_s32ViPortFd[port][0].load(std::memory_order_relaxed);
    }
    if (u32Handle & VI_CHN_BIND_FLAG) {
        ret = open_chn(chn);
        return ret != 0 ? ret : g_s32ViChnFd[chn].load(std::memory_order_relaxed);
    }
    return -1;
}

// Under the mutex it closes every open port slot, then every open channel slot. Later calls reopen
// and rebind on demand.
VX_S32 VX_MPI_VI_CloseAllFd(VX_VOID) {
    std::lock_guard<std::mutex> lk(g_stViMutex);
    VX_S32 ret = 0;
    for (auto& row : g_s32ViPortFd)
        for (auto& slot : row) {
            int fd = slot.load(std::memory_order_relaxed);
            if (fd < 0) continue;
            if (plat_close(fd) != 0) {
                perror("Close Vi dev Fail");
                ret = VX_ERR_VI_BUSY;
            } else {
                ret = 0;
            }
            // The slot is reset to -1 even when close fails, so no later request reuses that
            // descriptor.
            slot.store(-1, std::memory_order_relaxed);
        }
    for (auto& slot : g_s32ViChnFd) {
        int fd = slot.load(std::memory_order_relaxed);
        if (fd < 0) continue;
        if (plat_close(fd) != 0) {
            perror("Close Vi chn Fail");
            ret = VX_ERR_VI_BUSY;
        } else {
            ret = 0;
        }
        slot.store(-1, std::memory_order_relaxed);
    }
    return ret;
}

}  // extern "C"
