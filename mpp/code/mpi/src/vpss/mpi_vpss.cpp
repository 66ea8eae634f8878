// Video process module: a descriptor per group and per group channel, opened
// and bound on first use under the module lock; requests go out without it.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "mpi_named_trace.h"
#include "mpi_vpss.h"
#include "platform/platform.h"

namespace mpi {
namespace vpss {
namespace {

// Serializes the open-and-bind of descriptor slots. It is held only inside lookup, so every driver
// request in this file is issued after it has been released.
std::mutex g_vpss_lock;
// Per-group descriptor slots, where -1 means not opened yet. Nothing in this file closes a
// descriptor once it is bound, so a bound slot keeps its value from then on.
std::atomic<int> g_grp_fd[VPSS_MAX_GRP_NUM];
// Per-channel descriptor slots, flattened as grp * VPSS_MAX_CHN_NUM + chn. For example, group 2
// channel 1 lands at index 2 * VPSS_MAX_CHN_NUM + 1.
std::atomic<int> g_chn_fd[VPSS_MAX_GRP_NUM * VPSS_MAX_CHN_NUM];

// Static storage would start every slot at 0, which looks like a valid descriptor. This
// initializer marks every group and channel slot -1 before use, so lookup knows to open them.
struct slots_init {
    slots_init() {
        for (auto& s : g_grp_fd) s.store(-1);
        for (auto& s : g_chn_fd) s.store(-1);
    }
} g_slots_init;

// With this channel value, check skips the channel range test and lookup picks the group slot
// instead of a channel slot.
constexpr VX_U32 kWholeGroup = 0xFFFFFFFFu;  // "no channel": the group's own descriptor

// Returns 0 or the first range error found, testing the group before the channel. fn only labels
// the trace line with the public caller's name.
VX_S32 check(const char* fn, VPSS_GRP grp, VPSS_CHN chn) {
    if (grp >= VPSS_MAX_GRP_NUM) {
        MPI_TRACE_FN(fn, "VpssGrpid(%d) is invalid\r\n", static_cast<int>(grp));
        return VX_ERR_VPSS_INVALID_DEVID;
    }
    if (chn != kWholeGroup && chn >= VPSS_MAX_CHN_NUM) {
        MPI_TRACE_FN(fn, "VpssChnID(%d) is invalid\r\n", static_cast<int>(chn));
        return VX_ERR_VPSS_INVALID_CHNID;
    }
    return 0;
}

// Logs and returns the error in one step so callers can write return null_ptr(fn).
VX_S32 null_ptr(const char* fn) {
    MPI_TRACE_FN(fn, "NULL pointer \r\n");
    return VX_ERR_VPSS_NULL_PTR;
}

// The descriptor of a group or group channel, opened and bound when needed;
// an error code (negative as a signed number) otherwise.
VX_S32 lookup(VPSS_GRP grp, VPSS_CHN chn, int& fd) {
    // whole picks both the slot array and the low half of the bind word below.
    bool whole = chn == kWholeGroup;
    // Indexes without range tests, so callers must have passed check first. The slot reference is
    // taken before locking, which is fine because the slot's address never changes.
    std::atomic<int>& slot = whole ? g_grp_fd[grp] : g_chn_fd[grp * VPSS_MAX_CHN_NUM + chn];
    // The lock spans load, open, bind and the final read, so two threads cannot both open the same
    // empty slot. Relaxed ordering is enough because every access to a slot happens under this
    // mutex.
    std::lock_guard<std::mutex> lk(g_vpss_lock);
    if (slot.load(std::memory_order_relaxed) < 0) {
        // The group goes in the upper 16 bits and the channel, or VPSS_GRP_WORD for the group
        // itself, in the lower 16. For example, group 3 channel 1 gives 0x00030001.
        VX_U32 word = grp << 16 | (whole ? VPSS_GRP_WORD : chn);
        int f = plat_open("/dev/vpss", O_RDONLY);
        // A failed open stores its negative result, which still reads as "not opened", so the next
        // call on this slot retries the open.
        slot.store(f, std::memory_order_relaxed);
        if (f < 0) {
            if (whole)
                printf("open vpss(%d) err, ret:%d \n", static_cast<int>(grp), f);
            else
                printf("open vpss(%d,%d) err, ret:%d \n", static_cast<int>(grp), static_cast<int>(chn), f);
            return VX_ERR_VPSS_NOTREADY;
        }
        // On bind failure the descriptor is closed and the slot reset to -1, so the next call
        // starts over rather than reusing an unbound descriptor.
        if (plat_ioctl(f, VPSS_BIND_FD, &word) != 0) {
            plat_close(f);
            slot.store(-1, std::memory_order_relaxed);
            return VX_ERR_VPSS_NOTREADY;
        }
    }
    // Read before the lock is released, so it sees either the value this call just stored or one
    // stored by an earlier call.
    fd = slot.load(std::memory_order_relaxed);
    return 0;
}

// How call builds the ioctl argument: kNone passes rec (nullptr from every caller), kRecord passes
// the caller's pointer after a null test, and kValue passes the address of call's own copy of
// value.
enum arg_kind { kNone, kRecord, kValue };

// Steps run in a fixed order: range check, null test, descriptor lookup, ioctl. The first failure
// returns its error, and otherwise the ioctl's return value goes back to the caller unchanged.
VX_S32 call(const char* fn, VPSS_GRP grp, VPSS_CHN chn, unsigned long code, arg_kind kind, const void* rec,
            VX_U32 value = 0) {
    VX_S32 ret = check(fn, grp, chn);
    if (ret != 0) return ret;
    if (kind == kRecord && !rec) return null_ptr(fn);
    int fd = -1;
    ret = lookup(grp, chn, fd);
    if (ret != 0) return ret;
    // For kValue the driver gets the address of the by-value parameter, which stays alive for the
    // whole ioctl.
    return plat_ioctl(fd, code, kind == kValue ? static_cast<void*>(&value) : const_cast<void*>(rec));
}

// Module parameters go on group 0's descriptor, opened before the pointer test.
VX_S32 mod_call(const char* fn, unsigned long code, const void* rec) {
    int fd = -1;
    // A failure to open or bind group 0 is reported ahead of a null record.
    VX_S32 ret = lookup(0, kWholeGroup, fd);
    if (ret != 0) return ret;
    if (!rec) return null_ptr(fn);
    return plat_ioctl(fd, code, const_cast<void*>(rec));
}

// Shared by the group and channel frame getters. The driver fills a zeroed request carrying only
// the timeout, and the frame part is then copied to the caller.
VX_S32 get_frame(const char* fn, VPSS_GRP grp, VPSS_CHN chn, unsigned long code, VIDEO_FRAME_INFO_S* frame,
                 VX_S32 ms) {
    VX_S32 ret = check(fn, grp, chn);
    if (ret != 0) return ret;
    if (!frame) return null_ptr(fn);
    int fd = -1;
    ret = lookup(grp, chn, fd);
    if (ret != 0) return ret;
    VIDEO_FRAME_REQ_S req;
    // Zeroing means every request field except the timeout reaches the driver as 0.
    memset(&req, 0, sizeof req);
    req.s32MilliSec = ms;
    ret = plat_ioctl(fd, code, &req);
    // On failure the caller still gets the request's frame field, which stays zero unless the
    // ioctl wrote to it.
    memcpy(frame, &req.stFrame, sizeof req.stFrame);  // whatever the answer
    return ret;
}

// Luma queries: the record pointers, the descriptor, then the count.
VX_S32 luma(const char* fn, VPSS_GRP grp, VPSS_CHN chn, unsigned long code, const VPSS_REGION_INFO_S* info,
            VX_U32* values, VPSS_LUMA_EX_S* ex, VX_S32 ms) {
    VX_S32 ret = check(fn, grp, chn);
    if (ret != 0) return ret;
    if (!info) return null_ptr(fn);
    // At least one output is required. When both are given, ex is the one written (see the choice
    // below).
    if (!values && !ex) return null_ptr(fn);
    if (!info->pstRegion) return null_ptr(fn);
    if (ex && !ex->pu32Luma) return null_ptr(fn);
    int fd = -1;
    ret = lookup(grp, chn, fd);
    if (ret != 0) return ret;
    // The count is tested only after the descriptor has been opened and bound, so an oversized
    // count still leaves the slot bound. The test keeps both copies below at VPSS_MAX_LUMA_REGION
    // entries or fewer.
    if (info->u32RegionNum > VPSS_MAX_LUMA_REGION) {
        fprintf(stderr, "The param:u32RegionNum %d should not larger than %d in func:%s\n",
                static_cast<int>(info->u32RegionNum), VPSS_MAX_LUMA_REGION, fn);
        return VX_ERR_VPSS_ILLEGAL_PARAM;
    }
    VPSS_LUMA_EX_REQ_S req;
    memset(&req, 0, sizeof req);
    // Copies exactly u32RegionNum regions. A count of 0 copies nothing and sends an empty region
    // list.
    memcpy(req.stReq.astRegion, info->pstRegion, info->u32RegionNum * sizeof(VPSS_REGION_S));
    req.stReq.u32RegionNum = info->u32RegionNum;
    req.stReq.s32MilliSec = ms;
    ret = plat_ioctl(fd, code, &req);
    // ex takes precedence over values when both are non-null.
    VX_U32* out = ex ? ex->pu32Luma : values;
    // u32RegionNum luma words go to the caller even when the ioctl failed; they stay zero unless
    // the driver filled them.
    memcpy(out, req.stReq.au32Luma, info->u32RegionNum * sizeof(VX_U32));  // whatever the answer
    if (ex) {
        // The two extra answer words are returned only through the ex form.
        ex->u32Word1 = req.au32Word[0];
        ex->u32Word2 = req.au32Word[1];
    }
    return ret;
}

}  // namespace
}  // namespace vpss
}  // namespace mpi

using namespace mpi::vpss;

// Each macro stringizes the public name for traces and returns from the enclosing function, so it
// must be that function's last statement. GRP passes the group sentinel as the channel, while GCHN
// passes VpssChn through the channel range test.
#define GRP(name, code, kind, rec) return call(#name, VpssGrp, kWholeGroup, code, kind, rec)
#define GCHN(name, code, kind, rec) return call(#name, VpssGrp, VpssChn, code, kind, rec)

extern "C" {

// Group-level entry points with a record or no argument; each is a single call with the group
// sentinel.
VX_S32 VX_MPI_VPSS_CreateGrp(VPSS_GRP VpssGrp, const VPSS_GRP_ATTR_S* p) { GRP(VX_MPI_VPSS_CreateGrp, VPSS_CREATE_GRP, kRecord, p); }
VX_S32 VX_MPI_VPSS_DestroyGrp(VPSS_GRP VpssGrp) { GRP(VX_MPI_VPSS_DestroyGrp, VPSS_DESTROY_GRP, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_GetGrpAttr(VPSS_GRP VpssGrp, VPSS_GRP_ATTR_S* p) { GRP(VX_MPI_VPSS_GetGrpAttr, VPSS_GET_GRP_ATTR, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetGrpAttr(VPSS_GRP VpssGrp, const VPSS_GRP_ATTR_S* p) { GRP(VX_MPI_VPSS_SetGrpAttr, VPSS_SET_GRP_ATTR, kRecord, p); }
VX_S32 VX_MPI_VPSS_StartGrp(VPSS_GRP VpssGrp) { GRP(VX_MPI_VPSS_StartGrp, VPSS_START_GRP, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_StopGrp(VPSS_GRP VpssGrp) { GRP(VX_MPI_VPSS_StopGrp, VPSS_STOP_GRP, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_ResetGrp(VPSS_GRP VpssGrp) { GRP(VX_MPI_VPSS_ResetGrp, VPSS_RESET_GRP, kNone, nullptr); }
// Channel-level entry points: the channel is range-checked and gets its own descriptor, separate
// from the group's.
VX_S32 VX_MPI_VPSS_EnableChn(VPSS_GRP VpssGrp, VPSS_CHN VpssChn) { GCHN(VX_MPI_VPSS_EnableChn, VPSS_ENABLE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_DisableChn(VPSS_GRP VpssGrp, VPSS_CHN VpssChn) { GCHN(VX_MPI_VPSS_DisableChn, VPSS_DISABLE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_EnableBackupFrame(VPSS_GRP VpssGrp) { GRP(VX_MPI_VPSS_EnableBackupFrame, VPSS_ENABLE_BACKUP_FRAME, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_DisableBackupFrame(VPSS_GRP VpssGrp) { GRP(VX_MPI_VPSS_DisableBackupFrame, VPSS_DISABLE_BACKUP_FRAME, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_SetGrpCrop(VPSS_GRP VpssGrp, const VPSS_CROP_INFO_S* p) { GRP(VX_MPI_VPSS_SetGrpCrop, VPSS_SET_GRP_CROP, kRecord, p); }
VX_S32 VX_MPI_VPSS_GetGrpCrop(VPSS_GRP VpssGrp, VPSS_CROP_INFO_S* p) { GRP(VX_MPI_VPSS_GetGrpCrop, VPSS_GET_GRP_CROP, kRecord, p); }

// Written out rather than routed through call because the frame is wrapped in a request together
// with the timeout. Nothing is copied back to the caller.
VX_S32 VX_MPI_VPSS_SendFrame(VPSS_GRP VpssGrp, const VIDEO_FRAME_INFO_S* pstVideoFrame, VX_S32 s32MilliSec) {
    const char* fn = "VX_MPI_VPSS_SendFrame";
    VX_S32 ret = check(fn, VpssGrp, kWholeGroup);
    if (ret != 0) return ret;
    if (!pstVideoFrame) return null_ptr(fn);
    int fd = -1;
    ret = lookup(VpssGrp, kWholeGroup, fd);
    if (ret != 0) return ret;
    VIDEO_FRAME_REQ_S req;
    memset(&req, 0, sizeof req);
    // The frame is copied by value into the zeroed request, so the caller's record is only read.
    req.stFrame = *pstVideoFrame;
    req.s32MilliSec = s32MilliSec;
    return plat_ioctl(fd, VPSS_SEND_FRAME, &req);
}
// Timed fetch through the channel's own descriptor. p receives the frame field even when the
// request fails.
VX_S32 VX_MPI_VPSS_GetChnFrame(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VIDEO_FRAME_INFO_S* p, VX_S32 s32MilliSec) {
    return get_frame("VX_MPI_VPSS_GetChnFrame", VpssGrp, VpssChn, VPSS_GET_CHN_FRAME, p, s32MilliSec);
}
VX_S32 VX_MPI_VPSS_ReleaseChnFrame(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VIDEO_FRAME_INFO_S* p) {
    // The frame record goes to the driver as given; only its pointer is null-tested.
    GCHN(VX_MPI_VPSS_ReleaseChnFrame, VPSS_RELEASE_CHN_FRAME, kRecord, p);
}
// Same as the channel fetch, but through the group descriptor.
VX_S32 VX_MPI_VPSS_GetGrpFrame(VPSS_GRP VpssGrp, VIDEO_FRAME_INFO_S* p, VX_S32 s32MilliSec) {
    return get_frame("VX_MPI_VPSS_GetGrpFrame", VpssGrp, kWholeGroup, VPSS_GET_GRP_FRAME, p, s32MilliSec);
}
VX_S32 VX_MPI_VPSS_ReleaseGrpFrame(VPSS_GRP VpssGrp, const VIDEO_FRAME_INFO_S* p) { GRP(VX_MPI_VPSS_ReleaseGrpFrame, VPSS_RELEASE_GRP_FRAME, kRecord, p); }
VX_S32 VX_MPI_VPSS_GetChnAttr(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VPSS_CHN_ATTR_S* p) { GCHN(VX_MPI_VPSS_GetChnAttr, VPSS_GET_CHN_ATTR, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetChnAttr(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VPSS_CHN_ATTR_S* p) { GCHN(VX_MPI_VPSS_SetChnAttr, VPSS_SET_CHN_ATTR, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetChnParam(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VPSS_CHN_PARAM_S* p) { GCHN(VX_MPI_VPSS_SetChnParam, VPSS_SET_CHN_PARAM, kRecord, p); }
VX_S32 VX_MPI_VPSS_GetChnParam(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VPSS_CHN_PARAM_S* p) { GCHN(VX_MPI_VPSS_GetChnParam, VPSS_GET_CHN_PARAM, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetGrpParam(VPSS_GRP VpssGrp, const VPSS_GRP_PARAM_S* p) { GRP(VX_MPI_VPSS_SetGrpParam, VPSS_SET_GRP_PARAM, kRecord, p); }
VX_S32 VX_MPI_VPSS_GetGrpParam(VPSS_GRP VpssGrp, VPSS_GRP_PARAM_S* p) { GRP(VX_MPI_VPSS_GetGrpParam, VPSS_GET_GRP_PARAM, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetGrpAdvancedParam(VPSS_GRP VpssGrp, const VPSS_GRP_ADV_PARAM_S* p) { GRP(VX_MPI_VPSS_SetGrpAdvancedParam, VPSS_SET_GRP_ADV_PARAM, kRecord, p); }
VX_S32 VX_MPI_VPSS_GetGrpAdvancedParam(VPSS_GRP VpssGrp, VPSS_GRP_ADV_PARAM_S* p) { GRP(VX_MPI_VPSS_GetGrpAdvancedParam, VPSS_GET_GRP_ADV_PARAM, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetChnMode(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VPSS_CHN_MODE_S* p) { GCHN(VX_MPI_VPSS_SetChnMode, VPSS_SET_CHN_MODE, kRecord, p); }
VX_S32 VX_MPI_VPSS_GetChnMode(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VPSS_CHN_MODE_S* p) { GCHN(VX_MPI_VPSS_GetChnMode, VPSS_GET_CHN_MODE, kRecord, p); }
// Value setters pass kValue, so the number goes to the driver through call's local copy, not
// through caller memory.
VX_S32 VX_MPI_VPSS_SetDepth(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32 u32Depth) {
    return call("VX_MPI_VPSS_SetDepth", VpssGrp, VpssChn, VPSS_SET_DEPTH, kValue, nullptr, u32Depth);
}
VX_S32 VX_MPI_VPSS_GetDepth(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32* p) { GCHN(VX_MPI_VPSS_GetDepth, VPSS_GET_DEPTH, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetPreScale(VPSS_GRP VpssGrp, const VPSS_PRESCALE_S* p) { GRP(VX_MPI_VPSS_SetPreScale, VPSS_SET_PRESCALE, kRecord, p); }
VX_S32 VX_MPI_VPSS_GetPreScale(VPSS_GRP VpssGrp, VPSS_PRESCALE_S* p) { GRP(VX_MPI_VPSS_GetPreScale, VPSS_GET_PRESCALE, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetGrpSizer(VPSS_GRP VpssGrp, const VPSS_SIZER_S* p) { GRP(VX_MPI_VPSS_SetGrpSizer, VPSS_SET_GRP_SIZER, kRecord, p); }
VX_S32 VX_MPI_VPSS_GetGrpSizer(VPSS_GRP VpssGrp, VPSS_SIZER_S* p) { GRP(VX_MPI_VPSS_GetGrpSizer, VPSS_GET_GRP_SIZER, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetGrpFrameRate(VPSS_GRP VpssGrp, const VPSS_FRAME_RATE_S* p) { GRP(VX_MPI_VPSS_SetGrpFrameRate, VPSS_SET_GRP_FRMRATE, kRecord, p); }
VX_S32 VX_MPI_VPSS_GetGrpFrameRate(VPSS_GRP VpssGrp, VPSS_FRAME_RATE_S* p) { GRP(VX_MPI_VPSS_GetGrpFrameRate, VPSS_GET_GRP_FRMRATE, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetGrpDelay(VPSS_GRP VpssGrp, VX_U32 u32Delay) {
    return call("VX_MPI_VPSS_SetGrpDelay", VpssGrp, kWholeGroup, VPSS_SET_GRP_DELAY, kValue, nullptr, u32Delay);
}
VX_S32 VX_MPI_VPSS_GetGrpDelay(VPSS_GRP VpssGrp, VX_U32* p) { GRP(VX_MPI_VPSS_GetGrpDelay, VPSS_GET_GRP_DELAY, kRecord, p); }
VX_S32 VX_MPI_VPSS_SetChnOverlay(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32 u32OverlayMask) {
    return call("VX_MPI_VPSS_SetChnOverlay", VpssGrp, VpssChn, VPSS_SET_CHN_OVERLAY, kValue, nullptr, u32OverlayMask);
}
VX_S32 VX_MPI_VPSS_GetChnOverlay(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32* p) { GCHN(VX_MPI_VPSS_GetChnOverlay, VPSS_GET_CHN_OVERLAY, kRecord, p); }
// Luma forms differ only in descriptor (group or channel), request code and which output pointer
// is filled.
VX_S32 VX_MPI_VPSS_GetGrpRegionLuma(VPSS_GRP VpssGrp, const VPSS_REGION_INFO_S* pstRegionInfo, VX_U32* pu32LumaData,
                                    VX_S32 s32MilliSec) {
    return luma("VX_MPI_VPSS_GetGrpRegionLuma", VpssGrp, kWholeGroup, VPSS_GET_GRP_LUMA, pstRegionInfo, pu32LumaData,
                nullptr, s32MilliSec);
}
VX_S32 VX_MPI_VPSS_GetGrpRegionLumaEx(VPSS_GRP VpssGrp, const VPSS_REGION_INFO_S* pstRegionInfo, VPSS_LUMA_EX_S* pstLuma,
                                      VX_S32 s32MilliSec) {
    return luma("VX_MPI_VPSS_GetGrpRegionLumaEx", VpssGrp, kWholeGroup, VPSS_GET_GRP_LUMA_EX, pstRegionInfo, nullptr,
                pstLuma, s32MilliSec);
}
VX_S32 VX_MPI_VPSS_GetChnRegionLuma(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VPSS_REGION_INFO_S* pstRegionInfo,
                                    VX_U32* pu32LumaData, VX_S32 s32MilliSec) {
    return luma("VX_MPI_VPSS_GetChnRegionLuma", VpssGrp, VpssChn, VPSS_GET_CHN_LUMA, pstRegionInfo, pu32LumaData,
                nullptr, s32MilliSec);
}
VX_S32 VX_MPI_VPSS_EnableUserFrameRateCtrl(VPSS_GRP VpssGrp) { GRP(VX_MPI_VPSS_EnableUserFrameRateCtrl, VPSS_ENABLE_USER_FRC, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_DisableUserFrameRateCtrl(VPSS_GRP VpssGrp) { GRP(VX_MPI_VPSS_DisableUserFrameRateCtrl, VPSS_DISABLE_USER_FRC, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_SetPreScaleMode(VPSS_GRP VpssGrp, VX_U32 enMode) {
    return call("VX_MPI_VPSS_SetPreScaleMode", VpssGrp, kWholeGroup, VPSS_SET_PRESCALE_MODE, kValue, nullptr, enMode);
}
VX_S32 VX_MPI_VPSS_GetPreScaleMode(VPSS_GRP VpssGrp, VX_U32* p) { GRP(VX_MPI_VPSS_GetPreScaleMode, VPSS_GET_PRESCALE_MODE, kRecord, p); }
VX_S32 VX_MPI_VPSS_AttachVbPool(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32 u32PoolId) {
    return call("VX_MPI_VPSS_AttachVbPool", VpssGrp, VpssChn, VPSS_ATTACH_VB_POOL, kValue, nullptr, u32PoolId);
}
VX_S32 VX_MPI_VPSS_DetachVbPool(VPSS_GRP VpssGrp, VPSS_CHN VpssChn) { GCHN(VX_MPI_VPSS_DetachVbPool, VPSS_DETACH_VB_POOL, kNone, nullptr); }
// Module parameters have no group argument and always go through group 0's descriptor.
VX_S32 VX_MPI_VPSS_SetModParam(const VPSS_MOD_PARAM_S* p) { return mod_call("VX_MPI_VPSS_SetModParam", VPSS_SET_MOD_PARAM, p); }
VX_S32 VX_MPI_VPSS_GetModParam(VPSS_MOD_PARAM_S* p) { return mod_call("VX_MPI_VPSS_GetModParam", VPSS_GET_MOD_PARAM, p); }
VX_S32 VX_MPI_VPSS_SetRotate(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32 enRotate) {
    return call("VX_MPI_VPSS_SetRotate", VpssGrp, VpssChn, VPSS_SET_ROTATE, kValue, nullptr, enRotate);
}
VX_S32 VX_MPI_VPSS_GetRotate(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VX_U32* p) { GCHN(VX_MPI_VPSS_GetRotate, VPSS_GET_ROTATE, kRecord, p); }
VX_S32 VX_MPI_VPSS_GrpAttachVbPool(VPSS_GRP VpssGrp, VX_U32 u32PoolId) {
    return call("VX_MPI_VPSS_GrpAttachVbPool", VpssGrp, kWholeGroup, VPSS_GRP_ATTACH_VB_POOL, kValue, nullptr, u32PoolId);
}
VX_S32 VX_MPI_VPSS_GrpDetachVbPool(VPSS_GRP VpssGrp) { GRP(VX_MPI_VPSS_GrpDetachVbPool, VPSS_GRP_DETACH_VB_POOL, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_EnableOneBuf(VPSS_GRP VpssGrp, VPSS_CHN VpssChn) { GCHN(VX_MPI_VPSS_EnableOneBuf, VPSS_ENABLE_ONE_BUF, kNone, nullptr); }
VX_S32 VX_MPI_VPSS_DisableOneBuf(VPSS_GRP VpssGrp, VPSS_CHN VpssChn) { GCHN(VX_MPI_VPSS_DisableOneBuf, VPSS_DISABLE_ONE_BUF, kNone, nullptr); }

}  // extern "C"
