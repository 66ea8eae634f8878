// Stand-ins for the capture and encode control services that start-up and the
// media loop call, until that subsystem lands and replaces this folder's files.
// Each does the least that keeps the media loop honest: nothing is captured or
// encoded, and the stream loop ends on its 5-second no-frame time-out.
#pragma once

#include <cstdint>

struct it66021_monitor {
    static void start();
};
void g711_tables_init();
int start_remserial();
void timer_monitor_start();
void audio_encoders_open_all();
void audio_encoders_close_all();
void osd_destroy_all();
void osd_render_all();
void osd_create_region(int group, int stream);
void osd_destroy_region(int group, int stream);
int StartSys();
void StopSys();
void nosig_picture_load();
void nosig_picture_release();
void nosig_set_user_pic(int group);
void nosig_enable_user_pic(int group);
void audio_set_group_rates(int group, uint32_t capture_rate, uint32_t encoder_rate);
int StartVi(int group);
void StopVi(int group);
int StartVenc(int group, int stream);
void StopVenc(int group, int stream);
int StartAi(int group, uint32_t rate, uint32_t resample_rate);
void StopAi(int group);
int StartAenc(int group);
void StopAenc(int group);
void audio_frame_counters_reset();
// Runs until the stream generation moves away from `generation`, or no frame
// arrives for 5 seconds.
void run_stream_loop(uint32_t generation);
void stop_stream_loop();
