// Start-up order and the media loop's build, run and teardown, driven with a
// recording double of the other subsystems' services.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/media_loop.h"
#include "config/settings.h"

namespace {

using calls_t = std::vector<std::string>;

// Formats a call as name(a,b), the form the expected lists use; with no arguments it gives name().
std::string call(const std::string& name, std::initializer_list<long long> args = {}) {
    std::string s = name + "(";
    bool first = true;
    for (long long a : args) {
        if (!first) s += ",";
        s += std::to_string(a);
        first = false;
    }
    return s + ")";
}

// Service double: each override appends its call to calls. The checks can then compare the exact
// sequence that start_up and media_loop produce.
class recording_services : public app_services {
public:
    calls_t calls;
    // Runs inside the double's stream loop, as work of the stream loop would.
    std::function<void()> during_run;
    // Runs inside StartSys, i.e. while the pipeline is being built.
    std::function<void()> during_build;
    // Milliseconds the fake stream loop takes.
    int64_t run_ms = 0;
    // When set, run_stream_loop advances this clock by run_ms, giving each run a duration.
    int64_t* clock_ms = nullptr;

    void rec(const std::string& c) { calls.push_back(c); }

    void set_thread_name_main() override { rec("set_thread_name(main)"); }
    void config_load() override { rec("config_load()"); }
    void apply_time_zone() override { rec("apply_time_zone()"); }
    void init_clock() override { rec("init_clock()"); }
    void mark_start_time() override { rec("mark_start_time()"); }
    void storage_init() override { rec("storage_init()"); }
    void tty_hook_noop() override { rec("tty_hook_noop()"); }
    void it66021_monitor_start() override { rec("it66021_monitor::start()"); }
    void usb_monitor_start() override { rec("usb_monitor::start()"); }
    void eth0_apply() override { rec("eth0_apply()"); }
    void g711_tables_init() override { rec("g711_tables_init()"); }
    void ntp_start() override { rec("ntp_start()"); }
    void route_check_start() override { rec("route_check_start()"); }
    void start_web_manager() override { rec("start_web_manager()"); }
    void start_rtsp_manager() override { rec("start_rtsp_manager()"); }
    void start_remserial() override { rec("start_remserial()"); }
    void discover_start() override { rec("discover_start()"); }
    void broadcast_start() override { rec("broadcast_start()"); }
    void timer_monitor_start() override { rec("timer_monitor_start()"); }
    void g4_modem_start() override { rec("g4_modem::start()"); }

    void config_validate() override { rec("config_validate()"); }
    void flv_tag_splitter_reset_all() override { rec("flv_tag_splitter::reset_all()"); }
    void hls_segment_buffer_clear_all() override { rec("hls_segment_buffer::clear_all()"); }
    void audio_encoders_open_all() override { rec("audio_encoders_open_all()"); }
    void open_all_streams() override { rec("open_all_streams()"); }
    void osd_destroy_all() override { rec("osd_destroy_all()"); }
    void osd_render_all() override { rec("osd_render_all()"); }
    void sap_announcer_start() override { rec("sap_announcer::start()"); }
    void StartSys() override {
        rec("StartSys()");
        if (during_build) during_build();
    }
    void nosig_picture_load() override { rec("nosig_picture_load()"); }
    void audio_set_group_rates(int g, uint32_t c, uint32_t e) override { rec(call("audio_set_group_rates", {g, c, e})); }
    void StartVi(int g) override { rec(call("StartVi", {g})); }
    void nosig_set_user_pic(int g) override { rec(call("nosig_set_user_pic", {g})); }
    void nosig_enable_user_pic(int g) override { rec(call("nosig_enable_user_pic", {g})); }
    void StartVenc(int g, int s) override { rec(call("StartVenc", {g, s})); }
    void osd_create_region(int g, int s) override { rec(call("osd_create_region", {g, s})); }
    void StartAi(int g, uint32_t r, uint32_t rr) override { rec(call("StartAi", {g, r, rr})); }
    void StartAenc(int g) override { rec(call("StartAenc", {g})); }
    void audio_frame_counters_reset() override { rec("audio_frame_counters_reset()"); }
    void run_stream_loop(uint32_t generation) override {
        // The stream loop's contract: it ends at once when a stop has been
        // requested since main sampled the generation.
        rec(generation == stream_generation() ? "run_stream_loop()" : "run_stream_loop(stopped)");
        if (during_run) during_run();
        if (clock_ms) *clock_ms += run_ms;
    }
    void StopAenc(int g) override { rec(call("StopAenc", {g})); }
    void StopAi(int g) override { rec(call("StopAi", {g})); }
    void osd_destroy_region(int g, int s) override { rec(call("osd_destroy_region", {g, s})); }
    void StopVenc(int g, int s) override { rec(call("StopVenc", {g, s})); }
    void StopVi(int g) override { rec(call("StopVi", {g})); }
    void nosig_picture_release() override { rec("nosig_picture_release()"); }
    void StopSys() override { rec("StopSys()"); }
    void close_all_streams() override { rec("close_all_streams()"); }
    void audio_encoders_close_all() override { rec("audio_encoders_close_all()"); }
};

// A clock that only moves when the test (or the fake stream loop) moves it.
struct fake_clock {
    int64_t now = 100000;
    std::vector<int64_t> sleeps;
    // Gives media_loop a now function and a sleep that records each wait and advances now by it
    // instead of blocking. Both lambdas hold this, so the clock must outlive the loop.
    loop_clock bind() {
        return loop_clock{[this] { return now; },
                          [this](int64_t ms) {
                              sleeps.push_back(ms);
                              now += ms;
                          }};
    }
};

void reset_settings() {
    // g_settings and stream_started are process-wide, so each media-loop check resets both before
    // its first build.
    g_settings = device_settings();
    for (auto& g : stream_started)
        for (int32_t& f : g) f = 0;
}

bool has(const calls_t& c, const std::string& x) { return std::find(c.begin(), c.end(), x) != c.end(); }

// Calls from the first teardown call on.
calls_t teardown_part(const calls_t& c) {
    // Group 0's teardown starts with StopAenc(0), so the slice begins at the first teardown call.
    // If that call is absent, the slice is empty.
    auto it = std::find(c.begin(), c.end(), "StopAenc(0)");
    return calls_t(it, c.end());
}

TEST(StartUp, FixedOrder) {
    recording_services s;
    start_up(s);
    // The twenty start-up services in the order start_up calls them; any reordering fails the
    // comparison.
    const calls_t want = {
        "set_thread_name(main)", "config_load()",        "apply_time_zone()",    "init_clock()",
        "mark_start_time()",     "storage_init()",       "tty_hook_noop()",      "it66021_monitor::start()",
        "usb_monitor::start()",  "eth0_apply()",         "g711_tables_init()",   "ntp_start()",
        "route_check_start()",   "start_web_manager()",  "start_rtsp_manager()", "start_remserial()",
        "discover_start()",      "broadcast_start()",    "timer_monitor_start()", "g4_modem::start()",
    };
    EXPECT_EQ(s.calls, want);
}

TEST(MediaLoop, OnePassInOrder) {
    reset_settings();
    device_settings& st = g_settings;
    // Audio rates are set for groups 0, 2 and 3, with group 1 left at 0 and group 3's encoder rate
    // at 0. Only streams 0 and 2 of group 0 and stream 3 of group 3 are enabled.
    st.groups[0].ai_samplerate = 48000;
    st.groups[0].aenc_samplerate = 44100;
    st.groups[2].ai_samplerate = 32000;
    st.groups[2].aenc_samplerate = 16000;
    st.groups[3].ai_samplerate = 8000;
    st.groups[3].aenc_samplerate = 0;
    st.groups[0].streams[0].venc_enable = 1;
    st.groups[0].streams[2].venc_enable = 1;
    st.groups[3].streams[3].venc_enable = 1;

    recording_services s;
    fake_clock clk;
    media_loop loop(s, clk.bind());
    loop.run_once();

    // Each group is built in turn: rates, input, no-signal picture, each enabled encoder followed
    // by its region, then audio input with the capture rate and 0, and the audio encoder. Teardown
    // goes group by group, undoing these in reverse: audio first, each region before its encoder,
    // input last.
    const calls_t want = {
        "config_validate()",
        "flv_tag_splitter::reset_all()",
        "hls_segment_buffer::clear_all()",
        "audio_encoders_open_all()",
        "open_all_streams()",
        "osd_destroy_all()",
        "osd_render_all()",
        "sap_announcer::start()",
        "StartSys()",
        "nosig_picture_load()",
        // group 0
        "audio_set_group_rates(0,48000,44100)",
        "StartVi(0)",
        "nosig_set_user_pic(0)",
        "nosig_enable_user_pic(0)",
        "StartVenc(0,0)",
        "osd_create_region(0,0)",
        "StartVenc(0,2)",
        "osd_create_region(0,2)",
        "StartAi(0,48000,0)",
        "StartAenc(0)",
        // group 1
        "audio_set_group_rates(1,0,0)",
        "StartVi(1)",
        "nosig_set_user_pic(1)",
        "nosig_enable_user_pic(1)",
        "StartAi(1,0,0)",
        "StartAenc(1)",
        // group 2
        "audio_set_group_rates(2,32000,16000)",
        "StartVi(2)",
        "nosig_set_user_pic(2)",
        "nosig_enable_user_pic(2)",
        "StartAi(2,32000,0)",
        "StartAenc(2)",
        // group 3
        "audio_set_group_rates(3,8000,0)",
        "StartVi(3)",
        "nosig_set_user_pic(3)",
        "nosig_enable_user_pic(3)",
        "StartVenc(3,3)",
        "osd_create_region(3,3)",
        "StartAi(3,8000,0)",
        "StartAenc(3)",
        "audio_frame_counters_reset()",
        "run_stream_loop()",
        // teardown: every group, flagged streams only
        "StopAenc(0)",
        "StopAi(0)",
        "osd_destroy_region(0,0)",
        "StopVenc(0,0)",
        "osd_destroy_region(0,2)",
        "StopVenc(0,2)",
        "StopVi(0)",
        "StopAenc(1)",
        "StopAi(1)",
        "StopVi(1)",
        "StopAenc(2)",
        "StopAi(2)",
        "StopVi(2)",
        "StopAenc(3)",
        "StopAi(3)",
        "osd_destroy_region(3,3)",
        "StopVenc(3,3)",
        "StopVi(3)",
        "nosig_picture_release()",
        "StopSys()",
        "close_all_streams()",
        "audio_encoders_close_all()",
    };
    EXPECT_EQ(s.calls, want);
    // Only the streams that were started carry a flag after the pass. Stream 1 of group 0, never
    // enabled, stays 0.
    EXPECT_EQ(stream_started[0][0], 1);
    EXPECT_EQ(stream_started[0][1], 0);
    EXPECT_EQ(stream_started[0][2], 1);
    EXPECT_EQ(stream_started[3][3], 1);
}

TEST(MediaLoop, EdgeCases) {
    struct row {
        const char* what;
        std::function<void()> settings;
        std::function<void()> during_run;  // what a group restart does meanwhile
        calls_t present, absent;
    };
    // Each row gives settings applied after the reset, work done inside the stream loop as a group
    // restart would do it, calls that must appear and calls that must not.
    const row rows[] = {
        {"venc_enable set but no output (no_use 1): no channel, no region, no flag, no stop",
         [] {
             auto& ss = g_settings.groups[1].streams[2];
             ss.venc_enable = 1;
             // The stream counts as unused, so it is skipped although venc_enable is 1. The
             // run-time check confirms that no flag was set for it.
             ss.no_use = 1;  // every output, SRT listener and caller included, is off
         },
         [] { EXPECT_EQ(stream_started[1][2], 0); },
         {},
         {"StartVenc(1,2)", "osd_create_region(1,2)", "osd_destroy_region(1,2)", "StopVenc(1,2)"}},
        {"group 1 (no audio device) is built and torn down like the others",
         [] { g_settings.groups[1].streams[0].venc_enable = 1; },
         nullptr,
         {"StartVi(1)", "StartVenc(1,0)", "StartAi(1,0,0)", "StartAenc(1)", "StopAenc(1)", "StopAi(1)",
          "StopVenc(1,0)", "StopVi(1)"},
         {}},
        {"recording: the no-signal picture is set but not enabled",
         [] { g_settings.recording = 1; },
         nullptr,
         {"nosig_set_user_pic(0)", "nosig_set_user_pic(1)", "nosig_set_user_pic(2)", "nosig_set_user_pic(3)"},
         {"nosig_enable_user_pic(0)", "nosig_enable_user_pic(1)", "nosig_enable_user_pic(2)",
          "nosig_enable_user_pic(3)"}},
        {"a stream started by a restart is stopped at teardown",
         nullptr,
         [] { stream_started[2][1] = 1; },
         {"osd_destroy_region(2,1)", "StopVenc(2,1)"},
         {"StartVenc(2,1)"}},
        {"a stream a restart stopped for good is not stopped again",
         [] { g_settings.groups[0].streams[3].venc_enable = 1; },
         [] { stream_started[0][3] = 0; },
         {"StartVenc(0,3)"},
         {"osd_destroy_region(0,3)", "StopVenc(0,3)"}},
    };
    for (const row& r : rows) {
        // Every row gets fresh settings, a fresh double and a fresh loop, so rows cannot see each
        // other's flags or calls.
        reset_settings();
        if (r.settings) r.settings();
        recording_services s;
        s.during_run = r.during_run;
        fake_clock clk;
        media_loop loop(s, clk.bind());
        loop.run_once();
        for (auto& c : r.present) EXPECT_TRUE(has(s.calls, c)) << r.what << ": missing " << c;
        for (auto& c : r.absent) EXPECT_FALSE(has(s.calls, c)) << r.what << ": unexpected " << c;
    }
}

TEST(MediaLoop, FlagsOfThePreviousBuildAreClearedBeforeTheNext) {
    reset_settings();
    g_settings.groups[2].streams[0].venc_enable = 1;
    recording_services s;
    fake_clock clk;
    media_loop loop(s, clk.bind());
    // The first pass starts stream 0 of group 2 and sets its flag.
    loop.run_once();
    EXPECT_EQ(stream_started[2][0], 1);
    // The web interface switched the stream off before the next build.
    g_settings.groups[2].streams[0].venc_enable = 0;
    s.calls.clear();
    loop.run_once();
    // The second build clears the flag left by the first, and with the stream disabled nothing
    // sets it again. Its teardown therefore does not stop a stream that was never started in that
    // pass.
    EXPECT_EQ(stream_started[2][0], 0);
    EXPECT_FALSE(has(teardown_part(s.calls), "StopVenc(2,0)"));
    // Settings written before a build are validated before anything starts.
    EXPECT_EQ(s.calls.front(), "config_validate()");
}

TEST(MediaLoop, StopDuringBuildEndsTheNextRunAndGivesExactlyOneMoreBuild) {
    reset_settings();
    recording_services s;
    fake_clock clk;
    media_loop loop(s, clk.bind());
    bool raised = false;
    // Advances the generation during the first build only, as a stop requested while the pipeline
    // is being built would. Later builds leave it alone.
    s.during_build = [&] {
        if (!raised) {
            raised = true;
            stream_generation_advance();  // what stop_stream_loop does
        }
    };
    loop.run_once();
    loop.run_once();
    loop.run_once();
    calls_t runs;
    int builds = 0;
    for (auto& c : s.calls) {
        // The 15-character prefix matches both the plain and the stopped form of the run call.
        if (c.compare(0, 15, "run_stream_loop") == 0) runs.push_back(c);
        if (c == "config_validate()") ++builds;
    }
    // The first run ends at once; the next build carries the new settings and its
    // run goes on normally.
    EXPECT_EQ(runs, (calls_t{"run_stream_loop(stopped)", "run_stream_loop()", "run_stream_loop()"}));
    // The stop neither skips nor adds a build: three passes give three validations.
    EXPECT_EQ(builds, 3);
}

TEST(MediaLoop, StopDuringRunEndsOnlyThatRun) {
    reset_settings();
    recording_services s;
    fake_clock clk;
    media_loop loop(s, clk.bind());
    loop.run_once();
    stream_generation_advance();  // a stop after the run ended, before the next pass
    loop.run_once();
    // Sampled before the second build: the stop is already answered by that build.
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "run_stream_loop()"), 2);
    EXPECT_FALSE(has(s.calls, "run_stream_loop(stopped)"));
}

TEST(MediaLoop, BuildsStartAtLeastOneSecondApart) {
    reset_settings();
    recording_services s;
    fake_clock clk;
    // Linking the double to clk.now makes each run advance the clock by run_ms.
    s.clock_ms = &clk.now;
    media_loop loop(s, clk.bind());
    // Descriptor collection fails: the run ends after 200 ms.
    s.run_ms = 200;
    loop.run_once();
    EXPECT_TRUE(clk.sleeps.empty());  // nothing to wait for before the first build
    loop.run_once();
    loop.run_once();
    // Each build that follows a 200 ms run waits 1000 - 200 = 800 ms before starting.
    EXPECT_EQ(clk.sleeps, (std::vector<int64_t>{800, 800}));
    // A run that lasted its 5 seconds is followed at once by the next build.
    s.run_ms = 5000;
    loop.run_once();
    // The fourth pass followed a 200 ms run, so its wait is discarded here. Only the fifth pass,
    // which follows the 5000 ms run, is checked for not waiting.
    clk.sleeps.clear();
    loop.run_once();
    EXPECT_TRUE(clk.sleeps.empty());
}

}  // namespace
