// The frame path: the fetch thread, frame checks, software encoding with
// regrouping through the circular input buffers, and the packet commit.
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "aenc_internal.h"
#include "aenc_ring.h"
#include "mpi_internal.h"
#include "mpi_named_trace.h"
#include "mpi_vb.h"
#include "platform/platform.h"

namespace aenc {

namespace {

// Wraps a module error number into the encoder's error code space.
VX_S32 err(int code) {
    return VX_ERR_AENC(code);
}

// True when `idx` is negative or the registry slot has been freed (enType -1). The registry mutex
// is held only for this read.
bool slot_free(VX_S32 idx) {
    registry& reg = encoders();
    std::lock_guard<std::mutex> lk(reg.mutex);
    return idx < 0 || reg.slots[idx].enType == -1;
}

// Encodes the frame into the slot at the write offset. `*due` tells whether a
// packet came out.
VX_S32 SoftEncode(VX_S32 c, channel& ch, AUDIO_FRAME_S& frm, VX_U32* len, bool* due) {
    *due = false;
    // -1 means the channel has no registered codec to encode with.
    if (ch.s32RegIdx == -1) return err(AUDIO_ERR_ILLEGAL_PARAM);
    // The slot at the write offset. The codec writes its payload 16 bytes in, and `commit` later
    // fills the header in front of it.
    VX_U8* pos = ch.pu8DataVir + ch.pstCB->u32WrHead;
    if (slot_free(ch.s32RegIdx)) {
        MPI_TRACE_FN("SoftEncode", "The encoder has been unregistered!\n");
        return err(AUDIO_ERR_CODEC);
    }
    // `direct` holds when the frame already has exactly the channel's point count. For example, a
    // shift of 1 turns 640 bytes into 320 points, which matches a pt of 320. Other sizes are
    // regrouped through the circular buffers.
    const VX_U32 pt = ch.u32PtNumPerFrm;
    const bool direct = (frm.u32Len >> frm.enBitwidth) == pt;
    const int chans = frm.enSoundmode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
    const VX_U32 need = pt * (frm.enBitwidth + 1);
    // Room is checked on every channel before anything is put. This keeps a stereo frame from
    // being stored on one side only. Until each channel holds `need` bytes, the call returns 0
    // with `*due` false.
    if (!direct) {
        for (int i = 0; i < chans; ++i)
            if (!cirbuf_has_room(ch.astCir[i], frm.u32Len)) return err(AUDIO_ERR_BUF_FULL);
        for (int i = 0; i < chans; ++i)
            if (cirbuf_put(ch.astCir[i], static_cast<const VX_U8*>(frm.pVirAddr[i]), frm.u32Len) != 0)
                return err(AUDIO_ERR_BUF_FULL);
        for (int i = 0; i < chans; ++i)
            if (!cirbuf_has_data(ch.astCir[i], need)) return 0;
        // Peek copies the bytes without consuming them. The frame is pointed at the work buffers
        // and its length is set to one full frame.
        for (int i = 0; i < chans; ++i) {
            cirbuf_peek(ch.astCir[i], ch.apu8Work[i], need);
            frm.pVirAddr[i] = ch.apu8Work[i];
        }
        frm.u32Len = pt << frm.enBitwidth;
    }
    *len = 0;
    VX_S32 r = ch.pfnEncode(ch.pEncoder, &frm, pos + kPacketHeadLen, len);
    // The codec took the frame but produced no packet. This returns 0 with `*due` false, and
    // regrouped bytes are not advanced here either.
    if (r == AENC_NO_PACKET_DUE) return 0;
    if (r != 0) {
        ++ch.u32ErrFrames;
        report_stat(c);
        return err(AUDIO_ERR_CODEC);
    }
    // Buffered input is consumed only after a successful encode. After a codec failure, the same
    // bytes are peeked again on the next call.
    if (!direct)
        for (int i = 0; i < chans; ++i) cirbuf_advance(ch.astCir[i], need);
    *due = true;
    return 0;
}

// Finishes the packet written by SoftEncode. It checks the size, fills the 16-byte header,
// advances one slot and tells the driver. For example, with slot_len(100) = 128, a 100-byte
// payload needs 116 bytes and fits.
VX_S32 commit(VX_S32 c, channel& ch, const AUDIO_FRAME_S& frm, VX_U32 len, int fd) {
    VALG_CB* cb = ch.pstCB;
    if (cb->u32HeadLen < len + kPacketHeadLen) {
        MPI_TRACE_FN("SoftEncode", "AeChn %d stream length longer than circle buffer length!\n", c);
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    VX_U8* pos = ch.pu8DataVir + cb->u32WrHead;
    // Each committed packet takes the next sequence number. Frames that produce no packet use
    // none.
    const VX_U32 seq = ch.u32Seq++;
    memcpy(pos, &frm.u64TimeStamp, 8);
    memcpy(pos + 8, &len, 4);
    memcpy(pos + 12, &seq, 4);
    // Moves the write offset by a whole slot whatever the payload length, wrapping to 0 at the
    // end. WrTail then mirrors it.
    VALG_CB_UpdateWrHead(cb, cb->u32HeadLen);
    cb->u32WrTail = cb->u32WrHead;
    VX_U32 published = cb->u32WrTail;
    // On failure, the local offset and the sequence number have already advanced. The result of
    // the ready signal that follows is not checked.
    if (VX_S32 r = plat_ioctl(fd, AENC_SET_WRITE_OFFSET, &published)) return r;
    plat_ioctl(fd, AENC_PACKETS_READY, nullptr);
    ++ch.u32OutPackets;
    report_stat(c);
    return 0;
}

// Runs with the channel mutex held. A software-encoded channel needs a free slot up front and
// counts a drop otherwise. The driver-encoded path skips the ring check. The voice-quality step
// may replace `frm` and leave a block in `*blk`.
VX_S32 send_locked(VX_S32 c, channel& ch, const vqe_link& link, AUDIO_FRAME_S& frm, const AEC_FRAME_S* ref,
                   int fd, VX_U32* blk) {
    if (!ch.bCreated || !ch.bStrmReady) return err(AUDIO_ERR_UNEXIST);
    if (!ch.bKernelEncode && !ring_can_write(ch.pstCB)) {
        ++ch.u32FullDrops;
        report_stat(c);
        return err(AUDIO_ERR_BUF_FULL);
    }
    if (link.hUpVqe && (link.bVqeEnable || link.bResmpEnable))
        if (VX_S32 r = AencVqeStep(c, ch, link, frm, ref, blk)) return r;
    if (ch.bKernelEncode) {
        // For example, 640 bytes at width 1 give 320 points, which is accepted. 600 bytes give 300
        // points, which is refused.
        const VX_U32 pt = frm.u32Len / (frm.enBitwidth + 1);
        if (!voice_points(pt)) {
            MPI_TRACE_FN("VX_MPI_AENC_SendFrame",
                         "point num (%d) of this frame is not support for voie encode\n", static_cast<int>(pt));
            return err(AUDIO_ERR_NOT_SUPPORT);
        }
        return plat_ioctl(fd, AENC_ENCODE_FRAME, &frm);
    }
    VX_U32 len = 0;
    bool due = false;
    VX_S32 r = SoftEncode(c, ch, frm, &len, &due);
    // Commits only when a packet actually came out. `r` is 0 with no packet while frames are still
    // being gathered.
    if (r == 0 && due) r = commit(c, ch, frm, len, fd);
    if (r != 0) MPI_TRACE_FN("VX_MPI_AENC_SendFrame", "Encode err:0x%x\n", static_cast<unsigned>(r));
    return r;
}

}  // namespace

// Tests in order and logs only the first failure. The length must be 1 to 4096 bytes, the mode
// mono or stereo and the width 16-bit, with a pointer for each channel the mode uses. Reference
// frames go through the same checks.
VX_S32 AencCheckFrame(VX_S32 c, const AUDIO_FRAME_S* f) {
    if (f->u32Len == 0) {
        MPI_TRACE("invalid param, AeChn:%d, pData->u32Len:%d\n", c, static_cast<int>(f->u32Len));
    } else if (f->enSoundmode > AUDIO_SOUND_MODE_STEREO) {
        MPI_TRACE("invalid param, AeChn:%d, pData->enSoundmode:%d\n", c, static_cast<int>(f->enSoundmode));
    } else if (f->enBitwidth != AUDIO_BIT_WIDTH_16) {
        MPI_TRACE("invalid param, AeChn:%d, pData->enBitwidth:%d\n", c, static_cast<int>(f->enBitwidth));
    } else if (f->u32Len > 4096) {
        MPI_TRACE("invalid param, AeChn:%d, pData->u32Len:%d\n", c, static_cast<int>(f->u32Len));
    } else if (!f->pVirAddr[0]) {
        MPI_TRACE("invalid param, AeChn:%d, pData->pVirAddr[%d]:%p\n", c, 0, f->pVirAddr[0]);
    } else if (f->enSoundmode == AUDIO_SOUND_MODE_STEREO && !f->pVirAddr[1]) {
        MPI_TRACE("invalid param, AeChn:%d, pData->pVirAddr[%d]:%p\n", c, 1, f->pVirAddr[1]);
    } else {
        return 0;
    }
    return err(AUDIO_ERR_ILLEGAL_PARAM);
}

// Takes a frame record from the driver and maps each channel's block to a user address. The
// reference frame's blocks are mapped too when bValid is 1. If any mapping fails, the frame goes
// back to the driver and -1 is returned.
VX_S32 MPI_AENC_GetFrame(VX_S32 c, AENC_FETCH_FRAME_S* rec) {
    if (c < 0 || c >= AENC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(c, &fd)) return r;
    if (!rec) return err(AUDIO_ERR_NULL_PTR);
    if (VX_S32 r = plat_ioctl(fd, AENC_GET_FRAME, rec)) return r;
    const int chans = rec->stFrm.enSoundmode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
    bool ok = true;
    for (int i = 0; i < chans && ok; ++i) {
        AUDIO_FRAME_S& f = rec->stFrm;
        ok = MPI_VB_GetBlockVirAddr(f.u32PoolId[i], f.u32PhyAddr[i], &f.pVirAddr[i]) == 0;
        if (ok && rec->stAecFrm.bValid == 1) {
            AUDIO_FRAME_S& rf = rec->stAecFrm.stRefFrame;
            ok = MPI_VB_GetBlockVirAddr(rf.u32PoolId[i], rf.u32PhyAddr[i], &rf.pVirAddr[i]) == 0;
        }
    }
    if (ok) return 0;
    if (plat_ioctl(fd, AENC_RELEASE_FRAME, rec) != 0)
        MPI_TRACE("aenc chn:%d AENC_RELEASE_FRAME failed!\n", c);
    return -1;
}

// Loops while bRun is set. A failed fetch waits 9 ms and tries again. Every fetched frame goes
// through the public send path, and its result is ignored. The frame is released to the driver
// after each send.
void MPI_AENC_ChnGetFrmProc(channel* ch) {
    prctl(PR_SET_NAME, "vx_Aenc_Get", 0, 0, 0);
    const VX_S32 c = ch->s32ChnId;
    int fd;
    chn_fd(c, &fd);
    while (ch->bRun) {
        AENC_FETCH_FRAME_S rec;
        memset(&rec, 0, sizeof rec);
        if (MPI_AENC_GetFrame(c, &rec) != 0) {
            usleep(9000);
            continue;
        }
        VX_MPI_AENC_SendFrame(c, &rec.stFrm, rec.stAecFrm.bValid == 1 ? &rec.stAecFrm : nullptr);
        if (VX_S32 r = plat_ioctl(fd, AENC_RELEASE_FRAME, &rec))
            MPI_TRACE("Aenc chn %d release frame failed, s32Ret=0x%x!\n", c, static_cast<unsigned>(r));
    }
    ch->bRun = false;
}

}  // namespace aenc

using namespace aenc;

extern "C" {

// Checks run in order: channel id, descriptor, null frame, creation and codec. Then the input is
// counted and the frame checked. The voice-quality link is read before the channel mutex is taken.
// The caller's frame is copied because regrouping and enhancement rewrite it.
VX_S32 VX_MPI_AENC_SendFrame(VX_S32 s32Chn, const AUDIO_FRAME_S* pstFrm, const AEC_FRAME_S* pstAecFrm) {
    if (s32Chn < 0 || s32Chn >= AENC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(s32Chn, &fd)) return r;
    if (!pstFrm) return err(AUDIO_ERR_NULL_PTR);
    channel& ch = chn(s32Chn);
    if (!ch.bCreated) return err(AUDIO_ERR_UNEXIST);
    const VX_S32 idx = ch.s32RegIdx;
    if (idx == -1) return err(AUDIO_ERR_ILLEGAL_PARAM);
    ++ch.u32InFrames;
    if (VX_S32 r = AencCheckFrame(s32Chn, pstFrm)) {
        ++ch.u32ErrFrames;
        report_stat(s32Chn);
        return r;
    }
    const vqe_link link = AencReadVqeLink(s32Chn);
    AUDIO_FRAME_S frm = *pstFrm;
    const VX_U32 pt = ch.u32PtNumPerFrm;
    // Shorter frames are allowed and regrouped. For example, with pt 320, 1280 bytes at shift 1 is
    // 640 points and is refused unless resampling is on.
    if ((frm.u32Len >> frm.enBitwidth) > pt && link.bResmpEnable == 0) {
        ++ch.u32ErrFrames;
        MPI_TRACE("frame point num:%d error, it's bigger than aenc chn frame point num:%d\n",
                  static_cast<int>(frm.u32Len >> frm.enBitwidth), static_cast<int>(pt));
        report_stat(s32Chn);
        return err(AUDIO_ERR_NOT_PERM);
    }
    if (slot_free(idx)) {
        MPI_TRACE("The encoder has been unregistered!\n");
        return err(AUDIO_ERR_CODEC);
    }
    std::lock_guard<std::mutex> lk(ch.mutex);
    ch.hUpVqe = link.hUpVqe;
    ch.bVqeEnable = link.bVqeEnable;
    ch.bResmpEnable = link.bResmpEnable;
    VX_U32 blk = VB_INVALID_HANDLE;
    const VX_S32 r = send_locked(s32Chn, ch, link, frm, pstAecFrm, fd, &blk);
    // Any resample block taken by the step is released here, whether the send succeeded or not.
    if (blk != VB_INVALID_HANDLE) MPI_VB_ReleaseBlock(blk);
    return r;
}

VX_S32 VX_MPI_AENC_SaveFile(VX_S32 s32Chn, const AUDIO_SAVE_FILE_INFO_S* pstSaveFileInfo) {
    if (s32Chn < 0 || s32Chn >= AENC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(s32Chn, &fd)) return r;
    if (!pstSaveFileInfo) return err(AUDIO_ERR_NULL_PTR);
    channel& ch = chn(s32Chn);
    std::lock_guard<std::mutex> lk(ch.mutex);
    AUDIO_SAVE_FILE_INFO_S req = *pstSaveFileInfo;
    return plat_ioctl(fd, AENC_SET_SAVE_FILE, &req);
}

// `*pbSaving` is written only when the driver call succeeds.
VX_S32 VX_MPI_AENC_QueryFileStatus(VX_S32 s32Chn, VX_U32* pbSaving) {
    if (s32Chn < 0 || s32Chn >= AENC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(s32Chn, &fd)) return r;
    if (!pbSaving) return err(AUDIO_ERR_NULL_PTR);
    channel& ch = chn(s32Chn);
    std::lock_guard<std::mutex> lk(ch.mutex);
    AUDIO_SAVE_FILE_INFO_S req;
    memset(&req, 0, sizeof req);
    VX_S32 r = plat_ioctl(fd, AENC_GET_SAVE_FILE, &req);
    if (r == 0) *pbSaving = req.bCfg;
    return r;
}

}  // extern "C"
