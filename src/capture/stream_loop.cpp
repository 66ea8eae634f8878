/*
 * Drains the video and audio encoders of one pipeline build by polling every encoder descriptor
 * plus an eventfd wake, one pass per wake-up. Video packs are joined in one reusable buffer per
 * codec and handed to frame dispatch, and audio packets go out as shared buffers. After each pass
 * the loop serves pending group restarts, collects descriptors again when a restart ran, and
 * returns once the stream generation has moved. stop_stream_loop reaches it from any thread
 * through the eventfd.
 */
#include "capture/stream_loop.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "capture/comm_print.h"
#include "capture/frame_dispatch.h"
#include "capture/pipeline.h"
#include "buffers/buffer.h"
#include "capture/media_loop.h"
#include "buffers/shared_buffer.h"
#include "delivery/outlets.h"
#include "mpi_aenc.h"
#include "mpi_sys.h"

namespace {

// The clock the encoders stamp frames with: the muxers map it to the wall clock.
int64_t pts_clock_us() {
    VX_U64 now = 0;
    return VX_MPI_SYS_GetCurPts(&now) == 0 ? static_cast<int64_t>(now) : -1;
}
// Runs during static initialisation and binds the outlets' capture clock to pts_clock_us; the
// comma expression makes the assignment an initialiser that yields true.
[[maybe_unused]] const bool g_clock_bound = (outlets().capture_clock_us = pts_clock_us, true);

constexpr int kWaitMs = 5000;

int wake_fd() {
    // Created once and non-blocking, so the drain in the loop never waits. Writes add to one
    // counter that a single read clears, so several stops cost one wake. A failed creation gives
    // -1, which poll skips.
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// Joins the packs of one frame; key frames are handed on twice from the same
// buffer: up to the picture parameter set (type 2), then whole (type 1).
int assemble_video(dizu::buffer& buf, int stream, int payload, uint32_t pps_type, const VENC_STREAM_S& st) {
    // The storage is kept across frames and only its size is reset. A frame with no packs is still
    // dispatched, empty and with type 0.
    buf.size = 0;
    if (st.u32PackCount == 0) {
        dispatch_video_frame(stream, payload, buf.data, 0, 0, 0);
        return 0;
    }
    bool pps_seen = false;
    int64_t pts = 0;
    for (uint32_t i = 0; i < st.u32PackCount; ++i) {
        const VENC_PACK_S& p = st.pstPack[i];
        // An offset beyond the length gives an empty pack instead of a wrapped length. Growing
        // past 32 bits drops the frame, as does a failed resize, but both still return 0, so the
        // stream is released as usual.
        const uint32_t len = p.u32Len > p.u32Offset ? p.u32Len - p.u32Offset : 0;
        const uint32_t old = buf.size;
        if (uint64_t(old) + len > 0xFFFFFFFFull) return 0;
        if (!buf.resize(old + len)) return 0;  // frame dropped; buffer as it was
        memcpy(buf.data + old, p.pu8Addr + p.u32Offset, len);
        pts = static_cast<int64_t>(p.u64PTS);
        // For packs A, B and C, with B of type pps_type, A+B goes out as type 2 with B's
        // timestamp. Then A+B+C goes out as type 1 with C's timestamp.
        if (p.u32DataType == pps_type) {
            dispatch_video_frame(stream, payload, buf.data, buf.size, 2, pts);
            pps_seen = true;
        }
    }
    dispatch_video_frame(stream, payload, buf.data, buf.size, pps_seen ? 1 : 0, pts);
    return 0;
}

dizu::buffer& h264_buffer() {
    static dizu::buffer buf;
    return buf;
}
dizu::buffer& h265_buffer() {
    static dizu::buffer buf;
    return buf;
}
dizu::buffer& jpeg_buffer() {
    static dizu::buffer buf;
    return buf;
}

}  // namespace

void stream_loop_wake() {
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd(), &one, sizeof one);
    (void)n;
}

int frame_assemble_h264(int stream, const VENC_STREAM_S& st) { return assemble_video(h264_buffer(), stream, 96, 8, st); }

int frame_assemble_h265(int stream, const VENC_STREAM_S& st) {
    return assemble_video(h265_buffer(), stream, 265, 34, st);
}

int frame_assemble_jpeg(int stream, const VENC_STREAM_S& st) {
    dizu::buffer& buf = jpeg_buffer();
    buf.size = 0;
    int64_t pts = 0;
    for (uint32_t i = 0; i < st.u32PackCount; ++i) {
        const VENC_PACK_S& p = st.pstPack[i];
        const uint32_t len = p.u32Len > p.u32Offset ? p.u32Len - p.u32Offset : 0;
        const uint32_t old = buf.size;
        if (uint64_t(old) + len > 0xFFFFFFFFull) return 0;
        if (!buf.resize(old + len)) return 0;
        memcpy(buf.data + old, p.pu8Addr + p.u32Offset, len);
        pts = static_cast<int64_t>(p.u64PTS);
    }
    dispatch_video_frame(stream, 1002, buf.data, buf.size, 10, pts);
    return 0;
}

// Payloads 26 and 1002 share the JPEG path, which always dispatches as 1002 with type 10. The
// assemblers always return 0, so only an unknown payload yields -1.
int assemble_by_payload(int chn, uint32_t payload, const VENC_STREAM_S& st) {
    const int stream = stream_of_channel(chn);
    switch (payload) {
        case 96:
            return frame_assemble_h264(stream, st);
        case 265:
            return frame_assemble_h265(stream, st);
        case 26:
        case 1002:
            return frame_assemble_jpeg(stream, st);
        default:
            return -1;
    }
}

int SaveVideoStream(int chn, uint32_t payload) {
    VENC_STREAM_S st;
    memset(&st, 0, sizeof st);
    VencChnStatus stat;
    memset(&stat, 0, sizeof stat);
    int32_t ret = VX_MPI_VENC_Query(chn, &stat);
    if (ret != 0) {
        COMM_PRT("SaveVideoStream", 220, "VX_MPI_VENC_Query chn[%d] failed with %#x!\n", chn, ret);
        return -1;
    }
    // Asks for at least one pack, so a count of 0 still gives GetStream a pointer.
    st.pstPack = static_cast<VENC_PACK_S*>(calloc(stat.u32CurPacks ? stat.u32CurPacks : 1, sizeof(VENC_PACK_S)));
    if (!st.pstPack) {
        COMM_PRT("SaveVideoStream", 231, "malloc stream pack failed!\n");
        return -1;
    }
    st.u32PackCount = stat.u32CurPacks;
    ret = VX_MPI_VENC_GetStream(chn, &st, 1);
    if (ret != 0) {
        free(st.pstPack);
        COMM_PRT("SaveVideoStream", 244, "VX_MPI_VENC_GetStream failed with %#x!\n", ret);
        return -1;
    }
    if (assemble_by_payload(chn, payload, st) != 0) {
        // The release rewrites the packs through pstPack: release, then free.
        COMM_PRT("SaveVideoStream", 256, "save stream failed!\n");
        VX_MPI_VENC_ReleaseStream(chn, &st);
        free(st.pstPack);
        return -1;
    }
    ret = VX_MPI_VENC_ReleaseStream(chn, &st);
    free(st.pstPack);
    return ret == 0 ? 0 : -1;
}

void save_audio_stream(int chn, const uint8_t* data, uint32_t size, uint64_t pts) {
    dizu::shared_buffer frame;
    if (!frame.buffer->assign(data, size)) return;  // dropped; the packet is still released
    frame.index = chn;
    frame.kind = 50;
    frame.type = 0;
    frame.pts = static_cast<int64_t>(pts);
    dispatch_audio_frame(frame);
}

int SaveAudioStream(int chn) {
    AUDIO_STREAM_S s;
    memset(&s, 0, sizeof s);
    // A failed get is printed and reported as 0. Otherwise the release's result is returned, and
    // the loop ignores it.
    int32_t ret = VX_MPI_AENC_GetStream(chn, &s, 0);
    if (ret != 0) {
        printf("%s: VX_MPI_AENC_GetStream(%d), failed with %#x!\n", "SaveAudioStream", chn, ret);
        return 0;
    }
    save_audio_stream(chn, s.pStream, s.u32Len, s.u64TimeStamp);
    return VX_MPI_AENC_ReleaseStream(chn, &s);
}

// A video channel whose attributes cannot be read is marked -1 and skipped. A channel that exists
// but gives no descriptor fails the call with -1, which ends the stream loop. The audio slots are
// cleared first, so at the first audio failure the later channels stay -1 and the loop runs
// without them.
int GetSelectFD(int video_fds[16], int audio_fds[8], int* max_fd, uint32_t payloads[16]) {
    for (int c = 0; c < 16; ++c) {
        VENC_CHN_ATTR_S attr;
        memset(&attr, 0, sizeof attr);
        if (VX_MPI_VENC_GetChnAttr(c, &attr) != 0) {
            video_fds[c] = -1;
            continue;
        }
        payloads[c] = attr.enType;
        video_fds[c] = VX_MPI_VENC_GetFd(c);
        if (video_fds[c] < 0) {
            COMM_PRT("GetSelectFD", 309, "VX_MPI_VENC_GetFd failed with %#x!\n", video_fds[c]);
            return -1;
        }
        if (video_fds[c] > *max_fd) *max_fd = video_fds[c];
    }
    for (int c = 0; c < 8; ++c) audio_fds[c] = -1;
    for (int c = 0; c < 8; ++c) {
        const int fd = VX_MPI_AENC_GetFd(c);
        if (fd < 0) {
            COMM_PRT("GetSelectFD", 324, "VX_MPI_AENC_GetFd failed with %#x!\n", fd);
            return 0;
        }
        audio_fds[c] = fd;
        if (fd > *max_fd) *max_fd = fd;
    }
    return 0;
}

int VX88XXX_COMM_VENC_GetVencStreamProc(uint32_t generation) {
    int video_fds[16], audio_fds[8];
    uint32_t payloads[16] = {};
    int max_fd = 0;
    // True on the first pass and after a restart, when encoder channels may have been stopped and
    // started again.
    bool rebuild = true;
    for (;;) {
        if (rebuild) {
            const int ret = GetSelectFD(video_fds, audio_fds, &max_fd, payloads);
            if (ret != 0) return ret;
        }
        // poll, not select: descriptors may lie above 1024.
        struct pollfd fds[1 + 16 + 8];
        int where[1 + 16 + 8];  // 0..15 video channel, 16..23 audio channel 0..7
        int n = 0;
        // The poll set is built fresh each pass. where maps each entry back to its channel, so
        // video channel 13 stays 13 and audio channel 2 becomes 18.
        fds[n] = {wake_fd(), POLLIN, 0};
        where[n++] = -1;
        for (int c = 0; c < 16; ++c)
            if (video_fds[c] != -1) {
                fds[n] = {video_fds[c], POLLIN, 0};
                where[n++] = c;
            }
        for (int c = 0; c < 8; ++c)
            if (audio_fds[c] >= 0) {
                fds[n] = {audio_fds[c], POLLIN, 0};
                where[n++] = 16 + c;
            }
        const int r = ::poll(fds, static_cast<nfds_t>(n), kWaitMs);
        if (r < 0) {
            // An interrupted poll starts the pass again with rebuild unchanged, so on the first
            // pass the descriptors are collected once more.
            if (errno == EINTR) continue;
            COMM_PRT("VX88XXX_COMM_VENC_GetVencStreamProc", 396, "select failed!\n");
            return 0;
        }
        if (r == 0) {
            COMM_PRT("VX88XXX_COMM_VENC_GetVencStreamProc", 401, "get venc stream time out, exit thread\n");
            return 0;
        }
        for (int i = 0; i < n; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            if (where[i] < 0) {
                uint64_t v;
                ssize_t got = ::read(wake_fd(), &v, sizeof v);
                (void)got;
            } else if (where[i] < 16) {
                SaveVideoStream(where[i], payloads[where[i]]);
            }
        }
        // Audio is saved in a second sweep, after every ready video channel of the pass.
        for (int i = 0; i < n; ++i)
            if (where[i] >= 16 && (fds[i].revents & POLLIN)) SaveAudioStream(where[i] - 16);
        rebuild = false;
        for (int g = 0; g < 4; ++g)
            if (take_group_restart(g) != 0) {
                restart_group(g);
                rebuild = true;
            }
        // The check comes after the pass, not before the poll. A stop raised before this loop
        // started has left the eventfd counter set, so the first poll returns at once and this
        // check ends the loop.
        if (stream_generation() != generation) return 0;
    }
}
