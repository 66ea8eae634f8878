// Live changes through the channel attributes, as the web settings make them:
// a new bitrate shows in the bytes per second, a new frame rate in the frame
// timing; libx265 takes a new bitrate at its next scheduled IDR, adding none.
// Live encoding (not the board's replay loop): a new bitrate must change what
// the encoder makes from the next picture on, which a loop encoded once per
// configuration would not show. Pictures stay small (320x240).
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <thread>

#include "vboard/board.h"
#include "vboard/media.h"
#include "video_pipeline.h"

namespace {

class live_change_test : public ::testing::Test {
protected:
    void SetUp() override { vboard::media::reset(); }
    void TearDown() override {
        stop_chain();
        vboard::clear_settings();
    }
    // Steps n pictures and fetches the frames; returns their sizes and IDR flags.
    void run_frames(int n, std::vector<size_t>& sizes, std::vector<bool>& idr) {
        for (int i = 0; i < n; ++i) {
            vboard::media::video_step(1);  // one at a time: the ring holds a few frames only
            fetched_frame f;
            ASSERT_TRUE(fetch_frame(12, f, 2000)) << i;
            sizes.push_back(f.bytes.size());
            bool key = false;
            for (uint32_t t : f.types) key = key || t == 5 || t == 19 || t == 20;
            idr.push_back(key);
        }
    }
    // Rewrites the frame rate and bitrate words of the channel's rate-control kind.
    void change(uint32_t fps, uint32_t kbps) {
        VENC_CHN_ATTR_S a;
        ASSERT_EQ(VX_MPI_VENC_GetChnAttr(12, &a), 0);
        a.au32Rc[3] = fps;  // offset 48
        a.au32Rc[4] = kbps; // offset 52
        ASSERT_EQ(VX_MPI_VENC_SetChnAttr(12, &a), 0);
    }
};

size_t sum(const std::vector<size_t>& v, size_t from, size_t to) {
    size_t s = 0;
    for (size_t i = from; i < to; ++i) s += v[i];
    return s;
}

TEST_F(live_change_test, bitrate_change_shows_in_the_stream) {
    struct codec_case {
        const char* name;
        uint32_t payload, kind;
    };
    const codec_case cases[] = {{"h264", PT_H264, VENC_RC_MODE_H264CBR}, {"h265", PT_H265, VENC_RC_MODE_H265CBR}};
    for (const codec_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        vboard::media::reset();
        chain_config cfg;
        cfg.payload = tc.payload;
        cfg.kind = tc.kind;
        cfg.kbps = 64;
        cfg.gop = 30;
        ASSERT_EQ(start_chain(cfg), 0);
        std::vector<size_t> sizes;
        std::vector<bool> idr;
        run_frames(45, sizes, idr);
        change(30, 3000);
        run_frames(75, sizes, idr);
        // Key frames stay every 30 pictures: the change adds none.
        for (size_t i = 0; i < idr.size(); ++i) EXPECT_EQ(idr[i], i % 30 == 0) << "frame " << i;
        // Measured over whole GOPs after the change took effect (frame 45 for libx264,
        // the IDR at 60 for libx265): at least three times the bytes.
        size_t before = sum(sizes, 1, 30);
        size_t after = sum(sizes, 91, 120);
        EXPECT_GT(after, before * 3) << before << " -> " << after;
        if (tc.payload == PT_H265) {
            // libx265 keeps the old rate until its IDR at 60.
            size_t waiting = sum(sizes, 46, 60), same_span = sum(sizes, 16, 30);
            EXPECT_LT(waiting, same_span * 2) << same_span << " -> " << waiting;
        }
        stop_chain();
    }
}

TEST_F(live_change_test, frame_rate_change_shows_in_the_frame_timing) {
    chain_config cfg;
    // The board's own capture clock, not steps: the frame timing is under test.
    cfg.step_mode = false;
    cfg.src_fps = 30;
    cfg.dst_fps = 30;
    ASSERT_EQ(start_chain(cfg), 0);
    std::vector<uint64_t> pts;
    auto collect = [&](int n) {
        for (int i = 0; i < n; ++i) {
            fetched_frame f;
            ASSERT_TRUE(fetch_frame(12, f, 2000));
            pts.push_back(f.pts);
        }
    };
    collect(10);
    change(10, 500);
    size_t mark = pts.size();
    collect(8);
    auto median_gap = [&](size_t from, size_t to) {
        std::vector<uint64_t> gaps;
        for (size_t i = from + 1; i < to; ++i) gaps.push_back(pts[i] - pts[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        return gaps[gaps.size() / 2];
    };
    uint64_t before = median_gap(0, mark);
    uint64_t after = median_gap(mark + 2, pts.size());
    EXPECT_NEAR(static_cast<double>(before), 33333, 8000);
    EXPECT_NEAR(static_cast<double>(after), 100000, 15000);
}

}  // namespace
