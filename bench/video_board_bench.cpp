// The virtual board's cost per encoder stream: 1, 4 and 16 live streams built
// through the media library as the pipeline builds them (group g: device
// 2(3 - g), capture channel 8(3 - g), process group 3 - g, encoder channels
// 12 - 4g + s), at the default stream sizes (1920x1080 H.264, 1280x720, 640x360,
// 640x360) from 1080p30 inputs. Reports CPU (percent of one core) and resident
// memory per stream, and the frame rate each stream reached, in live mode and in
// the replay mode (a loop encoded once per channel, played with new times).
//
//   video_board_bench [seconds per run, default 4]
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mpi_sys.h"
#include "mpi_venc.h"
#include "mpi_vi.h"
#include "mpi_vpss.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

struct stream_size {
    int w, h;
    uint32_t kbps;
};
// Indexed by stream number within a group: stream s of every group gets kStreams[s]. run labels
// channel i with kStreams[i % 4].
const stream_size kStreams[4] = {{1920, 1080, 4000}, {1280, 720, 2000}, {640, 360, 800}, {640, 360, 800}};

// The last VmRSS value, in kB, from /proc/self/status. Returns 0 if the file can't be read.
long rss_kb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0) kb = atol(line + 6);
    fclose(f);
    return kb;
}

double cpu_seconds() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

VENC_CHN_ATTR_S h264_attr(const stream_size& s) {
    VENC_CHN_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.enType = PT_H264;
    a.u32Width = s.w;
    a.u32Height = s.h;
    // Two bytes per pixel, rounded up to a multiple of 64. 1280x720 gives 1843200, already a
    // multiple.
    a.u32BufSize = (s.w * s.h * 2 + 63) & ~63u;
    a.au32Codec[0] = 1;
    a.au32Codec[1] = s.w;
    a.au32Codec[2] = s.h;
    a.enRcMode = VENC_RC_MODE_H264CBR;
    a.au32Rc[0] = 30, a.au32Rc[1] = 1, a.au32Rc[2] = 30, a.au32Rc[3] = 30, a.au32Rc[4] = s.kbps, a.au32Rc[5] = 1;
    return a;
}

// Builds one group's chain in order: capture device 2d, then capture channel 8d bound to it, then
// process group d fed by that channel. For each stream it adds process channel s and encoder
// channel 12 - 4g + s, binds them and starts receiving. The group start and capture channel enable
// come last, so frames flow only once every consumer exists. g = 1 gives device 4, channel 16,
// group 2, encoders 8 to 11. A failing call returns false and leaves earlier steps in place.
bool start_group(int g, int streams) {
    int d = 3 - g;
    VI_DEV_ATTR_S dev;
    memset(&dev, 0, sizeof dev);
    if (VX_MPI_VI_SetDevAttr(2 * d, &dev) || VX_MPI_VI_EnableDev(2 * d)) return false;
    VI_CHN_BIND_ATTR_S bind = {2 * d, 0};
    VI_CHN_ATTR_S ca = {{0, 0, 1920, 1080}, 1920, 1080, 2, 1, 23, 0, 0, -1, -1};
    if (VX_MPI_VI_BindChn(8 * d, &bind) || VX_MPI_VI_SetChnAttr(8 * d, &ca)) return false;
    VPSS_GRP_ATTR_S ga;
    memset(&ga, 0, sizeof ga);
    if (VX_MPI_VPSS_CreateGrp(d, &ga)) return false;
    MPP_CHN_S vi = {VX_ID_VI, 0, 8 * d}, grp = {VX_ID_VPSS, d, 0};
    if (VX_MPI_SYS_Bind(&vi, &grp)) return false;
    for (int s = 0; s < streams; ++s) {
        VPSS_CHN_MODE_S mode;
        memset(&mode, 0, sizeof mode);
        mode.enChnMode = 1;
        mode.u32Width = kStreams[s].w;
        mode.u32Height = kStreams[s].h;
        int chn = 12 - 4 * g + s;
        VENC_CHN_ATTR_S a = h264_attr(kStreams[s]);
        MPP_CHN_S src = {VX_ID_VPSS, d, s}, dst = {VX_ID_VENC, 0, chn};
        if (VX_MPI_VPSS_SetChnMode(d, s, &mode) || VX_MPI_VPSS_EnableChn(d, s) || VX_MPI_VENC_CreateChn(chn, &a) ||
            VX_MPI_SYS_Bind(&src, &dst) || VX_MPI_VENC_StartRecvPic(chn))
            return false;
    }
    return VX_MPI_VPSS_StartGrp(d) == 0 && VX_MPI_VI_EnableChn(8 * d) == 0;
}

// Tears down in reverse: the capture channel is disabled first, so no frames enter while encoders
// go. Return codes are ignored.
void stop_group(int g, int streams) {
    int d = 3 - g;
    VX_MPI_VI_DisableChn(8 * d);
    for (int s = 0; s < streams; ++s) {
        int chn = 12 - 4 * g + s;
        MPP_CHN_S src = {VX_ID_VPSS, d, s}, dst = {VX_ID_VENC, 0, chn};
        VX_MPI_VENC_StopRecvPic(chn);
        VX_MPI_SYS_UnBind(&src, &dst);
        VX_MPI_VENC_DestroyChn(chn);
    }
    MPP_CHN_S vi = {VX_ID_VI, 0, 8 * d}, grp = {VX_ID_VPSS, d, 0};
    VX_MPI_SYS_UnBind(&vi, &grp);
    VX_MPI_VPSS_StopGrp(d);
    VX_MPI_VPSS_DestroyGrp(d);
    VX_MPI_VI_DisableDev(2 * d);
}

void run(int total, double seconds, bool replay) {
    vboard::media::reset();
    // All settings, including all four inputs whatever the stream count, are written before
    // VX_MPI_SYS_Init.
    vboard::set_setting("video_replay", replay ? "1" : "0");
    for (int g = 0; g < 4; ++g) {
        std::string k = "input" + std::to_string(g) + ".";
        vboard::set_setting(k + "signal", "1");
        vboard::set_setting(k + "width", "1920");
        vboard::set_setting(k + "height", "1080");
        vboard::set_setting(k + "fps", "30");
    }
    VX_MPI_SYS_Init();
    // Baseline taken after system init, so the per-stream figure covers only the groups and their
    // streams.
    long rss0 = rss_kb();
    // 1 stream gives one group of 1, 4 gives one group of 4, and 16 gives four groups of 4.
    int groups = total >= 4 ? total / 4 : 1, per = total >= 4 ? 4 : total;
    std::vector<int> chns;
    for (int g = 0; g < groups; ++g) {
        if (!start_group(g, per)) {
            fprintf(stderr, "pipeline start failed for group %d\n", g);
            exit(1);
        }
        for (int s = 0; s < per; ++s) chns.push_back(12 - 4 * g + s);
    }
    std::vector<long> frames(chns.size(), 0);
    std::vector<long> bytes(chns.size(), 0);
    double cpu0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    auto end = t0 + std::chrono::duration<double>(seconds);
    // One pack array, reused for every GetStream call.
    std::vector<VENC_PACK_S> packs(64);
    while (std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds;
        // The fd list is rebuilt each pass. The 100 ms poll timeout means the end time is checked
        // at least that often.
        for (int c : chns) fds.push_back({VX_MPI_VENC_GetFd(c), POLLIN, 0});
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (size_t i = 0; i < chns.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            VENC_STREAM_S s;
            memset(&s, 0, sizeof s);
            s.pstPack = packs.data();
            s.u32PackCount = static_cast<VX_U32>(packs.size());
            // A failed GetStream skips the channel until the next poll.
            if (VX_MPI_VENC_GetStream(chns[i], &s, 0) != 0) continue;
            for (VX_U32 k = 0; k < s.u32PackCount; ++k) bytes[i] += s.pstPack[k].u32Len;
            // Each successful GetStream counts as one frame, whatever its pack count.
            ++frames[i];
            VX_MPI_VENC_ReleaseStream(chns[i], &s);
        }
    }
    // Rates use the measured wall time rather than the requested seconds, since the last poll can
    // overrun.
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpu_seconds() - cpu0;
    long rss = rss_kb();
    // Example: 2 s CPU over 4 s wall with 4 streams prints 50.0% and 12.5% per stream.
    printf("%2d stream%s: CPU %6.1f%% of one core (%5.1f%% per stream), RSS +%ld KiB (%ld KiB per stream)\n", total,
           total == 1 ? " " : "s", 100.0 * cpu / wall, 100.0 * cpu / wall / total, rss - rss0, (rss - rss0) / total);
    for (size_t i = 0; i < chns.size(); ++i)
        printf("    channel %2d  %4dx%-4d  %5.1f fps  %6.0f kbit/s  dropped %u\n", chns[i], kStreams[i % 4].w,
               kStreams[i % 4].h, frames[i] / wall, bytes[i] * 8 / wall / 1000, vboard::media::venc_dropped(chns[i]));
    for (int g = 0; g < groups; ++g) stop_group(g, per);
    VX_MPI_SYS_Exit();
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 4.0;
    // A zero, negative or non-numeric argument falls back to 4 s.
    if (seconds <= 0) seconds = 4.0;
    printf("virtual board, H.264 (libx264 ultrafast), 1080p30 inputs, %.1f s per run, %u cores\n", seconds,
           std::thread::hardware_concurrency());
    // Live first, then replay, each with 1, 4 and 16 streams. Every run resets the board media at
    // its start.
    for (bool replay : {false, true}) {
        printf("%s\n", replay ? "replay mode (board file video_replay = 1):" : "live encode (default):");
        for (int n : {1, 4, 16}) run(n, seconds, replay);
    }
    return 0;
}
