// Stream input: pack mode decodes each packet at once, stream mode appends its
// bytes to the stream buffer for the decode thread.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "adec_internal.h"
#include "mpi_named_trace.h"

namespace adec {

namespace {

VX_S32 err(int code) {
    return VX_ERR_ADEC(code);
}

// Waits on `s` outside the mutex; the caller holds `lk` and is counted as a
// user of the semaphore until it holds the mutex again.
void wait_unlocked(channel& ch, std::unique_lock<std::mutex>& lk, sem_t* s) {
    ++ch.u32InCalls;
    lk.unlock();
    // Only a signal restarts the wait; any other sem_wait failure goes on to relock.
    while (sem_wait(s) != 0 && errno == EINTR) {
    }
    lk.lock();
}

// Decodes one frame per packet under the channel mutex: a write token (semWrite) reserves a free
// node, and semRead is posted once the node is queued busy. Each failure after the token is taken
// posts semWrite back, which keeps the token count equal to the free nodes.
VX_S32 send_pack(int c, channel& ch, std::unique_lock<std::mutex>& lk, const AUDIO_STREAM_S* s, VX_U32 bBlock) {
    if (ch.s32RegIdx == -1) return err(AUDIO_ERR_ILLEGAL_PARAM);
    if (s->u32Len > static_cast<VX_U32>(kStrmLen)) {
        MPI_TRACE_FN("AdecSendPack", "u32Len:%d, maxlen:%d\n", static_cast<int>(s->u32Len), kStrmLen);
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    ++ch.u32RecvPackets;
    lk.unlock();
    report_stat(c);
    lk.lock();
    if (!ch.bCreated) return err(AUDIO_ERR_UNEXIST);
    if (!bBlock) {
        if (sem_trywait(&ch.semWrite) != 0) return err(AUDIO_ERR_BUF_FULL);
    } else {
        wait_unlocked(ch, lk, &ch.semWrite);
        if (!ch.bCreated) {
            sem_post(&ch.semWrite);
            --ch.u32InCalls;
            return err(AUDIO_ERR_UNEXIST);
        }
        --ch.u32InCalls;
    }
    frame_node* node = ch.queue->take_free();
    if (!node) {
        sem_post(&ch.semWrite);
        return err(AUDIO_ERR_BUF_FULL);
    }
    if (slot_free(ch.s32RegIdx)) {
        ch.queue->put_free(node);
        MPI_TRACE_FN("AdecSendPack", "The decoder has been unregistered!\n");
        sem_post(&ch.semWrite);
        return err(AUDIO_ERR_CODEC);
    }
    // Some decoders repack the frame where it lies: never in the caller's packet.
    memcpy(ch.pu8Scratch, s->pStream, s->u32Len);
    VX_U8* cursor = ch.pu8Scratch;
    VX_S32 left = static_cast<VX_S32>(s->u32Len);
    VX_U32 chns = 1;
    AUDIO_FRAME_S& f = node->frame;
    // Only this one frame is taken, and any bytes the decoder leaves in left are dropped with the
    // packet.
    if (ch.pfnDecode(ch.pDecoder, &cursor, &left, static_cast<VX_U16*>(f.pVirAddr[0]), &f.u32Len, &chns) != 0) {
        ch.queue->put_free(node);
        sem_post(&ch.semWrite);
        return err(AUDIO_ERR_CODEC);
    }
    fill_frame(ch, *node, chns, s->u64TimeStamp);
    ch.queue->put_busy(node);
    sem_post(&ch.semRead);
    lk.unlock();
    ch.bStreamDecode = 0;
    ++ch.u32DecFrames;
    report_stat(c);
    return 0;
}

// Appends the packet to the stream buffer for ADEC_DecProc to cut into frames; the unread bytes
// run from pu8Read for s32LeftBytes bytes. The packet's stamp is recorded in tst against each
// chunk's position.
VX_S32 send_stream(int c, channel& ch, std::unique_lock<std::mutex>& lk, const AUDIO_STREAM_S* s, VX_U32 bBlock) {
    // Non-blocking sends are all or nothing: with kStrmLen - 100 bytes held, a 150-byte packet is
    // refused. Blocking sends instead copy in chunks as room appears.
    if (!bBlock && static_cast<VX_U32>(kStrmLen - ch.s32LeftBytes) < s->u32Len) return err(AUDIO_ERR_BUF_FULL);
    const VX_U64 stamp = s->u64TimeStamp;
    ch.u64LastStamp = stamp;
    // An empty packet only sets the last stamp and keeps a pending end of stream.
    if (s->u32Len != 0) ch.bEosPending = false;
    ++ch.u32RecvPackets;
    lk.unlock();
    report_stat(c);
    const VX_U8* src = s->pStream;
    VX_U32 rest = s->u32Len;
    while (rest != 0) {
        lk.lock();
        if (!ch.bCreated) return err(AUDIO_ERR_UNEXIST);
        VX_U8* const start = ch.strm->buf;
        // Unread bytes move to the buffer start and their stamp records shift by the same
        // distance, so the free space is one run at the end. A buffer counted as full is dropped
        // with its stamps instead.
        if (ch.pu8Read != start) {
            if (ch.s32LeftBytes < kStrmLen) {
                memmove(start, ch.pu8Read, ch.s32LeftBytes);
                ch.strm->tst.shift(start, ch.pu8Read - start);
            } else {
                MPI_TRACE_FN("AdecSendStream", "s32LeftBytes:%d, maxlen:%d\n", ch.s32LeftBytes, kStrmLen);
                ch.s32LeftBytes = 0;
                ch.strm->tst.clear();
            }
            ch.pu8Read = start;
        }
        const VX_U32 room = static_cast<VX_U32>(kStrmLen - ch.s32LeftBytes);
        const VX_U32 n = rest < room ? rest : room;
        if (!ch.strm->tst.get_free(stamp, start + ch.s32LeftBytes, static_cast<VX_S32>(n))) {
            MPI_TRACE_FN("AdecSendStream", "adec chn:%d TST_BUF_GetFree return NULL!\n", c);
            return err(AUDIO_ERR_NULL_PTR);
        }
        memcpy(start + ch.s32LeftBytes, src, n);
        ch.s32LeftBytes += static_cast<VX_S32>(n);
        src += n;
        rest -= n;
        lk.unlock();
        // A chunk shorter than the room means the whole packet is in. A chunk that fills the room
        // exactly, e.g. rest 100 and room 100, still sleeps once before the loop ends.
        if (n < room) return 0;
        // The buffer is full: give the decode thread time to make room.
        usleep(10 * 1000);
    }
    return 0;
}

}  // namespace

// enSoundmode is the channel count less one. For two channels the second plane starts u32Len bytes
// after the first. u32Seq rises by one for each frame filled here.
void fill_frame(channel& ch, frame_node& node, VX_U32 chns, VX_U64 stamp) {
    AUDIO_FRAME_S& f = node.frame;
    f.enBitwidth = AUDIO_BIT_WIDTH_16;
    f.enSoundmode = chns - 1;
    if (chns > 1) f.pVirAddr[1] = static_cast<VX_U8*>(f.pVirAddr[0]) + f.u32Len;
    f.u64TimeStamp = stamp;
    f.u32Seq = ch.u32Seq++;
}

}  // namespace adec

using namespace adec;

// Checks the arguments and the channel's device, then routes by mode with the mutex held; the
// helpers unlock and relock it as they go.
extern "C" VX_S32 VX_MPI_ADEC_SendStream(VX_S32 c, const AUDIO_STREAM_S* s, VX_U32 bBlock) {
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return VX_ERR_ADEC(AUDIO_ERR_INVALID_CHNID);
    if (!s || !s->pStream) return VX_ERR_ADEC(AUDIO_ERR_NULL_PTR);
    if (bBlock > 1) {
        MPI_TRACE_FN("VX_MPI_ADEC_SendStream", "bBlock should be 0 or 1.\n");
        return VX_ERR_ADEC(AUDIO_ERR_ILLEGAL_PARAM);
    }
    int fd;
    if (VX_S32 r = chn_fd(c, &fd)) return r;
    channel& ch = chn(c);
    std::unique_lock<std::mutex> lk(ch.mutex);
    if (!ch.bCreated) return VX_ERR_ADEC(AUDIO_ERR_UNEXIST);
    return ch.enMode == ADEC_MODE_STREAM ? send_stream(c, ch, lk, s, bBlock) : send_pack(c, ch, lk, s, bBlock);
}
