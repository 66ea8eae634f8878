// The voice-quality step of the frame path: the bound input channel's record
// engine enhances and resamples the frame before it is encoded.
#include <string.h>

#include <algorithm>

#include "aenc_internal.h"
#include "aenc_vqe_link.h"
#include "mpi_internal.h"
#include "mpi_named_trace.h"
#include "mpi_sys.h"
#include "mpi_vb.h"

namespace aenc {

std::atomic<vqe_config_fn> g_vqe_get_config{VX_UPVQE_GetConfig};

namespace {

constexpr VX_U32 kResmpBlockLen = 8192;
constexpr VX_U32 kResmpPoints = 2048;
// A reference this much later than its frame no longer matches it.
constexpr VX_U64 kRefWindowUs = 120000;

// The engine left the frame as it came (no failure code is this small).
constexpr VX_S32 kSkip = 2;

AI_VQE_STATE_S& entry(const vqe_link& l) {
    return g_astVqeState[l.dev][l.chn];
}

// Steps 2-4: whether the engine's configuration fits this frame and its
// reference. Messages only; every answer but "go on" skips the step. `*aec`:
// the engine cancels echo with the reference.
bool vqe_fits(const vqe_link& l, const AUDIO_FRAME_S& frm, const AEC_FRAME_S* ref, bool* aec) {
    UPVQE_CONFIG_S cfg;
    if (g_vqe_get_config.load()(l.hUpVqe, &cfg) != 0) {
        MPI_TRACE_FN("AencCheckVqe", "Get vqe config error!\n");
        return false;
    }
    const bool stereo = frm.enSoundmode == AUDIO_SOUND_MODE_STEREO;
    if ((cfg.s32InChnCnt == 1 && stereo) || (cfg.s32InChnCnt == 2 && !stereo)) return false;
    *aec = cfg.bAecOpen != 0;
    if (cfg.bAecOpen) {
        if (!ref || !ref->bValid || !ref->bSysBind) return false;
        const VX_U64 at = ref->stRefFrame.u64TimeStamp, from = frm.u64TimeStamp;
        if (at < from || at - from >= kRefWindowUs) return false;
    }
    return true;
}

// Step 10: a block of the input channel's resample pool for the longer
// result. 0 or 0xA017800C with the block untaken.
VX_S32 take_resmp_block(VX_S32 c, VX_S32 pool, AUDIO_FRAME_S& frm, VX_U32* blk) {
    const char* fn = "MPI_AENC_GetReSmpVb";
    VX_U32 b = VB_INVALID_HANDLE, phys = 0;
    VX_VOID* vir = nullptr;
    bool ok = false;
    if (pool == -1) {
        MPI_TRACE_FN(fn, "cannot fine vb for resample!\n");
    } else if (frm.enSoundmode == AUDIO_SOUND_MODE_STEREO) {
        MPI_TRACE_FN(fn, "can't do resample for stereo!\n");
    } else if ((b = MPI_VB_GetBlock(static_cast<VB_POOL>(pool), kResmpBlockLen, nullptr)) == VB_INVALID_HANDLE ||
               b == static_cast<VX_U32>(VX_ERR_VB_NOTREADY)) {
        MPI_TRACE_FN(fn, "get a resmp vb failed!\n");
    } else if ((phys = MPI_VB_GetBlockPhysAddr(b)) == 0) {
        MPI_TRACE_FN(fn, "get resmp vb physical addr failed!\n");
        MPI_VB_ReleaseBlock(b);
    } else if (MPI_VB_GetBlockVirAddr(static_cast<VB_POOL>(pool), phys, &vir) != 0 || !vir) {
        MPI_TRACE_FN(fn, "get resmp vb virtual addr failed!\n");
        MPI_VB_ReleaseBlock(b);
    } else {
        ok = true;
    }
    if (!ok) {
        MPI_TRACE_FN("VX_MPI_AENC_SendFrame", "aenc%d get vb error\n", c);
        return VX_ERR_AENC(AUDIO_ERR_NOMEM);
    }
    *blk = b;
    frm.pVirAddr[0] = vir;
    frm.u32PhyAddr[0] = phys;
    frm.u32PoolId[0] = static_cast<VX_U32>(pool);
    frm.u32Len = kResmpPoints << frm.enBitwidth;
    return 0;
}

// Steps 6-11 with the entry mutex held; it is released on every path. Returns
// 0 when the frame holds the engine's output, kSkip when the frame stays as
// it came, or the call's failure code.
VX_S32 run_engine(VX_S32 c, channel& ch, const vqe_link& l, AUDIO_FRAME_S& frm, const AEC_FRAME_S* ref,
                  VX_U32* blk, VX_U32* in_len) {
    AI_VQE_STATE_S& st = entry(l);
    const char* fn = "VX_MPI_AENC_SendFrame";
    memcpy(ch.apu8Work[0], frm.pVirAddr[0], frm.u32Len);
    *in_len = frm.u32Len;
    UPVQE_CONFIG_S cfg;
    if (VX_S32 r = g_vqe_get_config.load()(l.hUpVqe, &cfg)) {
        pthread_mutex_unlock(&st.mutex);
        MPI_TRACE_FN(fn, "VX_UPVQE_GetConfig failed, s32Ret:0x%x.!\n", static_cast<unsigned>(r));
        return VX_ERR_AENC(AUDIO_ERR_VQE);
    }
    const VX_U32 in_pts = frm.u32Len >> frm.enBitwidth;
    const bool same_rate = cfg.s32InSampleRate == cfg.s32OutSampleRate;
    VX_U32 out_pts = in_pts;
    if (!same_rate && cfg.s32InSampleRate > 0 && cfg.s32OutSampleRate > 0) {
        const VX_U64 num = static_cast<VX_U64>(in_pts) * static_cast<VX_U32>(cfg.s32OutSampleRate);
        const VX_U64 den = static_cast<VX_U32>(cfg.s32InSampleRate);
        out_pts = static_cast<VX_U32>((num + den - 1) / den);
        if (ch.bKernelEncode && !voice_points(out_pts)) {
            pthread_mutex_unlock(&st.mutex);
            MPI_TRACE_FN(fn, "SamplePoint(%d) is not support for voie encode!\n", static_cast<int>(out_pts));
            return VX_ERR_AENC(AUDIO_ERR_CODEC);
        }
        if (!ch.bKernelEncode && out_pts > ch.u32PtNumPerFrm) {
            pthread_mutex_unlock(&st.mutex);
            MPI_TRACE_FN(fn, "SamplePoint(%d) is larger than aenc u32PtNumPerFrm(%d)!\n", static_cast<int>(out_pts),
                         static_cast<int>(ch.u32PtNumPerFrm.load()));
            return VX_ERR_AENC(AUDIO_ERR_CODEC);
        }
    }
    const bool one = cfg.s32InChnCnt == 1;
    UPVQE_WRITE_FRAME_S wr;
    wr.s32Samples = static_cast<VX_S32>(in_pts);
    wr.ps16Main = static_cast<VX_S16*>(one ? static_cast<VX_VOID*>(ch.apu8Work[0]) : frm.pVirAddr[0]);
    wr.ps16Second = static_cast<VX_S16*>(one ? (ref ? ref->stRefFrame.pVirAddr[0] : nullptr) : frm.pVirAddr[1]);
    if (VX_UPVQE_WriteFrame(l.hUpVqe, &wr) != 0) {
        pthread_mutex_unlock(&st.mutex);
        return same_rate ? kSkip : VX_ERR_AENC(AUDIO_ERR_VQE);
    }
    if (cfg.s32OutSampleRate > cfg.s32InSampleRate) {
        if (VX_S32 r = take_resmp_block(c, st.s32ResmpPoolId, frm, blk)) {
            pthread_mutex_unlock(&st.mutex);
            return r;
        }
        // The block holds no more than its own length, whatever the rates say.
        out_pts = std::min(out_pts, kResmpBlockLen >> frm.enBitwidth);
    }
    UPVQE_READ_FRAME_S rd;
    rd.s32Samples = static_cast<VX_S32>(out_pts);
    rd.ps16Main = static_cast<VX_S16*>(frm.pVirAddr[0]);
    rd.ps16Right = one ? nullptr : static_cast<VX_S16*>(frm.pVirAddr[1]);
    const VX_S32 got = VX_UPVQE_ReadFrame(l.hUpVqe, &rd, 1);
    pthread_mutex_unlock(&st.mutex);
    if (got <= 0) return VX_ERR_AENC(AUDIO_ERR_VQE);
    frm.u32Len = static_cast<VX_U32>(got) << frm.enBitwidth;
    return 0;
}

}  // namespace

vqe_link AencReadVqeLink(VX_S32 c) {
    vqe_link l;
    const MPP_CHN_S dest = {VX_ID_AENC, 0, c};
    MPP_CHN_S src;
    memset(&src, 0, sizeof src);  // the query sends it along
    if (VX_MPI_SYS_GetBindByDest(&dest, &src) != 0) return l;
    if (src.s32DevId < 0 || src.s32DevId >= AI_VQE_DEV_NUM || src.s32ChnId < 0 ||
        src.s32ChnId >= AI_VQE_CHN_NUM)
        return l;
    l.dev = src.s32DevId;
    l.chn = src.s32ChnId;
    // The input library rewrites the entry under its mutex.
    AI_VQE_STATE_S& st = entry(l);
    pthread_mutex_lock(&st.mutex);
    if (st.hUpVqe) {
        l.hUpVqe = st.hUpVqe;
        l.bVqeEnable = st.bVqeEnable;
        l.bResmpEnable = st.bResmpEnable;
    }
    pthread_mutex_unlock(&st.mutex);
    return l;
}

VX_S32 AencVqeStep(VX_S32 c, channel& ch, const vqe_link& link, AUDIO_FRAME_S& frm, const AEC_FRAME_S* ref,
                   VX_U32* blk) {
    if (link.dev < 0) return 0;
    AI_VQE_STATE_S& st = entry(link);
    pthread_mutex_lock(&st.mutex);
    if (!st.hUpVqe || (!st.bVqeEnable && !st.bResmpEnable)) {
        pthread_mutex_unlock(&st.mutex);
        return 0;
    }
    vqe_link l = link;
    l.hUpVqe = ch.hUpVqe = st.hUpVqe;
    l.bVqeEnable = ch.bVqeEnable = st.bVqeEnable;
    l.bResmpEnable = ch.bResmpEnable = st.bResmpEnable;
    bool aec = false;
    if (!vqe_fits(l, frm, ref, &aec)) {
        pthread_mutex_unlock(&st.mutex);
        return 0;
    }
    AEC_FRAME_S ref_copy;
    if (ref) {
        if (VX_S32 r = AencCheckFrame(c, &ref->stRefFrame)) {
            pthread_mutex_unlock(&st.mutex);
            ++ch.u32ErrFrames;
            report_stat(c);
            return r;
        }
        // The engine takes as many echo samples as the frame has: a shorter
        // reference would be read past its end. It cannot serve, as a late one.
        if (aec && ref->stRefFrame.u32Len < frm.u32Len) {
            pthread_mutex_unlock(&st.mutex);
            return 0;
        }
        ref_copy = *ref;
    }
    VX_U32 in_len = 0;
    const VX_S32 r = run_engine(c, ch, l, frm, ref ? &ref_copy : nullptr, blk, &in_len);
    if (r == kSkip) return 0;
    if (r != 0) return r;
    AencSaveFile(c, l.dev, l.chn, ch.apu8Work[0], in_len, frm, ref ? &ref_copy : nullptr);
    return 0;
}

}  // namespace aenc
