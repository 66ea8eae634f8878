// The frame path: a caller's frame is matched to the device's sound mode,
// optionally resampled and enhanced in the channel's engine, stored in the
// circular buffers and handed to the driver one device frame at a time.
#include <string.h>
#include <time.h>

#include <algorithm>

#include "ao_internal.h"
#include "audio_internal.h"
#include "mpi_internal.h"
#include "platform/platform.h"

using namespace ao;

namespace {

// File name handed to assert_fail.
const char kFile[] = "mpp/code/shelf/audio/audio/mpi/src/mpi_ao";

// Sound mode of the frame against the device's (AoParseSoundMode). A stereo
// 16-bit frame on a mono device is mixed into work buffer 2, never into the
// caller's data (work buffers 0 and 1 carry the drains that follow).
void parse_sound_mode(AO_CHN_CTX_S& c, AUDIO_FRAME_S& f, const AIO_ATTR_S& a) {
    if (f.enSoundmode == a.enSoundmode) return;
    // Mono on a stereo device: the right plane points at the left data, so both planes carry
    // identical samples without a copy.
    if (a.enSoundmode == AUDIO_SOUND_MODE_STEREO && f.enSoundmode == AUDIO_SOUND_MODE_MONO) {
        f.enSoundmode = AUDIO_SOUND_MODE_STEREO;
        f.pVirAddr[1] = f.pVirAddr[0];
        return;
    }
    if (a.enSoundmode == AUDIO_SOUND_MODE_MONO && f.enSoundmode == AUDIO_SOUND_MODE_STEREO &&
        f.enBitwidth == AUDIO_BIT_WIDTH_16) {
        f.enSoundmode = AUDIO_SOUND_MODE_MONO;
        // Too long for the work buffer: the point check refuses it anyway.
        if (f.u32Len > AO_WORK_BUF_SIZE || f.pVirAddr[0] == nullptr || f.pVirAddr[1] == nullptr) return;
        const auto* l = static_cast<const VX_S16*>(f.pVirAddr[0]);
        const auto* r = static_cast<const VX_S16*>(f.pVirAddr[1]);
        auto* out = reinterpret_cast<VX_S16*>(c.apu8WorkBuf[2]);
        // u32Len counts one plane's bytes, so u32Len / 2 is the 16-bit sample count. Each sum is
        // clamped; for example, 20000 + 20000 gives 32767.
        for (VX_U32 i = 0; i < f.u32Len / 2; ++i)
            out[i] = static_cast<VX_S16>(std::max(-32768, std::min(32767, int(l[i]) + int(r[i]))));
        f.pVirAddr[0] = out;
        return;
    }
    // Any other mismatch, such as a 24-bit stereo frame on a mono device, leaves the frame as it
    // is, and check_frame_info then refuses it.
    MPI_TRACE_FN("AoParseSoundMode", "Soundmode(%d), stAioAttr.enSoundmode(%d)!\n", f.enSoundmode, a.enSoundmode);
}

// Runs after parse_sound_mode, so mode and width must now equal the device's. Points are bytes
// shifted by enBitwidth. Example: 640 bytes at width 1 is 320 points, which must not exceed
// MAX_AO_POINT_NUM or the frame count times points per frame.
VX_S32 check_frame_info(const AUDIO_FRAME_S& f, const AIO_ATTR_S& a, bool engine) {
    const char* fn = "AoCheckFrameInfo";
    const VX_U32 cap = a.u32FrmNum * a.u32PtNumPerFrm;
    if (f.enSoundmode > AUDIO_SOUND_MODE_STEREO) {
        MPI_TRACE_FN(fn, "Invalid Soundmode(%d)!\n", f.enSoundmode);
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (f.enBitwidth > AUDIO_BIT_WIDTH_24) {
        MPI_TRACE_FN(fn, "Invalid Bitwidth(%d)!\n", f.enBitwidth);
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (f.enSoundmode != a.enSoundmode) {
        MPI_TRACE_FN(fn, "Soundmode(%d), stAioAttr.enSoundmode(%d)!\n", f.enSoundmode, a.enSoundmode);
        return VX_ERR_AO(AUDIO_ERR_NOT_SUPPORT);
    }
    if (f.enBitwidth != a.enBitwidth) {
        MPI_TRACE_FN(fn, "enBitwidth(%d), stAioAttr.enBitwidth(%d)!\n", f.enBitwidth, a.enBitwidth);
        return VX_ERR_AO(AUDIO_ERR_NOT_SUPPORT);
    }
    if (f.pVirAddr[0] == nullptr) {
        MPI_TRACE_FN(fn, "NULL pointer pVirAddr[0]!\n");
        return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    }
    if (f.enSoundmode == AUDIO_SOUND_MODE_STEREO && f.pVirAddr[1] == nullptr) {
        MPI_TRACE_FN(fn, "NULL pointer pVirAddr[1]!\n");
        return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    }
    const VX_U32 n = f.u32Len >> f.enBitwidth;
    if (n == 0 || n > MAX_AO_POINT_NUM || n > cap) {
        MPI_TRACE_FN(fn,
                     "PointNum of input frame is:%d, it's big than MAX_AO_POINT_NUM:%d or channel buffer size:%d , or "
                     "small than 0\n",
                     n, MAX_AO_POINT_NUM, cap);
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    // Every drain copies one device frame into a work buffer.
    const uint64_t frame_bytes = uint64_t(a.u32PtNumPerFrm) << a.enBitwidth;
    if (frame_bytes > AO_WORK_BUF_SIZE) {
        MPI_TRACE_FN(fn, "device frame of %llu bytes is bigger than the work buffer of %d bytes!\n",
                     (unsigned long long)frame_bytes, AO_WORK_BUF_SIZE);
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    // The engine works on 16-bit samples only.
    if (engine && f.enBitwidth != AUDIO_BIT_WIDTH_16) {
        MPI_TRACE_FN(fn, "Bitwidth(%d) cannot be resampled or enhanced!\n", f.enBitwidth);
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    return 0;
}

// Hands every whole device frame the buffers hold to the driver; stops at the
// first refusal (the data stay buffered), noting a full driver. The record is
// the local frame's, its data addresses replaced by the work buffers.
void drain(int idx, AO_CHN_CTX_S& c, const AIO_ATTR_S& a, AO_FRAME_REQ_S rec) {
    // Each plane is tested before any is peeked, so the stereo planes stay in step. Read positions
    // move only after the driver accepts, so a refused frame stays buffered and is resent by the
    // next drain.
    const VX_U32 frame = a.u32PtNumPerFrm << a.enBitwidth;
    const int planes = a.enSoundmode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
    for (;;) {
        for (int p = 0; p < planes; ++p)
            if (cir_query_read(c.stCirBuf[p], frame) != 0) return;
        for (int p = 0; p < planes; ++p) {
            cir_peek(c.stCirBuf[p], c.apu8WorkBuf[p], frame);
            rec.stFrame.pVirAddr[p] = c.apu8WorkBuf[p];
        }
        rec.stFrame.enBitwidth = a.enBitwidth;
        rec.stFrame.enSoundmode = a.enSoundmode;
        rec.stFrame.u32Len = frame;
        VX_S32 ret = plat_ioctl(fd(idx), AO_SEND_FRAME, &rec);
        if (ret != 0) {
            // bDrvFull tells MPI_AO_ReceiveFrm to pause before returning.
            if (ret == VX_ERR_AO(AUDIO_ERR_BUF_FULL)) c.bDrvFull = 1;
            return;
        }
        for (int p = 0; p < planes; ++p) cir_update_read(c.stCirBuf[p], frame);
    }
}

// Resampling and enhancement (step 9): 0 with the local frame pointing at the
// processed data, 1 to go on unprocessed, or a code.
VX_S32 process(int dev, int chn, AO_CHN_CTX_S& c, AUDIO_FRAME_S& f, VX_U32 requested) {
    const VX_U32 n = f.u32Len >> f.enBitwidth;
    // Engine input always goes through work buffer 0, which also moves a mixed mono frame out of
    // buffer 2 before the engine output overwrites it.
    memmove(c.apu8WorkBuf[0], f.pVirAddr[0], f.u32Len);
    auto* in = reinterpret_cast<VX_S16*>(c.apu8WorkBuf[0]);
    // A refused write means going on unprocessed (1) when resampling is off, but is an error when
    // resampling is on.
    if (VX_DNVQE_WriteFrame(c.hDnVqe, in, static_cast<VX_S32>(n)) != 0)
        return c.bResmpEnable == 1 ? VX_ERR_AO(AUDIO_ERR_VQE) : 1;
    auto* out = reinterpret_cast<VX_S16*>(c.apu8WorkBuf[2]);
    VX_S32 got = VX_DNVQE_ReadFrame(c.hDnVqe, out, static_cast<VX_S32>(requested), 1);
    if (got < 0) {
        printf("####%s, %d , Ret:%d######\n", "VX_MPI_AO_SendFrame", __LINE__, VX_ERR_AO(AUDIO_ERR_VQE));
        return VX_ERR_AO(AUDIO_ERR_VQE);
    }
    // The returned point count sets the new length; for example, 160 points at width 1 give u32Len
    // 320.
    f.u32Len = static_cast<VX_U32>(got) << f.enBitwidth;
    f.pVirAddr[0] = out;
    // Dumps are written only with enhancement on, using the input and output byte counts.
    if (c.bVqeEnable == 1) save_frames(dev, chn, n << f.enBitwidth, f.u32Len);
    return 0;
}

// Runs under the channel lock in this order: enable and ready checks, sound-mode match, frame
// check, optional engine step, then drain, store and drain again. The first drain frees room held
// by earlier refusals before the new frame is tested; the second sends what the new frame
// completed.
VX_S32 send_locked(VX_S32 dev, VX_S32 chn, int idx, AO_CHN_CTX_S& c, const AUDIO_FRAME_S* pstData, VX_S32 ms) {
    if (c.bChnEnable != 1) {
        MPI_TRACE_FN("VX_MPI_AO_SendFrame", "AO chn %d is not enable\n", chn);
        return VX_ERR_AO(AUDIO_ERR_UNEXIST);
    }
    VX_U32 ready = 0;
    // The driver must report ready as exactly 1.
    if (plat_ioctl(fd(idx), AO_SEND_READY, &ready) != 0 || ready != 1) return VX_ERR_AO(AUDIO_ERR_NOT_PERM);
    AO_FRAME_REQ_S rec;
    memset(&rec, 0, sizeof rec);
    rec.stFrame = *pstData;
    rec.s32MilliSec = ms;
    AUDIO_FRAME_S& f = rec.stFrame;
    AIO_ATTR_S a;
    if (get_pub_attr(dev, &a) != 0) {
        MPI_TRACE_FN("VX_MPI_AO_SendFrame", "can't get aodev%d's attribute!\n", dev);
        return VX_ERR_AO(AUDIO_ERR_NOT_CONFIG);
    }
    parse_sound_mode(c, f, a);
    const bool vqe = c.bVqeEnable == 1 || c.bMbcOpen == 1;
    const bool engine = vqe || c.bResmpEnable == 1;
    VX_S32 ret = check_frame_info(f, a, engine);
    if (ret != 0) {
        MPI_TRACE_FN("VX_MPI_AO_SendFrame", "Ao dev: %d, ao chn:%d, frame info error.\n", dev, chn);
        return ret;
    }
    const VX_U32 n = f.u32Len >> f.enBitwidth;
    const VX_U32 cap = a.u32FrmNum * a.u32PtNumPerFrm;
    if (engine) {
        // Without resampling, the request is the larger of the frame's points and one device
        // frame's points; for example, 160 and 320 give 320.
        VX_U32 requested = std::max(n, a.u32PtNumPerFrm);
        if (c.bResmpEnable == 1) {
            // Rounds the output point count up. Example: 160 points with stResmpAttr[1] 8000 and
            // stResmpAttr[2] 16000 gives 320. Zero or too many points are refused.
            const uint64_t out = (uint64_t(n) * c.stResmpAttr[2] + c.stResmpAttr[1] - 1) / c.stResmpAttr[1];
            if (out == 0 || out > MAX_AO_POINT_NUM || out > cap) {
                MPI_TRACE_FN("VX_MPI_AO_SendFrame",
                             "PointNum after ao resample is:%d, it's bigger than MAX_AO_POINT_NUM:%d, or bigger than "
                             "channel buffer size:%d, or small than 0\n",
                             (int)out, MAX_AO_POINT_NUM, cap);
                return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
            }
            requested = static_cast<VX_U32>(out);
        }
        ret = process(dev, chn, c, f, requested);
        // Only negative codes stop; 1 carries on with the frame unprocessed.
        if (ret < 0) return ret;
    }
    drain(idx, c, a, rec);
    const int planes = a.enSoundmode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
    // Every plane is tested before any is written, so a full buffer never leaves one plane stored
    // and the other not.
    for (int p = 0; p < planes; ++p)
        if (cir_query_write(c.stCirBuf[p], f.u32Len) != 0) return VX_ERR_AO(AUDIO_ERR_BUF_FULL);
    for (int p = 0; p < planes; ++p)
        if (cir_put(c.stCirBuf[p], static_cast<const VX_U8*>(f.pVirAddr[p]), f.u32Len) != 0)
            return VX_ERR_AO(AUDIO_ERR_BUF_FULL);
    drain(idx, c, a, rec);
    return 0;
}

}  // namespace

extern "C" {

// Waits of -1 or more are carried to the driver in the frame record.
VX_S32 VX_MPI_AO_SendFrame(VX_S32 AoDevId, VX_S32 AoChn, const AUDIO_FRAME_S* pstData, VX_S32 s32MilliSec) {
    AO_CHN_FD(__func__, AoDevId, AoChn);
    if (s32MilliSec < -1) {
        MPI_TRACE("s32MilliSec(%d) can not be lower than -1.\n", s32MilliSec);
        return VX_ERR_AO(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (pstData == nullptr) {
        MPI_TRACE("the AUDIO_FRAME_S pointer for is Ao(%d, %d) NULL!\n", AoDevId, AoChn);
        return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    }
    AO_CHN_CTX_S& c = chn(idx);
    ao_chn_lock lk(c);
    return send_locked(AoDevId, AoChn, idx, c, pstData, s32MilliSec);
}

// Frame entry for the binding path. A wrong data type or null data ends the process. Otherwise the
// frame is sent with a 1000 ms wait, and if the driver reported full, the call sleeps 9 ms before
// returning.
VX_S32 MPI_AO_ReceiveFrm(VX_S32 s32DevId, VX_S32 s32ChnId, VX_U32 u32Word, MPP_DATA_TYPE_E enDataType,
                         VX_VOID* pvData) {
    (void)u32Word;
    if (enDataType != MPP_DATA_AUDIO_FRAME)
        audio::assert_fail(kFile, __func__, __LINE__, "MPP_DATA_AUDIO_FRAME == enDataType");
    if (pvData == nullptr) audio::assert_fail(kFile, __func__, __LINE__, "NULL != pData");
    // The unsigned casts turn negative ids into large values, so one comparison rejects both
    // out-of-range ends.
    if (static_cast<VX_U32>(s32DevId) >= AO_DEV_NUM || static_cast<VX_U32>(s32ChnId) >= AO_CHN_PER_DEV)
        return VX_ERR_AO(AUDIO_ERR_INVALID_CHNID);
    const int idx = index_of(s32DevId, s32ChnId);
    if (bind_fd(idx) != 0) return VX_ERR_AO(AUDIO_ERR_SYS_NOTREADY);
    VX_S32 ret = VX_MPI_AO_SendFrame(s32DevId, s32ChnId, static_cast<const AUDIO_FRAME_S*>(pvData), 1000);
    AO_CHN_CTX_S& c = chn(idx);
    // bDrvFull is read and cleared under the channel mutex after SendFrame has released its lock,
    // so each full report causes one pause.
    pthread_mutex_lock(&c.mutex);
    const bool full = c.bDrvFull == 1;
    c.bDrvFull = 0;
    pthread_mutex_unlock(&c.mutex);
    if (full) {
        struct timespec ts = {0, 9 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return ret;
}

}  // extern "C"
