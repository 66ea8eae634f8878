// Frames out of the stream ring: fetched packs point into this process's double
// mapping of the ring, their 64-byte headers hidden; releasing puts the headers
// back before the driver sees the frame again.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"
#include "venc_internal.h"

namespace mpi {
namespace venc {
namespace {

// Scale factor used by quality_figure for H.264 channels; it and kQualityK265 are both below 2^28,
// so a 32-bit a times either one fits in 64 bits.
constexpr VX_U64 kQualityK264 = 12484800;
constexpr VX_U64 kQualityK265 = 230188500;

// The library's assertion report, naming this module's source.
[[noreturn]] void pack_assert(int line) {
    // The module, function and condition texts are fixed, so the line number is the only field
    // that differs between calls.
    printf("\nASSERT failed at:\n  >File name: %s\n  >Function : %s\n  >Line No. : %d\n  >Condition: %s\n",
           "mpp/code/shelf/venc2/mpi/mpi_venc", "VX_MPI_VENC_GetStream", line, "pstPack->u32Len >= VENC_STREAM_OFFSET");
    // _exit skips stdio's flushing at exit, so both streams are flushed first; otherwise the
    // report could be lost.
    fflush(stdout);
    fflush(stderr);
    _exit(-1);
}

}  // namespace

// 10 log10(n / b) with n = (a K + 64) >> 7 in 64 bits; 0 when a = 0, 99.99 when b = 0.
double quality_figure(VX_U32 payload, VX_U32 a, VX_U32 b, bool& applies) {
    applies = payload == PT_H264 || payload == PT_H265;
    if (!applies || a == 0) return 0.0;
    if (b == 0) return 99.99;
    VX_U64 k = payload == PT_H264 ? kQualityK264 : kQualityK265;
    // Adding 64 before the shift by 7 rounds to the nearest value: a = 1 with the H.264 factor
    // gives (12484800 + 64) >> 7 = 97538, so b = 97538 yields 0.0.
    VX_U64 n = (static_cast<VX_U64>(a) * k + 64) >> 7;
    return 10.0 * log10(static_cast<double>(n) / static_cast<double>(b));
}

}  // namespace venc
}  // namespace mpi

using namespace mpi::venc;

extern "C" {

VX_S32 VX_MPI_VENC_GetStream(VENC_CHN VeChn, VENC_STREAM_S* pstStream, VX_S32 s32MilliSec) {
    const char* fn = "VX_MPI_VENC_GetStream";
    int fd = -1;
    VX_S32 ret = prologue(fn, VeChn, fd);
    if (ret != 0) return ret;
    // The caller's pack array goes to the driver inside the request and is rewritten in place
    // below, so it must exist.
    if (!pstStream || !pstStream->pstPack) return null_ptr(fn);
    ret = open_mem_fd(fn);
    if (ret != 0) return ret;
    // -1 and any non-negative wait are passed to the driver unchanged.
    if (s32MilliSec < -1) {
        fprintf(stderr, "The param:s32MilliSec %d should larger than %d in func:%s\n", s32MilliSec, -1, fn);
        return VX_ERR_VENC_ILLEGAL_PARAM;
    }
    VencChnEntry& e = entry(VeChn);
    {
        std::lock_guard<std::mutex> lk(chn_mutex(VeChn));
        // A channel's first call maps the ring. This happens under the mutex, so concurrent first
        // calls map it only once; later calls skip it while pu8UserAddr is set.
        if (!e.pu8UserAddr) {
            ret = map_from_driver(fd, e);
            if (ret != 0) return ret;
        }
    }
    VENC_GET_STREAM_REQ_S req;
    memset(&req, 0, sizeof req);
    req.s32MilliSec = s32MilliSec;
    req.stStream = *pstStream;
    // The wait runs without the channel mutex: it blocks no other call.
    ret = plat_ioctl(fd, VENC_GET_STREAM, &req);
    // The mutex is taken again before ret is checked, so the entry's addresses used below are read
    // while it is held.
    std::lock_guard<std::mutex> lk(chn_mutex(VeChn));
    if (ret != 0) return ret;
    VENC_STREAM_S& s = req.stStream;
    bool applies = false;
    double q = quality_figure(e.enType, s.u32StatA, s.u32StatB, applies);
    // For other payload types, f64Quality keeps the value the driver returned.
    if (applies) s.f64Quality = q;
    for (VX_U32 i = 0; i < s.u32PackCount; ++i) {
        VENC_PACK_S* pstPack = &s.pstPack[i];
        if (!(pstPack->u32Len >= VENC_STREAM_OFFSET)) pack_assert(__LINE__);
        // rel is the pack's offset in the ring, worked out from the kernel address the driver
        // returned. For example, a kernel base of 0xC1000000 and a pack at 0xC1000400 give rel
        // 0x400, so pu8Addr becomes the user base + 0x440 and a length of 1000 becomes 936.
        VX_U32 rel = static_cast<VX_U32>(reinterpret_cast<uintptr_t>(pstPack->pu8Addr)) - e.u32KerVirAddr;
        pstPack->u32Len -= VENC_STREAM_OFFSET;
        pstPack->u32PhyAddr = e.u32PhyAddr + rel + VENC_STREAM_OFFSET;
        pstPack->pu8Addr = e.pu8UserAddr + rel + VENC_STREAM_OFFSET;
    }
    *pstStream = s;
    return 0;
}

VX_S32 VX_MPI_VENC_ReleaseStream(VENC_CHN VeChn, VENC_STREAM_S* pstStream) {
    const char* fn = "VX_MPI_VENC_ReleaseStream";
    int fd = -1;
    VX_S32 ret = prologue(fn, VeChn, fd);
    if (ret != 0) return ret;
    if (!pstStream || !pstStream->pstPack) return null_ptr(fn);
    VencChnEntry& e = entry(VeChn);
    std::lock_guard<std::mutex> lk(chn_mutex(VeChn));
    // Undoes GetStream's rewrite. A pack at user base + 0x440 gives rel 0x440 and kernel address
    // base + 0x400, and its length gets the 64 header bytes back.
    auto to_kernel = [&](VENC_PACK_S& p) {
        p.u32Len += VENC_STREAM_OFFSET;
        VX_U32 rel = static_cast<VX_U32>(p.pu8Addr - e.pu8UserAddr);
        p.pu8Addr = reinterpret_cast<VX_U8*>(static_cast<uintptr_t>(e.u32KerVirAddr + rel - VENC_STREAM_OFFSET));
    };
    auto to_user = [&](VENC_PACK_S& p) {
        p.u32Len -= VENC_STREAM_OFFSET;
        VX_U32 rel = static_cast<VX_U32>(reinterpret_cast<uintptr_t>(p.pu8Addr)) - e.u32KerVirAddr;
        p.pu8Addr = e.pu8UserAddr + rel + VENC_STREAM_OFFSET;
    };
    for (VX_U32 i = 0; i < pstStream->u32PackCount; ++i) to_kernel(pstStream->pstPack[i]);
    ret = plat_ioctl(fd, VENC_RELEASE_STREAM, pstStream);
    // When the driver refuses, the packs are converted back, so the caller's array is left as it
    // was before the call.
    if (ret != 0)
        for (VX_U32 i = 0; i < pstStream->u32PackCount; ++i) to_user(pstStream->pstPack[i]);
    return ret;
}

}  // extern "C"
