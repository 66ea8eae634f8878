// Dump files of a capture channel's enhancement: the input before it, the
// output and the echo reference, up to the requested size per file.
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "ai_internal.h"
#include "mpi_internal.h"
#include "platform/platform.h"

namespace ai {

namespace {

// These indices select the entry in kTables, the entry in kPrefix and the counter in
// au32DumpBytes, so a kind's file, name prefix and byte count stay in step.
enum { kIn = 0, kOut = 1, kRef = 2 };
// Each entry is an array of open files indexed by channel index. A null entry means that kind has
// no open file for that channel.
FILE** const kTables[3] = {pfdAiIn, pfdAiOut, pfdAiRef};
const char* const kPrefix[3] = {"Sin", "Sou", "Rin"};
// Once more than 51200 bytes of one kind have been written across all channels, the file whose
// write crossed the mark is flushed and synced. For example, 40 writes of 1280 bytes make exactly
// 51200 and do not sync; the 41st write does.
constexpr VX_U32 kSyncBytes = 51200;
// Bytes written to each kind of file since its last sync, all channels.
VX_U32 g_sync_bytes[3];
pthread_mutex_t g_sync_mutex = PTHREAD_MUTEX_INITIALIZER;

// The write is skipped when there is no file, no source or the channel's count for that kind has
// reached the limit. A single write can overshoot the limit: with 1000 bytes counted, a limit of
// 1024 and a 640-byte write, the count becomes 1640. The count also grows by len on a short write.
void write_dump(int index, int kind, const void* src, VX_U32 len, VX_U32 limit) {
    channel& c = chn(index);
    FILE* f = kTables[kind][index];
    if (!f || !src || c.au32DumpBytes[kind] >= limit) return;
    if (fwrite(src, 1, len, f) != len) MPI_TRACE_FN("AiSaveFile", "Write Error\n");
    c.au32DumpBytes[kind] += len;
    pthread_mutex_lock(&g_sync_mutex);
    // The shared counter is reset under the mutex, so only the one writer whose bytes crossed the
    // mark syncs.
    const bool sync = (g_sync_bytes[kind] += len) > kSyncBytes;
    if (sync) g_sync_bytes[kind] = 0;
    pthread_mutex_unlock(&g_sync_mutex);
    if (sync) {
        fflush(f);
        fsync(fileno(f));
    }
}

bool open_dumps(int index, const AUDIO_SAVE_FILE_INFO_S& req, int d, int ch) {
    AIO_ATTR_S a;
    if (pub_attr(d, &a) != 0) return false;
    const channel& c = chn(index);
    // The output file's name carries the resampler's output rate when resampling is on. The input
    // and reference files carry the device rate.
    const VX_U32 rates[3] = {a.enSamplerate, c.bResmpEnable ? c.stResmpAttr[2] : a.enSamplerate, a.enSamplerate};
    char fixed[64];
    snprintf(fixed, sizeof fixed, "Sin_AiDev%d_Chn%d_%dK_.pcm", d, ch, (int)(a.enSamplerate / 1000));
    // The caller's name is cut so that it plus the fixed part fits in 255 characters, and it is
    // also cut to the size of the field. For example, a 28-character fixed part leaves room for
    // 227 characters. Paths longer than the 512-byte buffer are truncated by snprintf.
    const size_t room = 255 > strlen(fixed) ? 255 - strlen(fixed) : 0;
    const std::string name(req.aFileName, strnlen(req.aFileName, std::min(room, sizeof req.aFileName)));
    const std::string dir(req.aFilePath, strnlen(req.aFilePath, sizeof req.aFilePath));
    for (int k = 0; k < 3; ++k) {
        char path[512];
        snprintf(path, sizeof path, "%s/%s_AiDev%d_Chn%d_%dK_%s.pcm", dir.c_str(), kPrefix[k], d, ch,
                 (int)(rates[k] / 1000), name.c_str());
        kTables[k][index] = fopen(path, "wb+");
        // Opening is all or nothing: if the k-th file fails, the ones already opened are closed
        // and their slots cleared.
        if (!kTables[k][index]) {
            for (int j = 0; j < k; ++j) {
                fclose(kTables[j][index]);
                kTables[j][index] = nullptr;
            }
            return false;
        }
    }
    return true;
}

}  // namespace

// The global sync counters restart for every kind. This also resets the sync progress of other
// channels' files.
void close_dumps(int index) {
    for (FILE** t : kTables) {
        if (t[index]) fclose(t[index]);
        t[index] = nullptr;
    }
    channel& c = chn(index);
    memset(c.au32DumpBytes, 0, sizeof c.au32DumpBytes);
    c.bDumpActive = 0;
    pthread_mutex_lock(&g_sync_mutex);
    memset(g_sync_bytes, 0, sizeof g_sync_bytes);
    pthread_mutex_unlock(&g_sync_mutex);
}

// The driver's dump request is asked for on every frame. While its bCfg is 0, any open files are
// closed and nothing is written.
void save_file(int d, int ch, const VX_U8* in, VX_U32 in_len, const AUDIO_FRAME_S& out, const AUDIO_FRAME_S* ref) {
    const int index = index_of(d, ch);
    channel& c = chn(index);
    AUDIO_SAVE_FILE_INFO_S req;
    memset(&req, 0, sizeof req);
    if (plat_ioctl(fd(index), AI_QUERY_FILE, &req) != 0) return;
    if (!req.bCfg) {
        if (c.bDumpActive) close_dumps(index);
        return;
    }
    if (!c.bDumpActive) {
        if (!open_dumps(index, req, d, ch)) {
            printf("DevId:%d, AiChn:%d, open file failed when save vqe data!Please check your Filepath!\n", d, ch);
            // The request is cleared in the driver, so the next frame does not try again to open a
            // path that fails.
            req.bCfg = 0;
            plat_ioctl(fd(index), AI_SAVE_FILE, &req);
            return;
        }
        c.bDumpActive = 1;
        pthread_mutex_lock(&g_sync_mutex);
        memset(g_sync_bytes, 0, sizeof g_sync_bytes);
        pthread_mutex_unlock(&g_sync_mutex);
    }
    // u32FileSize is counted in KiB. For example, 100 gives a limit of 102400 bytes for each file.
    const VX_U32 limit = req.u32FileSize * 1024;
    write_dump(index, kIn, in, in_len, limit);
    write_dump(index, kOut, out.pVirAddr[0], out.u32Len, limit);
    // The reference plane is written with its length capped at the input length.
    if (ref) write_dump(index, kRef, ref->pVirAddr[0], std::min(in_len, ref->u32Len), limit);
    // Once any file reaches the limit, the request is cleared in the driver with size 1. The files
    // are closed only if the driver accepts that clear. Otherwise they stay open, and only the
    // full file stops being written.
    if (std::any_of(std::begin(c.au32DumpBytes), std::end(c.au32DumpBytes), [&](VX_U32 n) { return n >= limit; })) {
        req.bCfg = 0;
        req.u32FileSize = 1;
        if (plat_ioctl(fd(index), AI_SAVE_FILE, &req) == 0) close_dumps(index);
    }
}

}  // namespace ai
