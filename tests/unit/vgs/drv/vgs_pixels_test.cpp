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

#include "vgs_drv_node.h"
#include "vgs_engine_ctl.h"
#include "vgs_harness.h"
#include "vgs_task_online.h"

namespace {

struct Frame {
    VIDEO_FRAME_INFO_S info;
    uint8_t *y, *c;
    VX_U32 w, h, stride, ch;
    uint8_t& Y(VX_U32 x, VX_U32 r) { return y[static_cast<size_t>(r) * stride + x]; }
    uint8_t& C(VX_U32 x, VX_U32 r, int k) { return c[static_cast<size_t>(r) * stride + (x & ~1u) + k]; }
};

// One channel with the engine's fixed-point rule: source x = j × hstep (20
// fractional bits), y = i × vstep (12), two taps each way, rounded per pass.
uint8_t bilinear(const std::function<uint8_t(VX_U32, VX_U32)>& at, VX_U32 sw, VX_U32 sh, VX_U32 j, VX_U32 i,
                 VX_U32 hstep, VX_U32 vstep) {
    const uint64_t sx = static_cast<uint64_t>(j) * hstep, sy = static_cast<uint64_t>(i) * vstep;
    const VX_U32 x0 = std::min<uint64_t>(sx >> 20, sw - 1), x1 = std::min(x0 + 1, sw - 1);
    const VX_U32 y0 = std::min<uint64_t>(sy >> 12, sh - 1), y1 = std::min(y0 + 1, sh - 1);
    const uint32_t fx = sx & 0xFFFFF, fy = sy & 0xFFF;
    auto h = [&](VX_U32 r) { return (at(x0, r) * ((1u << 20) - fx) + at(x1, r) * fx + (1u << 19)) >> 20; };
    return static_cast<uint8_t>((h(y0) * (4096 - fy) + h(y1) * fy + 2048) >> 12);
}

class VgsPixelsTest : public VgsTest {
protected:
    void SetUp() override {
        VgsTest::SetUp();
        load(128, 200, 200);
        vxk_vgs_set_pixels(1);
    }
    Frame frame(VX_U32 w, VX_U32 h, VX_U32 fmt = 23) {
        Frame f;
        f.info = vgs_picture(w, h, fmt);
        f.w = w;
        f.h = h;
        f.stride = f.info.stVFrame.u32Stride[0];
        f.ch = fmt == 23 ? h / 2 : h;
        const VX_U32 pool = vxk_vb_create_user_pool(f.stride * (h + f.ch));
        const VX_EXPORT_FN* vb = CMPI_GetModuleFuncById(VX_ID_VB);
        const VX_U32 blk = reinterpret_cast<FN_VB_GetBlkFromPool>(vb[VB_SLOT_GET_BLK_FROM_POOL])(pool, 0);
        const VX_U32 phys = reinterpret_cast<FN_VB_HandleToU32>(vb[VB_SLOT_HANDLE_TO_PHYS])(blk);
        f.info.stVFrame.u32PhyAddr[0] = phys;
        f.info.stVFrame.u32PhyAddr[1] = phys + f.stride * h;
        f.y = static_cast<uint8_t*>(vxk_mmz_phys_to_virt(phys));
        f.c = f.y + static_cast<size_t>(f.stride) * h;
        std::memset(f.y, 0x11, static_cast<size_t>(f.stride) * (h + f.ch));
        return f;
    }
    // A smooth pattern in both planes.
    static void gradient(Frame& f) {
        for (VX_U32 r = 0; r < f.h; ++r)
            for (VX_U32 x = 0; x < f.w; ++x) f.Y(x, r) = static_cast<uint8_t>((x * 255 / f.w + r * 97 / f.h) & 0xFF);
        for (VX_U32 r = 0; r < f.ch; ++r)
            for (VX_U32 x = 0; x < f.w; x += 2) {
                f.C(x, r, 0) = static_cast<uint8_t>(64 + x * 128 / f.w);
                f.C(x, r, 1) = static_cast<uint8_t>(200 - r * 150 / f.ch);
            }
    }
    // Runs one job of the tasks `add` puts in; the job's callback status.
    VX_U32 run(const std::function<void(int, VgsTaskData&)>& add, const Frame& in, const Frame& out) {
        clear_calls();
        const int h = begin(8, 0, VGS_JOB_TYPE_NORMAL, 1);
        VgsTaskData t = task_data(8, 0, 1);
        t.stImgIn = in.info;
        t.stImgOut = out.info;
        add(h, t);
        EXPECT_EQ(VGS_EndJob(h, 1, nullptr), 0);
        vgs_engine::run_all();
        EXPECT_EQ(job_calls().size(), 1u);
        return job_calls().empty() ? 0 : job_calls()[0].status;
    }
    VX_U32 scale(const Frame& in, const Frame& out) {
        return run([](int h, VgsTaskData& t) {
            VgsOnlineOpt o{};
            ASSERT_EQ(VGS_AddOnlineTask(h, &t, &o), 0);
        }, in, out);
    }
    // Counts the pixels of `out` that differ from the reference of `in` scaled
    // with the driver's steps.
    static int scale_mismatches(Frame& in, Frame& out) {
        const VX_U32 hs = ((in.w / 2) << 20) / (out.w / 2), vs = (in.h << 12) / out.h;
        const VX_U32 vc = (in.ch << 12) / out.ch;
        int bad = 0;
        for (VX_U32 i = 0; i < out.h; ++i)
            for (VX_U32 j = 0; j < out.w; ++j)
                bad += out.Y(j, i) != bilinear([&](VX_U32 x, VX_U32 r) { return in.Y(x, r); }, in.w, in.h, j, i, hs, vs);
        for (int k = 0; k < 2; ++k)
            for (VX_U32 i = 0; i < out.ch; ++i)
                for (VX_U32 j = 0; j < out.w / 2; ++j)
                    bad += out.C(2 * j, i, k) !=
                           bilinear([&](VX_U32 x, VX_U32 r) { return in.C(2 * x, r, k); }, in.w / 2, in.ch, j, i, hs, vc);
        return bad;
    }
};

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
        Frame in = frame(r.iw, r.ih, r.ifmt), out = frame(r.ow, r.oh, r.ofmt);
        gradient(in);
        ASSERT_EQ(scale(in, out), 1u);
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
    std::filesystem::remove_all(dir);
    ASSERT_EQ(a.size(), 1920u * 1080 * 3 / 2);
    ASSERT_EQ(b.size(), 1280u * 720 * 3 / 2);
    Frame in = frame(1920, 1080), out = frame(1280, 720);
    for (VX_U32 r = 0; r < 1080; ++r) std::memcpy(&in.Y(0, r), &a[r * 1920], 1920);
    ASSERT_EQ(scale(in, out), 1u);
    int worst = 0;
    for (VX_U32 r = 0; r < 720; ++r)
        for (VX_U32 x = 0; x < 1280; ++x) worst = std::max(worst, std::abs(out.Y(x, r) - b[r * 1280 + x]));
    EXPECT_LE(worst, 2);
    RecordProperty("worst_luma_difference", worst);
}

TEST_F(VgsPixelsTest, FlatColoursStayExact) {
    Frame in = frame(1920, 1080), out = frame(1280, 720);
    std::memset(in.y, 77, static_cast<size_t>(in.stride) * in.h);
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
    std::vector<uint8_t> before(f.y, f.y + f.stride * (f.h + f.ch));
    VgsCoverOpt c{};
    c.bCoverEn = VX_TRUE;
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
            const bool in = x >= 40 && x < 104 && y >= 10 && y < 26;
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
        Frame f = frame(128, 64), bm = frame(64, 32);
        std::memset(f.y, 100, static_cast<size_t>(f.stride) * f.h);
        std::memset(f.c, 128, static_cast<size_t>(f.stride) * f.ch);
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
        auto blend = [&](int v, int old) { return (v * static_cast<int>(r.alpha) + old * (255 - static_cast<int>(r.alpha)) + 127) / 255; };
        int bad = 0;
        for (VX_U32 y = 0; y < f.h; ++y)
            for (VX_U32 x = 0; x < f.w; ++x) {
                const bool in = x >= 20 && x < 36 && y >= 10 && y < 18;
                const int want = in ? blend((yuv >> 16) & 0xFF, 100) : 100;
                bad += std::abs(f.Y(x, y) - want) > (in ? 1 : 0);
            }
        for (VX_U32 y = 0; y < f.ch; ++y)
            for (VX_U32 x = 0; x < f.w; x += 2) {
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
    for (int k = 0; k <= 10; ++k) want[(2 + k) * f.w + 30 + k] = true;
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
    o.stRect = {16, 8, 100, 50};
    o.u32PhysAddrForResult = res.info.stVFrame.u32PhyAddr[0];
    o.pu32VirtAddrForResult = reinterpret_cast<VX_U32*>(res.y);
    ASSERT_EQ(run([&](int h, VgsTaskData& t) { ASSERT_EQ(VGS_AddGetLumaStatTask(h, &t, &o), 0); }, f, f), 1u);
    VX_U32 want = 0, got;
    for (VX_U32 y = 8; y < 58; ++y)
        for (VX_U32 x = 16; x < 116; ++x) want += f.Y(x, y);
    std::memcpy(&got, res.y, 4);
    EXPECT_EQ(got, want);
}

// A picture outside media memory ends the list with status 4: the batch fails,
// and the next runs.
TEST_F(VgsPixelsTest, PictureOutsideMediaMemoryFailsItsBatch) {
    Frame in = frame(640, 360), out = frame(320, 180);
    gradient(in);
    Frame bad = out;
    bad.info.stVFrame.u32PhyAddr[0] = 0x1000;
    EXPECT_EQ(scale(in, bad), 2u);
    EXPECT_EQ(scale(in, out), 1u);
    EXPECT_EQ(scale_mismatches(in, out), 0);
}

}  // namespace
