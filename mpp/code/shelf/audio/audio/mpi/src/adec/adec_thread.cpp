// The channel threads: "vx_Adec_Dec" cuts frames out of the stream buffer,
// "vx_Adec_Send" hands decoded frames to the bound output through the binder.
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include "adec_internal.h"
#include "mpi_bind.h"
#include "mpi_named_trace.h"
#include "mpi_sys.h"

namespace adec {

namespace {
constexpr VX_S32 kOutputBusy = static_cast<VX_S32>(0xA0168009u);  // offer the frame again
constexpr VX_S32 kShortInput = static_cast<VX_S32>(0xA0188041u);
}  // namespace

// Stream-mode decode loop. Each pass takes the channel mutex and decodes one frame from pu8Read;
// the decoder advances that pointer and lowers s32LeftBytes, and the stamp of the consumed
// position is read from tst. It polls every 10 ms while the buffer is empty or no node is free. It
// stops when the mode or g_inited changes, the channel is destroyed or the decoder slot is freed.
void ADEC_DecProc(channel* ch) {
    pthread_setname_np(pthread_self(), "vx_Adec_Dec");
    std::unique_lock<std::mutex> lk(ch->mutex);
    const int c = ch->s32ChnId;
    if (ch->s32RegIdx == -1) {
        MPI_TRACE_FN("ADEC_DecProc", "adec chn: %d decoder unregistered!\n", c);
        return;
    }
    lk.unlock();
    while (ch->enMode == ADEC_MODE_STREAM && g_inited) {
        lk.lock();
        if (!ch->bCreated) break;
        if (ch->s32LeftBytes == 0) {
            // With nothing buffered and an end of stream pending, the end is signalled from this
            // thread.
            if (ch->bEosPending) MPI_ADEC_SendEndOfStream(c);
            lk.unlock();
            usleep(10 * 1000);
            continue;
        }
        frame_node* node = ch->queue->take_free();
        if (!node) {
            lk.unlock();
            usleep(10 * 1000);
            continue;
        }
        if (slot_free(ch->s32RegIdx)) {
            ch->queue->put_free(node);
            MPI_TRACE_FN("ADEC_DecProc", "The decoder has been unregistered!\n");
            break;
        }
        VX_U32 chns = 1;
        AUDIO_FRAME_S& f = node->frame;
        const VX_S32 r = ch->pfnDecode(ch->pDecoder, &ch->pu8Read, &ch->s32LeftBytes,
                                       static_cast<VX_U16*>(f.pVirAddr[0]), &f.u32Len, &chns);
        VX_U64 stamp = 0;
        if (r == 0) {
            ch->strm->tst.consume(ch->pu8Read, &stamp);
            fill_frame(*ch, *node, chns, stamp);
            ch->queue->put_busy(node);
            sem_post(&ch->semRead);
            lk.unlock();
            ch->bStreamDecode = 1;
            ++ch->u32DecFrames;
            report_stat(c);
            continue;
        }
        ch->queue->put_free(node);
        ch->strm->tst.consume(ch->pu8Read, &stamp);
        // Emptied after a failed decode, because a full buffer the decoder cannot take a frame
        // from would leave send_stream no room.
        if (ch->s32LeftBytes >= kStrmLen) {
            MPI_TRACE_FN("ADEC_DecProc", "s32LeftBytes:%d, maxlen:%d, ret:0x%x\n", ch->s32LeftBytes, kStrmLen,
                         static_cast<unsigned>(r));
            ch->s32LeftBytes = 0;
        }
        // When the decoder answers kShortInput while an end of stream is pending, the end is
        // signalled without waiting for more bytes.
        if (r == kShortInput && ch->bEosPending) MPI_ADEC_SendEndOfStream(c);
        lk.unlock();
        usleep(10 * 1000);
    }
}

// Forwards decoded frames to whatever is bound to this channel, polling every 9 ms for a binding
// and a frame. A frame answered with kOutputBusy stays in copy and is offered again on the next
// pass; any other answer releases it.
void ADEC_SendAoProc(channel* ch) {
    pthread_setname_np(pthread_self(), "vx_Adec_Send");
    bool held = false;
    const int c = ch->s32ChnId;
    MPP_CHN_S src = {VX_ID_ADEC, 0, c};
    AUDIO_FRAME_INFO_S info{};
    AUDIO_FRAME_S copy;
    MPP_BIND_DEST_S dest;
    while (ch->bSendRun) {
        memset(&dest, 0, sizeof dest);
        // While no binding exists, a held frame stays held until a binding returns or the thread
        // stops.
        if (VX_MPI_SYS_GetBindBySrc(&src, &dest) != 0 || dest.u32Num == 0) {
            usleep(9 * 1000);
            continue;
        }
        if (!held) {
            if (get_frame(c, &info, 0) != 0) {
                usleep(9 * 1000);
                continue;
            }
            copy = *info.pstFrame;
        }
        // The binder ORs its receivers' answers: only the output's "not yet"
        // keeps the frame for another offer.
        const VX_S32 r = MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, c, 0, MPP_DATA_AUDIO_FRAME, &copy);
        if (r == kOutputBusy) {
            held = true;
            usleep(9 * 1000);
        } else {
            held = false;
            release_frame(c, &info);
        }
    }
    if (held) release_frame(c, &info);
    ch->bSendRun = false;
}

}  // namespace adec
