// The input monitor: format reports applied to the capture settings (rounding,
// interlace, audio, repeats), the restart loop of a clamped format, the receive
// path on the board's netlink (binds, short messages, failing receives), the
// converter's input selection and the byte-stream form.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "capture/input_monitor.h"
#include "capture/pipeline.h"
#include "config/config.h"
#include "capture/media_loop.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

// Fields in order are port, width, height, rate, two zeros and audio rate; audio defaults to
// 48000.
input_format_report report(uint32_t port, uint32_t w, uint32_t h, uint32_t fps, uint32_t audio = 48000) {
    return input_format_report{port, w, h, fps, 0, 0, audio};
}

// Restart requests raised since the last call, per group.
int restarts(int g) { return take_group_restart(g); }

class input_monitor : public ::testing::Test {
protected:
    // Each check starts from validated default settings with pending restart requests drained. The
    // monitor's pause is replaced by a counter, so failures do not sleep.
    void SetUp() override {
        vboard::clear_settings();
        config_set_defaults();
        config_validate();
        // Draining the per-group restart flags stops a request left over from an earlier check
        // from being counted here.
        for (int g = 0; g < 4; ++g) take_group_restart(g);
        monitor.pause = [this] { ++pauses; };
    }
    void TearDown() override {
        vboard::netlink_fail_recvs(0);
        vboard::clear_settings();
        for (int g = 0; g < 4; ++g) take_group_restart(g);
    }
    it66021_monitor monitor;
    int pauses = 0;
};

TEST_F(input_monitor, interlaced_report_on_group_0_and_group_3) {
    testing::internal::CaptureStdout();
    // Port 3 feeds group 0. A report of 1920x540 at 60 is stored as interlaced 1080 lines. With
    // field_to_frame at its default, the rate is halved to 30, and group 0 stores 48000 although
    // 44100 was reported.
    monitor.on_report(report(3, 1920, 540, 60, 44100));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("0.v:1920x540i@60 a:48000\n", 0), 0u) << out;
    EXPECT_NE(out.find("Request Reset Group 0\n"), std::string::npos) << out;
    const group_settings& g0 = g_settings.groups[0];
    EXPECT_EQ(g0.vi_cap_width, 1920u);
    EXPECT_EQ(g0.vi_cap_height, 1080u);
    EXPECT_EQ(g0.vi_cap_interlaced, 1u);
    EXPECT_EQ(g0.vi_cap_framerate, 30u);
    EXPECT_EQ(g0.ai_samplerate, 48000u);
    EXPECT_EQ(restarts(0), 1);

    // Port 0 feeds group 3. With field_to_frame on, the full 60 is kept, and group 3 stores the
    // reported 44100.
    g_settings.field_to_frame = 1;
    testing::internal::CaptureStdout();
    monitor.on_report(report(0, 1920, 540, 60, 44100));
    testing::internal::GetCapturedStdout();
    const group_settings& g3 = g_settings.groups[3];
    EXPECT_EQ(g3.vi_cap_height, 1080u);
    EXPECT_EQ(g3.vi_cap_framerate, 60u);
    EXPECT_EQ(g3.ai_samplerate, 44100u);
    EXPECT_EQ(restarts(3), 1);
}

TEST_F(input_monitor, rate_buckets_repeats_no_signal_and_sizes) {
    struct row {
        uint32_t reported, stored;
    };
    uint32_t stored = 0;  // 1280 x 720 is new: the first report restarts
    // Bucket edges traced by the rows: 35 and 25 give 30, 36 and 54 give 50, 55 and 65 give 60,
    // and 66 gives 75.
    for (const row& r : {row{35, 30}, row{36, 50}, row{54, 50}, row{55, 60}, row{65, 60}, row{66, 75}, row{25, 30}}) {
        monitor.on_report(report(3, 1280, 720, r.reported));
        EXPECT_EQ(g_settings.groups[0].vi_cap_framerate, r.stored) << r.reported;
        // Only a new bucket restarts the group.
        EXPECT_EQ(restarts(0), r.stored != stored ? 1 : 0) << r.reported;
        stored = r.stored;
    }
    // A repeat, and a lost signal, restart nothing.
    monitor.on_report(report(3, 1280, 720, 25));
    EXPECT_EQ(restarts(0), 0);
    // Width, height and rate 0 clear signal_present without raising a restart.
    monitor.on_report(report(3, 0, 0, 0));
    EXPECT_EQ(g_settings.groups[0].signal_present, 0);
    EXPECT_EQ(restarts(0), 0);
    // 4096 wide counts as 3840.
    monitor.on_report(report(3, 4096, 2160, 30));
    EXPECT_EQ(g_settings.groups[0].signal_present, 1);
    EXPECT_EQ(g_settings.groups[0].vi_cap_width, 3840u);
    EXPECT_EQ(restarts(0), 1);
    // No such port.
    const device_settings before = g_settings;
    monitor.on_report(report(4, 640, 480, 30));
    for (int g = 0; g < 4; ++g) EXPECT_EQ(restarts(g), 0);
    EXPECT_EQ(g_settings.groups[0].vi_cap_width, before.groups[0].vi_cap_width);
}

TEST_F(input_monitor, clamped_format_restarts_once_and_changes_restart_each_time) {
    testing::internal::CaptureStdout();
    // Group 2 captures at most full HD: validation clamps what is stored.
    for (int i = 0; i < 3; ++i) monitor.on_report(report(1, 3840, 2160, 30));
    EXPECT_EQ(g_settings.groups[2].vi_cap_width, 1920u);
    EXPECT_EQ(restarts(2), 1);
    take_group_restart(2);
    // total accumulates group 2's restarts from here on. It stays 0 through the repeat and reaches
    // 3 only through the three format changes below.
    int total = 0;
    monitor.on_report(report(1, 3840, 2160, 30));
    total += restarts(2);
    EXPECT_EQ(total, 0);
    // Unplugged, then back at the same format.
    monitor.on_report(report(1, 0, 0, 0));
    EXPECT_EQ(g_settings.groups[2].signal_present, 0);
    // Coming back at the format seen before the loss sets signal_present again without a restart.
    monitor.on_report(report(1, 3840, 2160, 30));
    EXPECT_EQ(g_settings.groups[2].signal_present, 1);
    EXPECT_EQ(restarts(2), 0);
    // A, B, A: three different formats in a row.
    for (const input_format_report& r : {report(1, 1280, 720, 60), report(1, 720, 576, 50), report(1, 1280, 720, 60)}) {
        monitor.on_report(r);
        total += restarts(2);
    }
    EXPECT_EQ(total, 3);
    testing::internal::GetCapturedStdout();
}

TEST_F(input_monitor, board_reports_binds_short_messages_and_failing_receives) {
    // The first two binds on protocol 21 fail. Each failed connect_once calls pause, which the
    // fixture counts.
    vboard::netlink_fail_binds(21, 2);
    const size_t binds_before = vboard::netlink_binds().size();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(monitor.connect_once());
    EXPECT_FALSE(monitor.connect_once());
    ASSERT_TRUE(monitor.connect_once());
    EXPECT_EQ(pauses, 2);
    const std::vector<vboard::netlink_bind> binds = vboard::netlink_binds();
    ASSERT_EQ(binds.size(), binds_before + 3);
    EXPECT_EQ(binds.back().protocol, 21);
    // The successful bind uses port id 0 and group mask 16.
    EXPECT_EQ(binds.back().pid, 0u);
    EXPECT_EQ(binds.back().groups, 16u);

    // The board announces every port at the bind: defaults, 1920 x 1080 at 30.
    g_settings.groups[1].vi_cap_width = 640;
    // Four receives take the one report per port that the board sends at the bind. Group 1's 640
    // is overwritten with 1920, which restarts it.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(monitor.receive_once());
    EXPECT_EQ(g_settings.groups[1].vi_cap_width, 1920u);
    EXPECT_EQ(restarts(1), 1);

    // Half a message applies nothing.
    input_format_report r = report(3, 1280, 720, 50);
    // msg is a 16-byte header, with its length in the first word, followed by the report. Sending
    // 20 of the 44 bytes cuts the report short; receive_once still returns true.
    uint8_t msg[44] = {};
    const uint32_t len = 44;
    memcpy(msg, &len, 4);
    memcpy(msg + 16, &r, sizeof r);
    vboard::netlink_send_to(monitor.fd(), msg, 20);
    EXPECT_TRUE(monitor.receive_once());
    // A header that claims more than came.
    const uint32_t long_len = 60;
    memcpy(msg, &long_len, 4);
    // This time all 44 bytes arrive, but the header claims 60.
    vboard::netlink_send_to(monitor.fd(), msg, sizeof msg);
    EXPECT_TRUE(monitor.receive_once());
    // A failing receive applies nothing and pauses.
    vboard::netlink_fail_recvs(1);
    EXPECT_FALSE(monitor.receive_once());
    EXPECT_EQ(pauses, 3);
    // Group 0 still holds 1920 with no restart, so neither malformed message applied its 1280x720
    // report.
    EXPECT_EQ(g_settings.groups[0].vi_cap_width, 1920u);
    EXPECT_EQ(restarts(0), 0);

    // The next good report applies: the board reports the change it sees.
    vboard::set_setting("input0.width", "1280");
    vboard::set_setting("input0.height", "720");
    vboard::set_setting("input0.fps", "50");
    vboard::receivers_report_changes();
    EXPECT_TRUE(monitor.receive_once());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_settings.groups[0].vi_cap_width, 1280u);
    EXPECT_EQ(g_settings.groups[0].vi_cap_framerate, 50u);
    EXPECT_EQ(restarts(0), 1);
    EXPECT_NE(out.find("0.v:1280x720p@50 a:48000\n"), std::string::npos) << out;
}

TEST_F(input_monitor, failing_receives_do_not_spin) {
    // Unlike the fixture's monitor, this one keeps its own pause, so each failing receive really
    // waits.
    it66021_monitor real;  // the real one-second pause
    testing::internal::CaptureStdout();
    ASSERT_TRUE(real.connect_once());
    for (int i = 0; i < 4; ++i) real.receive_once();  // the bind's reports
    testing::internal::GetCapturedStdout();
    // So many failures are queued that every receive in the thread fails.
    vboard::netlink_fail_recvs(1000000);
    double cpu_ms = 0;
    std::thread t([&] {
        timespec a, b;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        for (int i = 0; i < 3; ++i) real.receive_once();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        // CLOCK_THREAD_CPUTIME_ID counts only the thread's CPU time. Time spent waiting in the
        // pause adds to wall time but not to cpu_ms.
        cpu_ms = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    });
    const auto start = std::chrono::steady_clock::now();
    t.join();
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Three one-second pauses need close to 3 s of wall time. A busy loop would show as CPU time
    // above 5% of it.
    EXPECT_GE(wall_ms, 2900);   // three receives, one pause each
    EXPECT_LT(cpu_ms, 0.05 * wall_ms);
}

TEST_F(input_monitor, converter_inputs_from_the_groups_audio_inputs) {
    struct row {
        uint32_t in0, in1;
        int a, b;
    };
    // Group 0's input sets registers 6 and 7, and group 1's sets registers 8 and 9, both registers
    // of a pair to the same value.
    for (const row& r : {row{2, 1, 0x4A, 0x44}, row{0, 0, 0x42, 0x41}, row{1, 2, 0x48, 0x45}}) {
        g_settings.groups[0].aenc_input = r.in0;
        g_settings.groups[1].aenc_input = r.in1;
        ASSERT_EQ(receiver_audio_select(), 0);
        EXPECT_EQ(vboard::pcm1865_register(6), r.a) << r.in0;
        EXPECT_EQ(vboard::pcm1865_register(7), r.a) << r.in0;
        EXPECT_EQ(vboard::pcm1865_register(8), r.b) << r.in1;
        EXPECT_EQ(vboard::pcm1865_register(9), r.b) << r.in1;
    }
    // With the receiver setting at 0, the converter cannot be opened; the call prints one line and
    // returns -1.
    vboard::set_setting("it66021", "0");
    testing::internal::CaptureStdout();
    EXPECT_EQ(receiver_audio_select(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open pcm1865 failed!\n");
}

TEST_F(input_monitor, byte_stream_rebuilds_on_a_new_format) {
    auto feed = [](const std::string& text) {
        // Bytes are fed one at a time, as the monitor receives them.
        for (char c : text) input_status_byte(static_cast<uint8_t>(c));
    };
    testing::internal::CaptureStdout();
    g_settings.groups[0].vi_cap_framerate = 30;
    uint32_t gen = stream_generation();
    // A format without P and a rate changes neither the stream generation nor the stored rate.
    feed(",1920*1080,#");
    EXPECT_EQ(stream_generation(), gen);
    EXPECT_EQ(g_settings.groups[0].vi_cap_framerate, 30u);
    // A complete format with P60 stores 1920x1080 at 60 and advances the generation, which
    // rebuilds the streams.
    feed("x,1920*1080P60,#");
    EXPECT_NE(stream_generation(), gen);
    EXPECT_EQ(g_settings.groups[0].vi_cap_width, 1920u);
    EXPECT_EQ(g_settings.groups[0].vi_cap_height, 1080u);
    EXPECT_EQ(g_settings.groups[0].vi_cap_framerate, 60u);
    gen = stream_generation();
    feed("x,1920*1080P60,#");  // the same again: nothing to rebuild
    EXPECT_EQ(stream_generation(), gen);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("1920*1080@60\nretart streams\n"), std::string::npos) << out;
}

}  // namespace
