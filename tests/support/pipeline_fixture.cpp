#include "pipeline_fixture.h"

#include <dirent.h>
#include <string.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "capture/pipeline.h"
#include "capture/vx88xxx_comm.h"
#include "delivery/pte_packager.h"
#include "config/config.h"
#include "config/settings.h"
#include "mpi_venc.h"
#include "mpi_vi.h"
#include "mpi_vpss.h"
#include "platform/platform.h"
#include "support/call_record.h"
#include "audio/audio_encoders.h"
#include "audio/audio_frame_path.h"
#include "audio/audio_pair_cache.h"
#include "board/board_devices.h"
#include "capture/input_monitor.h"
#include "capture/nosig_picture.h"
#include "osd/osd_regions.h"
#include "app/timer_monitor.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

// The capture tests read the private stream's video calls from the stand-ins' record.
void record_private_video(int stream, int, const uint8_t* data, uint32_t size, int frame_type, int64_t pts) {
    // Stream, frame type and pts go into a, b and c, and the bytes are kept when recording keeps
    // bytes.
    standin_record("pte_write_video", stream, frame_type, pts, data, size);
}
// Installed during this file's static initialisation, before any test runs.
const bool g_private_video_recorded = (pte_set_video_observer(record_private_video), true);

}  // namespace

void pipeline_services::pipeline_lock() { pipeline_mutex().lock(); }
void pipeline_services::pipeline_unlock() { pipeline_mutex().unlock(); }
void pipeline_services::config_validate() { ::config_validate(); }
void pipeline_services::osd_destroy_all() { ::osd_destroy_all(); }
void pipeline_services::osd_render_all() { ::osd_render_all(); }
void pipeline_services::StartSys() {
    ++builds;
    ::StartSys();
}
void pipeline_services::nosig_picture_load() { ::nosig_picture_load(); }
void pipeline_services::audio_set_group_rates(int g, uint32_t c, uint32_t e) { ::audio_set_group_rates(g, c, e); }
void pipeline_services::StartVi(int g) {
    ::StartVi(g, g_settings.groups[g], g_settings.groups[g].streams[0], g_settings);
}
void pipeline_services::nosig_set_user_pic(int g) { ::nosig_set_user_pic(g); }
void pipeline_services::nosig_enable_user_pic(int g) { ::nosig_enable_user_pic(g); }
void pipeline_services::StartVenc(int g, int s) {
    ::StartVenc(g, s, g_settings.groups[g], g_settings.groups[g].streams[s], g_settings);
}
void pipeline_services::osd_create_region(int g, int s) { ::osd_create_region(g, s); }
void pipeline_services::StartAi(int g, uint32_t rate, uint32_t resample) { ::StartAi(g, rate, resample); }
void pipeline_services::StartAenc(int g) {
    ::StartAenc(g);
    // after_build runs only once group 3's audio encoder has started; pipeline_cycle uses this to
    // stop the stream loop right after a build.
    if (g == 3 && after_build) after_build();
}
void pipeline_services::audio_frame_counters_reset() { ::audio_frame_counters_reset(); }
void pipeline_services::run_stream_loop(uint32_t generation) {
    ++loops;
    ::run_stream_loop(generation);
    // loops_ended stays behind loops while a loop is running, and equal counts mean every loop has
    // returned.
    ++loops_ended;
}
void pipeline_services::StopAenc(int g) { ::StopAenc(g); }
void pipeline_services::StopAi(int g) { ::StopAi(g); }
void pipeline_services::osd_destroy_region(int g, int s) { ::osd_destroy_region(g, s); }
void pipeline_services::StopVenc(int g, int s) { ::StopVenc(g, s); }
void pipeline_services::StopVi(int g) { ::StopVi(g); }
void pipeline_services::nosig_picture_release() { ::nosig_picture_release(); }
void pipeline_services::StopSys() { ::StopSys(); }

loop_clock fake_clock::clock() {
    loop_clock c;
    // Both lambdas capture this, so the fake_clock must outlive the clock it returns.
    c.now_ms = [this] { return now; };
    // A sleep returns at once, advancing now by ms; for example, sleeps of 10 and 5 leave now 15
    // ms ahead and sleeps holding {10, 5}.
    c.sleep_ms = [this](int64_t ms) {
        now += ms;
        slept += ms;
        sleeps.push_back(ms);
    };
    return c;
}

void pipeline_settings_defaults() {
    config_set_defaults();
    for (group_settings& g : g_settings.groups) {
        g.vi_cap_width = 320;
        g.vi_cap_height = 240;
        g.vi_cap_framerate = 30;
    }
    config_validate();
}

void pipeline_cycle(pipeline_services& s, media_loop& loop) {
    // The previous hook is saved and restored, so a test's own after_build survives the cycle.
    auto prev = s.after_build;
    s.after_build = [] { stop_stream_loop(); };
    // With the hook set, the stream loop is asked to stop as soon as the build reaches group 3's
    // audio encoder, instead of running on.
    loop.run_once();
    s.after_build = prev;
}

// Each channel, group, bind, enabled capture and audio object found adds one, so a count of 0
// means none of these remains on the board.
int board_video_objects() {
    int n = 0;
    for (int c = 0; c < 16; ++c) {
        VENC_CHN_ATTR_S a;
        if (VX_MPI_VENC_GetChnAttr(c, &a) == 0) ++n;
    }
    for (int g = 0; g < 4; ++g) {
        VPSS_GRP_ATTR_S a;
        if (VX_MPI_VPSS_GetGrpAttr(g, &a) == 0) ++n;
        MPP_CHN_S src;
        if (vboard::media::bound_source(MPP_CHN_S{VX_ID_VPSS, g, 0}, src)) ++n;
    }
    for (int c = 0; c < 16; ++c) {
        MPP_CHN_S src;
        if (vboard::media::bound_source(MPP_CHN_S{VX_ID_VENC, 0, c}, src)) ++n;
    }
    // A capture channel reports a frame rate while it is enabled, once it has
    // captured a picture.
    for (int d = 0; d < 4; ++d) {
        VI_CHN_STAT_S st;
        // Only capture channels 0, 8, 16 and 24 are queried, one for each d.
        if (VX_MPI_VI_Query(8 * d, &st) == 0 && st.u32FrmRate != 0) ++n;
    }
    // Audio: enabled capture devices and channels, their frame pools, the
    // encoder channels and their binds.
    n += static_cast<int>(vboard::media::ai_enabled_objects());
    for (int d = 0; d < 3; ++d)
        if (vboard::media::ai_device_pool(d) >= 0) ++n;
    for (int c = 0; c < 8; ++c) {
        MPP_CHN_S src;
        if (vboard::media::aenc_channel_exists(c)) ++n;
        if (vboard::media::bound_source(MPP_CHN_S{VX_ID_AENC, 0, c}, src)) ++n;
    }
    return n;
}

static int count_dir(const char* path) {
    int n = 0;
    if (DIR* d = opendir(path)) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// One less, for the descriptor that opendir holds on /proc/self/fd while the count is taken.
int open_descriptors() { return count_dir("/proc/self/fd") - 1; }
int thread_count() { return count_dir("/proc/self/task"); }

int thread_count_back_to(int n) {
    int now = thread_count();
    // Polls every 10 ms for up to 500 tries, about 5 s, and returns the last count, which may
    // still be above n.
    for (int i = 0; i < 500 && now > n; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = thread_count();
    }
    return now;
}

int start_small_sys(uint32_t blocks) {
    VB_POOL_CONF_S c;
    memset(&c, 0, sizeof c);
    c.u32MaxPoolCnt = 16;
    // One common pool whose blocks are 1 << 20 = 1048576 bytes each; blocks sets how many there
    // are.
    c.astCommPool[0].u32BlkSize = 1 << 20;
    c.astCommPool[0].u32BlkCnt = blocks;
    return VX88XXX_COMM_SYS_Init(&c);
}

void install_board_font() {
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    // ASSERT returns from this function only, so the caller goes on unless it checks for a fatal
    // failure.
    ASSERT_TRUE(font.good()) << "fonts-dejavu-core";
    const std::vector<char> bytes{std::istreambuf_iterator<char>(font), std::istreambuf_iterator<char>()};
    // Written through the platform layer rather than straight to the host file system.
    plat_mkdir("/tmp", 0755);
    FILE* f = plat_fopen("/tmp/font.ttf", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::vector<uint32_t> rgn_handles_of(unsigned nr) {
    std::vector<uint32_t> out;
    for (const auto& r : vboard::media::requests_of("/dev/rgn", 'R', nr)) {
        uint32_t h = 0;
        // The first four bytes of each request's input are taken as the handle; a shorter input
        // yields 0.
        if (r.in.size() >= 4) memcpy(&h, r.in.data(), 4);
        out.push_back(h);
    }
    return out;
}

void board_pipeline_test::SetUp() {
    vboard::media::reset();
    vboard::clear_settings();
    // The tests count requests over a whole run; the audio path alone logs more
    // than the board's default record keeps.
    vboard::set_setting("log_entries", "1000000");
    vboard::media::video_step_mode(true);
    pipeline_settings_defaults();
    install_board_font();
    // Cleared before recording is turned on, so each test starts with an empty record and no
    // pending faults.
    standin_clear();
    standin_record_enable(true);
}

void board_pipeline_test::TearDown() {
    // Recording is turned off before the clear, so no call lands in the record after it has been
    // emptied.
    standin_record_enable(false);
    standin_clear();
    vboard::media::video_step_mode(false);
    vboard::media::reset();
    vboard::run_clock();
}
