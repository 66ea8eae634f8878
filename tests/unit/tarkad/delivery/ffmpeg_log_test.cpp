// A muxer that refuses a stream's pictures says so with every picture (the RTP
// packetizer takes JPEG only with the standard Huffman tables and 4:2:0 or
// 4:2:2 sampling): tarkad's log shows each reason once per stream, naming the
// stream, while messages from anywhere else are printed as they come.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "delivery/ffmpeg_muxer.h"
#include "mux_support.h"

namespace {

// These are RTSP video muxer params for 320x240 MJPEG. The id is the stream number that the log
// line must name as "stream N;".
muxer_params rtsp_mjpeg(int stream) {
    muxer_params p;
    p.enable = 1;
    p.id = stream;
    p.type = muxer_type_rtsp_video;
    p.video_codec = video_mjpeg;
    p.width = 320;
    p.height = 240;
    p.frame_rate = 25;
    p.bitrate = 2000000;
    p.audio_sample_rate = 48000;
    p.audio_channels = 2;
    p.audio_bitrate = 128000;
    return p;
}

// This counts the lines that contain both strings. Because the default b is empty and find("")
// always matches, a one-argument call counts the lines containing a alone.
int lines_with(const std::string& text, const std::string& a, const std::string& b = "") {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++n;
    return n;
}

TEST(FfmpegLog, ARefusedPictureIsReportedOncePerStreamAndReason) {
    struct source {
        const char* fixture;
        const char* reason;  // what the packetizer says
    };
    // Each fixture is refused by the packetizer for a different reason, so the two reasons must be
    // counted apart.
    const source sources[] = {
        {"mjpeg_fitted_tables", "RFC 2435 requires standard Huffman tables"},
        {"mjpeg_444", "Only 1x1 chroma blocks are supported"},
    };
    const int streams[] = {0, 3};
    const size_t pictures = 20;
    std::vector<muxtest::elementary> inputs;
    for (const source& s : sources) inputs.push_back(muxtest::read_elementary(muxtest::fixture(s.fixture), pictures));
    // Every fixture must yield all 20 pictures, or the once-per-stream count below would prove
    // nothing.
    for (const muxtest::elementary& e : inputs) ASSERT_EQ(e.packets.size(), pictures);

    testing::internal::CaptureStderr();
    {
        // The muxers live in an inner scope, so they are destroyed before capture ends and
        // anything they log while closing is counted as well.
        ffmpeg_muxer muxers[2];
        for (int i = 0; i < 2; ++i) ASSERT_EQ(muxers[i].open(rtsp_mjpeg(streams[i])), 0);
        // Each muxer gets 40 pictures, 20 from each fixture, interleaved, with timestamps rising
        // by 40000 per picture index; every one of them is refused.
        for (size_t k = 0; k < pictures; ++k)
            for (const muxtest::elementary& e : inputs)
                for (ffmpeg_muxer& m : muxers)
                    m.write_video(e.packets[k]->data, static_cast<uint32_t>(e.packets[k]->size), frame_jpeg,
                                  static_cast<int64_t>(k) * 40000);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    for (const source& s : sources) {
        // Forty refusals per reason across both muxers must leave just two lines, one per stream.
        // The trailing ";" stops "stream 3" from also matching something like "stream 30".
        EXPECT_EQ(lines_with(log, s.reason), 2) << log.substr(0, 3000);
        for (int stream : streams)
            EXPECT_EQ(lines_with(log, s.reason, "stream " + std::to_string(stream) + ";"), 1) << log.substr(0, 3000);
    }
}

TEST(FfmpegLog, MessagesOfOtherContextsArePrintedEachTime) {
    ffmpeg_init_once();
    testing::internal::CaptureStderr();
    // A null context belongs to no muxer, so all three identical messages must come through.
    for (int i = 0; i < 3; ++i) av_log(nullptr, AV_LOG_ERROR, "no muxer of ours said this\n");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_with(log, "no muxer of ours said this"), 3) << log;
}

}  // namespace
