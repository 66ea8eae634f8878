// Stand-ins for the capture subsystem's services that are not built yet: the
// input monitor and software audio encoders. The pipeline, OSD regions,
// no-signal picture, timer, stream loop, frame distribution and
// the audio frame path are real (src/capture/). The audio
// stand-ins record their calls (standin/call_record.h).
#pragma once

#include <cstdint>

#include "foundation/shared_buffer.h"

struct it66021_monitor {
    static void start();
};
// The timer and the device helpers are real: capture/timer_monitor.h, capture/board_devices.h.
#include "capture/board_devices.h"
#include "capture/timer_monitor.h"

// The audio frame path and the software encoders are real: capture/audio_*.h.
#include "capture/audio_encoders.h"
#include "capture/audio_frame_path.h"
#include "capture/audio_pair_cache.h"

// The OSD regions are real: capture/osd_regions.h.
#include "capture/osd_regions.h"

// The no-signal picture is real: capture/nosig_picture.h.
#include "capture/nosig_picture.h"
