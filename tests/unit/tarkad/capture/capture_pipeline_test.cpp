// The pipeline on the virtual board through the media loop: numbering of the
// binds and streams, a stop raised during a build, group restarts (only the
// group asked for, and their canvas regions), an unknown payload, and leak-free
// rebuild cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "audio/audio_encoder_groups.h"
#include "audio/audio_encoders.h"
#include "audio/audio_frame_path.h"
#include "capture/pipeline.h"
#include "capture/stream_loop.h"
#include "config/settings.h"
#include "mpi_venc.h"
#include "mpi_vpss.h"
#include "pipeline_fixture.h"
#include "support/call_record.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

class pipeline : public board_pipeline_test {
protected:
    static void enable_all_streams() {
        for (group_settings& g : g_settings.groups)
            for (stream_settings& s : g.streams) s.rtsp_enable = 1;
        config_validate_again();
    }
    static void config_validate_again();
};

void pipeline::config_validate_again() { pipeline_services().config_validate(); }

bool same(const MPP_CHN_S& a, const MPP_CHN_S& b) {
    return a.enModId == b.enModId && a.s32DevId == b.s32DevId && a.s32ChnId == b.s32ChnId;
}

TEST_F(pipeline, full_build_binds_by_the_numbering_and_frames_arrive_per_stream) {
    enable_all_streams();
    std::vector<std::string> wrong;
    services.after_build = [&] {
        for (int g = 0; g < 4; ++g) {
            const int d = 3 - g;
            MPP_CHN_S src;
            if (!vboard::media::bound_source({VX_ID_VPSS, d, 0}, src) || !same(src, {VX_ID_VI, 0, 8 * d}))
                wrong.push_back("vpss group " + std::to_string(d));
            for (int s = 0; s < 4; ++s) {
                if (!stream_started[g][s]) wrong.push_back("not started " + std::to_string(4 * g + s));
                if (!vboard::media::bound_source({VX_ID_VENC, 0, 12 - 4 * g + s}, src) || !same(src, {VX_ID_VPSS, d, s}))
                    wrong.push_back("encoder " + std::to_string(12 - 4 * g + s));
            }
        }
        // Audio: group 0 binds encoder channels 0-3 from device 2 channels 4-7,
        // group 2 channels 4-5 from device 1, group 3 channels 6-7 from device 0.
        const MPP_CHN_S audio[8] = {{VX_ID_AI, 2, 4}, {VX_ID_AI, 2, 5}, {VX_ID_AI, 2, 6}, {VX_ID_AI, 2, 7},
                                    {VX_ID_AI, 1, 0}, {VX_ID_AI, 1, 1}, {VX_ID_AI, 0, 0}, {VX_ID_AI, 0, 1}};
        for (int k = 0; k < 8; ++k) {
            MPP_CHN_S src;
            if (!vboard::media::bound_source({VX_ID_AENC, 0, k}, src) || !same(src, audio[k]))
                wrong.push_back("audio " + std::to_string(k));
        }
        vboard::media::video_step(1);
        vboard::media::video_settle();
        stop_stream_loop();
    };
    loop.run_once();
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    std::set<int64_t> streams;
    for (const standin_call& c : standin_calls("pte_write_video")) {
        if (c.b != 2) streams.insert(c.a);
    }
    EXPECT_EQ(streams.size(), 16u);
    EXPECT_EQ(board_video_objects(), 0);
}

TEST_F(pipeline, stop_raised_during_a_build_ends_the_coming_loop) {
    vboard::media::delay_next("/dev/venc", 'E', 0, 300);
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop_stream_loop();
    });
    testing::internal::CaptureStdout();
    const auto t0 = std::chrono::steady_clock::now();
    loop.run_once();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string out = testing::internal::GetCapturedStdout();
    stopper.join();
    EXPECT_EQ(services.builds.load(), 1);
    // The loop ended on the stop after one pass, not on its 5-second time-out.
    EXPECT_EQ(out.find("get venc stream time out"), std::string::npos);
    EXPECT_LT(secs, 4.0);
    // Exactly one more build follows: the stop was used up by that run, so the
    // next run goes on until a new stop comes, though a picture completes its
    // first pass at once.
    int ended_at_new_stop = -1;
    std::thread later;
    services.after_build = [&] {
        vboard::media::video_step(1);
        vboard::media::video_settle();
        later = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ended_at_new_stop = services.loops_ended.load();
            stop_stream_loop();
        });
    };
    testing::internal::CaptureStdout();
    loop.run_once();
    testing::internal::GetCapturedStdout();
    later.join();
    EXPECT_EQ(services.builds.load(), 2);
    EXPECT_EQ(ended_at_new_stop, 1) << "the second run ended before a new stop";
}

TEST_F(pipeline, group_restart_drops_the_canvas_of_a_stream_switched_off) {
    g_settings.groups[0].streams[1].rtsp_enable = 1;
    config_validate_again();
    ASSERT_EQ(g_settings.groups[0].streams[1].no_use, 0u);
    int encoders_during_destroy = -1;
    services.after_build = [&] {
        g_settings.groups[0].streams[1].no_use = 1;  // its last output switched off
        request_group_restart(0, 1);
        request_group_restart(0, 1);  // two requests, one restart
        stop_stream_loop();
    };
    testing::internal::CaptureStdout();
    loop.run_once();
    const std::string out = testing::internal::GetCapturedStdout();
    (void)encoders_during_destroy;
    size_t restarts = 0;
    for (size_t at = out.find("Restart Group 0\n"); at != std::string::npos; at = out.find("Restart Group 0\n", at + 1))
        ++restarts;
    EXPECT_EQ(restarts, 1u);
    EXPECT_EQ(stream_started[0][1], 0);
    EXPECT_EQ(stream_started[0][0], 1);

    // Every region created has a later matching destroy in the board's log,
    // the switched-off stream's from the restart (teardown skips unflagged
    // streams).
    const auto rgn = vboard::media::requests("/dev/rgn");
    auto handle_of = [](const vboard::media::request& r) {
        uint32_t h = 0;
        if (r.in.size() >= 4) memcpy(&h, r.in.data(), 4);
        return h;
    };
    size_t created = 0;
    for (size_t i = 0; i < rgn.size(); ++i) {
        if (rgn[i].nr != 0 || rgn[i].result != 0) continue;
        ++created;
        bool destroyed = false;
        for (size_t j = i + 1; j < rgn.size() && !destroyed; ++j)
            destroyed = rgn[j].nr == 2 && handle_of(rgn[j]) == handle_of(rgn[i]);
        EXPECT_TRUE(destroyed) << "region " << handle_of(rgn[i]);
    }
    EXPECT_GT(created, 0u);
    // The rebuild creates exactly one region per started stream.
    standin_clear();
    vboard::media::clear_requests();
    pipeline_cycle(services, loop);
    int started = 0;
    for (auto& g : stream_started)
        for (int32_t f : g) started += f;
    EXPECT_EQ(static_cast<int>(rgn_handles_of(0).size()), started);
    EXPECT_EQ(board_video_objects(), 0);
}

// Frame types stream n received for its pictures after the first `skip` calls.
std::vector<int64_t> types_of(int n, size_t skip) {
    std::vector<int64_t> out;
    for (const standin_call& c : standin_calls("pte_write_video"))
        if (c.a == n) out.push_back(c.b);
    out.erase(out.begin(), out.begin() + static_cast<long>(std::min(skip, out.size())));
    return out;
}

// True once every stream in `streams` has received at least `calls` frame calls.
bool arrived(const std::vector<int>& streams, size_t calls) {
    for (int n = 0; n < 500; ++n) {
        bool all = true;
        for (int st : streams) all = all && types_of(st, 0).size() >= calls;
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(pipeline, group_restart_touches_only_that_group) {
    // Defaults: stream 0 of every group runs (encoder channels 12, 8, 4, 0).
    const std::vector<int> streams = {0, 4, 8, 12};
    install_board_font();
    osd_settings& scroll = g_settings.groups[0].streams[0].osd[0];
    scroll.enable = 1;
    scroll.type = 10;
    scroll.txt = "news";
    scroll.font_size = 16;
    bool first_keys = false, restarted = false, second = false, shown = false;
    size_t picture_offs = 0;  // user-picture switch-offs the restart sent
    std::thread driver;
    services.after_build = [&] {
        // Marks what the restart resets: no group's rates or encoders in their
        // built state. Here, on the loop's thread before its stream loop runs:
        // the encoders are the loop's own, and closing them beside the running
        // loop would free one in the middle of a frame.
        for (int g = 0; g < 4; ++g) audio_set_group_rates(g, 11111, 22222);
        audio_encoders_close_all();
        driver = std::thread([&] {
            vboard::media::video_step(1);
            vboard::media::video_settle();
            first_keys = arrived(streams, 2);  // parameter sets, then the key frame
            shown = !rgn_handles_of(0).empty() && rgn_handles_of(0).back() == 19;
            standin_clear();
            vboard::media::clear_requests();
            request_group_restart(1, 1);
            stream_loop_wake();  // the loop serves restarts between passes
            // The restart drops the overlay: stream 0's scrolling-text region
            // (handle 19) goes.
            auto dropped = [] {
                for (uint32_t h : rgn_handles_of(2))
                    if (h == 19) return true;
                return false;
            };
            for (int n = 0; n < 200 && !dropped(); ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            { std::lock_guard<std::mutex> lk(pipeline_mutex()); }  // the restart holds it to its end
            restarted = dropped();
            picture_offs = vboard::media::requests_of("/dev/vi", 'I', 24).size();
            vboard::media::video_step(1);
            vboard::media::video_settle();
            second = arrived({0, 8, 12}, 1) && arrived({4}, 2);
            stop_stream_loop();
        });
    };
    testing::internal::CaptureStdout();
    loop.run_once();
    const std::string out = testing::internal::GetCapturedStdout();
    driver.join();
    ASSERT_TRUE(first_keys);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(restarted);
    ASSERT_TRUE(second);
    EXPECT_NE(out.find("Restart Group 1\n"), std::string::npos);
    // Group 1's encoder was made anew and starts with a key frame; the other
    // groups' encoders went on with their next picture.
    EXPECT_EQ(types_of(4, 0), (std::vector<int64_t>{2, 1}));
    for (int st : {0, 8, 12}) EXPECT_EQ(types_of(st, 0), std::vector<int64_t>{0}) << "stream " << st;
    // Capture, audio rates and streams of the other groups were left alone.
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(audio_group_rate_state(g).input_rate, g == 1 ? 48000u : 11111u) << "group " << g;
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(audio_encoders_output(g).first.codec, g == 1 ? 0 : -1) << "group " << g;
    // Only group 1's capture channel switched its user picture off.
    EXPECT_EQ(picture_offs, 1u);
    EXPECT_EQ(board_video_objects(), 0);
}

TEST_F(pipeline, every_stream_off_builds_capture_only_and_the_loop_times_out) {
    // No stream has an output, so validation marks every one unused.
    for (group_settings& g : g_settings.groups)
        for (stream_settings& st : g.streams) {
            st.http_flv_enable = st.http_hls_enable = st.http_private_enable = st.http_ts_enable = 0;
            st.multicast_enable = st.rtmp_enable = st.rtmp_publish_enable = st.rtsp_enable = 0;
            st.unicast_enable = st.srt_enable = st.srt_publish_enable = 0;
        }
    // The board's audio would keep the loop busy: only silence ends it.
    vboard::set_setting("audio", "0");
    int groups = -1, capture_binds = -1, encoders = -1;
    services.after_build = [&] {
        groups = capture_binds = encoders = 0;
        for (int d = 0; d < 4; ++d) {
            VPSS_GRP_ATTR_S a;
            if (VX_MPI_VPSS_GetGrpAttr(d, &a) == 0) ++groups;
            MPP_CHN_S src;
            if (vboard::media::bound_source({VX_ID_VPSS, d, 0}, src) && same(src, {VX_ID_VI, 0, 8 * d}))
                ++capture_binds;
        }
        for (int c = 0; c < 16; ++c) {
            VENC_CHN_ATTR_S a;
            if (VX_MPI_VENC_GetChnAttr(c, &a) == 0) ++encoders;
        }
    };
    testing::internal::CaptureStdout();
    loop.run_once();  // nothing to wait for: ends on the 5-second silence
    const std::string out = testing::internal::GetCapturedStdout();
    vboard::set_setting("audio", "1");
    EXPECT_EQ(groups, 4);
    EXPECT_EQ(capture_binds, 4);
    EXPECT_EQ(encoders, 0);
    EXPECT_NE(out.find("[VX88XXX_COMM_VENC_GetVencStreamProc]-401: get venc stream time out, exit thread\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(board_video_objects(), 0);
}

TEST_F(pipeline, unknown_payload_is_reported_once_and_the_frame_released) {
    services.after_build = [] {
        // Channel 0 (group 3, stream 0) answers its first attribute query with
        // payload 7 when the loop collects the descriptors.
        vboard::media::script_next("/dev/venc", 'E', 104, {7, 0, 0, 0}, 0, 0);
        vboard::media::video_step(1);
        vboard::media::video_settle();
        stop_stream_loop();
    };
    testing::internal::CaptureStdout();
    loop.run_once();
    const std::string out = testing::internal::GetCapturedStdout();
    size_t n = 0;
    for (size_t at = out.find("save stream failed!"); at != std::string::npos; at = out.find("save stream failed!", at + 1))
        ++n;
    EXPECT_EQ(n, 1u) << out;
    std::set<int64_t> streams;
    for (const standin_call& c : standin_calls("pte_write_video")) streams.insert(c.a);
    EXPECT_EQ(streams, (std::set<int64_t>{0, 4, 8}));
}

TEST_F(pipeline, rebuild_cycles_leave_no_object_descriptor_or_thread) {
    pipeline_cycle(services, loop);
    const int fds = open_descriptors();
    const int threads = thread_count();
    const size_t arena = vboard::media::arena_live();
    for (int i = 0; i < 49; ++i) pipeline_cycle(services, loop);
    EXPECT_EQ(services.builds.load(), 50);
    EXPECT_EQ(open_descriptors(), fds);
    EXPECT_LE(thread_count_back_to(threads), threads);
    EXPECT_EQ(vboard::media::arena_live(), arena);
    // Last: the queries open the library's per-channel descriptors.
    EXPECT_EQ(board_video_objects(), 0);
}

}  // namespace
