// Stops raised without pause from another thread end every stream loop after its
// first pass; the media loop still starts builds at most once a second, asking
// the sleeper for the rest of each interval, with the real pipeline on the board.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "capture/pipeline.h"
#include "pipeline_fixture.h"
#include "support/call_record.h"
#include "vboard/media.h"

TEST(build_pacing, endless_stops_give_at_most_one_build_a_second) {
    vboard::media::reset();
    vboard::media::video_step_mode(true);
    pipeline_settings_defaults();
    standin_record_enable(false);
    fake_clock clk;
    pipeline_services services;
    media_loop loop(services, clk.clock());
    constexpr int64_t kBuildMs = 150;  // fake time each build takes
    services.after_build = [&] { clk.now += kBuildMs; };

    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done) stop_stream_loop();
    });
    testing::internal::CaptureStdout();
    // Bounded so that a loop without pacing ends too (fake time then only moves
    // with the builds).
    while (clk.now < 10000 && services.builds < 30) loop.run_once();
    const std::string out = testing::internal::GetCapturedStdout();
    done = true;
    stopper.join();
    vboard::media::video_step_mode(false);
    vboard::media::reset();

    // Builds start at 0, 1, ..., 10 fake seconds.
    EXPECT_EQ(services.builds.load(), 11);
    EXPECT_EQ(services.loops.load(), services.builds.load());
    EXPECT_EQ(clk.sleeps, std::vector<int64_t>(10, 1000 - kBuildMs));
    // Every run ended on a stop, none on the 5-second silence.
    EXPECT_EQ(out.find("get venc stream time out"), std::string::npos);
}
