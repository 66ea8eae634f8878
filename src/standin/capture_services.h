// Stand-ins for the capture subsystem's services that are not built yet: the
// input monitor, timer, serial bridge, software audio encoders, no-signal
// picture and OSD regions. The pipeline, stream loop, frame distribution and
// the audio frame path are real (src/capture/). The OSD, picture and audio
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

// OSD regions.
void osd_destroy_all();
void osd_render_all();
void osd_create_region(int group, int stream);
void osd_destroy_region(int group, int stream);
void osd_upload_canvases();
void osd_refresh();

// No-signal picture.
void nosig_picture_load();
void nosig_picture_release();
void nosig_set_user_pic(int group);
void nosig_enable_user_pic(int group);
void nosig_disable_user_pic(int group);
