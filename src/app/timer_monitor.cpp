#include "app/timer_monitor.h"

#include <resolv.h>
#include <stdio.h>
#include <time.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "audio/audio_frame_path.h"
#include "board/board_devices.h"
#include "board/board_registers.h"
#include "capture/nosig_picture.h"
#include "capture/pipeline.h"
#include "delivery/muxer_manager.h"
#include "delivery/sap_announcer.h"
#include "capture/media_loop.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "system/thread_registry.h"
#include "platform/platform.h"
#include "network/net_setup.h"
#include "network/g4_modem.h"
#include "network/ping_status.h"

namespace {

// A restart fired by the scheduled time is not repeated within the same day,
// nor right after the reboot it caused (the clock still shows that minute).
constexpr int64_t kRestartQuietS = 60;
constexpr int64_t kRestartSpacingS = 23 * 3600;

}  // namespace

timer_hooks real_timer_hooks() {
    timer_hooks h;
    h.sleep_1s = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    h.monotonic_s = [] {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec);
    };
    h.resolver_reload = [] { return res_init(); };
    return h;
}

timer_monitor::timer_monitor(timer_hooks hooks) : hooks_(std::move(hooks)) { started_s_ = hooks_.monotonic_s(); }

void timer_monitor::capture_check() {
    for (int g = 0; g < 4; ++g) {
        group_settings& gs = g_settings.groups[g];
        uint32_t frames = 0, rate = 0;
        vi_capture_status(g, &frames, &rate);
        const bool signal = gs.signal_present != 0;
        // A count of 0 (a failed query, or a channel just restarted by RestartVi)
        // is no new frame: a stalled channel would otherwise look live for one
        // second after each restart and restart again 9 seconds later.
        const bool fresh = frames != last_frames_[g] && frames != 0;
        if (!fresh || !signal) {
            gs.nosig_pic_enabled = 1;
            nosig_enable_user_pic(g);
            ++no_frames_[g];
        } else {
            gs.nosig_pic_enabled = 0;
            nosig_disable_user_pic(g);
            no_frames_[g] = 0;
        }
        // Every change is stored: the count starts again at 0 after a restart.
        last_frames_[g] = frames;
        board_video_led_set(g, signal && fresh ? 1 : 0);
    }
}

void timer_monitor::restart_stalled() {
    for (int g = 0; g < 4; ++g) {
        if (no_frames_[g] % 20 != 8) continue;
        printf("RestartVi %d\n", g);
        group_settings& gs = g_settings.groups[g];
        RestartVi(g, gs, gs.streams[0], g_settings);
    }
}

void timer_monitor::scheduled_restart() {
    if (!g_settings.schedule_restart_enable) return;
    const int m = minute_of_day();
    if (m < 0 || m > 1440 || m != static_cast<int>(g_settings.schedule_restart_time)) return;
    const int64_t now = hooks_.monotonic_s();
    if (now - started_s_ < kRestartQuietS) return;
    if (last_reboot_s_ >= 0 && now - last_reboot_s_ < kRestartSpacingS) return;
    last_reboot_s_ = now;
    reboot_later();
}

void timer_monitor::clock_watch() {
    uint32_t value;
    if (last_clock_ == 0) {
        last_clock_ = static_cast<uint32_t>(start_time());
        value = last_clock_;
    } else {
        const uint32_t now = static_cast<uint32_t>(plat_time(nullptr));
        // Unsigned: a clock set back by more than the 5 s between samples wraps high.
        if (now - last_clock_ > 1200)
            value = static_cast<uint32_t>(mark_start_time());
        else
            value = now;
        last_clock_ = now;
    }
    board_hook_clock(static_cast<int>(value));
}

void timer_monitor::five_second_work() {
    cpu_usage_update();
    if (modem_connection_next_)
        g4_modem::query_connection();
    else
        g4_modem::query_signal();
    modem_connection_next_ = !modem_connection_next_;
    net_apply_all();
    scheduled_restart();
    sap_announcer::send();
    clock_watch();
}

void timer_monitor::publish_check() {
    bool failed = false;
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 4; ++k) {
            if (!g_settings.groups[g].streams[k].rtmp_publish_enable) continue;
            if (mux_push_status(4 * g + k) != 0) {
                hooks_.resolver_reload();
                failed = true;
                break;
            }
        }
    if (failed) ping_status::start();
}

void timer_monitor::pass() {
    ++n_;
    hooks_.sleep_1s();
    {
        // Capture is only touched while a pipeline stands: a restart between a
        // teardown and the next build would leave objects that build trips over.
        std::unique_lock<std::mutex> lk(pipeline_mutex(), std::try_to_lock);
        if (lk && pipeline_built()) {
            capture_check();
            restart_stalled();
        }
    }
    const int audio = audio_frame_counter(0);
    board_audio_led_set(audio != last_audio_ ? 1 : 0);
    last_audio_ = audio;
    watchdog_kick();
    if (g_settings.wifi_enable && g_settings.wifi_dev_exist && g_settings.wifi_ap_mode)
        board_hook_net_state(static_cast<int>(++net_state_ & 1));
    if (n_ % 5 == 3) five_second_work();
    if (n_ % 120 == 28) publish_check();
}

void timer_monitor::run() {
    set_thread_name("timer");
    watchdog_kick();
    for (;;) pass();
}

void timer_monitor_start() {
    static timer_monitor* monitor = nullptr;
    if (monitor) return;
    monitor = new timer_monitor(real_timer_hooks());
    std::thread([] { monitor->run(); }).detach();
}
