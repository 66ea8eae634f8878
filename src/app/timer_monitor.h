// The housekeeping thread "timer": once a second it feeds the watchdog, shows
// the no-signal picture of each group without new frames or signal, restarts a
// stalled capture and drives the indicators; every five seconds it runs the
// periodic work of other subsystems, every two minutes it checks the RTMP
// publish outputs.
#pragma once

#include <cstdint>
#include <functional>

// What a pass needs from outside, so tests can run passes without waiting.
struct timer_hooks {
    std::function<void()> sleep_1s;         // the pause at the start of a pass
    std::function<int64_t()> monotonic_s;   // seconds on a clock that never jumps
    std::function<int()> resolver_reload;   // res_init: reloads the resolver configuration
};
timer_hooks real_timer_hooks();

class timer_monitor {
public:
    explicit timer_monitor(timer_hooks hooks);
    // One pass: n + 1, the pause, then the work of this second.
    void pass();
    // The thread body: names the thread, kicks the watchdog, then passes forever.
    void run();

    uint32_t passes() const { return n_; }
    uint32_t no_frames(int group) const { return no_frames_[group]; }

private:
    void capture_check();
    void restart_stalled();
    void five_second_work();
    void scheduled_restart();
    void clock_watch();
    void publish_check();

    timer_hooks hooks_;
    uint32_t n_ = 0;
    int last_audio_ = 0;
    uint32_t last_clock_ = 0;  // 0 before the first sample
    uint32_t last_frames_[4] = {};
    uint32_t no_frames_[4] = {};
    bool modem_connection_next_ = true;
    uint32_t net_state_ = 0;
    int64_t started_s_ = 0;            // monotonic, at construction (process start)
    int64_t last_reboot_s_ = -1;       // monotonic, the last scheduled restart
};

// Creates the process's timer and starts its thread (once, from main).
void timer_monitor_start();
