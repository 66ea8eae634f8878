// Media for the TS muxer benchmarks: H.264 + AAC made once with Debian's
// ffmpeg, cut into the frames a muxer slot hands its muxer.
#pragma once

#include <cstdint>
#include <vector>

#include "delivery/i_muxer.h"

namespace tsbench {

struct frame {
    bool video = true;
    int type = frame_p;  // video: frame_key or frame_p
    int64_t pts = 0;     // µs, from 10 s
    std::vector<uint8_t> bytes;
};

struct media {
    std::vector<frame> frames;  // in timestamp order
    muxer_params params;
    double seconds = 0;
};

// seconds of 1280x720, 25 fps video at bit_rate bit/s with 128 kbit/s AAC.
media make_media(int seconds, int bit_rate);

// The CPU time of the calling thread and of the process, in seconds.
double thread_cpu_seconds();
double process_cpu_seconds();

}  // namespace tsbench
