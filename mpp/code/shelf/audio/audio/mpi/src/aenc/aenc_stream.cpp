// Stream retrieval: packets handed out in place, released in ring order.
#include <string.h>

#include "aenc_internal.h"
#include "aenc_ring.h"
#include "mpi_internal.h"
#include "platform/platform.h"

using namespace aenc;

namespace {
VX_S32 err(int code) {
    return VX_ERR_AENC(code);
}
bool bad_chn(VX_S32 c) {
    return c < 0 || c >= AENC_MAX_CHN_NUM;
}
}  // namespace

extern "C" {

// Accepts a timeout of -1 or more. pStream is cleared first, so every failure leaves it null. The
// driver call, which takes the timeout, runs before the channel mutex is taken.
VX_S32 VX_MPI_AENC_GetStream(VX_S32 s32Chn, AUDIO_STREAM_S* pstStream, VX_S32 s32MilliSec) {
    if (bad_chn(s32Chn)) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(s32Chn, &fd)) return r;
    if (!pstStream) return err(AUDIO_ERR_NULL_PTR);
    if (s32MilliSec < -1) {
        MPI_TRACE("param s32MilliSec = %d error\n", s32MilliSec);
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    pstStream->pStream = nullptr;
    AENC_GET_STREAM_S get;
    memset(&get, 0, sizeof get);
    get.s32MilliSec = s32MilliSec;
    if (VX_S32 r = plat_ioctl(fd, AENC_GET_STREAM, &get)) return r;
    channel& ch = chn(s32Chn);
    std::lock_guard<std::mutex> lk(ch.mutex);
    if (!ch.bCreated || !ch.bStrmReady) return err(AUDIO_ERR_UNEXIST);
    // Turns the driver's physical address into a user pointer by its offset from the data area's
    // physical base.
    pstStream->pStream = ch.pu8DataVir + (get.stStream.u32PhyAddr - ch.u32DataPhy);
    pstStream->u32PhyAddr = get.stStream.u32PhyAddr;
    pstStream->u32Len = get.stStream.u32Len;
    pstStream->u64TimeStamp = get.stStream.u64TimeStamp;
    pstStream->u32Seq = get.stStream.u32Seq;
    // Each packet handed out advances the read head by one slot.
    ch.pstCB->u32RdHead = ring_next(ch.pstCB, ch.pstCB->u32RdHead);
    return 0;
}

VX_S32 VX_MPI_AENC_ReleaseStream(VX_S32 s32Chn, const AUDIO_STREAM_S* pstStream) {
    if (bad_chn(s32Chn)) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(s32Chn, &fd)) return r;
    if (!pstStream || !pstStream->pStream) return err(AUDIO_ERR_NULL_PTR);
    channel& ch = chn(s32Chn);
    std::lock_guard<std::mutex> lk(ch.mutex);
    if (!ch.bCreated || !ch.bStrmReady) return err(AUDIO_ERR_UNEXIST);
    // Only the oldest unreleased packet may be released. Its payload sits 16 bytes into the slot
    // at RdTail. For example, with RdTail 128 the expected address is the data base plus 144.
    if (pstStream->u32PhyAddr != ch.u32DataPhy + ch.pstCB->u32RdTail + kPacketHeadLen) {
        MPI_TRACE("please release stream in order.\n");
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    AUDIO_STREAM_S rec = *pstStream;
    VX_S32 r = plat_ioctl(fd, AENC_RELEASE_STREAM, &rec);
    // The release offset moves, freeing the slot for the writer, only when the driver accepts the
    // release.
    if (r == 0) ch.pstCB->u32RdTail = ring_next(ch.pstCB, ch.pstCB->u32RdTail);
    return r;
}

VX_S32 VX_MPI_AENC_GetStreamBufInfo(VX_S32 s32Chn, VX_U32* pu32PhysAddr, VX_U32* pu32Size) {
    if (bad_chn(s32Chn)) return err(AUDIO_ERR_INVALID_CHNID);
    if (!pu32PhysAddr || !pu32Size) return err(AUDIO_ERR_NULL_PTR);
    channel& ch = chn(s32Chn);
    std::lock_guard<std::mutex> lk(ch.mutex);
    if (!ch.bCreated) {
        MPI_TRACE("chn%d is not created!\n", s32Chn);
        return err(AUDIO_ERR_UNEXIST);
    }
    if (!ch.bStrmReady) {
        MPI_TRACE("chn%d stream buf is not ready!\n", s32Chn);
        return err(AUDIO_ERR_NOBUF);
    }
    *pu32PhysAddr = ch.u32StrmPhy;
    *pu32Size = ch.u32StrmSize;
    return 0;
}

// The descriptor and the error codes share one return value.
VX_S32 VX_MPI_AENC_GetFd(VX_S32 s32Chn) {
    if (bad_chn(s32Chn)) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (chn_fd(s32Chn, &fd) != 0) return err(AUDIO_ERR_SYS_NOTREADY);
    return fd;
}

}  // extern "C"
