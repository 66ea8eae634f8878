// Capture -> process -> encode for channel 12, fetched through the library's
// stream calls and decoded by ffprobe/ffmpeg (oracles nobody here wrote).
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "video_pipeline.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

// Each test starts from a reset board, and TearDown stops the chain and clears settings, so a
// setting such as video_replay does not carry over into the next test.
class pipeline_test : public ::testing::Test {
protected:
    void SetUp() override { vboard::media::reset(); }
    void TearDown() override {
        stop_chain();
        vboard::clear_settings();
    }
};

// The payload and the rate-control kind choose the encoder; demuxer is passed to ffprobe as -f,
// and codec_name is the name ffprobe must report for the stream.
struct codec_case {
    const char* name;
    uint32_t payload, kind;
    const char* demuxer;
    const char* codec_name;
};

// Drops empty lines, so the trailing newline of ffprobe output adds no entry; for example
// "1\n0\n\n" gives {"1", "0"}.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l))
        if (!l.empty()) out.push_back(l);
    return out;
}

TEST_F(pipeline_test, encoded_stream_decodes_with_size_frame_count_and_key_interval) {
    const codec_case cases[] = {
        {"h264", PT_H264, VENC_RC_MODE_H264CBR, "h264", "h264"},
        {"h265", PT_H265, VENC_RC_MODE_H265VBR, "hevc", "hevc"},
        {"mjpeg", PT_MJPEG, VENC_RC_MODE_MJPEGCBR, "mjpeg", "mjpeg"},
    };
    for (const codec_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // SetUp runs once for the whole loop, so each codec case resets the board itself before
        // starting its chain.
        vboard::media::reset();
        chain_config cfg;
        cfg.payload = tc.payload;
        cfg.kind = tc.kind;
        cfg.gop = 10;
        ASSERT_EQ(start_chain(cfg), 0);
        const int frames = 25;
        std::vector<uint8_t> all;
        std::vector<int> key_at;  // frame indexes whose first slice is an IDR
        for (int i = 0; i < frames; ++i) {
            // One at a time: 25 JPEG pictures need not fit the ring together.
            vboard::media::video_step(1);
            fetched_frame f;
            ASSERT_TRUE(fetch_frame(12, f, 2000)) << "frame " << i;
            all.insert(all.end(), f.bytes.begin(), f.bytes.end());
            // Only IDR slices count as key frames: type 5 for H.264, and 19 or 20 for H.265. The
            // break records a frame once even when it carries several IDR slices.
            for (uint32_t t : f.types)
                if ((tc.payload == PT_H264 && t == 5) || (tc.payload == PT_H265 && (t == 19 || t == 20))) {
                    key_at.push_back(i);
                    break;
                }
            if (tc.payload == PT_H264 && !key_at.empty() && key_at.back() == i) {
                // Parameter sets lead every key frame, each its own pack.
                ASSERT_GE(f.types.size(), 3u);
                EXPECT_EQ(f.types[0], 7u);
                EXPECT_EQ(f.types[1], 8u);
            }
            // H.265 key frames lead with VPS, SPS and PPS (32, 33, 34), and at least one more pack
            // holds the slice, hence four.
            if (tc.payload == PT_H265 && !key_at.empty() && key_at.back() == i) {
                ASSERT_GE(f.types.size(), 4u);
                EXPECT_EQ(f.types[0], 32u);
                EXPECT_EQ(f.types[1], 33u);
                EXPECT_EQ(f.types[2], 34u);
            }
            // An MJPEG frame comes back as a single pack of type 0.
            if (tc.payload == PT_MJPEG) {
                EXPECT_EQ(f.types, std::vector<uint32_t>{0});
            }
        }
        std::string file = temp_path(std::string("chain.") + tc.name);
        write_file(file, all);
        std::string out = run(std::string("ffprobe -v error -f ") + tc.demuxer +
                              " -count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,nb_read_frames"
                              " -of csv=p=0 " + file);
        // One CSV line of codec, width, height and decoded frame count, e.g. "h264,320,240,25\n"
        // for the first case.
        EXPECT_EQ(out, std::string(tc.codec_name) + ",320,240," + std::to_string(frames) + "\n");
        if (tc.payload != PT_MJPEG) {
            // With gop 10 and 25 frames, the pack types must show IDRs at 0, 10 and 20. The
            // decoder's key_frame flags are then checked against the same rule, i % 10 == 0.
            EXPECT_EQ(key_at, (std::vector<int>{0, 10, 20}));
            std::string keys = run(std::string("ffprobe -v error -f ") + tc.demuxer +
                                   " -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 " + file);
            std::vector<std::string> k = lines(keys);
            ASSERT_EQ(k.size(), static_cast<size_t>(frames));
            // substr(0, 1) keeps just the first CSV field, in case ffprobe appends more after it.
            for (int i = 0; i < frames; ++i) EXPECT_EQ(k[i].substr(0, 1), i % 10 == 0 ? "1" : "0") << "frame " << i;
        }
        unlink(file.c_str());
        stop_chain();
    }
}

// Each JPEG snapshot is a complete file by itself, so each one is probed separately rather than
// appended to one stream.
TEST_F(pipeline_test, jpeg_snapshots_decode_as_pictures) {
    chain_config cfg;
    cfg.payload = PT_JPEG;
    cfg.kind = VENC_RC_MODE_JPEG;
    ASSERT_EQ(start_chain(cfg), 0);
    vboard::media::video_step(3);
    for (int i = 0; i < 3; ++i) {
        fetched_frame f;
        ASSERT_TRUE(fetch_frame(12, f, 2000));
        ASSERT_EQ(f.types, std::vector<uint32_t>{0});
        std::string file = temp_path("snap" + std::to_string(i) + ".jpg");
        write_file(file, f.bytes);
        EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + file),
                  "mjpeg,320,240\n");
        unlink(file.c_str());
    }
}

TEST_F(pipeline_test, replay_mode_plays_a_loop_of_whole_gops) {
    // The setting is made before start_chain, so the chain starts in replay mode.
    vboard::set_setting("video_replay", "1");
    chain_config cfg;
    cfg.gop = 10;
    ASSERT_EQ(start_chain(cfg), 0);
    std::vector<fetched_frame> frames;
    std::vector<uint8_t> all;
    for (int i = 0; i < 40; ++i) {
        vboard::media::video_step(1);
        fetched_frame f;
        ASSERT_TRUE(fetch_frame(12, f, 2000)) << i;
        all.insert(all.end(), f.bytes.begin(), f.bytes.end());
        frames.push_back(f);
    }
    // One second of pictures, three GOPs, then the same frames again with new times.
    EXPECT_EQ(frames[30].bytes, frames[0].bytes);
    // Frame 35 matching frame 5 shows the loop stays aligned past its first repeat. Frame 29
    // differing from frame 0 rules out a stream of identical frames.
    EXPECT_EQ(frames[35].bytes, frames[5].bytes);
    EXPECT_NE(frames[29].bytes, frames[0].bytes);
    // Timestamps keep rising across the repeat even though the bytes are the same.
    EXPECT_GT(frames[30].pts, frames[0].pts);
    std::string file = temp_path("replay.h264");
    write_file(file, all);
    // The 40 concatenated frames, with their repeated GOPs, must still decode as a single
    // 40-picture stream.
    EXPECT_EQ(run("ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
                  "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + file),
              "h264,320,240,40\n");
    unlink(file.c_str());
}

TEST_F(pipeline_test, a_frame_dropped_on_a_full_ring_is_followed_by_a_key_frame) {
    for (const char* replay : {"0", "1"}) {
        SCOPED_TRACE(std::string("video_replay ") + replay);
        vboard::media::reset();
        vboard::set_setting("video_replay", replay);
        // A 32 KiB ring at 3000 kbps is small enough that eight unread pictures overflow it.
        vboard::media::venc_set_ring_bytes(32 * 1024);
        chain_config cfg;
        cfg.kbps = 3000;
        cfg.gop = 10;
        ASSERT_EQ(start_chain(cfg), 0);
        // Nobody reads: the ring fills within the first GOP and drops the rest.
        vboard::media::video_step(8);
        const uint32_t dropped = vboard::media::venc_dropped(12);
        ASSERT_GT(dropped, 0u);
        const size_t kept = vboard::media::venc_ready_times(12).size();
        ASSERT_LT(kept, 8u);
        std::vector<uint8_t> all;
        std::vector<bool> key;
        // The first `kept` reads take frames already waiting; from i == kept on, each read follows
        // one new step, so index kept is the first frame encoded after the drop.
        for (size_t i = 0; i < kept + 12; ++i) {
            if (i >= kept) vboard::media::video_step(1);
            fetched_frame f;
            ASSERT_TRUE(fetch_frame(12, f, 2000)) << i;
            all.insert(all.end(), f.bytes.begin(), f.bytes.end());
            // Parameter sets lead every key frame, so a first pack of type 7 (SPS) marks one.
            key.push_back(!f.types.empty() && f.types[0] == 7);
        }
        // No further drops happen while the reader keeps up, so the frames after kept are
        // continuous.
        EXPECT_EQ(vboard::media::venc_dropped(12), dropped);
        EXPECT_TRUE(key[0]);
        EXPECT_TRUE(key[kept]) << "the first frame after the drop";
        // What the reader got decodes without an error from its first frame on.
        std::string file = temp_path(std::string("dropped.") + replay + ".h264");
        write_file(file, all);
        // With -xerror, ffmpeg exits nonzero at the first decode error; 2>&1 sends any error text
        // into the output, so only a clean decode yields exactly "rc=0\n".
        EXPECT_EQ(run("ffmpeg -nostdin -v error -xerror -f h264 -i " + file + " -f null - 2>&1; echo rc=$?"),
                  "rc=0\n");
        unlink(file.c_str());
        stop_chain();
        // Undoes the 32 KiB ring setting before the next case.
        vboard::media::venc_set_ring_bytes(0);
    }
}

}  // namespace
