// What the encoded pictures show, decoded by ffmpeg: an overlay region attached
// to the encoder channel, and the no-signal picture set on the capture channel.
// Live encoding (not the board's replay loop, which shows neither overlays nor
// the live picture): the pictures themselves are under test. Stepped, not timed.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include "mpi_region.h"
#include "mpi_sys.h"
#include "mpi_vi.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "video_pipeline.h"

namespace {

struct rgb {
    double r = 0, g = 0, b = 0;
};

// The first picture of an H.264 stream as RGB (ffmpeg decodes and converts).
std::vector<uint8_t> decode_rgb(const std::vector<uint8_t>& stream, const char* name) {
    std::string file = temp_path(name);
    write_file(file, stream);
    std::string raw = run("ffmpeg -v error -f h264 -i " + file + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    unlink(file.c_str());
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

rgb mean(const std::vector<uint8_t>& px, int width, int x0, int y0, int w, int h) {
    rgb m;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 3];
            m.r += p[0], m.g += p[1], m.b += p[2];
        }
    double n = static_cast<double>(w) * h;
    m.r /= n, m.g /= n, m.b /= n;
    return m;
}

class picture_content_test : public ::testing::Test {
protected:
    void SetUp() override { vboard::media::reset(); }
    void TearDown() override {
        stop_chain();
        vboard::clear_settings();
    }
    std::vector<uint8_t> first_frames(int n) {
        vboard::media::video_step(n);
        std::vector<uint8_t> all;
        for (int i = 0; i < n; ++i) {
            fetched_frame f;
            EXPECT_TRUE(fetch_frame(12, f, 2000));
            all.insert(all.end(), f.bytes.begin(), f.bytes.end());
        }
        return all;
    }
};

TEST_F(picture_content_test, overlay_region_shows_at_its_place) {
    chain_config cfg;
    cfg.kbps = 4000;
    ASSERT_EQ(start_chain(cfg), 0);
    RGN_ATTR_S attr = {0, RGN_PIXEL_FORMAT_ARGB1555, 0, 64, 48, 0};
    ASSERT_EQ(VX_MPI_RGN_Create(7, &attr), 0);
    std::vector<uint16_t> red(64 * 48, 0x8000 | (31 << 10));
    RGN_BITMAP_S bm = {RGN_PIXEL_FORMAT_ARGB1555, 64, 48, red.data()};
    ASSERT_EQ(VX_MPI_RGN_SetBitMap(7, &bm), 0);
    RGN_CHN_ATTR_S show;
    memset(&show, 0, sizeof show);
    show.bShow = 1;
    show.s32PointX = 96;
    show.s32PointY = 64;
    show.u32Alpha = 100;
    MPP_CHN_S chn = {VX_ID_VENC, 0, 12};
    ASSERT_EQ(VX_MPI_RGN_AttachToChn(7, &chn, &show), 0);
    std::vector<uint8_t> px = decode_rgb(first_frames(2), "overlay.h264");
    ASSERT_EQ(px.size(), 320u * 240 * 3);
    rgb in = mean(px, 320, 96 + 8, 64 + 8, 48, 32);
    EXPECT_GT(in.r, 200);
    EXPECT_LT(in.g, 50);
    EXPECT_LT(in.b, 50);
    // Around it the test picture goes on: no red below the region.
    rgb below = mean(px, 320, 96 + 8, 64 + 48 + 40, 48, 16);
    EXPECT_FALSE(below.r > 200 && below.g < 50 && below.b < 50);
    VX_MPI_RGN_DetachFromChn(7, &chn);
    VX_MPI_RGN_Destroy(7);
}

TEST_F(picture_content_test, no_signal_picture_replaces_the_input) {
    vboard::set_setting("input0.signal", "0");
    chain_config cfg;
    cfg.kbps = 4000;
    ASSERT_EQ(start_chain(cfg), 0);
    vboard::set_setting("input0.signal", "0");  // start_chain turns it on
    // A 160 x 120 blue picture in media memory: a Y plane, then V,U pairs.
    const int w = 160, h = 120;
    VX_U32 phys = 0;
    VX_VOID* virt = nullptr;
    ASSERT_EQ(VX_MPI_SYS_MmzAlloc(&phys, &virt, "nosig", nullptr, w * h * 3 / 2), 0);
    auto* p = static_cast<uint8_t*>(virt);
    memset(p, 41, w * h);
    for (int i = 0; i < w * h / 4; ++i) {
        p[w * h + 2 * i] = 110;     // V
        p[w * h + 2 * i + 1] = 240; // U
    }
    VI_USERPIC_ATTR_S pic;
    memset(&pic, 0, sizeof pic);
    pic.u32Word0 = 1;
    pic.stFrame.stVFrame.u32Width = w;
    pic.stFrame.stVFrame.u32Height = h;
    pic.stFrame.stVFrame.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    pic.stFrame.stVFrame.u32PhyAddr[0] = phys;
    pic.stFrame.stVFrame.u32PhyAddr[1] = phys + w * h;
    pic.stFrame.stVFrame.u32Stride[0] = w;
    pic.stFrame.stVFrame.u32Stride[1] = w;
    ASSERT_EQ(VX_MPI_VI_SetUserPic(24, &pic), 0);
    ASSERT_EQ(VX_MPI_VI_EnableUserPic(24), 0);
    std::vector<uint8_t> px = decode_rgb(first_frames(2), "nosignal.h264");
    ASSERT_EQ(px.size(), 320u * 240 * 3);
    rgb m = mean(px, 320, 16, 16, 288, 208);
    EXPECT_LT(m.r, 50);
    EXPECT_LT(m.g, 50);
    EXPECT_GT(m.b, 200);
    // The live count stays at 0 without signal; user pictures are not counted.
    VI_CHN_STAT_S st;
    ASSERT_EQ(VX_MPI_VI_Query(24, &st), 0);
    EXPECT_EQ(st.u32IntCnt, 0u);
    EXPECT_EQ(st.u32FrmRate, 0u);
    EXPECT_EQ(st.u32PicWidth, 320u);
    VX_MPI_VI_DisableUserPic(24);
    VX_MPI_SYS_MmzFree(phys);
}

TEST_F(picture_content_test, capture_orientation_and_process_crop_and_scale) {
    // The left bar of the test picture is white, the right one black. The group
    // crops the left 40 x 80 pixels below the stamped text and scales them to
    // 160 x 120; with flag A (mirror) set on the capture channel the crop sees the
    // black bar instead.
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "as captured");
        vboard::media::reset();
        chain_config cfg;
        cfg.kbps = 2000;
        cfg.out_width = 160;
        cfg.out_height = 120;
        cfg.mirror = mirror;
        cfg.crop[0] = 0, cfg.crop[1] = 40, cfg.crop[2] = 36, cfg.crop[3] = 80;
        ASSERT_EQ(start_chain(cfg), 0);
        std::vector<uint8_t> px = decode_rgb(first_frames(1), "crop.h264");
        ASSERT_EQ(px.size(), 160u * 120 * 3);
        rgb m = mean(px, 160, 8, 8, 144, 104);
        if (mirror) {
            EXPECT_LT(m.r + m.g + m.b, 3 * 60.0);
        } else {
            EXPECT_GT(m.r, 150);
            EXPECT_GT(m.g, 150);
            EXPECT_GT(m.b, 150);
        }
        stop_chain();
    }
}

TEST_F(picture_content_test, capture_rotation_turns_the_picture_clockwise) {
    // A quarter turn puts the left (white) bar at the top and the right (black)
    // one at the bottom of a 240 x 320 picture.
    chain_config cfg;
    cfg.kbps = 2000;
    cfg.rotation = 1;
    cfg.out_width = 240;
    cfg.out_height = 320;
    ASSERT_EQ(start_chain(cfg), 0);
    std::vector<uint8_t> px = decode_rgb(first_frames(1), "rotated.h264");
    ASSERT_EQ(px.size(), 240u * 320 * 3);
    rgb top = mean(px, 240, 40, 4, 160, 30);
    rgb bottom = mean(px, 240, 40, 286, 160, 30);
    EXPECT_GT(top.r + top.g + top.b, 3 * 150.0);
    EXPECT_LT(bottom.r + bottom.g + bottom.b, 3 * 60.0);
}

}  // namespace
