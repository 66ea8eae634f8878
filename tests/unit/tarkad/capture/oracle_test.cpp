// The default pipeline's stream 0 (H.264, then H.265 and MJPEG) as the outputs
// receive it, decoded by ffprobe: codec, size, the stepped picture count and a
// key frame every GOP; the bytes equal what the board's encoder wrote.
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "support/video_frame_recorder.h"
#include "capture/pipeline.h"
#include "config/settings.h"
#include "mpi_venc.h"
#include "pipeline_fixture.h"
#include "platform/platform.h"
#include "support/call_record.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

struct codec_case {
    const char* name;
    uint32_t codec;
    const char* demuxer;
    const char* codec_name;
    const char* record;  // the output that sees this codec's frames; none: the frames distribution passed on
};


TEST(oracle, stream_0_decodes_and_equals_the_board_copy) {
    const codec_case cases[] = {
        {"h264", 96, "h264", "h264", "pte_write_video"},
        {"h265", 265, "hevc", "hevc", "pte_write_video"},
        // Motion JPEG reaches only the JPEG outputs, which have no recording
        // stand-in any more: the test sink's file holds what they were given.
        {"mjpeg", 1002, "mjpeg", "mjpeg", nullptr},
    };
    for (const codec_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        vboard::media::reset();
        vboard::clear_settings();
        // The region uploads are looked up after the run: keep the whole request log.
        vboard::set_setting("log_entries", "1000000");
        vboard::media::video_step_mode(true);
        pipeline_settings_defaults();
        g_settings.groups[0].vi_cap_width = 1920;
        g_settings.groups[0].vi_cap_height = 1080;
        stream_settings& s0 = g_settings.groups[0].streams[0];
        s0.venc_codec = tc.codec;
        s0.venc_gop = 30;
        pipeline_services().config_validate();
        ASSERT_EQ(s0.venc_width, 1920u);
        standin_clear();
        standin_record_enable(true, true);
        if (!tc.record) {
            video_frame_recorder_clear();
            video_frame_recorder_enable(true);
        }
        fake_clock clk;
        pipeline_services services;
        media_loop loop(services, clk.clock());
        // Three key-frame intervals; the JPEG pictures are larger, and all of
        // them wait in the encoder's ring before the loop runs.
        const int pictures = tc.record ? 61 : 30;
        std::vector<uint8_t> board;
        std::atomic<bool> stepped{false};
        services.after_build = [&] {
            for (int i = 0; i < pictures; ++i) {
                vboard::media::video_step(1);
                vboard::media::video_settle();
            }
            for (const auto& nal : vboard::media::venc_written(12)) board.insert(board.end(), nal.begin(), nal.end());
            EXPECT_EQ(vboard::media::venc_dropped(12), 0u);
            stepped = true;
        };
        // Each pass takes one frame per ready channel: stop once stream 0's
        // last picture arrived. The bound only keeps a broken pipeline from
        // hanging the test: it counts the time since the pictures were
        // stepped or since the last progress (a frame out, or a picture fewer
        // left in the encoder), as the encoders take several seconds here and
        // a loaded machine or a sanitizer build stretches that many times.
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            long last = -1;
            for (int idle = 0; idle < 9000 && !done; ++idle) {
                int got = 0;
                long progress = 0;
                if (tc.record) {
                    for (const standin_call& c : standin_calls(tc.record))
                        if (c.a == 0 && c.b != 2) ++got;
                    progress = got;
                } else {
                    // The encoder has nothing left: its last picture is in the
                    // current pass, which ends before the loop sees the stop.
                    VencChnStatus st;
                    if (stepped && VX_MPI_VENC_Query(12, &st) == 0) {
                        progress = -long(st.u32LeftPics) - long(st.u32LeftStreamFrames);
                        if (st.u32LeftPics == 0 && st.u32LeftStreamFrames == 0) got = pictures;
                    }
                }
                if (got >= pictures) break;
                // Stepping the pictures through the encoders is one long call
                // with nothing to watch: ctest's time-out bounds that part.
                if (!stepped || progress != last) {
                    last = progress;
                    idle = 0;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            stop_stream_loop();
        });
        loop.run_once();
        done = true;
        stopper.join();
        std::vector<uint8_t> joined;
        int frames = 0;
        if (tc.record) {
            for (const standin_call& c : standin_calls(tc.record)) {
                if (c.a != 0 || c.b == 2) continue;  // type 2 repeats the head of the next type-1 call
                joined.insert(joined.end(), c.bytes.begin(), c.bytes.end());
                ++frames;
            }
            // H.264 and H.265 parameter sets do upload the canvases.
            EXPECT_FALSE(vboard::media::requests_of("/dev/rgn", 'R', 5).empty());
        } else {
            video_frame_recorder_enable(false);
            joined = video_frame_stream(0);
            video_frame_recorder_clear();
            // Neither the private packager nor the overlays see the pictures:
            // no canvas upload reached the board.
            for (const standin_call& c : standin_calls())
                EXPECT_FALSE(c.name == "pte_write_video" && c.a == 0) << c.name;
            EXPECT_TRUE(vboard::media::requests_of("/dev/rgn", 'R', 5).empty());
        }
        standin_record_enable(false);
        standin_clear();
        vboard::media::video_step_mode(false);
        EXPECT_EQ(joined, board);
        if (tc.record) {
            ASSERT_EQ(frames, pictures);  // the sink's pictures are counted by the decoder
        }
        const std::string path = vboard::root() + "/oracle_stream0." + std::string(tc.name);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(joined.data(), 1, joined.size(), f);
        fclose(f);
        const std::string info = run(std::string("ffprobe -v error -f ") + tc.demuxer +
                                     " -show_entries stream=codec_name,width,height -of csv=p=0 " + path);
        EXPECT_EQ(info, std::string(tc.codec_name) + ",1920,1080\n");
        const std::string keys = run(std::string("ffprobe -v error -f ") + tc.demuxer +
                                     " -show_entries frame=key_frame -of csv=p=0 " + path);
        std::vector<int> key_at;
        std::istringstream in(keys);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            if (line[0] == '1') key_at.push_back(n);
            ++n;
        }
        EXPECT_EQ(n, pictures);
        if (tc.record) {
            EXPECT_EQ(key_at, (std::vector<int>{0, 30, 60}));
        } else {
            EXPECT_EQ(static_cast<int>(key_at.size()), pictures) << "every picture decodes on its own";
        }
    }
    vboard::media::reset();
}

}  // namespace
