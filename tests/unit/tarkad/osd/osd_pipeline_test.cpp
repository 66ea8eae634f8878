// The overlay in a running pipeline on the board (step mode, board clock):
// the time region against the clock, an overlay change against the GOP, and
// canvas regions across a group restart and two rebuilds.
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <thread>

#include "osd/osd_regions.h"
#include "capture/pipeline.h"
#include "capture/stream_loop.h"
#include "config/settings.h"
#include "mpi_region.h"
#include "pipeline_fixture.h"
#include "platform/platform.h"
#include "support/call_record.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

const int64_t kSecond = 1000000;
const int64_t kT0 = 1700000000LL * kSecond;

class osd_pipeline : public board_pipeline_test {};

// Frame types stream n's pictures reached the outputs with, in order.
std::vector<int64_t> types_of(int n) {
    std::vector<int64_t> out;
    for (const standin_call& c : standin_calls("pte_write_video"))
        if (c.a == n) out.push_back(c.b);
    return out;
}

// Waits until stream 0 has handed `calls` frame calls to the outputs (the
// overlay work of a frame runs before them).
bool stream0_reached(size_t calls) {
    for (int n = 0; n < 1000 && types_of(0).size() < calls; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return types_of(0).size() >= calls;
}

size_t bitmaps_of(uint32_t handle) {
    size_t n = 0;
    for (uint32_t h : rgn_handles_of(5)) n += h == handle;
    return n;
}

// Luma of encoder channel `chn`'s picture as the board composites its regions
// onto a flat grey 320 x 240 picture.
std::vector<uint8_t> composited(int chn) {
    const int w = 320, h = 240;
    std::vector<uint8_t> y(w * h, 128), u(w * h / 4, 128), v(w * h / 4, 128);
    vboard::media::rgn_composite(MPP_CHN_S{VX_ID_VENC, 0, chn}, y.data(), w, u.data(), v.data(), w / 2, w, h);
    return y;
}

void write_red_logo(const char* path) {
    const int w = 16, h = 16;
    std::vector<uint8_t> f(54 + w * h * 3, 0);
    f[0] = 'B';
    f[1] = 'M';
    f[10] = 54;
    f[14] = 40;
    f[18] = w;
    f[22] = h;
    f[26] = 1;
    f[28] = 24;
    for (int i = 0; i < w * h; ++i) f[54 + 3 * i + 2] = 0xFF;  // B, G, R: red
    FILE* out = plat_fopen(path, "wb");
    ASSERT_NE(out, nullptr);
    fwrite(f.data(), 1, f.size(), out);
    fclose(out);
}

TEST_F(osd_pipeline, time_region_changes_at_the_step_the_clock_passes_a_second) {
    osd_settings& t = g_settings.groups[0].streams[0].osd[0];
    t.enable = 1;
    t.type = 11;
    t.font_size = 12;
    t.x = 8;
    t.y = 8;
    vboard::hold_clock_us(kT0 + kSecond / 10);
    // Board clock at each step, in tenths of a second past kT0.
    const int tenths[] = {1, 4, 7, 9, 10, 12, 19, 20, 21, 35, 39, 40};
    std::vector<size_t> uploads;
    std::vector<bool> changed;
    bool arrived = true;
    services.after_build = [&] {
        std::thread([&] {
            std::vector<uint8_t> before = composited(12);
            size_t calls = 0;
            for (int tenth : tenths) {
                vboard::hold_clock_us(kT0 + tenth * kSecond / 10);
                vboard::media::video_step(1);
                vboard::media::video_settle();
                calls += calls == 0 ? 2 : 1;  // the first picture comes as parameter sets + key frame
                arrived = arrived && stream0_reached(calls);
                uploads.push_back(bitmaps_of(19));
                const std::vector<uint8_t> now = composited(12);
                changed.push_back(now != before);
                before = now;
            }
            stop_stream_loop();
        }).detach();
    };
    testing::internal::CaptureStdout();
    loop.run_once();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    // Set up in second 0 (no bitmap then); a new one at 1.0, 2.0, 3.5 and 4.0 s.
    EXPECT_EQ(uploads, (std::vector<size_t>{0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 4}));
    EXPECT_EQ(changed, (std::vector<bool>{false, false, false, false, true, false, false, true, false, true, false,
                                          true}));
}

TEST_F(osd_pipeline, overlay_change_shows_from_the_next_parameter_sets) {
    g_settings.groups[0].streams[0].venc_gop = 60;
    pipeline_services().config_validate();
    write_red_logo("/tmp/red.bmp");
    size_t before_params = 0, at_params = 0;
    std::vector<int64_t> types;
    bool logo_before = true, logo_after = false, arrived = false;
    services.after_build = [&] {
        std::thread([&] {
            vboard::media::video_step(2);
            vboard::media::video_settle();
            arrived = stream0_reached(3);
            // "/set_osd": a logo on stream 0, then the drop.
            osd_settings& logo = g_settings.groups[0].streams[0].osd[2];
            logo.enable = 1;
            logo.type = 1;
            logo.x = 32;
            logo.y = 32;
            {
                std::lock_guard<std::recursive_mutex> lk(settings_lock());
                logo.bmp = "/tmp/red.bmp";
            }
            osd_destroy_all();
            const size_t uploads = bitmaps_of(15);
            // Pictures 2 .. 59 are P frames: no upload.
            vboard::media::video_step(58);
            vboard::media::video_settle();
            arrived = arrived && stream0_reached(61);
            before_params = bitmaps_of(15) - uploads;
            logo_before = composited(12)[40 * 320 + 40] < 100;
            vboard::media::video_step(1);
            vboard::media::video_settle();
            arrived = arrived && stream0_reached(63);
            at_params = bitmaps_of(15) - uploads;
            logo_after = composited(12)[40 * 320 + 40] < 100;
            types = types_of(0);
            stop_stream_loop();
        }).detach();
    };
    testing::internal::CaptureStdout();
    loop.run_once();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    ASSERT_EQ(types.size(), 63u);
    EXPECT_EQ(types[61], 2);  // picture 60: parameter sets again
    EXPECT_EQ(before_params, 0u);
    EXPECT_FALSE(logo_before);
    EXPECT_EQ(at_params, 1u);
    EXPECT_TRUE(logo_after);
}

TEST_F(osd_pipeline, canvas_follows_stream_1_off_and_on_again) {
    stream_settings& s1 = g_settings.groups[0].streams[1];
    s1.rtsp_enable = 1;
    pipeline_services().config_validate();
    ASSERT_EQ(s1.no_use, 0u);
    write_red_logo("/tmp/red.bmp");
    osd_settings& logo = s1.osd[0];
    logo.enable = 1;
    logo.type = 1;
    logo.x = 64;
    logo.y = 48;
    logo.bmp = "/tmp/red.bmp";
    // Off: the restart drops its canvas; the loop ends and the pipeline is
    // rebuilt without it.
    services.after_build = [&] {
        s1.no_use = 1;
        request_group_restart(0, 1);
        stop_stream_loop();
    };
    testing::internal::CaptureStdout();
    loop.run_once();
    pipeline_cycle(services, loop);
    // On again, rebuilt.
    s1.no_use = 0;
    vboard::media::clear_requests();
    bool arrived = false, shown = false;
    int handles_16 = 0;
    services.after_build = [&] {
        std::thread([&] {
            const size_t before = types_of(0).size();
            vboard::media::video_step(1);
            vboard::media::video_settle();
            arrived = stream0_reached(before + 2);
            RGN_ATTR_S a;
            handles_16 = VX_MPI_RGN_GetAttr(16, &a) == 0;
            const std::vector<uint8_t> y = composited(13);
            shown = y[56 * 320 + 72] < 100 && y[40 * 320 + 72] == 128;
            stop_stream_loop();
        }).detach();
    };
    loop.run_once();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(handles_16, 1);
    std::vector<uint32_t> created = rgn_handles_of(0);
    EXPECT_EQ(std::count(created.begin(), created.end(), 16u), 1);
    EXPECT_TRUE(shown);
    // In the one request log, each encoder channel's destroy comes right after
    // the detach and destroy of its canvas.
    std::vector<std::string> order;
    for (const auto& r : vboard::media::requests()) {
        if (r.node == "/dev/rgn" && (r.nr == 10 || r.nr == 2)) order.push_back(r.nr == 10 ? "R10" : "R2");
        if (r.node == "/dev/venc" && r.type == 'E' && r.nr == 1) order.push_back("E1");
    }
    std::vector<std::string> want;
    for (int s = 0; s < 5; ++s) want.insert(want.end(), {"R10", "R2", "E1"});  // 4 groups' stream 0 and stream 1
    EXPECT_EQ(order, want);
}

}  // namespace
