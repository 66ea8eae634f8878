// Process start-up and the endless media loop of tarkad. The calls into the other
// subsystems go through app_services, so the order can be checked with a
// recording double; main binds it to the real services.
#pragma once

#include <cstdint>
#include <functional>

// Flags of the encoder streams started in the current build, [group][stream].
// Owned by main; set by main and by the per-group restart (which also clears the
// flag of a stream it stops for good), read by the teardown. Main thread only.
extern int32_t stream_started[4][4];

// Stop requests of the stream loop. stop_stream_loop() advances the generation;
// main samples it before each build and the stream loop runs while it is
// unchanged, so a stop raised while the pipeline is being built is not lost.
uint32_t stream_generation();
void stream_generation_advance();

// True from the end of a build to the start of its teardown; both edges are
// written under the pipeline lock. The pipeline lock alone is free while main
// pauses between a teardown and the next build, when nothing stands to restart.
bool pipeline_built();

// Everything start-up and the media loop call, in the contract's names.
class app_services {
public:
    virtual ~app_services() = default;

    // start-up
    virtual void set_thread_name_main() = 0;
    virtual void config_load() = 0;
    virtual void apply_time_zone() = 0;
    virtual void init_clock() = 0;
    virtual void mark_start_time() = 0;
    virtual void storage_init() = 0;
    virtual void tty_hook_noop() = 0;
    virtual void it66021_monitor_start() = 0;
    virtual void usb_monitor_start() = 0;
    virtual void eth0_apply() = 0;
    virtual void g711_tables_init() = 0;
    virtual void ntp_start() = 0;
    virtual void route_check_start() = 0;
    virtual void start_web_manager() = 0;
    virtual void start_rtsp_manager() = 0;
    virtual void start_remserial() = 0;
    virtual void discover_start() = 0;
    virtual void broadcast_start() = 0;
    virtual void timer_monitor_start() = 0;
    virtual void g4_modem_start() = 0;

    // Held across each build and each teardown (the capture subsystem's pipeline
    // mutex, which its timer also takes); no-ops by default.
    virtual void pipeline_lock() {}
    virtual void pipeline_unlock() {}

    // build
    virtual void config_validate() = 0;
    virtual void flv_tag_splitter_reset_all() = 0;
    virtual void hls_segment_buffer_clear_all() = 0;
    virtual void audio_encoders_open_all() = 0;
    virtual void open_all_streams() = 0;
    virtual void osd_destroy_all() = 0;
    virtual void osd_render_all() = 0;
    virtual void sap_announcer_start() = 0;
    virtual void StartSys() = 0;
    virtual void nosig_picture_load() = 0;
    virtual void audio_set_group_rates(int group, uint32_t capture_rate, uint32_t encoder_rate) = 0;
    virtual void StartVi(int group) = 0;
    virtual void nosig_set_user_pic(int group) = 0;
    virtual void nosig_enable_user_pic(int group) = 0;
    virtual void StartVenc(int group, int stream) = 0;
    virtual void osd_create_region(int group, int stream) = 0;
    virtual void StartAi(int group, uint32_t rate, uint32_t resample_rate) = 0;
    virtual void StartAenc(int group) = 0;
    virtual void audio_frame_counters_reset() = 0;

    // streaming: returns when the loop ends; it ends at once when the stream
    // generation is no longer `generation`.
    virtual void run_stream_loop(uint32_t generation) = 0;

    // teardown
    virtual void StopAenc(int group) = 0;
    virtual void StopAi(int group) = 0;
    virtual void osd_destroy_region(int group, int stream) = 0;
    virtual void StopVenc(int group, int stream) = 0;
    virtual void StopVi(int group) = 0;
    virtual void nosig_picture_release() = 0;
    virtual void StopSys() = 0;
    virtual void close_all_streams() = 0;
    virtual void audio_encoders_close_all() = 0;
};

// The one-time start-up, in its fixed order.
void start_up(app_services& services);

// A monotonic clock and a sleeper, so tests can drive the pacing of the loop.
struct loop_clock {
    std::function<int64_t()> now_ms;
    std::function<void(int64_t)> sleep_ms;
};
loop_clock steady_loop_clock();

// Builds never start closer together than this: a stream loop that ends at once
// (its descriptors cannot be collected) must not turn the loop into a busy spin.
constexpr int64_t kMinBuildIntervalMs = 1000;

class media_loop {
public:
    media_loop(app_services& services, loop_clock clock);
    // One pass: pacing, build, stream loop, teardown.
    void run_once();
    [[noreturn]] void run_forever();

private:
    void build();
    void teardown();

    app_services& services_;
    loop_clock clock_;
    bool started_ = false;
    int64_t last_build_ms_ = 0;
};
