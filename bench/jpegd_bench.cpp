// 1080p JPEG pictures per second, on the board's engine and in software
// ("/dev/jpeg" unregistered), each pair in one run: through the decode adapter
// alone and through the decoder module (a JPEG channel of the video decoder).
// Then the CPU an idle parse thread takes at hr_timer 1 (9 ms pause a sweep)
// and 0 (100 us).
#include <dirent.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "../tests/unit/jpegd/jpeg_fixture.h"
#include "jpeg_adapter.h"
#include "mpi_peers.h"
#include "mpi_sys.h"
#include "mpi_vdec.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

namespace media = vboard::media;

// Decodes the same JPEG count times into one reused picture, returning successful pictures per
// wall second and, through engine_pictures, how many the board's engine counted meanwhile.
double adapter_rate(const std::vector<uint8_t>& jpeg, int count, int* engine_pictures) {
    // The stream is copied into arena memory so parse gets a physical address as well as a
    // pointer.
    const uint32_t phys = media::arena_alloc(jpeg.size());
    auto* data = static_cast<uint8_t*>(media::arena_ptr(phys, jpeg.size()));
    memcpy(data, jpeg.data(), jpeg.size());
    // 4:2:0 size, full luma plus half as many chroma bytes: 1920 x 1088 x 3 / 2 = 3,133,440.
    const uint32_t len = 1920 * 1088 * 3 / 2;
    const uint32_t pic_phys = media::arena_alloc(len);
    auto* pic = static_cast<uint8_t*>(media::arena_ptr(pic_phys, len));
    JPEG_HANDLE h = nullptr;
    VX_JPEG_Create(&h);
    // The change in the engine's decode counter is what tells engine runs from software runs; main
    // requires it to stay at 0 once /dev/jpeg is unregistered.
    const int before = media::jpeg_decoded();
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (int i = 0; i < count; ++i) {
        JPEG_DEC_SURFACE_S surface{pic_phys, pic, len};
        JPEG_DEC_OUTINFO_S out{};
        // Only pictures both parsed and decoded count in done, but failed ones still take time in
        // the rate.
        if (VX_JPEG_Parse(h, phys, static_cast<VX_U32>(jpeg.size()), phys, data, nullptr,
                          static_cast<VX_U32>(jpeg.size()), 0) == 0 &&
            VX_JPEG_Decode(h, &surface, &out) == 0) {
            ++done;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *engine_pictures = media::jpeg_decoded() - before;
    VX_JPEG_Destroy(h);
    media::arena_free(phys);
    media::arena_free(pic_phys);
    // E.g. 50 pictures in 0.25 s give 200 pictures/s.
    return done / seconds;
}

// Attributes for channel 0, which module_rate and idle_parse_cpu both create and destroy in turn.
VDEC_CHN_ATTR_S jpeg_channel() {
    VDEC_CHN_ATTR_S a{};
    a.enType = PT_JPEG;
    a.u32BufSize = 4u << 20;
    a.u32PicWidth = 1920;
    a.u32PicHeight = 1080;
    return a;
}

// One picture in flight at a time: send, wait for its frame, give it back.
double module_rate(const std::vector<uint8_t>& jpeg, int count, int* engine_pictures) {
    const VDEC_CHN_ATTR_S a = jpeg_channel();
    // On set-up failure the rate is 0 and engine_pictures is left as the caller set it.
    if (VX_MPI_VDEC_CreateChn(0, &a) != 0 || VX_MPI_VDEC_StartRecvStream(0) != 0) return 0;
    const int before = media::jpeg_decoded();
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (int i = 0; i < count; ++i) {
        VDEC_STREAM_S s{};
        s.pu8Addr = const_cast<VX_U8*>(jpeg.data());
        s.u32Len = static_cast<VX_U32>(jpeg.size());
        s.u64PTS = static_cast<VX_U64>(i);
        s.bEndOfFrame = 1;
        VIDEO_FRAME_INFO_S f{};
        if (VX_MPI_VDEC_SendStream(0, &s, -1) == 0 && VX_MPI_VDEC_GetFrame(0, &f, 30000) == 0) {
            // Each frame goes back before the next send, so one picture is in flight and the rate
            // includes each decode's whole latency.
            VX_MPI_VDEC_ReleaseFrame(0, &f);
            ++done;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *engine_pictures = media::jpeg_decoded() - before;
    VX_MPI_VDEC_StopRecvStream(0);
    VX_MPI_VDEC_DestroyChn(0);
    return done / seconds;
}

// Scans this process's threads for one whose comm equals name; -1 if none matches or /proc can't
// be opened, and with several matches the last one listed wins.
int thread_id(const std::string& name) {
    DIR* d = opendir("/proc/self/task");
    int tid = -1;
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string n;
        if (std::getline(comm, n) && n == name) tid = atoi(e->d_name);
    }
    if (d) closedir(d);
    return tid;
}

// CPU clock of another thread of this process (the kernel's per-thread clock id).
double thread_cpu_seconds(int tid) {
    const clockid_t id = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
    timespec ts{};
    if (clock_gettime(id, &ts) != 0) return -1;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Share of one core the parse thread takes over `seconds` with an idle channel.
double idle_parse_cpu(int hr_timer, double seconds) {
    g_s32HRTimer = hr_timer;
    const VDEC_CHN_ATTR_S a = jpeg_channel();
    if (VX_MPI_VDEC_CreateChn(0, &a) != 0 || VX_MPI_VDEC_StartRecvStream(0) != 0) return -1;
    // The thread names itself once it runs.
    int tid = thread_id("VX_JpegdParseTh");
    // Polls up to 5000 times with 1 ms sleeps, about five seconds, for the thread to appear.
    for (int i = 0; i < 5000 && tid < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        tid = thread_id("VX_JpegdParseTh");
    }
    const double cpu0 = thread_cpu_seconds(tid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu1 = thread_cpu_seconds(tid);
    // Divides by measured wall time rather than the requested seconds, since the sleep can
    // overrun; e.g. 0.004 s of CPU over 2.0 s is 0.2% of a core.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    VX_MPI_VDEC_StopRecvStream(0);
    VX_MPI_VDEC_DestroyChn(0);
    // -1 when the thread never appeared or its clock couldn't be read.
    return tid < 0 || cpu0 < 0 ? -1 : (cpu1 - cpu0) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 50;
    const double idle_seconds = argc > 2 ? atof(argv[2]) : 2.0;
    jpeg_fixture::spec s;
    s.width = 1920;
    s.height = 1080;
    const std::vector<uint8_t> jpeg = jpeg_fixture::make(s);
    if (MPI_VDEC_Init() != 0) return 1;
    int a_engine = 0, a_soft = 0, m_engine = 0, m_soft = 0;
    const double adapter_on_engine = adapter_rate(jpeg, count, &a_engine);
    const double module_on_engine = module_rate(jpeg, count, &m_engine);
    // The engine pair runs first because /dev/jpeg is not registered again, so the same calls
    // after this take the software path.
    vboard::unregister_device("/dev/jpeg");
    const double adapter_in_software = adapter_rate(jpeg, count, &a_soft);
    const double module_in_software = module_rate(jpeg, count, &m_soft);
    const double cpu_hr1 = idle_parse_cpu(1, idle_seconds);
    const double cpu_hr0 = idle_parse_cpu(0, idle_seconds);
    MPI_VDEC_Exit();

    printf("1080p 4:2:0 JPEG (%zu bytes), %d pictures each\n", jpeg.size(), count);
    printf("adapter, engine path:   %.1f pictures/s (%d on the engine)\n", adapter_on_engine, a_engine);
    printf("adapter, software path: %.1f pictures/s (%d on the engine)\n", adapter_in_software, a_soft);
    printf("adapter ratio engine/software: %.2f\n", adapter_on_engine / adapter_in_software);
    printf("module, engine path:    %.1f pictures/s (%d on the engine)\n", module_on_engine, m_engine);
    printf("module, software path:  %.1f pictures/s (%d on the engine)\n", module_in_software, m_soft);
    printf("module ratio engine/software: %.2f\n", module_on_engine / module_in_software);
    printf("idle parse thread over %.1f s: hr_timer 1 %.3f%% of a core, hr_timer 0 %.3f%%\n", idle_seconds,
           100 * cpu_hr1, 100 * cpu_hr0);
    printf("idle parse thread ratio hr_timer 0 / 1: %.1f\n", cpu_hr1 > 0 ? cpu_hr0 / cpu_hr1 : 0.0);
    // Exit 0 only if the engine counted every engine-path picture, none of the software-path ones,
    // and the hr_timer 1 measurement worked.
    return a_engine == count && m_engine == count && a_soft == 0 && m_soft == 0 && cpu_hr1 >= 0 ? 0 : 1;
}
