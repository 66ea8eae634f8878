// Media pipeline control: which capture port, process group, encoder channel
// and audio device belongs to which input group and stream, the start and stop
// operations main's loop calls, and the per-group restart served by the
// stream loop.
#pragma once

#include <cstdint>
#include <mutex>

#include "config/settings.h"
#include "mkp_vb.h"

// The pool configuration StartSys gives the media system.
void pipeline_pool_conf(VB_POOL_CONF_S* conf);

int StartSys();
int StopSys();
int SetVpssMode(int grp, int chn, uint32_t width, uint32_t height);
int StartVi(int group, const group_settings& cap, const stream_settings& stream0, const device_settings& globals);
int StopVi(int group);
int RestartVi(int group, const group_settings& cap, const stream_settings& stream0, const device_settings& globals);
int StartVenc(int group, int stream, const group_settings& cap, const stream_settings& st, device_settings& globals);
int StopVenc(int group, int stream);
int StartAi(int group, uint32_t rate, uint32_t out_rate);
int StopAi(int group);
int StartAenc(int group);
int StopAenc(int group);

// Runs the stream loop until the stop generation moves away from `generation`
// (see media_loop.h), a wait fails or no encoder delivers for 5 seconds.
int run_stream_loop(uint32_t generation);
// Ends the current (or the coming) stream loop; any thread.
void stop_stream_loop();
// Any thread: ask the stream loop to restart a group; two requests before the
// loop takes the flag make one restart.
int request_group_restart(int group, int value);
int take_group_restart(int group);
void restart_group(int group);

// Display output on device 0, layer 0, channel 0, showing capture channel 0.
// Nothing in the appliance starts it. A timing above 32 (unsigned, so -1 too)
// is picked from the size.
uint32_t vo_sync_for_size(uint32_t width, uint32_t height);
int StartVo(uint32_t width, uint32_t height, int32_t timing);
// Stops the display only while display channel 0 shows capture channel 0 or
// process group 0's channel 0; otherwise leaves everything as it is.
int StopVo_Safety();

int vi_capture_status(int group, uint32_t* frames, uint32_t* rate);
uint32_t vi_interrupt_count(int group);

// Held by main across build, teardown and restart_group. The timer try-locks it
// around its per-group capture restarts and picture switches, and skips that
// second when it is taken. Not recursive.
std::mutex& pipeline_mutex();
