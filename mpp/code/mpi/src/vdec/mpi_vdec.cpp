// Video decoder calls: each is one request on the channel's descriptor. JPEG and
// motion-JPEG channels also have a side in the JPEG decoder module, which is
// created, stopped, reset and destroyed together with the driver's channel.
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "jpegd.h"
#include "mpi_peers.h"
#include "mpi_sys.h"
#include "mpi_vdec.h"
#include "platform/platform.h"
#include "vdec_fd.h"

namespace mpi {
namespace vdec {
namespace {

// Forwards each video decoder call to the driver as one ioctl, on the channel's descriptor from
// chn_fd or, for module parameters, on the one from mod_fd. The per-channel context records at
// creation whether the channel is JPEG or motion JPEG and keeps its attributes; destroy, start,
// stop and reset read it and drive the JPEG decoder side in step with the driver channel.
// MPI_VDEC_Init makes the per-channel mutexes and starts the JPEG user side, and MPI_VDEC_Exit
// undoes both. User data arrives by physical address, is mapped in GetUserData and unmapped in
// ReleaseUserData.
struct VDEC_CHN_CTX_S {
    // PT_JPEG or PT_MJPEG for a channel with a JPEG side, kPayloadOther otherwise; zero before the
    // channel is first created.
    VX_S32 enType;
    // Filled only for JPEG channels, so a failed destroy can recreate the JPEG side.
    VDEC_CHN_ATTR_S stAttr;
    // Made by MPI_VDEC_Init and destroyed by MPI_VDEC_Exit.
    pthread_mutex_t stMutex;
};
// Indexed by channel number.
VDEC_CHN_CTX_S g_astVdecChnCtx[VDEC_MAX_CHN_NUM];

constexpr VX_S32 kPayloadOther = 268;

// Reads the type stored by VX_MPI_VDEC_CreateChn, so it is true only for channels created there as
// JPEG or motion JPEG.
bool has_jpeg_side(VX_S32 chn) {
    const VX_S32 t = g_astVdecChnCtx[chn].enType;
    return t == PT_JPEG || t == PT_MJPEG;
}

// One request on the channel's descriptor (opened on demand).
VX_S32 request(VX_S32 chn, unsigned long code, void* arg) {
    // Errors from chn_fd come back unchanged and no request is sent.
    int fd = -1;
    const VX_S32 ret = chn_fd(chn, fd);
    if (ret != 0) return ret;
    return plat_ioctl(fd, code, arg);
}

// A record passed by the caller's pointer.
VX_S32 record(VX_S32 chn, unsigned long code, const void* rec) {
    // The unsigned cast puts negative channels out of range too: -1 becomes 0xFFFFFFFF and gives
    // kErrChn. The pointer is checked only after the descriptor is had.
    if (static_cast<VX_U32>(chn) >= VDEC_MAX_CHN_NUM) return kErrChn;
    int fd = -1;
    const VX_S32 ret = chn_fd(chn, fd);
    if (ret != 0) return ret;
    if (rec == nullptr) return kErrNull;
    return plat_ioctl(fd, code, const_cast<void*>(rec));
}

// Sends the address of its own copy of v.
VX_S32 value(VX_S32 chn, unsigned long code, VX_S32 v) { return request(chn, code, &v); }

VX_S32 send(VX_S32 chn, const VDEC_STREAM_S* stream, VX_S32 ms, bool ex) {
    int fd = -1;
    const VX_S32 ret = chn_fd(chn, fd);
    if (ret != 0) return ret;
    if (stream == nullptr) return kErrNull;
    // -1 is accepted and anything lower gives kErrTimeout. The plain call always sends flag 1, the
    // Ex call the stream's own u32Flag.
    if (ms < -1) return kErrTimeout;
    VDEC_SEND_S s{stream, ms, ex ? stream->u32Flag : 1u};
    return plat_ioctl(fd, VDEC_SEND_STREAM, &s);
}

}  // namespace
}  // namespace vdec
}  // namespace mpi

using namespace mpi::vdec;

extern "C" {

// If making mutex i fails, those made before it are destroyed in reverse and -1 is returned
// without starting the JPEG side; otherwise the result is JPEGD_USR_Init's.
VX_S32 MPI_VDEC_Init(VX_VOID) {
    for (int i = 0; i < VDEC_MAX_CHN_NUM; ++i) {
        if (pthread_mutex_init(&g_astVdecChnCtx[i].stMutex, nullptr) != 0) {
            while (--i >= 0) pthread_mutex_destroy(&g_astVdecChnCtx[i].stMutex);
            return -1;
        }
    }
    return JPEGD_USR_Init();
}

VX_S32 MPI_VDEC_Exit(VX_VOID) {
    JPEGD_USR_Exit();
    for (auto& c : g_astVdecChnCtx) pthread_mutex_destroy(&c.stMutex);
    return 0;
}

VX_S32 VX_MPI_VDEC_CreateChn(VDEC_CHN VdChn, const VDEC_CHN_ATTR_S* pstAttr) {
    // record checks the channel and rejects a null pstAttr, so the dereferences below are reached
    // only after the driver channel was made.
    const VX_S32 ret = record(VdChn, VDEC_CREATE_CHN, pstAttr);
    if (ret != 0) return ret;
    VDEC_CHN_CTX_S& c = g_astVdecChnCtx[VdChn];
    if (pstAttr->enType != PT_JPEG && pstAttr->enType != PT_MJPEG) {
        memset(&c.stAttr, 0, sizeof c.stAttr);
        c.enType = kPayloadOther;
        return 0;
    }
    // Only kErrNoBuf undoes the driver channel; any other nonzero result is returned with the
    // channel still recorded as JPEG.
    const VX_S32 j = JPEGD_CreatChn(VdChn, pstAttr);
    if (j == kErrNoBuf) {
        request(VdChn, VDEC_DESTROY_CHN, nullptr);
        return j;
    }
    c.enType = static_cast<VX_S32>(pstAttr->enType);
    c.stAttr = *pstAttr;
    return j;
}

VX_S32 VX_MPI_VDEC_DestroyChn(VDEC_CHN VdChn) {
    int fd = -1;
    VX_S32 ret = chn_fd(VdChn, fd);
    if (ret != 0) return ret;
    // The JPEG side is destroyed first; if the driver then refuses, that side is recreated from
    // the stored attributes and the recreate's result is returned.
    const bool jpeg = has_jpeg_side(VdChn);
    if (jpeg && (ret = JPEGD_DestroyChn(VdChn)) != 0) return ret;
    ret = plat_ioctl(fd, VDEC_DESTROY_CHN, nullptr);
    if (jpeg && ret != 0) return JPEGD_CreatChn(VdChn, &g_astVdecChnCtx[VdChn].stAttr);
    return ret;
}

VX_S32 VX_MPI_VDEC_StartRecvStream(VDEC_CHN VdChn) {
    int fd = -1;
    const VX_S32 ret = chn_fd(VdChn, fd);
    if (ret != 0) return ret;
    // The JPEG side's result is ignored; only the driver's is returned.
    if (has_jpeg_side(VdChn)) JPEGD_StartRecvStrm(VdChn);
    return plat_ioctl(fd, VDEC_START_RECV, nullptr);
}

VX_S32 VX_MPI_VDEC_StopRecvStream(VDEC_CHN VdChn) {
    int fd = -1;
    VX_S32 ret = chn_fd(VdChn, fd);
    if (ret != 0) return ret;
    // A failing JPEG stop returns before the driver is asked.
    if (has_jpeg_side(VdChn) && (ret = JPEGD_StopRecvStrm(VdChn)) != 0) return ret;
    return plat_ioctl(fd, VDEC_STOP_RECV, nullptr);
}

VX_S32 VX_MPI_VDEC_ResetChn(VDEC_CHN VdChn) {
    int fd = -1;
    VX_S32 ret = chn_fd(VdChn, fd);
    if (ret != 0) return ret;
    // For JPEG channels the JPEG side is reset first, the driver reset's result is ignored, and
    // the result returned is JPEGD_ResumeChn's.
    if (!has_jpeg_side(VdChn)) return plat_ioctl(fd, VDEC_RESET_CHN, nullptr);
    if ((ret = JPEGD_ResetChn(VdChn)) != 0) return ret;
    plat_ioctl(fd, VDEC_RESET_CHN, nullptr);
    return JPEGD_ResumeChn(VdChn);
}

VX_S32 VX_MPI_VDEC_SendStream(VDEC_CHN VdChn, const VDEC_STREAM_S* pstStream, VX_S32 s32MilliSec) {
    return send(VdChn, pstStream, s32MilliSec, false);
}

VX_S32 VX_MPI_VDEC_SendStreamEx(VDEC_CHN VdChn, const VDEC_STREAM_S* pstStream, VX_S32 s32MilliSec) {
    return send(VdChn, pstStream, s32MilliSec, true);
}

VX_S32 VX_MPI_VDEC_GetUserData(VDEC_CHN VdChn, VDEC_USERDATA_S* pstUserData, VX_S32 s32MilliSec) {
    int fd = -1;
    VX_S32 ret = chn_fd(VdChn, fd);
    if (ret != 0) return ret;
    if (pstUserData == nullptr) return kErrNull;
    if (s32MilliSec < -1) return kErrTimeout;
    // The driver fills pstUserData; pu8Addr is cleared and set only when bValid is 1 and the
    // physical range maps, and on a failed mapping the data is handed back with
    // VDEC_RELEASE_USERDATA and -1 returned.
    VDEC_USERDATA_REQ_S req{pstUserData, s32MilliSec};
    if ((ret = plat_ioctl(fd, VDEC_GET_USERDATA, &req)) != 0) return ret;
    pstUserData->pu8Addr = nullptr;
    if (pstUserData->bValid == 1) {
        void* p = VX_MPI_SYS_Mmap(pstUserData->u32PhyAddr, pstUserData->u32Len);
        if (p == nullptr) {
            puts("GetUserData: VirAddr sys mmap err. ");
            plat_ioctl(fd, VDEC_RELEASE_USERDATA, pstUserData);
            return -1;
        }
        pstUserData->pu8Addr = static_cast<VX_U8*>(p);
    }
    return 0;
}

VX_S32 VX_MPI_VDEC_ReleaseUserData(VDEC_CHN VdChn, VDEC_USERDATA_S* pstUserData) {
    int fd = -1;
    const VX_S32 ret = chn_fd(VdChn, fd);
    if (ret != 0) return ret;
    if (pstUserData == nullptr) return kErrNull;
    // When the unmap fails the data is still released to the driver, but kErrTimeout is returned.
    if (pstUserData->bValid == 1 && VX_MPI_SYS_Munmap(pstUserData->pu8Addr, pstUserData->u32Len) != 0) {
        puts("ReleaseUserData VirAddr sys Munmap err!");
        plat_ioctl(fd, VDEC_RELEASE_USERDATA, pstUserData);
        return kErrTimeout;
    }
    return plat_ioctl(fd, VDEC_RELEASE_USERDATA, pstUserData);
}

VX_S32 VX_MPI_VDEC_GetFrame(VDEC_CHN VdChn, VIDEO_FRAME_INFO_S* pstFrameInfo, VX_S32 s32MilliSec) {
    int fd = -1;
    const VX_S32 ret = chn_fd(VdChn, fd);
    if (ret != 0) return ret;
    if (pstFrameInfo == nullptr) return kErrNull;
    // Same timeout rule as the stream calls: -1 is accepted, lower values refused.
    if (s32MilliSec < -1) return kErrTimeout;
    VDEC_FRAME_REQ_S req{pstFrameInfo, s32MilliSec};
    return plat_ioctl(fd, VDEC_GET_FRAME, &req);
}

// record checks the channel range and a null pointer, value sends a copy of the number, and
// request sends no argument.
VX_S32 VX_MPI_VDEC_GetChnAttr(VDEC_CHN c, VDEC_CHN_ATTR_S* p) { return record(c, VDEC_GET_CHN_ATTR, p); }
VX_S32 VX_MPI_VDEC_Query(VDEC_CHN c, VDEC_CHN_STAT_S* p) { return record(c, VDEC_QUERY, p); }
VX_S32 VX_MPI_VDEC_SetChnParam(VDEC_CHN c, const VDEC_CHN_PARAM_S* p) { return record(c, VDEC_SET_CHN_PARAM, p); }
VX_S32 VX_MPI_VDEC_GetChnParam(VDEC_CHN c, VDEC_CHN_PARAM_S* p) { return record(c, VDEC_GET_CHN_PARAM, p); }
VX_S32 VX_MPI_VDEC_SetProtocolParam(VDEC_CHN c, const VDEC_PRTCL_PARAM_S* p) { return record(c, VDEC_SET_PRTCL_PARAM, p); }
VX_S32 VX_MPI_VDEC_GetProtocolParam(VDEC_CHN c, VDEC_PRTCL_PARAM_S* p) { return record(c, VDEC_GET_PRTCL_PARAM, p); }
VX_S32 VX_MPI_VDEC_ReleaseFrame(VDEC_CHN c, const VIDEO_FRAME_INFO_S* p) { return record(c, VDEC_RELEASE_FRAME, p); }
VX_S32 VX_MPI_VDEC_SetUserPic(VDEC_CHN c, const VIDEO_FRAME_INFO_S* p) { return record(c, VDEC_SET_USER_PIC, p); }
VX_S32 VX_MPI_VDEC_EnableUserPic(VDEC_CHN c, VX_S32 v) { return value(c, VDEC_ENABLE_USER_PIC, v); }
VX_S32 VX_MPI_VDEC_DisableUserPic(VDEC_CHN c) { return request(c, VDEC_DISABLE_USER_PIC, nullptr); }
VX_S32 VX_MPI_VDEC_SetDisplayMode(VDEC_CHN c, VX_S32 v) { return value(c, VDEC_SET_DISPLAY_MODE, v); }
VX_S32 VX_MPI_VDEC_GetDisplayMode(VDEC_CHN c, VX_S32* p) { return record(c, VDEC_GET_DISPLAY_MODE, p); }
VX_S32 VX_MPI_VDEC_GetChnInfo(VDEC_CHN c, VDEC_CHN_INFO_S* p) { return record(c, VDEC_GET_CHN_INFO, p); }
VX_S32 VX_MPI_VDEC_SetRotation(VDEC_CHN c, VX_S32 v) { return value(c, VDEC_SET_ROTATION, v); }
VX_S32 VX_MPI_VDEC_GetRotation(VDEC_CHN c, VX_S32* p) { return record(c, VDEC_GET_ROTATION, p); }
VX_S32 VX_MPI_VDEC_SetDepth(VDEC_CHN c, VX_S32 v) { return value(c, VDEC_SET_DEPTH, v); }
VX_S32 VX_MPI_VDEC_GetDepth(VDEC_CHN c, VX_S32* p) { return record(c, VDEC_GET_DEPTH, p); }
VX_S32 VX_MPI_VDEC_SetChnPair(VDEC_CHN c, const VDEC_CHN_PAIR_S* p) { return record(c, VDEC_SET_PAIR, p); }
VX_S32 VX_MPI_VDEC_Command(VDEC_CHN c) { return request(c, VDEC_COMMAND, nullptr); }

// Module calls use mod_fd; the null check comes only after the descriptor is had.
VX_S32 VX_MPI_VDEC_SetModParam(const VDEC_MOD_PARAM_S* pstParam) {
    int fd = -1;
    const VX_S32 ret = mod_fd(fd);
    if (ret != 0) return ret;
    if (pstParam == nullptr) return kErrNull;
    return plat_ioctl(fd, VDEC_SET_MOD_PARAM, const_cast<VDEC_MOD_PARAM_S*>(pstParam));
}

VX_S32 VX_MPI_VDEC_GetModParam(VDEC_MOD_PARAM_S* pstParam) {
    int fd = -1;
    const VX_S32 ret = mod_fd(fd);
    if (ret != 0) return ret;
    if (pstParam == nullptr) return kErrNull;
    return plat_ioctl(fd, VDEC_GET_MOD_PARAM, pstParam);
}

}  // extern "C"
