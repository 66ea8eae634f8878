// A captured frame through the channel's engine: enhancement, resampling, or
// both; up-sampled output goes into a block of the channel's resampler pool.
#include <string.h>

#include "ai_internal.h"
#include "mpi_internal.h"
#include "mpi_vb.h"
#include "platform/platform.h"

using namespace ai;

namespace {

// This is the upper bound on points in a frame after resampling. It also sets the length given to
// a frame placed in a resampler block.
constexpr VX_S32 kMaxPoints = 2048;  // MAX_AI_POINT_NUM
// This is the same block size that ai_resmp creates the resampler pool with.
constexpr VX_U32 kResmpBlkSize = 8192;

// 8-bit samples become the high byte of 16-bit ones, in place: the driver's
// slot holds four bytes a sample whatever the width.
void widen(AUDIO_FRAME_S& f, VX_U8* scratch) {
    // The bytes are first copied to scratch, because writing 16-bit samples in place would
    // overwrite bytes not yet read. For example, 0x80 (-128) becomes -32768 and 0x01 becomes 256,
    // and a 320-byte plane grows to 640 bytes. Frames of 16 or 24 bits are left as they are.
    if (f.enBitwidth != AUDIO_BIT_WIDTH_8) return;
    const int planes = f.enSoundmode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
    for (int p = 0; p < planes; ++p) {
        memcpy(scratch, f.pVirAddr[p], f.u32Len);
        VX_S16* out = static_cast<VX_S16*>(f.pVirAddr[p]);
        for (VX_U32 i = 0; i < f.u32Len; ++i) out[i] = static_cast<VX_S16>(static_cast<VX_S8>(scratch[i]) * 256);
    }
    f.enBitwidth = AUDIO_BIT_WIDTH_16;
    f.u32Len *= 2;
}

// This gives the length widen would produce without changing the frame, so the size check can run
// before anything is modified.
VX_U32 widened_len(const AUDIO_FRAME_S& f) { return f.enBitwidth == AUDIO_BIT_WIDTH_8 ? 2 * f.u32Len : f.u32Len; }

// Points the frame's plane 0 at a fresh resampler block and gives the
// driver's block back.
VX_S32 take_resmp_block(int index, AUDIO_FRAME_S& f) {
    channel& c = chn(index);
    const VB_POOL pool = static_cast<VB_POOL>(c.s32ResmpPoolId);
    VB_BLOCK blk = MPI_VB_GetBlock(pool, kResmpBlkSize, nullptr);
    if (blk == VB_INVALID_HANDLE) {
        MPI_TRACE_FN("MPI_AI_GetReSmpVb", "get a resmp vb failed!\n");
        return VX_ERR_AI(AUDIO_ERR_BUF_FULL);
    }
    VX_U32 phys = MPI_VB_GetBlockPhysAddr(blk);
    if (phys == 0) {
        MPI_VB_ReleaseBlock(blk);
        MPI_TRACE_FN("MPI_AI_GetReSmpVb", "get resmp vb physical addr failed!\n");
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    VX_VOID* vir = nullptr;
    if (MPI_VB_GetBlockVirAddr(pool, phys, &vir) != 0) {
        MPI_VB_ReleaseBlock(blk);
        MPI_TRACE_FN("MPI_AI_GetReSmpVb", "get resmp vb virtual addr failed!\n");
        return VX_ERR_AI(AUDIO_ERR_NOT_PERM);
    }
    // The driver's block is released without its reference. The reference stays in the request.
    VX_S32 ret = release_driver_frame(index, f, nullptr);
    if (ret != 0) {
        MPI_VB_ReleaseBlock(blk);
        return ret;
    }
    f.u32PhyAddr[0] = phys;
    f.pVirAddr[0] = vir;
    f.u32PoolId[0] = pool;
    f.u32Len = kMaxPoints * 2;
    return 0;
}

}  // namespace

namespace ai {

// The frame and the optional reference are packed into one record, so the driver takes them back
// together.
VX_S32 release_driver_frame(int index, const AUDIO_FRAME_S& frm, const AEC_FRAME_S* aec) {
    AI_FRAME_REL_S rel;
    memset(&rel, 0, sizeof rel);
    rel.stFrame = frm;
    if (aec) rel.stAecFrm = *aec;
    return plat_ioctl(fd(index), AI_RELEASE_FRAME, &rel);
}

VX_S32 engine_frame(int d, int ch, AI_FRAME_REQ_S& req, AUDIO_FRAME_S* out, AEC_FRAME_S* aec, VX_S32 ms) {
    const int index = index_of(d, ch);
    channel& c = chn(index);
    AUDIO_FRAME_S& f = req.stFrame;
    AEC_FRAME_S& ref = req.stAecFrm;
    // This pointer is taken before any processing, so every later failure releases the reference
    // along with the frame.
    const AEC_FRAME_S* held_ref = ref.bValid ? &ref : nullptr;
    auto fail = [&](VX_S32 code) {
        release_driver_frame(index, f, held_ref);
        return code;
    };
    const bool aec_on = c.bVqeEnable && c.au32VqeOpen[1];
    VX_S32 out_pts = 0;
    if (c.bResmpEnable) {
        // The output point count is rounded up: points times output rate, divided by input rate.
        // For example, 320 points at 16000→48000 give 960. For 160 points at 8000→11025, the
        // product 1764000 divided by 8000 is 220.5, which becomes 221.
        const VX_U64 n = static_cast<VX_U64>(c.stResmpAttr[2]) * c.stResmpAttr[0];
        out_pts = static_cast<VX_S32>((n + c.stResmpAttr[1] - 1) / c.stResmpAttr[1]);
        if (out_pts < 1 || out_pts > kMaxPoints) {
            MPI_TRACE_FN("VX_MPI_AI_GetFrame",
                         "PointNum after ai resample is:%d, it's bigger than MAX_AI_POINT_NUM:%d, or smaller than 0\n",
                         out_pts, kMaxPoints);
            return fail(VX_ERR_AI(AUDIO_ERR_NOT_PERM));
        }
    }
    if (aec_on) {
        if (!aec) return fail(VX_ERR_AI(AUDIO_ERR_NULL_PTR));
        // A missing reference counts as a miss, and the count is not reset by a good frame. Until
        // it exceeds u32Param, the frame is delivered unprocessed and still held by the caller.
        // With u32Param 3, misses 1 to 3 pass and the 4th fails and resets the count. If the
        // parameter cannot be read, it stays 0 and the first miss fails.
        if (!ref.bValid) {
            ++c.u32AecMissCnt;
            AI_CHN_PARAM_S param;
            memset(&param, 0, sizeof param);
            plat_ioctl(fd(index), AI_GET_CHN_PARAM, &param);
            if (param.u32Param < c.u32AecMissCnt) {
                c.u32AecMissCnt = 0;
                return fail(VX_ERR_AI(AUDIO_ERR_NOT_PERM));
            }
            *out = f;
            return 0;  // delivered as captured
        }
    }
    // The 16-bit engine can take neither 24-bit samples nor a plane larger
    // than the work buffer it is copied into.
    const bool ref_wide = aec_on && widened_len(ref.stRefFrame) > kCacheBufSize;
    if (f.enBitwidth == AUDIO_BIT_WIDTH_24 || widened_len(f) > kCacheBufSize || ref_wide) {
        MPI_TRACE_FN("VX_MPI_AI_GetFrame", "ai chn %d frame of width %u and %u bytes can't go through vqe\n", ch,
                     f.enBitwidth, f.u32Len);
        return fail(VX_ERR_AI(AUDIO_ERR_NOT_SUPPORT));
    }
    UPVQE_CONFIG_S cfg;
    // The configuration is read before widening, so a failure releases a frame that is still
    // unchanged.
    VX_S32 ret = VX_UPVQE_GetConfig(c.hUpVqe, &cfg);
    if (ret != 0) {
        MPI_TRACE_FN("VX_MPI_AI_GetFrame", "VX_UPVQE_GetConfig failed, s32Ret:0x%x.!\n", (unsigned)ret);
        return fail(VX_ERR_AI(AUDIO_ERR_VQE));
    }
    // The work buffer serves first as widen's scratch space and is then overwritten with the input
    // copy. That copy is both the mono engine input and the dump's input data.
    widen(f, c.pu8CacheBuf);
    if (aec_on) widen(ref.stRefFrame, c.pu8CacheBuf);
    memcpy(c.pu8CacheBuf, f.pVirAddr[0], f.u32Len);
    const VX_U32 in_bytes = f.u32Len;
    // Without resampling, the output point count equals the input sample count, which is the byte
    // length divided by 2.
    if (!c.bResmpEnable) out_pts = static_cast<VX_S32>(f.u32Len / 2);

    UPVQE_WRITE_FRAME_S wf;
    wf.s32Samples = static_cast<VX_S32>(f.u32Len / 2);
    // With two input channels the engine reads both planes in place. With one, it reads the
    // work-buffer copy, with the echo reference as the second input when echo cancellation is on.
    if (cfg.s32InChnCnt == 2) {
        wf.ps16Main = static_cast<VX_S16*>(f.pVirAddr[0]);
        wf.ps16Second = static_cast<VX_S16*>(f.pVirAddr[1]);
    } else {
        wf.ps16Main = reinterpret_cast<VX_S16*>(c.pu8CacheBuf);
        wf.ps16Second = aec_on ? static_cast<VX_S16*>(ref.stRefFrame.pVirAddr[0]) : nullptr;
    }
    const bool written = VX_UPVQE_WriteFrame(c.hUpVqe, &wf) == 0;
    if (written && c.bResmpEnable) {
        if (f.enSoundmode == AUDIO_SOUND_MODE_STEREO) {
            MPI_TRACE_FN("VX_MPI_AI_GetFrame", "can't do resample for stereo!\n");
            return fail(VX_ERR_AI(AUDIO_ERR_NOT_SUPPORT));
        }
        // Up-sampled output is larger than the driver's slot, so it goes into a resampler block.
        // Down-sampled output is written over the driver frame in place.
        if (c.stResmpAttr[2] > c.stResmpAttr[1]) {
            ret = take_resmp_block(index, f);
            if (ret != 0) {
                MPI_TRACE_FN("VX_MPI_AI_GetFrame", "MPI_AI_GetReSmpVb failed, s32Ret:0x%x.!\n", (unsigned)ret);
                fail(ret);
                // A blocking caller (ms == -1) gets kRetry, and GetFrame then waits for the next
                // frame instead of failing.
                return ms == -1 ? kRetry : ret;
            }
            // The driver frame went back without its reference, which a later
            // failure gives back and a delivered frame leaves to the caller.
        }
    }
    VX_S32 got = -1;
    if (written) {
        UPVQE_READ_FRAME_S rf;
        rf.s32Samples = out_pts;
        rf.ps16Main = static_cast<VX_S16*>(f.pVirAddr[0]);
        rf.ps16Right = cfg.s32OutChnCnt == 2 ? static_cast<VX_S16*>(f.pVirAddr[1]) : nullptr;
        got = VX_UPVQE_ReadFrame(c.hUpVqe, &rf, 1);
    }
    // A count of 0 or less means the engine gave no output samples, or the read or the earlier
    // write failed. The frame is released either way, and the result of that release is ignored.
    if (got <= 0) {
        fail(0);
        return ms == -1 ? kRetry : VX_ERR_AI(AUDIO_ERR_VQE);
    }
    // The engine returns samples, and the frame length is in bytes, so the count is doubled.
    f.u32Len = static_cast<VX_U32>(got) * 2;
    *out = f;
    if (aec_on && aec) aec->bSysBind = 0;
    // Dump data is written only while enhancement is enabled. The input written is the copy taken
    // before the engine ran.
    if (c.bVqeEnable) save_file(d, ch, c.pu8CacheBuf, in_bytes, f, aec_on && aec ? &ref.stRefFrame : nullptr);
    return 0;
}

}  // namespace ai
