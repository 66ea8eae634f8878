// Stream loop cost with sixteen streams on the virtual board: CPU time of the
// loop's thread per frame handed to the outputs (fetch, assembly, distribution,
// release), the latency from a frame becoming readable in the board's stream
// ring to its hand-off, and from the picture's capture time stamp to its
// hand-off, which adds the board's software encoding (median and p99 each).
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "capture/pipeline.h"
#include "capture/stream_loop.h"
#include "delivery/pte_packager.h"
#include "config/config.h"
#include "capture/media_loop.h"
#include "config/settings.h"
#include "support/call_record.h"
#include "audio/audio_encoders.h"
#include "audio/audio_frame_path.h"
#include "audio/audio_pair_cache.h"
#include "board/board_devices.h"
#include "capture/input_monitor.h"
#include "capture/nosig_picture.h"
#include "osd/osd_regions.h"
#include "app/timer_monitor.h"
#include "vboard/media.h"

namespace {

// Frames handed on are counted from the stand-ins' record.
void record_private_video(int stream, int, const uint8_t* data, uint32_t size, int frame_type, int64_t pts) {
    standin_record("pte_write_video", stream, frame_type, pts, data, size);
}
const bool g_private_video_recorded = (pte_set_video_observer(record_private_video), true);

void print_spread(const char* what, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        printf("%s: no samples\n", what);
        return;
    }
    printf("%s: median %.2f ms, p99 %.2f ms (%zu frames)\n", what, ms[ms.size() / 2],
           ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.size());
}

double thread_cpu_s() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 3;
    config_set_defaults();
    for (group_settings& g : g_settings.groups) {
        g.vi_cap_width = 320;
        g.vi_cap_height = 240;
        g.vi_cap_framerate = 30;
        for (stream_settings& s : g.streams) s.rtsp_enable = 1;
    }
    config_validate();
    StartSys();
    for (int g = 0; g < 4; ++g) {
        group_settings& gs = g_settings.groups[g];
        StartVi(g, gs, gs.streams[0], g_settings);
        for (int s = 0; s < 4; ++s) {
            StartVenc(g, s, gs, gs.streams[s], g_settings);
            stream_started[g][s] = 1;
        }
    }
    standin_clear();
    standin_record_enable(true);
    std::thread stopper([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop_stream_loop();
    });
    const uint32_t gen = stream_generation();
    const double cpu0 = thread_cpu_s();
    run_stream_loop(gen);
    const double cpu = thread_cpu_s() - cpu0;
    stopper.join();
    standin_record_enable(false);
    // When each frame became readable, by encoder channel and time stamp.
    std::map<std::pair<int, uint64_t>, int64_t> ready_at;
    for (int chn = 0; chn < 16; ++chn)
        for (const auto& r : vboard::media::venc_ready_times(chn)) ready_at[{chn, r.first}] = r.second;
    std::vector<double> lat_ms, ready_ms;
    int frames = 0;
    for (const standin_call& c : standin_calls("pte_write_video")) {
        if (c.b == 2) continue;  // the parameter-set piece rides on its key frame
        ++frames;
        lat_ms.push_back((c.at_us - c.c) / 1000.0);
        int chn = -1;
        for (int k = 0; k < 16; ++k)
            if (stream_of_channel(k) == c.a) chn = k;
        const auto it = ready_at.find({chn, static_cast<uint64_t>(c.c)});
        if (it != ready_at.end()) ready_ms.push_back((c.at_us - it->second) / 1000.0);
    }
    for (int g = 0; g < 4; ++g) {
        for (int s = 0; s < 4; ++s) StopVenc(g, s);
        StopVi(g);
    }
    StopSys();
    if (frames == 0) {
        printf("no frames\n");
        return 1;
    }
    printf("streams: 16 (320x240, 30 fps, H.264), %d s\n", seconds);
    printf("frames handed off: %d\n", frames);
    printf("loop CPU per frame: %.1f us\n", cpu * 1e6 / frames);
    print_spread("ready-in-ring-to-hand-off latency", ready_ms);
    print_spread("capture-to-hand-off latency", lat_ms);
    return 0;
}
