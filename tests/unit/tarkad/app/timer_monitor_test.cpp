// Timer passes on the board: a stalled capture gets the no-signal picture and
// periodic restarts, the picture goes with the first new frames; the five-second
// and two-minute work, the clock watch, the scheduled restart and a held
// pipeline lock. Passes run without waiting: the pause moves a fake monotonic
// clock and the board's wall clock together.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audio_frame_path.h"
#include "board/board_registers.h"
#include "capture/pipeline.h"
#include "capture/stream_loop.h"
#include "app/timer_monitor.h"
#include "network/net_setup.h"
#include "network/ping_status.h"
#include "network/tty.h"
#include "delivery/muxer_manager.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "pipeline_fixture.h"
#include "platform/platform.h"
#include "support/call_record.h"
#include "vboard/board.h"
#include "vboard/gpio.h"
#include "vboard/media.h"

namespace {

constexpr uint32_t kLedWord[4] = {0x12290008, 0x12290004, 0x12240008, 0x12240004};

// A timer whose second passes at once.
struct fake_timer {
    int64_t mono = 1000;
    int res_inits = 0;
    timer_monitor monitor;
    fake_timer() : monitor(hooks()) {}
    timer_hooks hooks() {
        timer_hooks h;
        h.sleep_1s = [this] {
            ++mono;
            vboard::set_clock_offset_us(vboard::clock_offset_us() + 1000000);
        };
        h.monotonic_s = [this] { return mono; };
        h.resolver_reload = [this] { return ++res_inits; };
        return h;
    }
};

// Board clock offset that makes the wall clock read `t`.
void set_wall_clock(time_t t) {
    vboard::set_clock_offset_us(0);
    vboard::set_clock_offset_us((int64_t(t) - int64_t(plat_time(nullptr))) * 1000000);
}

time_t local_time_of(int hour, int min, int sec) {
    struct tm tmv = {};
    tmv.tm_year = 2026 - 1900;
    tmv.tm_mon = 5;
    tmv.tm_mday = 15;
    tmv.tm_hour = hour;
    tmv.tm_min = min;
    tmv.tm_sec = sec;
    tmv.tm_isdst = -1;
    return mktime(&tmv);
}

size_t reboots() {
    const std::vector<std::string> c = vboard::commands();
    return static_cast<size_t>(std::count(c.begin(), c.end(), std::string("reboot -f -d 6 &")));
}

class timer_test : public ::testing::Test {
protected:
    void SetUp() override {
        vboard::media::reset();
        vboard::clear_settings();
        vboard::clear_commands();
        vboard::gpio::clear();
        pipeline_settings_defaults();
        standin_clear();
        standin_record_enable(true);
        saved_offset_ = vboard::clock_offset_us();
    }
    void TearDown() override {
        standin_record_enable(false);
        standin_clear();
        vboard::set_clock_offset_us(saved_offset_);
        vboard::media::video_step_mode(false);
        vboard::media::vi_set_stall(false);
        vboard::media::reset();
    }
    // Runs `body` while a pipeline stands (after a build, before its teardown).
    void with_pipeline(const std::function<void()>& body) {
        vboard::media::video_step_mode(true);
        fake_clock clk;
        pipeline_services services;
        media_loop loop(services, clk.clock());
        std::thread driver;
        services.after_build = [&] {
            driver = std::thread([&] {
                body();
                stop_stream_loop();
            });
        };
        loop.run_once();
        driver.join();
    }
    int64_t saved_offset_ = 0;
};

TEST_F(timer_test, stall_shows_picture_restarts_and_frames_take_it_away) {
    std::vector<uint32_t> restart_passes;  // passes that printed "RestartVi 0"
    bool live_first = false, picture_on_stall = false, led_dark_on_stall = false;
    bool picture_off_again = false, led_lit_again = false;
    size_t offs_on_return = 0;
    testing::internal::CaptureStdout();
    with_pipeline([&] {
        fake_timer t;
        vboard::media::video_step(1);
        t.monitor.pass();
        live_first = g_settings.groups[0].nosig_pic_enabled == 0 && vboard::gpio::read_word(kLedWord[0]) == 0;
        vboard::media::vi_set_stall(true);
        for (int i = 1; i <= 50; ++i) {
            vboard::media::video_step(1);  // pictures come, the count does not move
            printf("[pass %d]\n", i);
            t.monitor.pass();
            if (i == 1) {
                picture_on_stall = g_settings.groups[0].nosig_pic_enabled == 1;
                led_dark_on_stall = vboard::gpio::read_word(kLedWord[0]) == 2;
            }
        }
        fflush(stdout);
        vboard::media::vi_set_stall(false);
        vboard::media::clear_requests();
        vboard::media::video_step(1);
        t.monitor.pass();
        picture_off_again = g_settings.groups[0].nosig_pic_enabled == 0;
        led_lit_again = vboard::gpio::read_word(kLedWord[0]) == 0;
        offs_on_return = vboard::media::requests_of("/dev/vi", 'I', 24).size();
    });
    const std::string out = testing::internal::GetCapturedStdout();
    uint32_t pass = 0;
    for (size_t at = 0; at < out.size();) {
        const size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        if (line.rfind("[pass ", 0) == 0) pass = static_cast<uint32_t>(atoi(line.c_str() + 6));
        if (line == "RestartVi 0") restart_passes.push_back(pass);
        at = end + 1;
    }
    EXPECT_TRUE(live_first);
    EXPECT_TRUE(picture_on_stall);
    EXPECT_TRUE(led_dark_on_stall);
    EXPECT_EQ(restart_passes, (std::vector<uint32_t>{8, 28, 48}));
    EXPECT_TRUE(picture_off_again);
    EXPECT_TRUE(led_lit_again);
    EXPECT_EQ(offs_on_return, 4u);  // every group's picture switched off
}

TEST_F(timer_test, audio_indicator_lights_on_passes_where_group_0_audio_moved) {
    audio_frame_counters_reset();
    fake_timer t;
    // Frames added before each pass, by group, and the indicator after it.
    struct step {
        int group0, group1;
        int lit;
    };
    const step steps[] = {{0, 0, 0}, {3, 0, 1}, {1, 0, 1}, {0, 0, 0}, {0, 5, 0}, {2, 2, 1}, {0, 0, 0}};
    int n = 0;
    for (const step& st : steps) {
        for (int i = 0; i < st.group0; ++i) audio_frame_counter_add(0);
        for (int i = 0; i < st.group1; ++i) audio_frame_counter_add(1);
        t.monitor.pass();
        EXPECT_EQ(board_audio_led_state(), st.lit) << "pass " << ++n;
    }
}

TEST_F(timer_test, held_pipeline_lock_skips_capture_but_not_the_watchdog) {
    with_pipeline([&] {
        fake_timer t;
        const int64_t kicks = vboard::watchdog_writes();
        vboard::media::clear_requests();
        {
            std::lock_guard<std::mutex> lk(pipeline_mutex());
            std::thread([&] { t.monitor.pass(); }).join();
        }
        EXPECT_TRUE(vboard::media::requests_of("/dev/vi", 'I', 33).empty());
        EXPECT_TRUE(vboard::media::requests_of("/dev/vi", 'I', 23).empty());
        EXPECT_GE(vboard::watchdog_writes(), kicks + 1);
        // Free again: the next pass queries every group.
        t.monitor.pass();
        EXPECT_EQ(vboard::media::requests_of("/dev/vi", 'I', 33).size(), 4u);
    });
}

TEST_F(timer_test, five_second_and_two_minute_work) {
    g_settings.groups[1].streams[1].rtmp_publish_enable = 1;  // stream 5
    g_settings.groups[1].streams[2].rtmp_publish_enable = 1;  // same group: skipped after the failure
    // An opened publish output has no result until it first writes.
    set_push_url_reachable_hook([](const char*) { return false; });
    muxer_manager::instance().open_stream(1, 1);
    ASSERT_NE(mux_push_status(5), 0);
    // The modem's AT line is one end of a pty: the queries are what arrives at the other.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    g_settings.g4_enable = 1;
    {
        std::lock_guard<std::mutex> lk(tty_table[0].mutex);
        tty_table[0].fd = slave;
    }
    fake_timer t;
    std::vector<uint32_t> net_passes, res_init_passes, ping_passes;
    for (uint32_t n = 1; n <= 30; ++n) {
        standin_clear();
        net_force_reapply();  // so that every network pass re-applies and shows
        plat_unlink("/etc/resolv.conf"); // a network pass writes it again
        const int res_before = t.res_inits;
        const uint32_t probes_before = ping_status::instance().launches();
        t.monitor.pass();
        if (plat_access("/etc/resolv.conf", F_OK) == 0) net_passes.push_back(n);
        if (ping_status::instance().launches() != probes_before) ping_passes.push_back(n);
        for (int i = res_before; i < t.res_inits; ++i) res_init_passes.push_back(n);
    }
    EXPECT_EQ(net_passes, (std::vector<uint32_t>{3, 8, 13, 18, 23, 28}));
    {
        std::lock_guard<std::mutex> lk(tty_table[0].mutex);
        tty_table[0].fd = -1;
    }
    std::string sent;
    char buf[512];
    ssize_t n;
    ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
    while ((n = read(master, buf, sizeof buf)) > 0) sent.append(buf, size_t(n));
    close(slave);
    close(master);
    g_settings.g4_enable = 0;
    EXPECT_EQ(sent, "AT^NDISSTATQRY?\r\nAT^HCSQ?\r\nAT^NDISSTATQRY?\r\nAT^HCSQ?\r\nAT^NDISSTATQRY?\r\nAT^HCSQ?\r\n");
    // Stream 5 has no publish result: one resolver reload for group 1, then the pinger.
    EXPECT_EQ(res_init_passes, std::vector<uint32_t>{28});
    EXPECT_EQ(ping_passes, std::vector<uint32_t>{28});
    EXPECT_TRUE(ping_status::instance().wait_idle(60000));  // the probe touches the board
    muxer_manager::instance().close_stream(1, 1);
    set_push_url_reachable_hook(nullptr);
}

TEST_F(timer_test, clock_watch_resets_run_time_on_jumps) {
    struct jump_case {
        int64_t seconds;
        bool resets;
    };
    for (const jump_case& c : {jump_case{-60, true}, jump_case{600, false}, jump_case{1500, true}}) {
        SCOPED_TRACE(c.seconds);
        mark_start_time();
        fake_timer t;
        for (int n = 1; n <= 3; ++n) t.monitor.pass();  // first sample: the start time
        const time_t before = start_time();
        vboard::set_clock_offset_us(vboard::clock_offset_us() + c.seconds * 1000000);
        for (int n = 4; n <= 8; ++n) t.monitor.pass();
        const time_t now = plat_time(nullptr);
        if (c.resets) {
            EXPECT_LE(now - start_time(), 6);
        } else {
            EXPECT_EQ(start_time(), before);
        }
    }
}

TEST_F(timer_test, scheduled_restart_once_a_day_and_not_right_after_start) {
    g_settings.schedule_restart_enable = 1;
    g_settings.schedule_restart_time = 180;
    {
        set_wall_clock(local_time_of(2, 58, 0));
        fake_timer t;
        for (int i = 0; i < 240; ++i) t.monitor.pass();  // through 03:00-03:01 and on
        EXPECT_EQ(reboots(), 1u);
        // A day later, the same minute.
        t.mono += 86400 - 240;
        vboard::set_clock_offset_us(vboard::clock_offset_us() + (86400 - 240) * int64_t(1000000));
        for (int i = 0; i < 240; ++i) t.monitor.pass();
        EXPECT_EQ(reboots(), 2u);
    }
    vboard::clear_commands();
    {
        // The process came back from that reboot within the minute.
        set_wall_clock(local_time_of(3, 0, 10));
        fake_timer t;
        for (int i = 0; i < 60; ++i) t.monitor.pass();
        EXPECT_EQ(reboots(), 0u);
    }
}

}  // namespace
