// Test services for the media loop: start-up does nothing; build, stream loop
// and teardown call the real capture pipeline (the neighbours' stand-ins record
// their calls). Pacing runs on a fake clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "capture/media_loop.h"

class pipeline_services : public app_services {
public:
    // Called at the end of each build (after the last StartAenc), e.g. to stop.
    std::function<void()> after_build;
    std::atomic<int> builds{0};
    std::atomic<int> loops{0};
    std::atomic<int> loops_ended{0};

    void set_thread_name_main() override {}
    void config_load() override {}
    void apply_time_zone() override {}
    void init_clock() override {}
    void mark_start_time() override {}
    void storage_init() override {}
    void tty_hook_noop() override {}
    void it66021_monitor_start() override {}
    void usb_monitor_start() override {}
    void eth0_apply() override {}
    void g711_tables_init() override {}
    void ntp_start() override {}
    void route_check_start() override {}
    void start_web_manager() override {}
    void start_rtsp_manager() override {}
    void start_remserial() override {}
    void discover_start() override {}
    void broadcast_start() override {}
    void timer_monitor_start() override {}
    void g4_modem_start() override {}

    void pipeline_lock() override;
    void pipeline_unlock() override;
    void config_validate() override;
    void flv_tag_splitter_reset_all() override {}
    void hls_segment_buffer_clear_all() override {}
    void audio_encoders_open_all() override {}
    void open_all_streams() override {}
    void osd_destroy_all() override;
    void osd_render_all() override;
    void sap_announcer_start() override {}
    void StartSys() override;
    void nosig_picture_load() override;
    void audio_set_group_rates(int g, uint32_t capture, uint32_t encoder) override;
    void StartVi(int g) override;
    void nosig_set_user_pic(int g) override;
    void nosig_enable_user_pic(int g) override;
    void StartVenc(int g, int s) override;
    void osd_create_region(int g, int s) override;
    void StartAi(int g, uint32_t rate, uint32_t resample) override;
    void StartAenc(int g) override;
    void audio_frame_counters_reset() override;
    void run_stream_loop(uint32_t generation) override;
    void StopAenc(int g) override;
    void StopAi(int g) override;
    void osd_destroy_region(int g, int s) override;
    void StopVenc(int g, int s) override;
    void StopVi(int g) override;
    void nosig_picture_release() override;
    void StopSys() override;
    void close_all_streams() override {}
    void audio_encoders_close_all() override {}
};

// A clock that never sleeps: sleeping moves it forward.
struct fake_clock {
    int64_t now = 0;
    int64_t slept = 0;
    std::vector<int64_t> sleeps;  // each request to the sleeper
    loop_clock clock();
};

// Starts the media system with one common pool of `blocks` 1 MiB blocks.
int start_small_sys(uint32_t blocks);
// Default settings, validated, with a test-sized input on every group.
void pipeline_settings_defaults();
// One build, a stream loop that ends after its first pass, one teardown.
void pipeline_cycle(pipeline_services& s, media_loop& loop);
// Objects the board still holds: encoder channels 0..15, process groups 0..3,
// video bindings to process groups and encoders, enabled capture channels
// that have captured; enabled audio capture devices and channels with their
// frame pools, audio encoder channels 0..7 and their binds.
int board_video_objects();
int open_descriptors();
int thread_count();
// The thread count once it is back to `n` or below, or after 5 s the count
// then: a thread that was joined, or a board thread whose last user left, can
// still show for a moment.
int thread_count_back_to(int n);
// The font the overlay text reads, copied into the board's /tmp.
void install_board_font();
// "/dev/rgn" requests (type 'R') with number nr, and their handles.
std::vector<uint32_t> rgn_handles_of(unsigned nr);

// A test of the pipeline on the board: settings at their defaults, the board's
// video in step mode, the stand-ins' call record on; all undone after.
class board_pipeline_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fake_clock clk;
    pipeline_services services;
    media_loop loop{services, clk.clock()};
};
