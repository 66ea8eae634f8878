// Video output module: one descriptor per addressed object, opened and bound on
// first use and kept. A module mutex covers only the examination, opening and
// binding of a slot, so two threads making the first call on one object open it
// once; requests go out without it.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "mpi_named_trace.h"
#include "mpi_vo.h"
#include "platform/platform.h"

namespace mpi {
namespace vo {
namespace {

// Taken only by open_slot and VX_MPI_VO_CloseAllFd; requests go out without it.
std::mutex g_vo_lock;
// Each device, layer and channel triple has a slot, but device calls use (dev, 0, 0) and layer
// calls use (0, layer, 0). Module-wide calls use (0, 0, 0), so device 0, layer 0 and those calls
// share one descriptor.
std::atomic<int> g_s32VoFd[VO_MAX_DEV_NUM][VO_MAX_LAYER_NUM][VO_MAX_CHN_NUM];
std::atomic<int> g_s32VoGfxFd[VO_MAX_GRAPHICS_LAYER_NUM];
std::atomic<int> g_s32VoWbcFd[VO_MAX_WBC_NUM];

// Static atomics start at zero, a valid descriptor number. Every slot is set to -1 here so that
// open_slot sees it as closed.
struct slots_init {
    slots_init() {
        for (auto& d : g_s32VoFd)
            for (auto& l : d)
                for (auto& s : l) s.store(-1);
        for (auto& s : g_s32VoGfxFd) s.store(-1);
        for (auto& s : g_s32VoWbcFd) s.store(-1);
    }
} g_slots_init;

// The cast turns a negative number into a large unsigned one, so it fails too. For example, -1
// becomes 0xFFFFFFFF, which is not below count. The trace prints n as the signed value the caller
// gave.
VX_S32 range(const char* fn, VX_S32 n, VX_U32 count, const char* fmt, VX_S32 code) {
    if (static_cast<VX_U32>(n) < count) return 0;
    MPI_TRACE_FN(fn, fmt, n);
    return code;
}
VX_S32 check_dev(const char* fn, VO_DEV d) { return range(fn, d, VO_MAX_DEV_NUM, "VoDev(%d) is invalid\r\n", VX_ERR_VO_INVALID_DEVID); }
VX_S32 check_layer(const char* fn, VO_LAYER l) { return range(fn, l, VO_MAX_LAYER_NUM, "VoLayer(%d) is invalid\r\n", VX_ERR_VO_INVALID_LAYER); }
VX_S32 check_chn(const char* fn, VO_CHN c) { return range(fn, c, VO_MAX_CHN_NUM, "VoChn(%d) is invalid\r\n", VX_ERR_VO_INVALID_CHNID); }
VX_S32 check_wbc(const char* fn, VO_WBC w) { return range(fn, w, VO_MAX_WBC_NUM, "WBC(%d) is invalid\r\n", VX_ERR_VO_INVALID_WBC); }
// The layer number passes through a signed cast so that range can test and print it like the
// others.
VX_S32 check_gfx(const char* fn, GRAPHIC_LAYER g) {
    return range(fn, static_cast<VX_S32>(g), VO_MAX_GRAPHICS_LAYER_NUM, "u32Layer(%d) is invalid\r\n", VX_ERR_VO_INVALID_GFX_LAYER);
}

// Opens and binds a closed slot; the descriptor, or an error code.
VX_S32 open_slot(std::atomic<int>& slot, VX_U32 word, int& fd) {
    // The lock covers the test, the open, the bind and the read-back. A thread arriving during
    // another's first open waits, then finds the slot already set.
    std::lock_guard<std::mutex> lk(g_vo_lock);
    if (slot.load(std::memory_order_relaxed) < 0) {
        int f = plat_open("/dev/vo", O_RDONLY);
        if (f < 0) {
            perror("open vou device error!\n");
            slot.store(-1, std::memory_order_relaxed);
            return VX_ERR_VO_NOTREADY;
        }
        // The slot is filled before the bind. If the bind fails, it is reset under the same lock,
        // so no other caller of open_slot sees the half-bound descriptor.
        slot.store(f, std::memory_order_relaxed);
        if (plat_ioctl(f, VO_BIND_FD, &word) != 0) {
            plat_close(f);
            slot.store(-1, std::memory_order_relaxed);
            return VX_ERR_VO_NOTREADY;
        }
    }
    // The descriptor is read back under the lock and returned through fd; the return value 0 means
    // success.
    fd = slot.load(std::memory_order_relaxed);
    return 0;
}

struct target {
    std::atomic<int>* slot;
    VX_U32 word;
};
// The word packs the device number shifted left 16, the layer shifted left 8, and the channel in
// the low bits. For example, (1, 2, 3) gives 0x10203.
target obj(VX_S32 d, VX_S32 l, VX_S32 c) {
    return {&g_s32VoFd[d][l][c], (static_cast<VX_U32>(d) << 16) | (static_cast<VX_U32>(l) << 8) | static_cast<VX_U32>(c)};
}
// The graphics layer number is shifted into the top bits beside VO_GFX_BIND_FLAG. For example,
// layer 1 adds 0x10000000.
target gfx(GRAPHIC_LAYER g) { return {&g_s32VoGfxFd[g], VO_GFX_BIND_FLAG | (g << 28)}; }
// Each WBC has its own slot, but all of them bind with the same VO_WBC_BIND_WORD whatever w is.
target wbc(VO_WBC w) { return {&g_s32VoWbcFd[w], VO_WBC_BIND_WORD}; }

// kNone passes rec, which callers give as nullptr. kRecord passes the caller's pointer after a
// null check. kValue passes the address of the local value.
enum arg_kind { kNone, kRecord, kValue };

// Steps 2-4 of every call, once its numbers are checked: the descriptor, then
// the pointer, then the request.
VX_S32 request(const char* fn, target t, unsigned long code, arg_kind kind, const void* rec, VX_U32 value = 0) {
    int fd = -1;
    VX_S32 ret = open_slot(*t.slot, t.word, fd);
    if (ret != 0) return ret;
    if (kind == kRecord && !rec) {
        MPI_TRACE_FN(fn, "NULL addr!\r\n");
        return VX_ERR_VO_NULL_PTR;
    }
    // For kValue, the driver reads this function's own copy of value, which lives until the
    // request returns.
    void* arg = kind == kValue ? static_cast<void*>(&value) : const_cast<void*>(rec);
    return plat_ioctl(fd, code, arg);
}

// Requests a frame through a zeroed request record whose only input is the timeout. The caller's
// frame is filled only when the driver succeeds.
VX_S32 get_frame(const char* fn, target t, unsigned long code, VIDEO_FRAME_INFO_S* frame, VX_S32 ms) {
    int fd = -1;
    VX_S32 ret = open_slot(*t.slot, t.word, fd);
    if (ret != 0) return ret;
    if (!frame) {
        MPI_TRACE_FN(fn, "NULL addr!\r\n");
        return VX_ERR_VO_NULL_PTR;
    }
    VIDEO_FRAME_REQ_S req;
    memset(&req, 0, sizeof req);
    req.s32MilliSec = ms;
    ret = plat_ioctl(fd, code, &req);
    if (ret == 0) memcpy(frame, &req.stFrame, sizeof req.stFrame);
    return ret;
}

}  // namespace
}  // namespace vo
}  // namespace mpi

using namespace mpi::vo;

// Returns any nonzero result from the enclosing function. The do-while wrapper makes the macro one
// statement that takes a trailing semicolon.
#define CHECKED(expr)                     \
    do {                                  \
        VX_S32 checked_ret_ = (expr);     \
        if (checked_ret_ != 0) return checked_ret_; \
    } while (0)
// Reads a parameter named VoDev. Device calls address slot (VoDev, 0, 0).
#define DEV_CALL(name, code, kind, rec)   \
    CHECKED(check_dev(#name, VoDev));     \
    return request(#name, obj(VoDev, 0, 0), code, kind, rec)
// Same as DEV_CALL, but the value goes to the driver by value through kValue.
#define DEV_VALUE(name, code, v)          \
    CHECKED(check_dev(#name, VoDev));     \
    return request(#name, obj(VoDev, 0, 0), code, kValue, nullptr, v)
// Reads a parameter named VoLayer and uses slot (0, VoLayer, 0). For layer 0 this is the same slot
// as device 0.
#define LAYER_CALL(name, code, kind, rec) \
    CHECKED(check_layer(#name, VoLayer)); \
    return request(#name, obj(0, VoLayer, 0), code, kind, rec)
#define LAYER_VALUE(name, code, v)        \
    CHECKED(check_layer(#name, VoLayer)); \
    return request(#name, obj(0, VoLayer, 0), code, kValue, nullptr, v)
// The layer is checked before the channel, so a bad pair reports the layer error first. The slot
// is (0, VoLayer, VoChn).
#define CHN_CALL(name, code, kind, rec)   \
    CHECKED(check_layer(#name, VoLayer)); \
    CHECKED(check_chn(#name, VoChn));     \
    return request(#name, obj(0, VoLayer, VoChn), code, kind, rec)
#define CHN_VALUE(name, code, v)          \
    CHECKED(check_layer(#name, VoLayer)); \
    CHECKED(check_chn(#name, VoChn));     \
    return request(#name, obj(0, VoLayer, VoChn), code, kValue, nullptr, v)
// The WBC number selects the slot; the bind word is the same for every WBC.
#define WBC_CALL(name, code, kind, rec)   \
    CHECKED(check_wbc(#name, VoWbc));     \
    return request(#name, wbc(VoWbc), code, kind, rec)
#define WBC_VALUE(name, code, v)          \
    CHECKED(check_wbc(#name, VoWbc));     \
    return request(#name, wbc(VoWbc), code, kValue, nullptr, v)

extern "C" {

VX_S32 VX_MPI_VO_Enable(VO_DEV VoDev) { DEV_CALL(VX_MPI_VO_Enable, VO_ENABLE, kNone, nullptr); }
VX_S32 VX_MPI_VO_Disable(VO_DEV VoDev) { DEV_CALL(VX_MPI_VO_Disable, VO_DISABLE, kNone, nullptr); }
VX_S32 VX_MPI_VO_SetPubAttr(VO_DEV VoDev, const VO_PUB_ATTR_S* p) { DEV_CALL(VX_MPI_VO_SetPubAttr, VO_SET_PUB_ATTR, kRecord, p); }
VX_S32 VX_MPI_VO_GetPubAttr(VO_DEV VoDev, VO_PUB_ATTR_S* p) { DEV_CALL(VX_MPI_VO_GetPubAttr, VO_GET_PUB_ATTR, kRecord, p); }
VX_S32 VX_MPI_VO_SetDevFrameRate(VO_DEV VoDev, VX_U32 v) { DEV_VALUE(VX_MPI_VO_SetDevFrameRate, VO_SET_DEV_FRAMERATE, v); }
VX_S32 VX_MPI_VO_GetDevFrameRate(VO_DEV VoDev, VX_U32* p) { DEV_CALL(VX_MPI_VO_GetDevFrameRate, VO_GET_DEV_FRAMERATE, kRecord, p); }
VX_S32 VX_MPI_VO_SetVtth(VO_DEV VoDev, VX_U32 v) { DEV_VALUE(VX_MPI_VO_SetVtth, VO_SET_VTTH, v); }
VX_S32 VX_MPI_VO_GetVtth(VO_DEV VoDev, VX_U32* p) { DEV_CALL(VX_MPI_VO_GetVtth, VO_GET_VTTH, kRecord, p); }
VX_S32 VX_MPI_VO_EnableCascadeDev(VO_DEV VoDev) { DEV_CALL(VX_MPI_VO_EnableCascadeDev, VO_ENABLE_CASCADE_DEV, kNone, nullptr); }
VX_S32 VX_MPI_VO_DisableCascadeDev(VO_DEV VoDev) { DEV_CALL(VX_MPI_VO_DisableCascadeDev, VO_DISABLE_CASCADE_DEV, kNone, nullptr); }
VX_S32 VX_MPI_VO_SetCascadePattern(VO_DEV VoDev, VX_U32 v) { DEV_VALUE(VX_MPI_VO_SetCascadePattern, VO_SET_CASCADE_PATTERN, v); }
VX_S32 VX_MPI_VO_GetCascadePattern(VO_DEV VoDev, VX_U32* p) { DEV_CALL(VX_MPI_VO_GetCascadePattern, VO_GET_CASCADE_PATTERN, kRecord, p); }
VX_S32 VX_MPI_VO_SetVgaParam(VO_DEV VoDev, const VO_VGA_PARAM_S* p) { DEV_CALL(VX_MPI_VO_SetVgaParam, VO_SET_VGA_PARAM, kRecord, p); }
VX_S32 VX_MPI_VO_GetVgaParam(VO_DEV VoDev, VO_VGA_PARAM_S* p) { DEV_CALL(VX_MPI_VO_GetVgaParam, VO_GET_VGA_PARAM, kRecord, p); }
VX_S32 VX_MPI_VO_SetHdmiParam(VO_DEV VoDev, const VO_HDMI_PARAM_S* p) { DEV_CALL(VX_MPI_VO_SetHdmiParam, VO_SET_HDMI_PARAM, kRecord, p); }
VX_S32 VX_MPI_VO_GetHdmiParam(VO_DEV VoDev, VO_HDMI_PARAM_S* p) { DEV_CALL(VX_MPI_VO_GetHdmiParam, VO_GET_HDMI_PARAM, kRecord, p); }
VX_S32 VX_MPI_VO_SetVtth2(VO_DEV VoDev, VX_U32 v) { DEV_VALUE(VX_MPI_VO_SetVtth2, VO_SET_VTTH2, v); }
VX_S32 VX_MPI_VO_GetVtth2(VO_DEV VoDev, VX_U32* p) { DEV_CALL(VX_MPI_VO_GetVtth2, VO_GET_VTTH2, kRecord, p); }

VX_S32 VX_MPI_VO_EnableVideoLayer(VO_LAYER VoLayer) { LAYER_CALL(VX_MPI_VO_EnableVideoLayer, VO_ENABLE_VIDEO_LAYER, kNone, nullptr); }
VX_S32 VX_MPI_VO_DisableVideoLayer(VO_LAYER VoLayer) { LAYER_CALL(VX_MPI_VO_DisableVideoLayer, VO_DISABLE_VIDEO_LAYER, kNone, nullptr); }
VX_S32 VX_MPI_VO_SetVideoLayerAttr(VO_LAYER VoLayer, const VO_VIDEO_LAYER_ATTR_S* p) { LAYER_CALL(VX_MPI_VO_SetVideoLayerAttr, VO_SET_VIDEO_LAYER_ATTR, kRecord, p); }
VX_S32 VX_MPI_VO_GetVideoLayerAttr(VO_LAYER VoLayer, VO_VIDEO_LAYER_ATTR_S* p) { LAYER_CALL(VX_MPI_VO_GetVideoLayerAttr, VO_GET_VIDEO_LAYER_ATTR, kRecord, p); }
VX_S32 VX_MPI_VO_SetVideoLayerCompressAttr(VO_LAYER VoLayer, const VO_COMPRESS_ATTR_S* p) { LAYER_CALL(VX_MPI_VO_SetVideoLayerCompressAttr, VO_SET_LAYER_COMPRESS, kRecord, p); }
VX_S32 VX_MPI_VO_GetVideoLayerCompressAttr(VO_LAYER VoLayer, VO_COMPRESS_ATTR_S* p) { LAYER_CALL(VX_MPI_VO_GetVideoLayerCompressAttr, VO_GET_LAYER_COMPRESS, kRecord, p); }
VX_S32 VX_MPI_VO_SetVideoLayerPriority(VO_LAYER VoLayer, VX_U32 v) { LAYER_VALUE(VX_MPI_VO_SetVideoLayerPriority, VO_SET_LAYER_PRIORITY, v); }
VX_S32 VX_MPI_VO_GetVideoLayerPriority(VO_LAYER VoLayer, VX_U32* p) { LAYER_CALL(VX_MPI_VO_GetVideoLayerPriority, VO_GET_LAYER_PRIORITY, kRecord, p); }
VX_S32 VX_MPI_VO_SetVideoLayerCSC(VO_LAYER VoLayer, const VO_CSC_S* p) { LAYER_CALL(VX_MPI_VO_SetVideoLayerCSC, VO_SET_LAYER_CSC, kRecord, p); }
VX_S32 VX_MPI_VO_GetVideoLayerCSC(VO_LAYER VoLayer, VO_CSC_S* p) { LAYER_CALL(VX_MPI_VO_GetVideoLayerCSC, VO_GET_LAYER_CSC, kRecord, p); }
VX_S32 VX_MPI_VO_SetDispBufLen(VO_LAYER VoLayer, VX_U32 v) { LAYER_VALUE(VX_MPI_VO_SetDispBufLen, VO_SET_DISP_BUFLEN, v); }
VX_S32 VX_MPI_VO_GetDispBufLen(VO_LAYER VoLayer, VX_U32* p) { LAYER_CALL(VX_MPI_VO_GetDispBufLen, VO_GET_DISP_BUFLEN, kRecord, p); }
VX_S32 VX_MPI_VO_SetPlayToleration(VO_LAYER VoLayer, VX_U32 v) { LAYER_VALUE(VX_MPI_VO_SetPlayToleration, VO_SET_PLAY_TOLERATION, v); }
VX_S32 VX_MPI_VO_GetPlayToleration(VO_LAYER VoLayer, VX_U32* p) { LAYER_CALL(VX_MPI_VO_GetPlayToleration, VO_GET_PLAY_TOLERATION, kRecord, p); }
// Uses get_frame rather than request because the frame comes back inside a request record.
VX_S32 VX_MPI_VO_GetScreenFrame(VO_LAYER VoLayer, VIDEO_FRAME_INFO_S* p, VX_S32 s32MilliSec) {
    CHECKED(check_layer("VX_MPI_VO_GetScreenFrame", VoLayer));
    return get_frame("VX_MPI_VO_GetScreenFrame", obj(0, VoLayer, 0), VO_GET_SCREEN_FRAME, p, s32MilliSec);
}
// Unlike the VI release path, the caller's record is handed straight to the driver.
VX_S32 VX_MPI_VO_ReleaseScreenFrame(VO_LAYER VoLayer, const VIDEO_FRAME_INFO_S* p) { LAYER_CALL(VX_MPI_VO_ReleaseScreenFrame, VO_RELEASE_SCREEN_FRAME, kRecord, p); }
VX_S32 VX_MPI_VO_SetVideoLayerPartitionMode(VO_LAYER VoLayer, VX_U32 v) { LAYER_VALUE(VX_MPI_VO_SetVideoLayerPartitionMode, VO_SET_PARTITION_MODE, v); }
VX_S32 VX_MPI_VO_GetVideoLayerPartitionMode(VO_LAYER VoLayer, VX_U32* p) { LAYER_CALL(VX_MPI_VO_GetVideoLayerPartitionMode, VO_GET_PARTITION_MODE, kRecord, p); }
VX_S32 VX_MPI_VO_SetAttrBegin(VO_LAYER VoLayer) { LAYER_CALL(VX_MPI_VO_SetAttrBegin, VO_SET_ATTR_BEGIN, kNone, nullptr); }
VX_S32 VX_MPI_VO_SetAttrEnd(VO_LAYER VoLayer) { LAYER_CALL(VX_MPI_VO_SetAttrEnd, VO_SET_ATTR_END, kNone, nullptr); }

// Binding addresses slot (VoDev, VoLayer, 0). This is a descriptor distinct from the layer's own
// (0, VoLayer, 0) unless VoDev is 0.
VX_S32 VX_MPI_VO_BindVideoLayer(VO_LAYER VoLayer, VO_DEV VoDev) {
    CHECKED(check_layer("VX_MPI_VO_BindVideoLayer", VoLayer));
    CHECKED(check_dev("VX_MPI_VO_BindVideoLayer", VoDev));
    return request("VX_MPI_VO_BindVideoLayer", obj(VoDev, VoLayer, 0), VO_BIND_VIDEO_LAYER, kNone, nullptr);
}
VX_S32 VX_MPI_VO_UnBindVideoLayer(VO_LAYER VoLayer, VO_DEV VoDev) {
    CHECKED(check_layer("VX_MPI_VO_UnBindVideoLayer", VoLayer));
    CHECKED(check_dev("VX_MPI_VO_UnBindVideoLayer", VoDev));
    return request("VX_MPI_VO_UnBindVideoLayer", obj(VoDev, VoLayer, 0), VO_UNBIND_VIDEO_LAYER, kNone, nullptr);
}

VX_S32 VX_MPI_VO_EnableRecvFrameRateMatch(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_EnableRecvFrameRateMatch, VO_ENABLE_RECV_FRC_MATCH, kNone, nullptr); }
VX_S32 VX_MPI_VO_DisableRecvFrameRateMatch(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_DisableRecvFrameRateMatch, VO_DISABLE_RECV_FRC_MATCH, kNone, nullptr); }
VX_S32 VX_MPI_VO_EnableChn(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_EnableChn, VO_ENABLE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VO_DisableChn(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_DisableChn, VO_DISABLE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VO_SetChnAttr(VO_LAYER VoLayer, VO_CHN VoChn, const VO_CHN_ATTR_S* p) { CHN_CALL(VX_MPI_VO_SetChnAttr, VO_SET_CHN_ATTR, kRecord, p); }
VX_S32 VX_MPI_VO_GetChnAttr(VO_LAYER VoLayer, VO_CHN VoChn, VO_CHN_ATTR_S* p) { CHN_CALL(VX_MPI_VO_GetChnAttr, VO_GET_CHN_ATTR, kRecord, p); }
VX_S32 VX_MPI_VO_SetChnParam(VO_LAYER VoLayer, VO_CHN VoChn, const VO_CHN_PARAM_S* p) { CHN_CALL(VX_MPI_VO_SetChnParam, VO_SET_CHN_PARAM, kRecord, p); }
VX_S32 VX_MPI_VO_GetChnParam(VO_LAYER VoLayer, VO_CHN VoChn, VO_CHN_PARAM_S* p) { CHN_CALL(VX_MPI_VO_GetChnParam, VO_GET_CHN_PARAM, kRecord, p); }
VX_S32 VX_MPI_VO_SetChnDispPos(VO_LAYER VoLayer, VO_CHN VoChn, const VO_POINT_S* p) { CHN_CALL(VX_MPI_VO_SetChnDispPos, VO_SET_CHN_DISP_POS, kRecord, p); }
VX_S32 VX_MPI_VO_GetChnDispPos(VO_LAYER VoLayer, VO_CHN VoChn, VO_POINT_S* p) { CHN_CALL(VX_MPI_VO_GetChnDispPos, VO_GET_CHN_DISP_POS, kRecord, p); }
VX_S32 VX_MPI_VO_SetChnField(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32 v) { CHN_VALUE(VX_MPI_VO_SetChnField, VO_SET_CHN_FIELD, v); }
VX_S32 VX_MPI_VO_GetChnField(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32* p) { CHN_CALL(VX_MPI_VO_GetChnField, VO_GET_CHN_FIELD, kRecord, p); }
// Opens the channel's descriptor before the null test, then wraps a copy of the caller's frame and
// the timeout in one zeroed request.
VX_S32 VX_MPI_VO_SendFrame(VO_LAYER VoLayer, VO_CHN VoChn, const VIDEO_FRAME_INFO_S* pstVFrame, VX_S32 s32MilliSec) {
    const char* fn = "VX_MPI_VO_SendFrame";
    CHECKED(check_layer(fn, VoLayer));
    CHECKED(check_chn(fn, VoChn));
    int fd = -1;
    target t = obj(0, VoLayer, VoChn);
    CHECKED(open_slot(*t.slot, t.word, fd));
    if (!pstVFrame) {
        MPI_TRACE_FN(fn, "NULL addr!\r\n");
        return VX_ERR_VO_NULL_PTR;
    }
    VIDEO_FRAME_REQ_S req;
    memset(&req, 0, sizeof req);
    req.stFrame = *pstVFrame;
    req.s32MilliSec = s32MilliSec;
    return plat_ioctl(fd, VO_SEND_FRAME, &req);
}
VX_S32 VX_MPI_VO_GetChnFrame(VO_LAYER VoLayer, VO_CHN VoChn, VIDEO_FRAME_INFO_S* p, VX_S32 s32MilliSec) {
    CHECKED(check_layer("VX_MPI_VO_GetChnFrame", VoLayer));
    CHECKED(check_chn("VX_MPI_VO_GetChnFrame", VoChn));
    return get_frame("VX_MPI_VO_GetChnFrame", obj(0, VoLayer, VoChn), VO_GET_CHN_FRAME, p, s32MilliSec);
}
VX_S32 VX_MPI_VO_ReleaseChnFrame(VO_LAYER VoLayer, VO_CHN VoChn, const VIDEO_FRAME_INFO_S* p) { CHN_CALL(VX_MPI_VO_ReleaseChnFrame, VO_RELEASE_CHN_FRAME, kRecord, p); }
VX_S32 VX_MPI_VO_GetChnFrameRate(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32* p) { CHN_CALL(VX_MPI_VO_GetChnFrameRate, VO_GET_CHN_FRAMERATE, kRecord, p); }
VX_S32 VX_MPI_VO_SetChnFrameRate(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32 v) { CHN_VALUE(VX_MPI_VO_SetChnFrameRate, VO_SET_CHN_FRAMERATE, v); }
VX_S32 VX_MPI_VO_PauseChn(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_PauseChn, VO_PAUSE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VO_ResumeChn(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_ResumeChn, VO_RESUME_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VO_StepChn(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_StepChn, VO_STEP_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VO_RefreshChn(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_RefreshChn, VO_REFRESH_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VO_SetZoomInWindow(VO_LAYER VoLayer, VO_CHN VoChn, const VO_ZOOM_ATTR_S* p) { CHN_CALL(VX_MPI_VO_SetZoomInWindow, VO_SET_ZOOM_WINDOW, kRecord, p); }
VX_S32 VX_MPI_VO_GetZoomInWindow(VO_LAYER VoLayer, VO_CHN VoChn, VO_ZOOM_ATTR_S* p) { CHN_CALL(VX_MPI_VO_GetZoomInWindow, VO_GET_ZOOM_WINDOW, kRecord, p); }
VX_S32 VX_MPI_VO_ShowChn(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_ShowChn, VO_SHOW_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VO_HideChn(VO_LAYER VoLayer, VO_CHN VoChn) { CHN_CALL(VX_MPI_VO_HideChn, VO_HIDE_CHN, kNone, nullptr); }
VX_S32 VX_MPI_VO_GetChnPts(VO_LAYER VoLayer, VO_CHN VoChn, VX_U64* p) { CHN_CALL(VX_MPI_VO_GetChnPts, VO_GET_CHN_PTS, kRecord, p); }
VX_S32 VX_MPI_VO_QueryChnStat(VO_LAYER VoLayer, VO_CHN VoChn, VO_QUERY_STATUS_S* p) { CHN_CALL(VX_MPI_VO_QueryChnStat, VO_QUERY_CHN_STAT, kRecord, p); }
VX_S32 VX_MPI_VO_ClearChnBuffer(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32 v) { CHN_VALUE(VX_MPI_VO_ClearChnBuffer, VO_CLEAR_CHN_BUFFER, v); }
VX_S32 VX_MPI_VO_SetChnBorder(VO_LAYER VoLayer, VO_CHN VoChn, const VO_BORDER_S* p) { CHN_CALL(VX_MPI_VO_SetChnBorder, VO_SET_CHN_BORDER, kRecord, p); }
VX_S32 VX_MPI_VO_GetChnBorder(VO_LAYER VoLayer, VO_CHN VoChn, VO_BORDER_S* p) { CHN_CALL(VX_MPI_VO_GetChnBorder, VO_GET_CHN_BORDER, kRecord, p); }
VX_S32 VX_MPI_VO_SetChnReceiveThreshold(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32 v) { CHN_VALUE(VX_MPI_VO_SetChnReceiveThreshold, VO_SET_CHN_RECV_THRESHOLD, v); }
VX_S32 VX_MPI_VO_GetChnReceiveThreshold(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32* p) { CHN_CALL(VX_MPI_VO_GetChnReceiveThreshold, VO_GET_CHN_RECV_THRESHOLD, kRecord, p); }

// Three pointers are checked, then the count must be between 1 and VO_MAX_LUMA_REGION. Exactly
// that many rectangles go in and that many luma words come out. For example, a count of 3 copies 3
// * sizeof(VO_RECT_S) bytes in and 3 words out.
VX_S32 VX_MPI_VO_GetChnRegionLuma(VO_LAYER VoLayer, VO_CHN VoChn, const VO_REGION_INFO_S* pstRegionInfo,
                                  VX_U32* pu32LumaData, VX_S32 s32MilliSec) {
    const char* fn = "VX_MPI_VO_GetChnRegionLuma";
    CHECKED(check_layer(fn, VoLayer));
    CHECKED(check_chn(fn, VoChn));
    int fd = -1;
    target t = obj(0, VoLayer, VoChn);
    CHECKED(open_slot(*t.slot, t.word, fd));
    if (!pstRegionInfo || !pu32LumaData || !pstRegionInfo->pstRegion) {
        MPI_TRACE_FN(fn, "NULL addr!\r\n");
        return VX_ERR_VO_NULL_PTR;
    }
    // The count is bounded before it sizes the memcpy into req.astRegion below.
    if (pstRegionInfo->u32RegionNum > VO_MAX_LUMA_REGION) {
        MPI_TRACE_FN(fn, "VoLayer(%d, %d) region number exceed max number %d\n", VoLayer, VoChn, VO_MAX_LUMA_REGION);
        return VX_ERR_VO_ILLEGAL_PARAM;
    }
    // A zero count is refused with the same error code as an oversized one.
    if (pstRegionInfo->u32RegionNum == 0) {
        MPI_TRACE_FN(fn, "VoLayer(%d, %d) region number 0 error!\n", VoLayer, VoChn);
        return VX_ERR_VO_ILLEGAL_PARAM;
    }
    VO_LUMA_REQ_S req;
    memset(&req, 0, sizeof req);
    memcpy(req.astRegion, pstRegionInfo->pstRegion, pstRegionInfo->u32RegionNum * sizeof(VO_RECT_S));
    req.u32RegionNum = pstRegionInfo->u32RegionNum;
    req.s32MilliSec = s32MilliSec;
    // The timeout rides in the same request, so the driver may wait up to s32MilliSec for the
    // measurement.
    VX_S32 ret = plat_ioctl(fd, VO_GET_CHN_REGION_LUMA, &req);
    if (ret == 0) {
        VX_U32 n = pstRegionInfo->u32RegionNum;  // the caller's count again
        if (n > VO_MAX_LUMA_REGION) n = VO_MAX_LUMA_REGION;
        memcpy(pu32LumaData, req.au32Luma, n * sizeof(VX_U32));
    }
    return ret;
}

// Every WBC call goes through the WBC's own slot, checked by check_wbc first.
VX_S32 VX_MPI_VO_SetWbcSource(VO_WBC VoWbc, const VO_WBC_SOURCE_S* p) { WBC_CALL(VX_MPI_VO_SetWbcSource, VO_SET_WBC_SOURCE, kRecord, p); }
VX_S32 VX_MPI_VO_GetWbcSource(VO_WBC VoWbc, VO_WBC_SOURCE_S* p) { WBC_CALL(VX_MPI_VO_GetWbcSource, VO_GET_WBC_SOURCE, kRecord, p); }
VX_S32 VX_MPI_VO_EnableWbc(VO_WBC VoWbc) { WBC_CALL(VX_MPI_VO_EnableWbc, VO_ENABLE_WBC, kNone, nullptr); }
VX_S32 VX_MPI_VO_DisableWbc(VO_WBC VoWbc) { WBC_CALL(VX_MPI_VO_DisableWbc, VO_DISABLE_WBC, kNone, nullptr); }
VX_S32 VX_MPI_VO_SetWbcAttr(VO_WBC VoWbc, const VO_WBC_ATTR_S* p) { WBC_CALL(VX_MPI_VO_SetWbcAttr, VO_SET_WBC_ATTR, kRecord, p); }
VX_S32 VX_MPI_VO_GetWbcAttr(VO_WBC VoWbc, VO_WBC_ATTR_S* p) { WBC_CALL(VX_MPI_VO_GetWbcAttr, VO_GET_WBC_ATTR, kRecord, p); }
VX_S32 VX_MPI_VO_SetWbcMode(VO_WBC VoWbc, VX_U32 v) { WBC_VALUE(VX_MPI_VO_SetWbcMode, VO_SET_WBC_MODE, v); }
VX_S32 VX_MPI_VO_GetWbcMode(VO_WBC VoWbc, VX_U32* p) { WBC_CALL(VX_MPI_VO_GetWbcMode, VO_GET_WBC_MODE, kRecord, p); }
VX_S32 VX_MPI_VO_SetWbcDepth(VO_WBC VoWbc, VX_U32 v) { WBC_VALUE(VX_MPI_VO_SetWbcDepth, VO_SET_WBC_DEPTH, v); }
VX_S32 VX_MPI_VO_GetWbcDepth(VO_WBC VoWbc, VX_U32* p) { WBC_CALL(VX_MPI_VO_GetWbcDepth, VO_GET_WBC_DEPTH, kRecord, p); }
VX_S32 VX_MPI_VO_GetWbcFrame(VO_WBC VoWbc, VIDEO_FRAME_INFO_S* p, VX_S32 s32MilliSec) {
    CHECKED(check_wbc("VX_MPI_VO_GetWbcFrame", VoWbc));
    return get_frame("VX_MPI_VO_GetWbcFrame", wbc(VoWbc), VO_GET_WBC_FRAME, p, s32MilliSec);
}
VX_S32 VX_MPI_VO_ReleaseWbcFrame(VO_WBC VoWbc, const VIDEO_FRAME_INFO_S* p) { WBC_CALL(VX_MPI_VO_ReleaseWbcFrame, VO_RELEASE_WBC_FRAME, kRecord, p); }

// The slot belongs to the graphics layer, and the device number travels as the request's value.
VX_S32 VX_MPI_VO_BindGraphicLayer(GRAPHIC_LAYER GraphicLayer, VO_DEV VoDev) {
    CHECKED(check_gfx("VX_MPI_VO_BindGraphicLayer", GraphicLayer));
    CHECKED(check_dev("VX_MPI_VO_BindGraphicLayer", VoDev));
    return request("VX_MPI_VO_BindGraphicLayer", gfx(GraphicLayer), VO_BIND_GRAPHIC_LAYER, kValue, nullptr,
                   static_cast<VX_U32>(VoDev));
}
VX_S32 VX_MPI_VO_UnBindGraphicLayer(GRAPHIC_LAYER GraphicLayer, VO_DEV VoDev) {
    CHECKED(check_gfx("VX_MPI_VO_UnBindGraphicLayer", GraphicLayer));
    CHECKED(check_dev("VX_MPI_VO_UnBindGraphicLayer", VoDev));
    return request("VX_MPI_VO_UnBindGraphicLayer", gfx(GraphicLayer), VO_UNBIND_GRAPHIC_LAYER, kValue, nullptr,
                   static_cast<VX_U32>(VoDev));
}
VX_S32 VX_MPI_VO_SetGraphicLayerCSC(GRAPHIC_LAYER GraphicLayer, const VO_CSC_S* p) {
    CHECKED(check_gfx("VX_MPI_VO_SetGraphicLayerCSC", GraphicLayer));
    return request("VX_MPI_VO_SetGraphicLayerCSC", gfx(GraphicLayer), VO_SET_GFX_CSC, kRecord, p);
}
VX_S32 VX_MPI_VO_GetGraphicLayerCSC(GRAPHIC_LAYER GraphicLayer, VO_CSC_S* p) {
    CHECKED(check_gfx("VX_MPI_VO_GetGraphicLayerCSC", GraphicLayer));
    return request("VX_MPI_VO_GetGraphicLayerCSC", gfx(GraphicLayer), VO_GET_GFX_CSC, kRecord, p);
}

// The slot is (VoDev, 0, VoChn). u32Pos goes to the driver by value as given, with no range check
// here.
VX_S32 VX_MPI_VO_CascadePosBindChn(VX_U32 u32Pos, VO_DEV VoDev, VO_CHN VoChn) {
    CHECKED(check_dev("VX_MPI_VO_CascadePosBindChn", VoDev));
    CHECKED(check_chn("VX_MPI_VO_CascadePosBindChn", VoChn));
    return request("VX_MPI_VO_CascadePosBindChn", obj(VoDev, 0, VoChn), VO_CASCADE_POS_BIND_CHN, kValue, nullptr, u32Pos);
}
VX_S32 VX_MPI_VO_CascadePosUnBindChn(VX_U32 u32Pos, VO_DEV VoDev, VO_CHN VoChn) {
    CHECKED(check_dev("VX_MPI_VO_CascadePosUnBindChn", VoDev));
    CHECKED(check_chn("VX_MPI_VO_CascadePosUnBindChn", VoChn));
    return request("VX_MPI_VO_CascadePosUnBindChn", obj(VoDev, 0, VoChn), VO_CASCADE_POS_UNBIND_CHN, kValue, nullptr,
                   u32Pos);
}

// No number is checked, and the request uses slot (0, 0, 0), shared with device 0 and layer 0.
VX_S32 VX_MPI_VO_SetCascadeAttr(const VO_CASCADE_ATTR_S* p) {
    return request("VX_MPI_VO_SetCascadeAttr", obj(0, 0, 0), VO_SET_CASCADE_ATTR, kRecord, p);
}
VX_S32 VX_MPI_VO_GetCascadeAttr(VO_CASCADE_ATTR_S* p) {
    return request("VX_MPI_VO_GetCascadeAttr", obj(0, 0, 0), VO_GET_CASCADE_ATTR, kRecord, p);
}
// Module-wide requests with no argument, on the shared (0, 0, 0) slot.
VX_S32 VX_MPI_VO_Cmd91(VX_VOID) { return request("VX_MPI_VO_Cmd91", obj(0, 0, 0), VO_CMD91, kNone, nullptr); }
VX_S32 VX_MPI_VO_Cmd92(VX_VOID) { return request("VX_MPI_VO_Cmd92", obj(0, 0, 0), VO_CMD92, kNone, nullptr); }

// Opens slot (0, 0, 0) first, then checks the output pointer. The interface type goes to the
// driver as given.
VX_S32 VX_MPI_VO_QueryDevIntfStatus(VX_U32 enIntfType, VX_U32* pu32Status) {
    const char* fn = "VX_MPI_VO_QueryDevIntfStatus";
    int fd = -1;
    target t = obj(0, 0, 0);
    CHECKED(open_slot(*t.slot, t.word, fd));
    if (!pu32Status) {
        MPI_TRACE_FN(fn, "NULL addr!\r\n");
        return VX_ERR_VO_NULL_PTR;
    }
    VO_INTF_STATUS_REQ_S req;
    req.u32IntfType = enIntfType;
    // Status starts at 0, so a driver that leaves it untouched hands the caller 0.
    req.u32Status = 0;
    VX_S32 ret = plat_ioctl(fd, VO_QUERY_INTF_STATUS, &req);
    *pu32Status = req.u32Status;  // whatever the answer
    return ret;
}

// Under the lock it closes every open object slot, then the graphics slots, then the WBC slots.
// The next call on any object reopens and rebinds it.
VX_S32 VX_MPI_VO_CloseAllFd(VX_VOID) {
    std::lock_guard<std::mutex> lk(g_vo_lock);
    VX_S32 ret = 0;
    // A slot at -1 is skipped. An open one is closed, any failure is reported with the given text,
    // and the slot is reset.
    auto close_slot = [&ret](std::atomic<int>& slot, const char* what) {
        int fd = slot.load(std::memory_order_relaxed);
        if (fd < 0) return;
        if (plat_close(fd) != 0) {
            perror(what);
            ret = VX_ERR_VO_BUSY;
        } else {
            ret = 0;
        }
        // Reset happens whether or not close succeeded, so a failed descriptor is never reused by
        // a later request.
        slot.store(-1, std::memory_order_relaxed);
    };
    for (auto& d : g_s32VoFd)
        for (auto& l : d)
            for (auto& s : l) close_slot(s, "Close VO Channel Fail");
    for (auto& s : g_s32VoGfxFd) close_slot(s, "Close Gfx Fail");
    for (auto& s : g_s32VoWbcFd) close_slot(s, "Close Gfx Fail");
    return ret;
}

}  // extern "C"
