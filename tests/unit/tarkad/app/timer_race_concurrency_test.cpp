// The timer restarts capture of a group with the pipeline mutex try-locked and
// only while a pipeline stands, so a restart never lands between the teardown's
// stops nor in the pause before the next build: after each teardown the board
// holds no process group, encoder or binding, and the next build starts every
// group. The real timer passes run back to back; no capture channel delivers,
// so every group restarts every 20 passes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "capture/pipeline.h"
#include "app/timer_monitor.h"
#include "capture/media_loop.h"
#include "config/settings.h"
#include "pipeline_fixture.h"
#include "mpi_vpss.h"
#include "support/call_record.h"
#include "vboard/media.h"

TEST(timer_race, capture_restarts_never_land_inside_a_teardown) {
    vboard::media::reset();
    vboard::media::video_step_mode(true);
    pipeline_settings_defaults();
    standin_record_enable(false);
    fake_clock clk;
    loop_clock clock = clk.clock();
    // The pause before each build really passes (briefly), so the timer runs
    // while no pipeline stands and its lock is free.
    clock.sleep_ms = [&clk](int64_t ms) {
        clk.now += ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    pipeline_services services;
    media_loop loop(services, clock);
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread timer([&] {
        timer_hooks hooks;
        hooks.sleep_1s = [] { std::this_thread::yield(); };
        hooks.monotonic_s = [] { return int64_t(0); };
        hooks.resolver_reload = [] { return 0; };
        timer_monitor monitor(hooks);
        while (!stop) {
            monitor.pass();
            ++passes;
        }
    });
    int all_groups_built = 0;
    std::thread stopper;
    services.after_build = [&] {
        int groups = 0;
        for (int d = 0; d < 4; ++d) {
            VPSS_GRP_ATTR_S a;
            if (VX_MPI_VPSS_GetGrpAttr(d, &a) == 0) ++groups;
        }
        if (groups == 4) ++all_groups_built;
        // The loop ends once the timer has passed over the standing pipeline
        // long enough to restart every group.
        stopper = std::thread([&] {
            while (!pipeline_built()) std::this_thread::yield();
            const int from = passes.load();
            while (passes.load() < from + 25) std::this_thread::yield();
            stop_stream_loop();
        });
    };
    int left_behind = 0;
    for (int i = 0; i < 10; ++i) {
        loop.run_once();
        stopper.join();
        std::lock_guard<std::mutex> lk(pipeline_mutex());
        if (board_video_objects() != 0) ++left_behind;
    }
    stop = true;
    timer.join();
    EXPECT_GT(passes.load(), 20);
    EXPECT_EQ(left_behind, 0);
    EXPECT_EQ(all_groups_built, 10);
    vboard::media::video_step_mode(false);
    vboard::media::reset();
}
