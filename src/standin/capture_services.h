// Stand-ins for the capture subsystem's services that are not built yet: the
// input monitor, timer, serial bridge, audio frame path and software encoders,
// no-signal picture and OSD regions. The pipeline, stream loop and frame
// distribution are real (src/capture/). The OSD, picture and audio stand-ins
// record their calls (standin/call_record.h).
#pragma once

#include <cstdint>

#include "foundation/shared_buffer.h"

struct it66021_monitor {
    static void start();
};
int start_remserial();
void timer_monitor_start();

// Audio frame path and software encoders.
void g711_tables_init();
void audio_encoders_open_all();
void audio_encoders_close_all();
void audio_encoders_open_group(int group);
void audio_encoders_close_group(int group);
void audio_set_group_rates(int group, uint32_t capture_rate, uint32_t encoder_rate);
void audio_frame_counters_reset();
void audio_frame_counter_inc(int group);
void audio_gain_apply(int group, uint8_t* data, uint32_t size, int32_t volume);
void audio_g711_path(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_pair_cache_push(const dizu::shared_buffer& frame);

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
