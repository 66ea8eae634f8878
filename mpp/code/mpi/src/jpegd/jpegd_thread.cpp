// The parse thread takes each channel's next picture from the driver, parses it
// and borrows a picture buffer; the decode thread decodes it and reports it. A
// channel's busy flag hands its packet and buffer from one to the other.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "jpegd_internal.h"
#include "mpi_internal.h"
#include "mpi_sys.h"
#include "vx_errno.h"

namespace mpi {
namespace jpegd {

// Read by both thread loops. Clearing a flag ends that thread at its next check.
JPEGD_THREAD_CTRL_S g_vx_mpi_vdec_stThreadCtrl_pid;

namespace {

// running tells join whether id holds a thread that was actually created. A stop after a failed
// start then joins only the thread that exists.
struct thread_id {
    pthread_t id{};
    bool running = false;
};
thread_id g_JpegParse_Thread_pid;
thread_id g_JpegDec_Thread_pid;

// Returned for every failure to start the threads.
constexpr VX_S32 kErrNoBuf = static_cast<VX_S32>(VX_MOD_ERR(VX_ID_VDEC, 12));

// Blocks SIGINT in the calling thread only, so the process's SIGINT is delivered to other threads.
// The name set with prctl is cut to 15 characters.
void start_thread_common(const char* name, const char* block_error) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) printf("%s", block_error);
    prctl(PR_SET_NAME, name);  // the kernel keeps the first 15 characters
}

// Clearing the flag under the channel mutex lets the next parse pass claim the channel again.
void set_busy(JPEGD_CHN_CTX_S& ctx, VX_S32 busy) {
    chn_lock(ctx, __func__, __LINE__);
    ctx.bBusy = busy;
    chn_unlock(ctx, __func__, __LINE__);
}

// The result is stored per channel before the driver is told.
void report_result(VX_S32 chn, VX_S32 result, VX_U32 w, VX_U32 h) {
    g_eJpegdErrorType[chn] = result;
    VDEC_JPEG_RESULT_S r{result, w, h};
    check_reply(chn_ioctl(chn, VDEC_JPEG_RESULT, &r), false);
}

// Zeroing the packet makes au32PhyAddr[0] 0, so the next parse pass takes a new packet from the
// driver.
void give_packet(VX_S32 chn, JPEGD_CHN_CTX_S& ctx) {
    check_reply(chn_ioctl(chn, VDEC_JPEG_GIVE_PACKET, &ctx.stPacket), true);
    memset(&ctx.stPacket, 0, sizeof ctx.stPacket);
}

// A picture the channel cannot take: its packet goes back with the result.
void refuse_packet(VX_S32 chn, JPEGD_CHN_CTX_S& ctx, VX_S32 result, VX_U32 w, VX_U32 h) {
    unmap_packet(ctx);
    give_packet(chn, ctx);
    report_result(chn, result, w, h);
}

// The second segment is mapped only when its physical address is non-zero. On failure, any mapping
// made is undone but the packet stays in ctx, so the next pass retries the same packet.
bool map_packet(JPEGD_CHN_CTX_S& ctx) {
    const VDEC_JPEG_PACKET_S& p = ctx.stPacket;
    ctx.apu8PacketVir[0] = static_cast<VX_U8*>(VX_MPI_SYS_Mmap(p.au32PhyAddr[0], p.au32Len[0]));
    if (ctx.apu8PacketVir[0] != nullptr && p.au32PhyAddr[1] != 0)
        ctx.apu8PacketVir[1] = static_cast<VX_U8*>(VX_MPI_SYS_Mmap(p.au32PhyAddr[1], p.au32Len[1]));
    if (ctx.apu8PacketVir[0] == nullptr || (p.au32PhyAddr[1] != 0 && ctx.apu8PacketVir[1] == nullptr)) {
        unmap_packet(ctx);
        return false;
    }
    return true;
}

void parse_channel(VX_S32 chn) {
    JPEGD_CHN_CTX_S& ctx = g_vx_mpi_vdec_stJpegdCtx_pid[chn];
    // Never wait for a channel's mutex here: a create holds it while it waits
    // for stInitMutex, which the last destroy holds while it joins this thread.
    // A channel whose mutex is taken is looked at again on the next pass.
    if (pthread_mutex_trylock(&ctx.stMutex) != 0) return;
    // Only a created channel that is not busy is parsed. Setting busy under the lock claims it
    // against the decode path and the channel's reset or destroy.
    const bool skip = ctx.s32State != kChnCreated || ctx.bBusy;
    if (!skip) ctx.bBusy = 1;
    chn_unlock(ctx, __func__, __LINE__);
    if (skip) return;

    g_eJpegdErrorType[chn] = kResultOk;
    // A packet kept from an earlier pass, after a failed mapping or a stop, is reused instead of
    // taking a new one.
    if (ctx.stPacket.au32PhyAddr[0] == 0) {
        VDEC_JPEG_PACKET_S p{};
        if (chn_ioctl(chn, VDEC_JPEG_TAKE_PACKET, &p) != 0 || p.au32PhyAddr[0] == 0) {
            set_busy(ctx, 0);
            return;
        }
        ctx.stPacket = p;
    }
    const VX_U32 first = ctx.stPacket.au32Len[0], second = ctx.stPacket.au32Len[1];
    // The parser's length is the total less the trailer; a packet no longer than
    // the trailer holds no picture and would wrap that length.
    if (static_cast<VX_U64>(first) + second <= kTrailerLen) {
        refuse_packet(chn, ctx, kResultFailed, ctx.stAttr.u32PicWidth, ctx.stAttr.u32PicHeight);
        set_busy(ctx, 0);
        return;
    }
    if (!map_packet(ctx)) {
        set_busy(ctx, 0);
        return;
    }
    // The trailer comes off the second segment; when that segment is no longer than the trailer,
    // the rest comes off the first. For example, with a 16-byte trailer, lengths 1000 and 10 give
    // 994 and 0.
    VX_U32 len0 = first, len1 = second - kTrailerLen;
    if (second <= kTrailerLen) {
        len0 = first + second - kTrailerLen;
        len1 = 0;
    }

    // While no decoder is free the channel stays busy, and the thread waits on stParseSema.
    // decode_one posts it each time it frees a decoder, and a stop posts it too. A stop unmaps the
    // packet but keeps it in ctx.
    JPEGD_DECODER_S* dec = JPGGetDecoderFromFreeList(chn);
    while (dec == nullptr) {
        if (!g_vx_mpi_vdec_stThreadCtrl_pid.bParseStart) {
            unmap_packet(ctx);
            set_busy(ctx, 0);
            return;
        }
        sem_wait(&stParseSema);
        dec = JPGGetDecoderFromFreeList(chn);
    }

    const VDEC_JPEG_STREAMBUF_S& ring = ctx.stStreamBuf;
    if (VX_JPEG_Parse(dec->hDecoder, ring.au32Word[3], ring.au32Word[4], ctx.stPacket.au32PhyAddr[0],
                      ctx.apu8PacketVir[0], ctx.apu8PacketVir[1], len0, len1) != 0) {
        refuse_packet(chn, ctx, kResultFailed, ctx.stAttr.u32PicWidth, ctx.stAttr.u32PicHeight);
        JPGPutDecoderToFreeList(dec);
        set_busy(ctx, 0);
        return;
    }
    JPEG_IMAGE_INFO_S& info = ctx.stInfo;
    VX_JPEG_GetImageInfo(dec->hDecoder, &info);
    VX_S32 result = kResultOk;
    // The areas are compared in 64 bits so the products cannot wrap. A picture can exceed the
    // channel in one dimension and still pass: 4000x100 (400000) fits a 1920x1080 channel
    // (2073600).
    if (static_cast<VX_U64>(info.u32Width) * info.u32Height >
        static_cast<VX_U64>(ctx.stAttr.u32PicWidth) * ctx.stAttr.u32PicHeight) {
        result = kResultTooLarge;
    } else if (info.s32Format > 4) {
        result = kResultUnsupported;
    }
    if (result != kResultOk) {
        refuse_packet(chn, ctx, result, info.u32Width, info.u32Height);
        JPGPutDecoderToFreeList(dec);
        set_busy(ctx, 0);
        return;
    }

    // A buffer borrowed on an earlier pass is kept in stPicBuf and reused. Otherwise one is
    // borrowed, sized and formatted for this picture.
    bool have_buffer = ctx.stPicBuf.u32PhyAddr != 0;
    if (!have_buffer) {
        VDEC_JPEG_PICBUF_S b{};
        b.u32Width = info.u32Width;
        b.u32Height = info.u32Height;
        b.u32Format = static_cast<VX_U32>(info.s32Format);
        if (chn_ioctl(chn, VDEC_JPEG_LEND_PICBUF, &b) == 0 && b.u32PhyAddr != 0) {
            ctx.stPicBuf = b;
            have_buffer = true;
        }
    }
    if (have_buffer) {
        ctx.stSurface.u32PhyAddr = ctx.stPicBuf.u32PhyAddr;
        ctx.stSurface.u32Len = ctx.stPicBuf.u32Len;
        ctx.stSurface.pu8VirAddr = static_cast<VX_U8*>(VX_MPI_SYS_Mmap(ctx.stPicBuf.u32PhyAddr, ctx.stPicBuf.u32Len));
    }
    // With no buffer, or an unmappable one, the packet is unmapped but kept and the decoder is
    // reset and freed. The next pass parses the same packet again.
    if (!have_buffer || ctx.stSurface.pu8VirAddr == nullptr) {
        unmap_packet(ctx);
        VX_JPEG_ResetDec(dec->hDecoder);
        JPGPutDecoderToFreeList(dec);
        set_busy(ctx, 0);
        return;
    }

    chn_lock(ctx, __func__, __LINE__);
    // Checked again under the lock because a reset or destroy may start during the parse; the
    // picture is then dropped. stDecSema is posted anyway, and the decode thread simply finds
    // nothing queued.
    if (ctx.s32State == kChnResetting || ctx.s32State == kChnDestroying) {
        VX_JPEG_ResetDec(dec->hDecoder);
        JPGPutDecoderToFreeList(dec);
        unmap_picture(ctx);
        unmap_packet(ctx);
        ctx.bBusy = 0;
        chn_unlock(ctx, __func__, __LINE__);
        sem_post(&stDecSema);
        return;
    }
    chn_unlock(ctx, __func__, __LINE__);
    // The channel stays busy until decode_one clears it, so the parse thread skips it meanwhile.
    JPGPutDecoderToBusyList(dec);
    sem_post(&stDecSema);
}

void* JpegdParseThread(void* arg) {
    auto* ctrl = static_cast<JPEGD_THREAD_CTRL_S*>(arg);
    start_thread_common("VX_JpegdParseThread", "JpegdParseThread signal block error!");
    while (ctrl->bParseStart) {
        for (VX_S32 chn = 0; chn < VDEC_MAX_CHN_NUM && ctrl->bParseStart; ++chn) parse_channel(chn);
        // Pause between sweeps over all channels: 9 ms when the kernel reports the high-resolution
        // timer, 100 µs otherwise.
        usleep(g_s32HRTimer == 1 ? 9000 : 100);
    }
    return nullptr;
}

// Grey pictures get a neutral chroma plane: height / 2 rows of 128.
bool fill_grey_chroma(JPEGD_CHN_CTX_S& ctx, const JPEG_DEC_OUTINFO_S& out) {
    // The chroma plane's offset in the mapped surface is the distance between the two physical
    // addresses, so chroma must follow luma in the same buffer.
    const VX_U64 luma = static_cast<VX_U64>(out.u32ChromaPhyAddr) - out.u32LumaPhyAddr;
    const VX_U32 rows = out.u32Height / 2;
    // The buffer must hold the rows: a luma-sized one would be overrun.
    if (ctx.stSurface.u32Len < luma + static_cast<VX_U64>(out.u32LumaStride) * rows) return false;
    VX_U8* chroma = ctx.stSurface.pu8VirAddr + luma;
    // Rows sit one luma stride apart but only width bytes of each are set. For a height of 480,
    // 240 rows are filled.
    for (VX_U32 y = 0; y < rows; ++y) memset(chroma + static_cast<size_t>(y) * out.u32LumaStride, 128, out.u32Width);
    return true;
}

void decode_one(JPEGD_DECODER_S* dec) {
    const VX_S32 chn = dec->s32Chn;
    JPEGD_CHN_CTX_S& ctx = g_vx_mpi_vdec_stJpegdCtx_pid[chn];
    JPEG_DEC_OUTINFO_S out{};
    // Decodes into the surface that parse_channel mapped from the borrowed buffer.
    VX_S32 result = VX_JPEG_Decode(dec->hDecoder, &ctx.stSurface, &out) == 0 ? kResultOk : kResultFailed;
    VX_U32 chroma_stride = out.u32ChromaStride;
    // Format 0 gets its chroma filled here, and the report then uses the luma stride for chroma. A
    // buffer too small for that chroma turns the picture into a failure.
    if (result == kResultOk && out.s32Format == 0) {
        if (fill_grey_chroma(ctx, out)) {
            chroma_stride = out.u32LumaStride;
        } else {
            result = kResultFailed;
        }
    }
    VDEC_JPEG_REPORT_S rep{};
    // The borrowed buffer's tag goes out whether the picture succeeded or failed.
    rep.au32Word[6] = ctx.stPicBuf.u32Tag;
    if (result == kResultOk) {
        report_result(chn, result, out.u32Width, out.u32Height);
        rep.au32Word[0] = 1;
        rep.au32Word[1] = 1;
        // Each 64-bit value is split into its low word followed by its high word.
        rep.au32Word[2] = static_cast<VX_U32>(out.u64LumaSum);
        rep.au32Word[3] = static_cast<VX_U32>(out.u64LumaSum >> 32);
        rep.au32Word[4] = static_cast<VX_U32>(ctx.stPacket.u64PTS);
        rep.au32Word[5] = static_cast<VX_U32>(ctx.stPacket.u64PTS >> 32);
        rep.au32Word[7] = 1;
        rep.au32Word[8] = out.u32Width;
        rep.au32Word[9] = out.u32Height;
        rep.au32Word[10] = out.u32LumaPhyAddr;
        rep.au32Word[11] = out.u32LumaStride;
        rep.au32Word[12] = out.u32ChromaPhyAddr;
        // Computed in 32 bits. For example, a chroma stride of 1920 and a height of 1080 put this
        // 1036800 bytes after the chroma address.
        rep.au32Word[13] = out.u32ChromaPhyAddr + chroma_stride * out.u32Height / 2;
        rep.au32Word[14] = chroma_stride;
    } else {
        // On failure the size parsed earlier is reported, together with the buffer's address in
        // place of the plane layout.
        report_result(chn, result, ctx.stInfo.u32Width, ctx.stInfo.u32Height);
        rep.au32Word[0] = static_cast<VX_U32>(out.s32Format);
        rep.au32Word[8] = ctx.stInfo.u32Width;
        rep.au32Word[9] = ctx.stInfo.u32Height;
        rep.au32Word[10] = ctx.stPicBuf.u32PhyAddr;
    }
    check_reply(chn_ioctl(chn, VDEC_JPEG_REPORT_PIC, &rep), false);
    // The packet goes back and the buffer is forgotten before the busy flag clears. The next parse
    // pass therefore starts with both empty.
    give_packet(chn, ctx);
    unmap_picture(ctx);
    unmap_packet(ctx);
    memset(&ctx.stPicBuf, 0, sizeof ctx.stPicBuf);
    set_busy(ctx, 0);
    JPGPutDecoderToFreeList(dec);
    sem_post(&stParseSema);
}

void* JpegdDecodeThread(void* arg) {
    auto* ctrl = static_cast<JPEGD_THREAD_CTRL_S*>(arg);
    start_thread_common("VX_JpegdDecodeThread", "JpegdDecodeThread signal block error!");
    // An empty busy list means waiting on stDecSema, which parse_channel and JPGStopThreads post.
    while (ctrl->bDecodeStart) {
        JPEGD_DECODER_S* dec = JPGGetDecoderFromBusyList();
        if (dec == nullptr) {
            sem_wait(&stDecSema);
            continue;
        }
        decode_one(dec);
    }
    // Pictures still queued at a stop keep their packet and buffer held for the
    // channel's reset or destroy; only the mappings and the busy flag go.
    while (JPEGD_DECODER_S* dec = JPGGetDecoderFromBusyList()) {
        // Each leftover decoder is reset before it returns to the free list.
        JPEGD_CHN_CTX_S& ctx = g_vx_mpi_vdec_stJpegdCtx_pid[dec->s32Chn];
        VX_JPEG_ResetDec(dec->hDecoder);
        unmap_picture(ctx);
        unmap_packet(ctx);
        set_busy(ctx, 0);
        JPGPutDecoderToFreeList(dec);
    }
    return nullptr;
}

// Clearing running makes a second join of the same thread do nothing.
void join(thread_id& t) {
    if (!t.running) return;
    pthread_join(t.id, nullptr);
    t.running = false;
}

}  // namespace

// The decoders must exist before either thread runs. If the parse thread fails to start, only the
// decoders are undone. If the decode thread fails, JPGStopThreads stops the parse thread and
// destroys the decoders.
VX_S32 JPGStartThreads() {
    if (JPGCreateDecoder() != 0) {
        printf("JPGCreateDecoder err !");
        return kErrNoBuf;
    }
    JPEGD_THREAD_CTRL_S& ctrl = g_vx_mpi_vdec_stThreadCtrl_pid;
    ctrl.bParseStart = 1;
    if (pthread_create(&g_JpegParse_Thread_pid.id, nullptr, JpegdParseThread, &ctrl) != 0) {
        ctrl.bParseStart = 0;
        JPGDestroyDecoder();
        return kErrNoBuf;
    }
    g_JpegParse_Thread_pid.running = true;
    ctrl.bDecodeStart = 1;
    if (pthread_create(&g_JpegDec_Thread_pid.id, nullptr, JpegdDecodeThread, &ctrl) != 0) {
        ctrl.bDecodeStart = 0;
        JPGStopThreads();
        return kErrNoBuf;
    }
    g_JpegDec_Thread_pid.running = true;
    return 0;
}

// The parse thread goes first: it may wait for a decoder that only the decode
// thread gives back. The decoders go once neither thread can touch them.
void JPGStopThreads() {
    JPEGD_THREAD_CTRL_S& ctrl = g_vx_mpi_vdec_stThreadCtrl_pid;
    // Does nothing when neither thread was started, so a repeated stop is harmless.
    if (!g_JpegParse_Thread_pid.running && !g_JpegDec_Thread_pid.running) return;
    ctrl.bParseStart = 0;
    // Wakes the parse thread if it is waiting for a decoder, so it sees the cleared flag.
    sem_post(&stParseSema);
    join(g_JpegParse_Thread_pid);
    ctrl.bDecodeStart = 0;
    // Wakes the decode thread if it is waiting on an empty busy list.
    sem_post(&stDecSema);
    join(g_JpegDec_Thread_pid);
    JPGDestroyDecoder();
}

}  // namespace jpegd
}  // namespace mpi
