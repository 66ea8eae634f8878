// The alternative TS muxer end to end: ffmpeg decodes its output for every
// codec pairing, the program layout, timestamps, chunking, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/settings.h"
#include "ts_support.h"
#include "tsmux/alt_ts_muxer.h"
#include "tsmux/ts_check.h"
#include "tsmux_media.h"

using namespace tsmuxtest;

namespace {

// This is one codec combination per test instance. The name also labels the test and its output
// file.
struct pairing {
    const char* name;
    bool hevc;
    audio_kind audio;
};


}  // namespace

class decoding : public ::testing::TestWithParam<pairing> {};

TEST_P(decoding, ffmpeg_decodes_with_exact_timestamps) {
    const pairing& pp = GetParam();
    g_settings.ts_once = 7;
    const av_media& m = make_media(pp.hevc, pp.audio, 6);
    ASSERT_FALSE(m.parameter_sets.empty());
    mux_result r = mux_all(m, params_for(m));
    ASSERT_FALSE(r.chunks.empty());
    // ts_check_buffer reports problems by printing, so an empty capture means it found none.
    testing::internal::CaptureStdout();
    for (const auto& c : r.chunks) {
        ASSERT_EQ(c.size(), 7u * 188);
        tsmux::ts_check_buffer(c.data(), c.size());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The checker stores the first PCR time it meets, so a positive value means at least one PCR
    // was written.
    EXPECT_GT(tsmux::ts_first_pcr_time, 0);
    const std::string path = write_file(std::string("out_") + pp.name + ".ts", r.bytes);

    // The stream ends mid-PES (what is left in the ring and queues at the end
    // is dropped, as with a live stream that stops): decode all but the tail.
    EXPECT_EQ(ffmpeg_errors("-xerror -i " + path + " -t 5 -f null -"), "");

    auto probe = muxtest::ffprobe_flat(path, "-show_programs");
    EXPECT_EQ(probe["programs.program.0.program_num"], "1");
    // This is the expected layout: program 1 with its PMT on PID 66. The PCR is on PID 68, which
    // is the video PID 0x44. Audio, when present, is on 0x45.
    EXPECT_EQ(probe["programs.program.0.pmt_pid"], "66");
    EXPECT_EQ(probe["programs.program.0.pcr_pid"], "68");
    EXPECT_EQ(probe["programs.program.0.streams.stream.0.id"], "0x44");
    EXPECT_EQ(probe["programs.program.0.streams.stream.0.codec_name"], pp.hevc ? "hevc" : "h264");
    if (pp.audio != audio_kind::none) {
        EXPECT_EQ(probe["programs.program.0.streams.stream.1.id"], "0x45");
        EXPECT_EQ(probe["programs.program.0.streams.stream.1.codec_name"], pp.audio == audio_kind::aac ? "aac" : "mp3");
    } else {
        EXPECT_EQ(probe.count("programs.program.0.streams.stream.1.id"), 0u);
    }

    // Every frame arrives in order with its own timestamp, except at most the
    // last one and one 200-ms cycle before it.
    struct side {
        int pid;
        size_t written;
        int64_t (*pts)(const av_media&, size_t);
        int64_t frame_us;
    };
    std::vector<side> sides = {{0x44, r.video_written, video_pts, 1000000 / m.fps}};
    if (pp.audio != audio_kind::none)
        sides.push_back({0x45, r.audio_written, audio_pts, int64_t(m.audio_frame_samples) * 1000000 / 48000});
    for (const side& s : sides) {
        std::vector<muxtest::pes> pes = muxtest::pes_of(r.bytes, s.pid);
        // This allows the last frame plus one 200 ms cycle. For a 40000 µs frame that is 1 + (5 +
        // 1) = 7.
        const size_t missing_max = 1 + static_cast<size_t>(200000 / s.frame_us + 1);
        EXPECT_LE(pes.size(), s.written) << s.pid;
        EXPECT_GE(pes.size() + missing_max, s.written) << s.pid;
        for (size_t i = 0; i < pes.size(); ++i)
            ASSERT_EQ(pes[i].pts(), s.pts(m, i) * 9 / 100) << "pid " << s.pid << " frame " << i;
    }

    if (!pp.hevc) {
        // The access unit delimiters we add are well-formed NAL units.
        EXPECT_EQ(ffmpeg_errors("-i " + path + " -c copy -bsf:v trace_headers -f null -"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(pairings, decoding,
                         ::testing::Values(pairing{"h264_aac", false, audio_kind::aac},
                                           pairing{"h265_aac", true, audio_kind::aac},
                                           pairing{"h264_mp3", false, audio_kind::mp3},
                                           pairing{"h264_only", false, audio_kind::none}),
                         [](const ::testing::TestParamInfo<pairing>& i) { return std::string(i.param.name); });

// The chunk size setting read where the chunk is cut, whatever it holds.
TEST(alt_ts_muxer, chunk_size_is_bounded_where_it_is_read) {
    const av_media& m = make_media(false, audio_kind::aac, 6);
    struct row {
        uint32_t ts_once;
        size_t packets;
    } rows[] = {{0, 3}, {1, 3}, {3, 3}, {7, 7}, {128, 128}, {1000, 128}};
    for (const row& rw : rows) {
        g_settings.ts_once = rw.ts_once;
        mux_result r = mux_all(m, params_for(m));
        ASSERT_FALSE(r.chunks.empty()) << rw.ts_once;
        for (const auto& c : r.chunks) ASSERT_EQ(c.size(), rw.packets * 188) << rw.ts_once;
    }
    // The value is restored because later tests expect 7-packet chunks.
    g_settings.ts_once = 7;
}

TEST(alt_ts_muxer, refusals_before_and_at_open) {
    const av_media& m = make_media(false, audio_kind::aac, 6);
    struct row {
        const char* what;
        void (*change)(muxer_params&);
    } rows[] = {
        {"width 0", [](muxer_params& p) { p.width = 0; }},
        {"bitrate 0", [](muxer_params& p) { p.bitrate = 0; }},
        {"audio rate 0 without audio", [](muxer_params& p) { p.audio_enable = 0; p.audio_sample_rate = 0; }},
        {"MP2 audio", [](muxer_params& p) { p.audio_codec = audio_mp2; }},
        {"Opus audio", [](muxer_params& p) { p.audio_codec = audio_opus; }},
    };
    for (const row& rw : rows) {
        muxer_params p = params_for(m);
        rw.change(p);
        tsmux::alt_ts_muxer mux;
        int calls = 0;
        mux.set_sink([&calls](int, const uint8_t*, uint32_t) { ++calls; });
        // A refused open leaves the muxer unusable. Flush and both writes return −1 and the sink
        // is never called.
        EXPECT_EQ(mux.open(p), -1) << rw.what;
        EXPECT_EQ(mux.flush(), -1) << rw.what;
        const auto& f = m.video[0];
        EXPECT_EQ(mux.write_video(f.bytes.data(), uint32_t(f.bytes.size()), f.type, start_us), -1) << rw.what;
        EXPECT_EQ(mux.write_audio(m.audio_frames[0].data(), uint32_t(m.audio_frames[0].size()), start_us), -1)
            << rw.what;
        EXPECT_EQ(calls, 0) << rw.what;
    }
    // Audio of another codec is fine while audio is off.
    muxer_params p = params_for(m);
    p.audio_enable = 0;
    p.audio_codec = audio_opus;
    tsmux::alt_ts_muxer mux;
    mux.set_sink([](int, const uint8_t*, uint32_t) {});
    // An Opus codec is accepted as long as audio is disabled.
    EXPECT_EQ(mux.open(p), 0);
}

// Chunks, continuity, PCR placement and the DTS lead, read back by a script
// of its own, with the worked PAT and PMT sections.
TEST(alt_ts_muxer, output_checked_by_script) {
    g_settings.ts_once = 7;
    struct row {
        const char* name;
        audio_kind audio;
        const char* pmt;
    } rows[] = {
        {"with_aac", audio_kind::aac,
         "02B0320001D70000E044F00F1D0D110102808007004FFFFFFEFEFF1BE044F0060A04000000000FE045F0060A0400000000AF00F622"},
        {"video_only", audio_kind::none, "02B0180001D50000E044F0001BE044F0060A040000000038" "5AE22E"},
    };
    for (const row& rw : rows) {
        const av_media& m = make_media(false, rw.audio, 6);
        mux_result r = mux_all(m, params_for(m));
        const std::string path = write_file(std::string("checked_") + rw.name + ".ts", r.bytes);
        std::string sizes;
        // The chunk sizes go one per line into a ".chunks" file beside the output for the script.
        for (const auto& c : r.chunks) sizes += std::to_string(c.size()) + "\n";
        write_file(path + ".chunks", std::vector<uint8_t>(sizes.begin(), sizes.end()));
        std::string out;
        // The script gets the file, the chunk size 1316 (7 × 188) and the expected PAT and PMT
        // sections as hex. A zero return code means all its checks passed.
        int rc = deltest::run_command(std::string("python3 ") + getenv("TARKA_SOURCE_DIR") +
                                          "/tests/unit/tarkad/tsmux/ts_output_check.py " + path + " 1316 " +
                                          "00B00D2EAFC700000001E042146646FB " + rw.pmt,
                                      &out);
        EXPECT_EQ(rc, 0) << rw.name << ": " << out;
        // The script's report is printed either way so a passing run still shows its figures.
        std::printf("%s: %s", rw.name, out.c_str());
    }
}
