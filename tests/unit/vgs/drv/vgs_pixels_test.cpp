// Pictures through the export table and the board's 2-D engine with its pixel
// work on: scaling against a plain bilinear reference, split stripes against the
// unsplit result, flat colours, turns, covers, luma sums, and a picture outside
// media memory failing its batch.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vgs_pixel_fixture.h"

namespace {

// Each row runs one online scale of a gradient and compares every byte of both planes with
// ref_scale, which uses the driver's steps.
TEST_F(VgsPixelsTest, ScalesMatchThePlainReference) {
    struct {
        VX_U32 iw, ih, ifmt, ow, oh, ofmt;
        size_t nodes;  // stripes of the task
    } rows[] = {
        {1920, 1080, 23, 1280, 720, 23, 1},
        {640, 360, 23, 640, 360, 22, 1},  // 4:2:0 to 4:2:2 at 1:1
        {64, 64, 23, 256, 256, 23, 1},
        {4096, 256, 23, 2048, 128, 23, 3},
        {3840, 216, 23, 1920, 108, 23, 2},
        {1920, 64, 23, 2050, 64, 23, 1},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.iw << "x" << r.ih << " -> " << r.ow << "x" << r.oh << " fmt " << r.ofmt);
        // The format decides the chroma rows in frame(): h / 2 for 23 and h for 22, so the 4:2:2
        // row compares twice as many chroma rows.
        Frame in = frame(r.iw, r.ih, r.ifmt), out = frame(r.ow, r.oh, r.ofmt);
        gradient(in);
        // For 1920 → 1280, hs = (960 << 20) / 640 = 1,572,864, which is 1.5 in 20-bit fixed point,
        // and vs = (1080 << 12) / 720 = 6144.
        ASSERT_EQ(scale(in, out), 1u);
        // Wider pictures are split into stripes. The count per row shows whether the split took
        // place, and the reference still covers the whole picture.
        EXPECT_EQ(vgs_engine::last_list().size(), r.nodes);
        EXPECT_EQ(scale_mismatches(in, out), 0);
    }
}

// ffmpeg's smooth gradients source scaled by libswscale's bilinear filter: the
// engine's luma stays within 2 of it.
TEST_F(VgsPixelsTest, LumaNearFfmpegBilinearOnGradients) {
    const std::string dir = "vgs_pixels_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string src = dir + "/in.yuv", ref = dir + "/ref.yuv";
    // ffmpeg's gradients source, seeded so the picture repeats, is written as one raw NV21 frame.
    const std::string gen = "ffmpeg -nostdin -v error -f lavfi -i gradients=s=1920x1080:seed=7 -frames:v 1 "
                            "-pix_fmt nv21 -f rawvideo -y " + src;
    const std::string scale_cmd = "ffmpeg -nostdin -v error -f rawvideo -pix_fmt nv21 -s 1920x1080 -i " + src +
                                  " -vf scale=1280:720:flags=bilinear -pix_fmt nv21 -f rawvideo -y " + ref;
    ASSERT_EQ(std::system(gen.c_str()), 0);
    ASSERT_EQ(std::system(scale_cmd.c_str()), 0);
    auto slurp = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> a = slurp(src), b = slurp(ref);
    // The files are removed right after reading, so a failed assertion below leaves no directory
    // behind.
    std::filesystem::remove_all(dir);
    // 1920 × 1080 × 3 / 2 = 3,110,400 bytes. A missing or short file fails here.
    ASSERT_EQ(a.size(), 1920u * 1080 * 3 / 2);
    ASSERT_EQ(b.size(), 1280u * 720 * 3 / 2);
    Frame in = frame(1920, 1080), out = frame(1280, 720);
    // Only luma is copied. Chroma keeps the fill, which does not matter because only luma is
    // compared.
    for (VX_U32 r = 0; r < 1080; ++r) std::memcpy(&in.Y(0, r), &a[r * 1920], 1920);
    ASSERT_EQ(scale(in, out), 1u);
    int worst = 0;
    for (VX_U32 r = 0; r < 720; ++r)
        for (VX_U32 x = 0; x < 1280; ++x) worst = std::max(worst, std::abs(out.Y(x, r) - b[r * 1280 + x]));
    // The bound is 2, not an exact match: the reference here is libswscale's filter, not
    // ref_scale.
    EXPECT_LE(worst, 2);
    // The worst difference is recorded even when it is within bounds.
    RecordProperty("worst_luma_difference", worst);
}

TEST_F(VgsPixelsTest, FlatColoursStayExact) {
    Frame in = frame(1920, 1080), out = frame(1280, 720);
    std::memset(in.y, 77, static_cast<size_t>(in.stride) * in.h);
    // Chroma pairs are set across the full stride, so the scaler only ever sees 200 and 33.
    for (VX_U32 i = 0; i < in.stride * in.ch; i += 2) in.c[i] = 200, in.c[i + 1] = 33;
    ASSERT_EQ(scale(in, out), 1u);
    int bad = 0;
    for (VX_U32 i = 0; i < out.h; ++i)
        for (VX_U32 j = 0; j < out.w; ++j) bad += out.Y(j, i) != 77 || (i < out.ch && (out.C(j, i, 0) != 200 || out.C(j, i, 1) != 33));
    EXPECT_EQ(bad, 0);
}

// Quarter turns (two passes: luma, then chroma pairs) and the half turn against
// plain transforms.
TEST_F(VgsPixelsTest, TurnsArePlainPermutations) {
    struct {
        VX_U32 angle;
        std::function<VX_U32(VX_U32, VX_U32, VX_U32, VX_U32)> src_x, src_y;  // of output (x, y), input w, h
    } rows[] = {
        {1, [](VX_U32, VX_U32 y, VX_U32, VX_U32) { return y; }, [](VX_U32 x, VX_U32, VX_U32, VX_U32 h) { return h - 1 - x; }},
        {3, [](VX_U32, VX_U32 y, VX_U32 w, VX_U32) { return w - 1 - y; }, [](VX_U32 x, VX_U32, VX_U32, VX_U32) { return x; }},
        {2, [](VX_U32 x, VX_U32, VX_U32 w, VX_U32) { return w - 1 - x; }, [](VX_U32, VX_U32 y, VX_U32, VX_U32 h) { return h - 1 - y; }},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.angle);
        const VX_U32 w = 128, h = 64;
        const bool quarter = r.angle != 2;
        // A quarter turn writes an h × w picture, here 64 × 128.
        Frame in = frame(w, h), out = quarter ? frame(h, w) : frame(w, h);
        for (VX_U32 y = 0; y < h; ++y)
            for (VX_U32 x = 0; x < w; ++x) in.Y(x, y) = static_cast<uint8_t>(x * 7 + y * 13);
        for (VX_U32 y = 0; y < in.ch; ++y)
            for (VX_U32 x = 0; x < w; x += 2) in.C(x, y, 0) = static_cast<uint8_t>(x + y), in.C(x, y, 1) = static_cast<uint8_t>(3 * y - x);
        ASSERT_EQ(run([&](int hd, VgsTaskData& t) {
                      VgsRotateOpt o{r.angle};
                      ASSERT_EQ(VGS_AddRotateTask(hd, &t, &o), 0);
                  }, in, out), 1u);
        int bad = 0;
        for (VX_U32 y = 0; y < out.h; ++y)
            for (VX_U32 x = 0; x < out.w; ++x) bad += out.Y(x, y) != in.Y(r.src_x(x, y, w, h), r.src_y(x, y, w, h));
        // Chroma pairs turn as elements of the half-size plane.
        for (VX_U32 y = 0; y < out.ch; ++y)
            for (VX_U32 x = 0; x < out.w / 2; ++x) {
                // The same mappings apply to the chroma plane, taken as 64 × 32 pairs, so x counts
                // pairs.
                const VX_U32 sx = r.src_x(x, y, w / 2, in.ch), sy = r.src_y(x, y, w / 2, in.ch);
                bad += out.C(2 * x, y, 0) != in.C(2 * sx, sy, 0) || out.C(2 * x, y, 1) != in.C(2 * sx, sy, 1);
            }
        EXPECT_EQ(bad, 0);
    }
}

// A solid cover takes the converted colour inside and leaves every other pixel.
TEST_F(VgsPixelsTest, CoverFillsItsRectangleOnly) {
    Frame f = frame(256, 128);
    gradient(f);
    // Both planes and their padding are saved before the job, because the cover writes into the
    // same frame it reads.
    std::vector<uint8_t> before(f.y, f.y + f.stride * (f.h + f.ch));
    VgsCoverOpt c{};
    c.bCoverEn = VX_TRUE;
    // {40, 20, 64, 32} covers x 40–103 and y 20–51, the bounds tested below.
    c.stDstRect = {40, 20, 64, 32};
    c.u32Color = 0xFF0000;
    ASSERT_EQ(run([&](int h, VgsTaskData& t) { ASSERT_EQ(VGS_AddCoverTask(h, &t, &c), 0); }, f, f), 1u);
    const VX_U32 yuv = VGS_DRV_Rgb2Yuv(0xFF0000);
    int bad = 0;
    for (VX_U32 y = 0; y < f.h; ++y)
        for (VX_U32 x = 0; x < f.w; ++x) {
            const bool in = x >= 40 && x < 104 && y >= 20 && y < 52;
            bad += f.Y(x, y) != (in ? (yuv >> 16) & 0xFF : before[y * f.stride + x]);
        }
    for (VX_U32 y = 0; y < f.ch; ++y)
        for (VX_U32 x = 0; x < f.w; x += 2) {
            // Chroma rows are halved, so the cover's chroma is rows 10–25, with the same columns
            // in pairs.
            const bool in = x >= 40 && x < 104 && y >= 10 && y < 26;
            // Offset of this pair in the saved copy, past the stride × h bytes of luma.
            const size_t o = static_cast<size_t>(f.stride) * f.h + y * f.stride + x;
            bad += f.C(x, y, 0) != (in ? (yuv >> 8) & 0xFF : before[o]);
            bad += f.C(x, y, 1) != (in ? yuv & 0xFF : before[o + 1]);
        }
    EXPECT_EQ(bad, 0);
}

// Overlays of the three bitmap formats at no, half and full alpha: the bitmap's
// colour blended into its area within 1, every other pixel untouched.
TEST_F(VgsPixelsTest, OverlayBlendsItsBitmap) {
    struct {
        VX_U32 fmt, alpha;
        uint32_t pixel;  // red at that alpha, in the bitmap's format
        unsigned bpp;
        VX_U8 bg, fg;
    } rows[] = {
        {10, 0, 0x00FF0000, 4, 0, 0},     {10, 128, 0x80FF0000, 4, 0, 0}, {10, 255, 0xFFFF0000, 4, 0, 0},
        {5, 0, 0x0F00, 2, 0, 0},          {5, 136, 0x8F00, 2, 0, 0},      {5, 255, 0xFF00, 2, 0, 0},
        {8, 0, 0x7C00, 2, 0, 200},        {8, 128, 0xFC00, 2, 0, 128},    {8, 255, 0xFC00, 2, 9, 255},
    };
    const VX_U32 yuv = VGS_DRV_Rgb2Yuv(0xFF0000);
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "format " << r.fmt << " alpha " << r.alpha);
        // The bitmap lives in the luma plane of its own pool block. Only its physical address is
        // given to the task.
        Frame f = frame(128, 64), bm = frame(64, 32);
        std::memset(f.y, 100, static_cast<size_t>(f.stride) * f.h);
        std::memset(f.c, 128, static_cast<size_t>(f.stride) * f.ch);
        // 16 × 8 pixels are written packed, matching the stride of 16 × bpp given below.
        for (VX_U32 i = 0; i < 16 * 8; ++i) std::memcpy(bm.y + i * r.bpp, &r.pixel, r.bpp);
        VgsOsdOpt o{};
        o.bOsdEn = VX_TRUE;
        o.u32Word4 = 255;
        o.u32PhyAddr = bm.info.stVFrame.u32PhyAddr[0];
        o.enPixelFormat = r.fmt;
        o.u32Stride = 16 * r.bpp;
        o.bAlphaExt1555 = r.fmt == 8 ? VX_TRUE : VX_FALSE;
        o.u8BgAlpha = r.bg;
        o.u8FgAlpha = r.fg;
        o.stRect = {20, 10, 16, 8};
        ASSERT_EQ(run([&](int h, VgsTaskData& t) { ASSERT_EQ(VGS_AddOSDTask(h, &t, &o), 0); }, f, f), 1u);
        // Rounds to nearest. At alpha 128 with v = old = 100, (12800 + 12700 + 127) / 255 = 100,
        // so a colour blended with itself stays put.
        auto blend = [&](int v, int old) { return (v * static_cast<int>(r.alpha) + old * (255 - static_cast<int>(r.alpha)) + 127) / 255; };
        int bad = 0;
        for (VX_U32 y = 0; y < f.h; ++y)
            for (VX_U32 x = 0; x < f.w; ++x) {
                const bool in = x >= 20 && x < 36 && y >= 10 && y < 18;
                // Inside the area the result may be off by 1. Outside it must stay at exactly 100.
                const int want = in ? blend((yuv >> 16) & 0xFF, 100) : 100;
                bad += std::abs(f.Y(x, y) - want) > (in ? 1 : 0);
            }
        for (VX_U32 y = 0; y < f.ch; ++y)
            for (VX_U32 x = 0; x < f.w; x += 2) {
                // The overlay's chroma rows are 5–8, half of rows 10–17.
                const bool in = x >= 20 && x < 36 && y >= 5 && y < 9;
                bad += std::abs(f.C(x, y, 0) - (in ? blend((yuv >> 8) & 0xFF, 128) : 128)) > (in ? 1 : 0);
                bad += std::abs(f.C(x, y, 1) - (in ? blend(yuv & 0xFF, 128) : 128)) > (in ? 1 : 0);
            }
        EXPECT_EQ(bad, 0);
    }
}

// Lines with a square brush: a thickness-2 horizontal line, a one-pixel
// diagonal and a vertical line clipped at the picture's edge; exactly these
// pixels change.
TEST_F(VgsPixelsTest, LinesDrawExactPixelSets) {
    Frame f = frame(64, 32);
    // Both planes start at 50, so any stray write shows in the luma check.
    std::memset(f.y, 50, static_cast<size_t>(f.stride) * (f.h + f.ch));
    VgsLineOpt o{};
    o.bLineEn[0] = o.bLineEn[1] = o.bLineEn[2] = VX_TRUE;
    o.stLine[0] = {{4, 4}, {20, 4}, 2, 0xFFFFFF};
    o.stLine[1] = {{30, 2}, {40, 12}, 0, 0xFFFFFF};
    o.stLine[2] = {{62, 20}, {62, 40}, 4, 0xFFFFFF};
    ASSERT_EQ(run([&](int h, VgsTaskData& t) { ASSERT_EQ(VGS_AddLineTask(h, &t, &o), 0); }, f, f), 1u);
    const VX_U32 white = (VGS_DRV_Rgb2Yuv(0xFFFFFF) >> 16) & 0xFF;
    std::vector<bool> want(f.w * f.h, false);
    // A brush of t pixels covers (t - 1) / 2 before each point and t / 2 after it.
    for (int x = 4; x <= 21; ++x) want[4 * f.w + x] = want[5 * f.w + x] = true;
    // Thickness 0 draws single pixels: 11 of them, from (30, 2) to (40, 12).
    for (int k = 0; k <= 10; ++k) want[(2 + k) * f.w + 30 + k] = true;
    // Thickness 4 covers 1 pixel before and 2 after. Columns 61–64 clip to 61–63, and rows 19–42
    // clip to 19–31.
    for (int y = 19; y < 32; ++y)
        for (int x = 61; x < 64; ++x) want[y * f.w + x] = true;
    int bad = 0;
    for (VX_U32 y = 0; y < f.h; ++y)
        for (VX_U32 x = 0; x < f.w; ++x) bad += f.Y(x, y) != (want[y * f.w + x] ? white : 50);
    EXPECT_EQ(bad, 0);
}

TEST_F(VgsPixelsTest, LumaSumOfARectangle) {
    Frame f = frame(256, 128), res = frame(64, 64);
    gradient(f);
    VgsLumaStatOpt o{};
    // Covers x 16–115 and y 8–57, which is 5000 pixels. A sum of at most 1,275,000 fits in 32
    // bits.
    o.stRect = {16, 8, 100, 50};
    o.u32PhysAddrForResult = res.info.stVFrame.u32PhyAddr[0];
    // The physical and virtual addresses name the same block, so the host reads back what the
    // engine wrote.
    o.pu32VirtAddrForResult = reinterpret_cast<VX_U32*>(res.y);
    ASSERT_EQ(run([&](int h, VgsTaskData& t) { ASSERT_EQ(VGS_AddGetLumaStatTask(h, &t, &o), 0); }, f, f), 1u);
    VX_U32 want = 0, got;
    for (VX_U32 y = 8; y < 58; ++y)
        for (VX_U32 x = 16; x < 116; ++x) want += f.Y(x, y);
    // The sum is read from the first 4 bytes of the result block.
    std::memcpy(&got, res.y, 4);
    EXPECT_EQ(got, want);
}

// A picture outside media memory ends the list with status 4: the batch fails,
// and the next runs.
TEST_F(VgsPixelsTest, PictureOutsideMediaMemoryFailsItsBatch) {
    Frame in = frame(640, 360), out = frame(320, 180);
    gradient(in);
    // This copy shares the real blocks. Only its luma physical address is replaced.
    Frame bad = out;
    bad.info.stVFrame.u32PhyAddr[0] = 0x1000;
    // The failing batch reports status 2 to the job callback.
    EXPECT_EQ(scale(in, bad), 2u);
    // A good job right after the failure succeeds, and its output matches the reference exactly.
    EXPECT_EQ(scale(in, out), 1u);
    EXPECT_EQ(scale_mismatches(in, out), 0);
}

}  // namespace
