// Stand-ins for the capture subsystem's services that are not built yet: the
// input monitor, timer, serial bridge, software audio encoders, no-signal
// picture. The pipeline, OSD regions, stream loop, frame distribution and
// the audio frame path are real (src/capture/). The picture and audio
// stand-ins record their calls (standin/call_record.h).
#pragma once

#include <cstdint>

#include "foundation/shared_buffer.h"

struct it66021_monitor {
    static void start();
};
int start_remserial();
void timer_monitor_start();

// The audio frame path and the software encoders are real: capture/audio_*.h.
#include "capture/audio_encoders.h"
#include "capture/audio_frame_path.h"
#include "capture/audio_pair_cache.h"

// The OSD regions are real: capture/osd_regions.h.
#include "capture/osd_regions.h"

// No-signal picture.
void nosig_picture_load();
void nosig_picture_release();
void nosig_set_user_pic(int group);
void nosig_enable_user_pic(int group);
void nosig_disable_user_pic(int group);
