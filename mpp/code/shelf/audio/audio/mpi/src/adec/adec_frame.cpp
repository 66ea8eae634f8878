// Frame output: taking and releasing decoded frames, end of stream and
// clearing the channel's buffers.
#include <errno.h>

#include "adec_internal.h"
#include "mpi_named_trace.h"

namespace adec {

namespace {
VX_S32 err(int code) {
    return VX_ERR_ADEC(code);
}
}  // namespace

// The range, pointer and descriptor checks come before the mutex; the bBlock check comes after it.
VX_S32 get_frame(VX_S32 c, AUDIO_FRAME_INFO_S* info, VX_U32 bBlock) {
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    if (!info) return err(AUDIO_ERR_NULL_PTR);
    int fd;
    if (VX_S32 r = chn_fd(c, &fd)) return r;
    channel& ch = chn(c);
    std::unique_lock<std::mutex> lk(ch.mutex);
    if (bBlock > 1) {
        MPI_TRACE_FN("VX_MPI_ADEC_GetFrame", "bBlock should be 0 or 1.\n");
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (!ch.bCreated) return err(AUDIO_ERR_UNEXIST);
    if (!bBlock) {
        // A non-blocking call never waits: no count on semRead means the buffer is empty.
        if (sem_trywait(&ch.semRead) != 0) return err(AUDIO_ERR_BUF_EMPTY);
    } else {
        // u32InCalls makes DestroyChn wait until this caller has left the semaphore before
        // destroying it. The wait runs without the mutex, retries only on EINTR and falls through
        // on any other error.
        ++ch.u32InCalls;
        lk.unlock();
        while (sem_wait(&ch.semRead) != 0 && errno == EINTR) {
        }
        lk.lock();
        if (!ch.bCreated) {
            // A destroy woke this caller, and the count is passed on so another blocked getter
            // wakes too.
            sem_post(&ch.semRead);
            --ch.u32InCalls;
            return err(AUDIO_ERR_UNEXIST);
        }
        --ch.u32InCalls;
    }
    // semRead can be ahead of the busy list, as when ClearChnBuf posts with nothing busy. The
    // count is then given back and the buffer reported empty.
    frame_node* node = ch.queue->take_busy();
    if (!node) {
        sem_post(&ch.semRead);
        return err(AUDIO_ERR_BUF_EMPTY);
    }
    // The node stays kTaken until release_frame returns it. The counter and report come after the
    // unlock because the counters are atomic.
    info->pstFrame = &node->frame;
    info->u32Id = node->id;
    lk.unlock();
    ++ch.u32GetFrames;
    report_stat(c);
    return 0;
}

VX_S32 release_frame(VX_S32 c, const AUDIO_FRAME_INFO_S* info) {
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    if (!info || !info->pstFrame) return err(AUDIO_ERR_NULL_PTR);
    int fd;
    if (VX_S32 r = chn_fd(c, &fd)) return r;
    channel& ch = chn(c);
    std::unique_lock<std::mutex> lk(ch.mutex);
    if (!ch.bCreated) return err(AUDIO_ERR_UNEXIST);
    // Only a frame handed out and not yet back: anything else would put a node
    // on two lists, or index past them.
    frame_queue& q = *ch.queue;
    // The id must be in range, the node taken and the frame pointer that node's own frame.
    if (info->u32Id >= q.nodes.size() || q.nodes[info->u32Id].state != kTaken ||
        info->pstFrame != &q.nodes[info->u32Id].frame) {
        MPI_TRACE_FN("VX_MPI_ADEC_ReleaseFrame", "FrmInfo is invalid.\n");
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    q.put_free(&q.nodes[info->u32Id]);
    // semWrite is posted only below u32BufSize - 1: with a buffer size of 10 and a value of 9, no
    // post is made.
    if (sem_value(&ch.semWrite) < static_cast<int>(ch.stAttr.u32BufSize) - 1) sem_post(&ch.semWrite);
    lk.unlock();
    ++ch.u32RelFrames;
    report_stat(c);
    return 0;
}

// Refused outside stream mode or once the codec slot is freed. It resets the decoder if the codec
// has a reset function, then drops leftover bytes and rewinds the read pointer. The time-stamp
// table is left as it is.
VX_S32 MPI_ADEC_SendEndOfStream(VX_S32 c) {
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    channel& ch = chn(c);
    if (ch.s32RegIdx == -1) return err(AUDIO_ERR_ILLEGAL_PARAM);
    if (!ch.bCreated) return err(AUDIO_ERR_UNEXIST);
    if (ch.enMode != ADEC_MODE_STREAM) return err(AUDIO_ERR_NOT_SUPPORT);
    if (slot_free(ch.s32RegIdx)) {
        MPI_TRACE_FN("MPI_ADEC_SendEndOfStream", "The decoder has been unregistered!\n");
        return err(AUDIO_ERR_CODEC);
    }
    if (ch.pfnReset) {
        if (VX_S32 r = ch.pfnReset(ch.pDecoder)) {
            MPI_TRACE_FN("MPI_ADEC_SendEndOfStream", "Reset Decoder failed!\n");
            return r;
        }
    }
    ch.s32LeftBytes = 0;
    ch.bEosPending = false;
    ch.pu8Read = ch.strm->buf;
    return 0;
}

VX_S32 MPI_ADEC_ClearChnBuf(VX_S32 c) {
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    channel& ch = chn(c);
    std::lock_guard<std::mutex> lk(ch.mutex);
    if (!ch.bCreated) return err(AUDIO_ERR_UNEXIST);
    // Stream mode also rewinds the stream buffer and empties its time-stamp table.
    if (ch.enMode == ADEC_MODE_STREAM) {
        ch.s32LeftBytes = 0;
        ch.pu8Read = ch.strm->buf;
        ch.strm->tst.clear();
    }
    frame_queue& q = *ch.queue;
    while (frame_node* n = q.take_busy()) q.put_free(n);
    // Frames already taken stay with their takers.
    if (sem_value(&ch.semRead) == 0)
        sem_post(&ch.semRead);  // a waiting getter wakes and finds nothing
    else
        while (sem_trywait(&ch.semRead) == 0) {
        }
    // semWrite is raised back to u32BufSize - 1: for a size of 10 and a value of 3, the loop posts
    // six times. A value already above that is only traced.
    const int full = static_cast<int>(ch.stAttr.u32BufSize) - 1;
    if (sem_value(&ch.semWrite) == 0) sem_post(&ch.semWrite);
    while (sem_value(&ch.semWrite) < full) sem_post(&ch.semWrite);
    if (int v = sem_value(&ch.semWrite); v > full)
        MPI_TRACE_FN("MPI_ADEC_ClearChnBuf", "Func:%s,LINE:%d,AdChn:%d,semWrite=%d\n", "MPI_ADEC_ClearChnBuf",
                     __LINE__, c, v);
    return 0;
}

}  // namespace adec

using namespace adec;

extern "C" {

VX_S32 VX_MPI_ADEC_GetFrame(VX_S32 c, AUDIO_FRAME_INFO_S* info, VX_U32 bBlock) {
    return get_frame(c, info, bBlock);
}

VX_S32 VX_MPI_ADEC_ReleaseFrame(VX_S32 c, const AUDIO_FRAME_INFO_S* info) {
    return release_frame(c, info);
}

VX_S32 VX_MPI_ADEC_ClearChnBuf(VX_S32 c) {
    // The range is checked here so the message names this entry point.
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    return MPI_ADEC_ClearChnBuf(c);
}

// bInstant 0 only marks the end of stream as pending. bInstant 1 resets the decoder and clears the
// buffers at once.
VX_S32 VX_MPI_ADEC_SendEndOfStream(VX_S32 c, VX_U32 bInstant) {
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(c, &fd)) return r;
    if (bInstant > 1) {
        MPI_TRACE_FN("VX_MPI_ADEC_SendEndOfStream", "bInstant should be 0 or 1.\n");
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    channel& ch = chn(c);
    std::unique_lock<std::mutex> lk(ch.mutex);
    if (ch.s32RegIdx == -1) return err(AUDIO_ERR_ILLEGAL_PARAM);
    if (!ch.bCreated) return err(AUDIO_ERR_UNEXIST);
    if (!bInstant) {
        ch.bEosPending = true;  // the decode thread acts when the buffer runs dry
        return 0;
    }
    if (slot_free(ch.s32RegIdx)) {
        MPI_TRACE_FN("VX_MPI_ADEC_SendEndOfStream", "The decoder has been unregistered!\n");
        return err(AUDIO_ERR_CODEC);
    }
    if (ch.pfnReset) {
        if (VX_S32 r = ch.pfnReset(ch.pDecoder)) {
            MPI_TRACE_FN("VX_MPI_ADEC_SendEndOfStream", "Reset Decoder failed!\n");
            return r;
        }
    }
    // MPI_ADEC_ClearChnBuf takes the channel mutex itself, and std::mutex is not recursive, so it
    // is released first and taken again afterwards.
    lk.unlock();
    if (VX_S32 r = VX_MPI_ADEC_ClearChnBuf(c)) {
        MPI_TRACE_FN("VX_MPI_ADEC_SendEndOfStream", "VX_MPI_ADEC_ClearChnBuf failed!\n");
        return r;
    }
    lk.lock();
    ch.bEosPending = false;
    return 0;
}

}  // extern "C"
