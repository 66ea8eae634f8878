// Dump files of the enhancement step: the input before processing, the
// reference and the output, up to a size limit per file.
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "aenc_internal.h"
#include "mpi_internal.h"
#include "platform/platform.h"

extern "C" {
// Open dump files per channel, one table per kind; null means no file.
FILE* pfdAencIn[AENC_MAX_CHN_NUM];
FILE* pfdAencOut[AENC_MAX_CHN_NUM];
FILE* pfdAencRef[AENC_MAX_CHN_NUM];
}

namespace aenc {

namespace {

enum { kIn = 0, kOut = 1, kRef = 2 };
FILE** const kTables[3] = {pfdAencIn, pfdAencOut, pfdAencRef};
const char* const kPrefix[3] = {"Sin", "Sou", "Rin"};

// Bytes written to each kind of file since the last flush, all channels.
std::atomic<VX_U32> g_dump_bytes[3];
// When a kind's shared counter passes 51200 bytes, the file being written at that moment is
// flushed and synced and the count starts again.
constexpr VX_U32 kFlushBytes = 51200;

// The limit is checked before writing, so a file can end past it by up to one frame. For example,
// 1000 bytes against a 1024 limit still takes a 320-byte frame, reaching 1320.
void write_dump(int c, int kind, const void* src, VX_U32 len, VX_U32 limit) {
    channel& ch = chn(c);
    FILE* f = kTables[kind][c];
    if (!f || ch.au32DumpBytes[kind] >= limit) return;
    if (fwrite(src, 1, len, f) != len) printf("Write Error\n");
    ch.au32DumpBytes[kind] += len;
    if ((g_dump_bytes[kind] += len) > kFlushBytes) {
        g_dump_bytes[kind] = 0;
        fflush(f);
        fsync(fileno(f));
    }
}

bool open_dumps(int c, const AUDIO_SAVE_FILE_INFO_S& req, int dev, int ai_chn) {
    char fixed[64];
    snprintf(fixed, sizeof fixed, "Sin_AiDev%d_AiChn%d_.pcm", dev, ai_chn);
    // The name is cut so that it plus the fixed part fits in 255 characters; the directory is not
    // counted. For device 0, channel 0 the fixed part is 22 long, which leaves 233.
    const size_t room = 255 > strlen(fixed) ? 255 - strlen(fixed) : 0;
    const std::string name(req.aFileName, strnlen(req.aFileName, std::min(room, sizeof req.aFileName)));
    const std::string dir(req.aFilePath, strnlen(req.aFilePath, sizeof req.aFilePath));
    for (int k = 0; k < 3; ++k) {
        char path[512];
        snprintf(path, sizeof path, "%s/%s_AiDev%d_AiChn%d_%s.pcm", dir.c_str(), kPrefix[k], dev, ai_chn,
                 name.c_str());
        kTables[k][c] = fopen(path, "wb+");
        // A failed open closes the files opened before it, so a channel has all three files or
        // none.
        if (!kTables[k][c]) {
            for (int j = 0; j < k; ++j) {
                fclose(kTables[j][c]);
                kTables[j][c] = nullptr;
            }
            return false;
        }
    }
    return true;
}

void forget_dumps(int c) {
    for (FILE** t : kTables) {
        if (t[c]) fclose(t[c]);
        t[c] = nullptr;
    }
    channel& ch = chn(c);
    ch.bDumpOpen = false;
    for (auto& n : ch.au32DumpBytes) n = 0;
    // Resets the shared flush counters, which belong to all channels, not only this one.
    for (auto& n : g_dump_bytes) n = 0;
}

}  // namespace

void close_dump_files(int c) {
    forget_dumps(c);
}

// Reads the driver's dump setting on every frame. A newly set flag opens the three files, a set
// flag writes this frame, and a cleared flag closes any open files. Once any file reaches
// u32FileSize kilobytes (4 gives 4096 bytes), the driver is told to stop and the files are closed.
void AencSaveFile(int c, int dev, int ai_chn, const VX_U8* input, VX_U32 input_len, const AUDIO_FRAME_S& out,
                  const AEC_FRAME_S* ref) {
    channel& ch = chn(c);
    int fd;
    if (chn_fd(c, &fd) != 0) return;
    AUDIO_SAVE_FILE_INFO_S req;
    memset(&req, 0, sizeof req);
    if (plat_ioctl(fd, AENC_GET_SAVE_FILE, &req) != 0) {
        MPI_TRACE("get aenc dumpfile cfg error!\n");
        return;
    }
    if (req.bCfg && !ch.bDumpOpen) {
        if (!open_dumps(c, req, dev, ai_chn)) {
            printf("AeChn:%d, open file failed when save vqe data!Please check your Filepath!\n", c);
            req.bCfg = 0;
            if (plat_ioctl(fd, AENC_SET_SAVE_FILE, &req) != 0) MPI_TRACE("set aenc dumpfile cfg error!\n");
            return;
        }
        ch.bDumpOpen = true;
        for (auto& n : g_dump_bytes) n = 0;
    }
    if (ch.bDumpOpen && req.bCfg) {
        const VX_U32 limit = req.u32FileSize * 1024;
        const VX_U32 len = out.u32Len;
        // The step may have lengthened the frame: the input copy and the
        // reference hold only what they held.
        write_dump(c, kIn, input, std::min(len, input_len), limit);
        write_dump(c, kOut, out.pVirAddr[0], len, limit);
        if (ref && ref->bValid)
            write_dump(c, kRef, ref->stRefFrame.pVirAddr[0], std::min(len, ref->stRefFrame.u32Len), limit);
        const bool full = std::any_of(std::begin(ch.au32DumpBytes), std::end(ch.au32DumpBytes),
                                      [&](VX_U32 n) { return n >= limit; });
        if (full) {
            req.bCfg = 0;
            req.u32FileSize = 1;
            // If the driver refuses, the files stay open and the check repeats on the next frame.
            if (plat_ioctl(fd, AENC_SET_SAVE_FILE, &req) != 0) {
                MPI_TRACE("set aenc dumpfile cfg error!\n");
                return;
            }
            forget_dumps(c);
        }
        return;
    }
    if (!req.bCfg && ch.bDumpOpen) forget_dumps(c);
}

}  // namespace aenc
