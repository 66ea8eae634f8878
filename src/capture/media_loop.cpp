/*
 * Starts the process services in a fixed order, then runs the media pipeline as an endless cycle
 * of build, stream loop and teardown. Build and teardown run under the pipeline lock; the stream
 * loop runs outside it, using the generation sampled before the build. stream_started records
 * which encoders a build started, so teardown stops only those. g_pipeline_built is true only
 * between a finished build and the start of teardown.
 */
#include "capture/media_loop.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "config/settings.h"

int32_t stream_started[4][4] = {};

namespace {
std::atomic<uint32_t> g_stream_generation{0};
std::atomic<bool> g_pipeline_built{false};
}  // namespace

bool pipeline_built() { return g_pipeline_built.load(); }

uint32_t stream_generation() { return g_stream_generation.load(); }
void stream_generation_advance() { g_stream_generation.fetch_add(1); }

void start_up(app_services& s) {
    s.set_thread_name_main();
    s.config_load();
    s.apply_time_zone();
    s.init_clock();
    s.mark_start_time();  // after the clock is set
    s.storage_init();
    s.tty_hook_noop();
    s.it66021_monitor_start();
    s.usb_monitor_start();
    s.eth0_apply();
    s.g711_tables_init();
    s.ntp_start();
    s.route_check_start();
    s.start_web_manager();
    s.start_rtsp_manager();
    s.start_remserial();
    s.discover_start();
    s.broadcast_start();
    s.timer_monitor_start();
    s.g4_modem_start();
}

loop_clock steady_loop_clock() {
    loop_clock c;
    c.now_ms = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    c.sleep_ms = [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return c;
}

media_loop::media_loop(app_services& services, loop_clock clock) : services_(services), clock_(std::move(clock)) {}

void media_loop::run_once() {
    // Builds are spaced at least kMinBuildIntervalMs apart: a cycle that ended elapsed ms after
    // its build sleeps kMinBuildIntervalMs minus elapsed. The first build does not wait.
    if (started_) {
        const int64_t elapsed = clock_.now_ms() - last_build_ms_;
        if (elapsed < kMinBuildIntervalMs) clock_.sleep_ms(kMinBuildIntervalMs - elapsed);
    }
    started_ = true;
    last_build_ms_ = clock_.now_ms();
    // Sampled before the build: a stop raised from here on ends the coming run.
    const uint32_t generation = stream_generation();
    services_.pipeline_lock();
    build();
    services_.pipeline_unlock();
    services_.run_stream_loop(generation);
    services_.pipeline_lock();
    teardown();
    services_.pipeline_unlock();
}

void media_loop::run_forever() {
    for (;;) run_once();
}

void media_loop::build() {
    app_services& s = services_;
    s.config_validate();
    s.flv_tag_splitter_reset_all();
    s.hls_segment_buffer_clear_all();
    s.audio_encoders_open_all();
    s.open_all_streams();
    s.osd_destroy_all();
    s.osd_render_all();
    s.sap_announcer_start();
    s.StartSys();
    s.nosig_picture_load();
    // Cleared before the groups start, so teardown sees only this build's encoders.
    for (auto& group : stream_started)
        for (int32_t& flag : group) flag = 0;
    // Numeric settings are whole words, read without the settings lock.
    for (int g = 0; g < 4; ++g) {
        const group_settings& gs = g_settings.groups[g];
        s.audio_set_group_rates(g, gs.ai_samplerate, gs.aenc_samplerate);
        s.StartVi(g);
        s.nosig_set_user_pic(g);
        // While recording, the timer's signal check decides on the picture.
        if (g_settings.recording == 0) s.nosig_enable_user_pic(g);
        for (int st = 0; st < 4; ++st) {
            const stream_settings& ss = gs.streams[st];
            // A stream starts only when it is enabled and not marked no_use; its OSD region is
            // made after its encoder.
            if (ss.venc_enable == 0 || ss.no_use != 0) continue;
            s.StartVenc(g, st);
            s.osd_create_region(g, st);
            stream_started[g][st] = 1;
        }
        s.StartAi(g, gs.ai_samplerate, 0);  // capture never resamples
        s.StartAenc(g);
    }
    s.audio_frame_counters_reset();
    // Set only after all four groups are up.
    g_pipeline_built = true;
}

void media_loop::teardown() {
    app_services& s = services_;
    g_pipeline_built = false;
    // Stops in reverse: audio first, then each started stream's OSD region before its encoder,
    // then the input.
    for (int g = 0; g < 4; ++g) {
        s.StopAenc(g);
        s.StopAi(g);
        for (int st = 0; st < 4; ++st) {
            if (!stream_started[g][st]) continue;
            s.osd_destroy_region(g, st);
            s.StopVenc(g, st);
        }
        s.StopVi(g);
    }
    // System, stream outputs and audio encoders close after every group is down, in the reverse of
    // build's opening order.
    s.nosig_picture_release();
    s.StopSys();
    s.close_all_streams();
    s.audio_encoders_close_all();
}
