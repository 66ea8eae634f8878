// The timer restarts capture of a group with the pipeline mutex try-locked, so
// a restart never lands between the teardown's stops: after each teardown the
// board holds no process group, encoder or binding, and the next build starts
// every group.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "capture/pipeline.h"
#include "foundation/settings.h"
#include "pipeline_fixture.h"
#include "mpi_vpss.h"
#include "standin/call_record.h"
#include "vboard/media.h"

namespace {

// The pipeline stands from the end of a build to the start of the teardown.
std::atomic<bool> g_up{false};

class racing_services : public pipeline_services {
public:
    void StopAenc(int g) override {
        if (g == 0) g_up = false;  // under the pipeline mutex
        pipeline_services::StopAenc(g);
    }
};

}  // namespace

TEST(timer_race, capture_restarts_never_land_inside_a_teardown) {
    vboard::media::reset();
    vboard::media::video_step_mode(true);
    pipeline_settings_defaults();
    standin_record_enable(false);
    fake_clock clk;
    racing_services services;
    media_loop loop(services, clk.clock());
    std::atomic<bool> stop{false};
    std::atomic<int> restarts{0};
    std::thread timer([&] {
        while (!stop) {
            for (int g = 0; g < 4; ++g) {
                std::unique_lock<std::mutex> lk(pipeline_mutex(), std::try_to_lock);
                if (!lk || !g_up) continue;  // taken: skip this second
                group_settings& gs = g_settings.groups[g];
                RestartVi(g, gs, gs.streams[0], g_settings);
                ++restarts;
            }
            std::this_thread::yield();
        }
    });
    int all_groups_built = 0;
    services.after_build = [&] {
        int groups = 0;
        for (int d = 0; d < 4; ++d) {
            VPSS_GRP_ATTR_S a;
            if (VX_MPI_VPSS_GetGrpAttr(d, &a) == 0) ++groups;
        }
        if (groups == 4) ++all_groups_built;
        g_up = true;
    };
    int left_behind = 0;
    for (int i = 0; i < 10; ++i) {
        // The loop ends after the timer had a chance to restart groups.
        std::thread stopper([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            stop_stream_loop();
        });
        loop.run_once();
        stopper.join();
        std::lock_guard<std::mutex> lk(pipeline_mutex());
        if (board_video_objects() != 0) ++left_behind;
    }
    stop = true;
    timer.join();
    EXPECT_GT(restarts.load(), 0);
    EXPECT_EQ(left_behind, 0);
    EXPECT_EQ(all_groups_built, 10);
    vboard::media::video_step_mode(false);
    vboard::media::reset();
}
