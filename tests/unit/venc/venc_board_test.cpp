// The board's encoder driver as the library sees it: readiness of the channel
// descriptor, pack capacity, release order, IDR requests, reset, a full ring.
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>

#include "vboard/board.h"
#include "vboard/media.h"
#include "video_pipeline.h"

namespace {

uint32_t u32(int32_t r) { return static_cast<uint32_t>(r); }

bool readable(int chn) {
    struct pollfd p = {VX_MPI_VENC_GetFd(chn), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

struct held_frame {
    std::vector<VENC_PACK_S> packs{std::vector<VENC_PACK_S>(16)};
    VENC_STREAM_S s{};
    int get(int chn) {
        memset(&s, 0, sizeof s);
        s.pstPack = packs.data();
        s.u32PackCount = static_cast<VX_U32>(packs.size());
        return VX_MPI_VENC_GetStream(chn, &s, 0);
    }
};

class venc_board_test : public ::testing::Test {
protected:
    void SetUp() override { vboard::media::reset(); }
    void TearDown() override {
        stop_chain();
        vboard::clear_settings();
    }
};

TEST_F(venc_board_test, readiness_capacity_and_release_order) {
    chain_config cfg;
    cfg.gop = 30;
    ASSERT_EQ(start_chain(cfg), 0);
    EXPECT_FALSE(readable(12));
    vboard::media::video_step(3);
    EXPECT_TRUE(readable(12));
    VencChnStatus st;
    ASSERT_EQ(VX_MPI_VENC_Query(12, &st), 0);
    EXPECT_EQ(st.u32LeftStreamFrames, 3u);
    EXPECT_GE(st.u32CurPacks, 3u);  // SPS, PPS, SEI, IDR slice
    // Too small a pack array: refused, the frame stays first in line.
    held_frame small;
    small.packs.resize(1);
    EXPECT_EQ(u32(small.get(12)), 0xA0088003u);
    ASSERT_EQ(VX_MPI_VENC_Query(12, &st), 0);
    EXPECT_EQ(st.u32LeftStreamFrames, 3u);
    held_frame a, b, c, none;
    ASSERT_EQ(a.get(12), 0);
    ASSERT_EQ(b.get(12), 0);
    EXPECT_TRUE(readable(12));
    ASSERT_EQ(c.get(12), 0);
    EXPECT_FALSE(readable(12));  // nothing further is ready
    EXPECT_EQ(u32(none.get(12)), 0xA008800Eu);  // polled: nothing ready
    // Frames go back oldest first; a refused release leaves the frame releasable.
    EXPECT_EQ(u32(VX_MPI_VENC_ReleaseStream(12, &b.s)), 0xA0088009u);
    EXPECT_EQ(VX_MPI_VENC_ReleaseStream(12, &a.s), 0);
    EXPECT_EQ(VX_MPI_VENC_ReleaseStream(12, &b.s), 0);
    EXPECT_EQ(VX_MPI_VENC_ReleaseStream(12, &c.s), 0);
}

TEST_F(venc_board_test, idr_request_and_reset) {
    chain_config cfg;
    cfg.gop = 30;
    ASSERT_EQ(start_chain(cfg), 0);
    vboard::media::video_step(4);
    // Reset drops the frames that wait.
    EXPECT_EQ(VX_MPI_VENC_ResetChn(12), 0);
    VencChnStatus st;
    ASSERT_EQ(VX_MPI_VENC_Query(12, &st), 0);
    EXPECT_EQ(st.u32LeftStreamFrames, 0u);
    EXPECT_FALSE(readable(12));
    ASSERT_EQ(VX_MPI_VENC_RequestIDR(12, 1), 0);
    vboard::media::video_step(2);
    fetched_frame f;
    ASSERT_TRUE(fetch_frame(12, f, 1000));
    EXPECT_NE(std::find(f.types.begin(), f.types.end(), 5u), f.types.end());  // the requested IDR
    EXPECT_EQ(f.types[0], 7u);
    ASSERT_TRUE(fetch_frame(12, f, 1000));
    EXPECT_EQ(std::find(f.types.begin(), f.types.end(), 5u), f.types.end());
}

TEST_F(venc_board_test, full_ring_drops_whole_frames) {
    vboard::media::venc_set_ring_bytes(16 * 1024);
    chain_config cfg;
    cfg.kbps = 3000;
    ASSERT_EQ(start_chain(cfg), 0);
    vboard::media::video_step(40);  // nobody fetches
    EXPECT_GT(vboard::media::venc_dropped(12), 0u);
    // What is there still reads as whole frames.
    std::vector<uint8_t> all;
    fetched_frame f;
    while (fetch_frame(12, f, 0)) all.insert(all.end(), f.bytes.begin(), f.bytes.end());
    EXPECT_FALSE(all.empty());
    std::string file = temp_path("full.h264");
    write_file(file, all);
    EXPECT_EQ(run("ffprobe -v error -f h264 -show_entries stream=codec_name -of csv=p=0 " + file), "h264\n");
    unlink(file.c_str());
}

}  // namespace
