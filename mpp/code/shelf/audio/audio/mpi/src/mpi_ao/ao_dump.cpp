// Dump files of the playback engine's input and output, as the driver's dump
// request (X26) asks; problems here never fail a frame.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "ao_internal.h"
#include "mpi_internal.h"
#include "platform/platform.h"

namespace ao {

namespace {

// Per channel, records whether the dump files are open and how many bytes each has taken, for
// comparison with the driver's size limit.
struct dump_state {
    VX_U32 bActive;
    VX_U32 au32Bytes[2]; // input file, output file
};
dump_state g_dumps[AO_CHN_NUM];
// Paces flushing only; shared by every channel.
std::atomic<VX_U32> g_flush[2];

// Counts the bytes even when fwrite falls short, so a failing disk still reaches the size limit.
// Flushes and syncs once this kind's shared counter passes 51200 bytes since its last reset.
void write_one(FILE* f, const VX_U8* data, VX_U32 bytes, VX_U32& count, int kind) {
    if (fwrite(data, 1, bytes, f) != bytes) printf("Write Error\n");
    count += bytes;
    if (g_flush[kind].fetch_add(bytes) + bytes > 51200) {
        g_flush[kind].store(0);
        fflush(f);
        fsync(fileno(f));
    }
}

// Names both files after the sample rate in kHz; for example, 16000 gives 16K. The caller's name
// is cut to 255 minus the fixed text's length. If either file fails to open, both are closed and
// the driver's save request is switched off, so later frames see bCfg 0.
bool open_files(int dev, int chn, const AUDIO_SAVE_FILE_INFO_S& info) {
    const int idx = index_of(dev, chn);
    AIO_ATTR_S a;
    if (get_pub_attr(dev, &a) != 0) return false;
    const int k = static_cast<int>(a.enSamplerate / 1000);
    char fixed[64];
    snprintf(fixed, sizeof fixed, "Sin_AoDev%d_Chn%d_%dK_.pcm", dev, chn, k);
    char name[AUDIO_SAVE_PATH_LEN];
    const int keep = std::max(0, 255 - static_cast<int>(strlen(fixed)));
    snprintf(name, sizeof name, "%.*s", keep, info.aFileName);
    char path[2 * AUDIO_SAVE_PATH_LEN + 64];
    snprintf(path, sizeof path, "%s/Sin_AoDev%d_Chn%d_%dK_%s.pcm", info.aFilePath, dev, chn, k, name);
    pfdAoIn[idx] = plat_fopen(path, "wb+");
    snprintf(path, sizeof path, "%s/Sou_AoDev%d_Chn%d_%dK_%s.pcm", info.aFilePath, dev, chn, k, name);
    pfdAoOut[idx] = plat_fopen(path, "wb+");
    if (pfdAoIn[idx] && pfdAoOut[idx]) return true;
    close_dumps(idx);
    printf("DevId:%d, AoChn:%d, open file failed when save vqe data!Please check your Filepath!\n", dev, chn);
    AUDIO_SAVE_FILE_INFO_S back = info;
    back.bCfg = 0;
    plat_ioctl(fd(idx), AO_SAVE_FILE, &back);
    return false;
}

}  // namespace

// Also resets the channel's byte counts and both shared flush counters.
void close_dumps(int index) {
    for (FILE** f : {&pfdAoIn[index], &pfdAoOut[index]}) {
        if (*f) fclose(*f);
        *f = nullptr;
    }
    g_dumps[index] = dump_state();
    g_flush[0].store(0);
    g_flush[1].store(0);
}

// Polled once per processed frame, and the driver's save record decides what happens. Off closes
// open files; on opens them at the first frame. The engine input is written from work buffer 0 and
// the output from buffer 2.
void save_frames(int dev, int chn, VX_U32 in_bytes, VX_U32 out_bytes) {
    const int idx = index_of(dev, chn);
    if (bind_fd(idx) != 0) return;
    AUDIO_SAVE_FILE_INFO_S info;
    memset(&info, 0, sizeof info);
    if (plat_ioctl(fd(idx), AO_QUERY_FILE, &info) != 0) return;
    dump_state& d = g_dumps[idx];
    if (info.bCfg == 0) {
        if (d.bActive == 1) close_dumps(idx);
        return;
    }
    if (d.bActive == 0) {
        if (!open_files(dev, chn, info)) return;
        d.bActive = 1;
        g_flush[0].store(0);
        g_flush[1].store(0);
    }
    AO_CHN_CTX_S& c = ao::chn(idx);
    // u32FileSize counts KiB. Once either file reaches it, the request is switched off. The files
    // are closed only if the driver accepts; otherwise writing stops and the switch-off is tried
    // again on the next frame.
    const uint64_t limit = uint64_t(info.u32FileSize) * 1024;
    if (d.au32Bytes[0] < limit) write_one(pfdAoIn[idx], c.apu8WorkBuf[0], in_bytes, d.au32Bytes[0], 0);
    if (d.au32Bytes[1] < limit) write_one(pfdAoOut[idx], c.apu8WorkBuf[2], out_bytes, d.au32Bytes[1], 1);
    if (d.au32Bytes[0] >= limit || d.au32Bytes[1] >= limit) {
        AUDIO_SAVE_FILE_INFO_S back = info;
        back.bCfg = 0;
        back.u32FileSize = 1;
        if (plat_ioctl(fd(idx), AO_SAVE_FILE, &back) == 0) close_dumps(idx);
    }
}

}  // namespace ao
