// Full-size pictures through the driver's export table and the board's 2-D
// engine: large down and up scales (split stripes, two passes through a
// temporary block), letterbox and border, quick copies of luma-only pictures, and turns against
// ffmpeg's own transforms of raw NV21.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "vgs_pixel_fixture.h"

namespace {

// Positions in the export table. add_plain and add_online cast the entry at these positions to the
// signature each of them expects.
enum Slot { kOnline = 10, kQuickCopy = 12, kTwoPass = 16 };

// Reaches the driver only through the export table fetched in SetUp. Every task is added by
// casting one slot of that table.
class VgsPixelsFullTest : public VgsPixelsTest {
protected:
    void SetUp() override {
        VgsPixelsTest::SetUp();
        // Fetched after the base SetUp has loaded the module. A null table ends the test here,
        // before any slot is cast.
        vgs_ = CMPI_GetModuleFuncById(VX_ID_VGS);
        ASSERT_NE(vgs_, nullptr);
    }
    // kQuickCopy and kTwoPass take only the handle and the task, so both go through this one cast.
    VX_S32 add_plain(Slot slot, int h, VgsTaskData* t) const {
        return reinterpret_cast<VX_S32 (*)(VX_S32, const VgsTaskData*)>(vgs_[slot])(h, t);
    }
    VX_S32 add_online(int h, VgsTaskData* t) const {
        // Zeroed options mean no aspect-ratio box and no border, so the task is a plain scale.
        VgsOnlineOpt o{};
        return reinterpret_cast<VX_S32 (*)(VX_S32, const VgsTaskData*, const VgsOnlineOpt*)>(vgs_[kOnline])(h, t, &o);
    }
    // A fixed seed gives the same bytes on every run. Only w bytes of each row are written, so
    // stride padding keeps the 0x11 fill.
    static void random_fill(Frame& f, unsigned seed) {
        std::mt19937 g(seed);
        for (VX_U32 r = 0; r < f.h; ++r)
            for (VX_U32 x = 0; x < f.w; ++x) f.Y(x, r) = static_cast<uint8_t>(g());
        for (VX_U32 r = 0; r < f.ch; ++r)
            for (VX_U32 x = 0; x < f.w; ++x) f.c[static_cast<size_t>(r) * f.stride + x] = static_cast<uint8_t>(g());
    }
    const VX_EXPORT_FN* vgs_ = nullptr;
};

// Gradients bit-exact against the plain reference (through the temporary
// picture for two passes), flat colours exact; the temporary block goes back to
// its pool and the caller's task callback runs once.
TEST_F(VgsPixelsFullTest, LargeScalesMatchThePlainReference) {
    // Each row scales a gradient and then a flat picture, and checks the callbacks, the node count
    // and whether the temporary pool was released.
    struct {
        VX_U32 iw, ih, ow, oh;
        Slot slot;
        VX_U32 tw, th;  // temporary picture of two passes, 0: one pass
        size_t nodes;   // nodes of the run: stripes of every task
    } rows[] = {
        {3840, 2160, 1920, 1080, kOnline, 0, 0, 2},
        {1920, 1080, 96, 54, kTwoPass, 1440, 810, 2},
        {64, 64, 2048, 2048, kTwoPass, 1024, 1024, 2},
    };
    for (auto& r : rows) {
        // Each geometry runs twice: once as a gradient that the reference must match exactly, and
        // once as a flat colour.
        for (bool flat : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.iw << "x" << r.ih << " -> " << r.ow << "x" << r.oh << (flat ? " flat" : ""));
            Frame in = frame(r.iw, r.ih), out = frame(r.ow, r.oh);
            VX_U32 tmp_pool = 0;
            // Two-pass rows get a pool sized for one 4:2:0 temporary picture. For example, 1440 ×
            // 810 × 3 / 2 = 1,749,600 bytes.
            if (r.tw) tmp_pool = vxk_vb_create_user_pool(r.tw * r.th * 3 / 2);
            if (flat) {
                std::memset(in.y, 77, static_cast<size_t>(in.stride) * in.h);
                // Chroma is written pairwise across the full stride, so every pair, padding
                // included, holds 200 then 33.
                for (VX_U32 i = 0; i < in.stride * in.ch; i += 2) in.c[i] = 200, in.c[i + 1] = 33;
            } else {
                gradient(in);
            }
            clear_calls();
            const int h = begin(8, 0, VGS_JOB_TYPE_NORMAL, 1);
            VgsTaskData t = task_data(8, 0, 1);
            t.stImgIn = in.info;
            t.stImgOut = out.info;
            ASSERT_EQ(r.slot == kOnline ? add_online(h, &t) : add_plain(r.slot, h, &t), 0);
            ASSERT_EQ(VGS_EndJob(h, 1, nullptr), 0);
            // One job ends one list, so run_all reports 1.
            EXPECT_EQ(vgs_engine::run_all(), 1);
            ASSERT_EQ(job_calls().size(), 1u);
            EXPECT_EQ(job_calls()[0].status, 1u);
            // Even a two-pass task reports to its caller exactly once.
            EXPECT_EQ(task_calls().size(), 1u);
            EXPECT_EQ(vgs_engine::last_list().size(), r.nodes);
            if (r.tw) {
                // No uses left in the pool after the job means the temporary block went back.
                EXPECT_EQ(vxk_vb_pool_uses(tmp_pool), 0);
            }
            Yuv want = to_yuv(in);
            // The reference repeats both passes. For example, 1920 × 1080 goes first to 1440 × 810
            // and then to 96 × 54, each pass with its own truncated steps, so rounding follows the
            // intermediate picture.
            if (r.tw) want = ref_scale(want, r.tw, r.th, r.th / 2);
            // For the one-pass row, hs = (1920 << 20) / 960 = 2 << 20 and vs = (2160 << 12) / 1080
            // = 8192. That is every second source pixel, with zero fraction.
            want = ref_scale(want, r.ow, r.oh, r.oh / 2);
            if (flat) {
                int off = 0;
                // This checks the reference alone. The weights sum to 1 << 20 and 4096, so 77
                // gives (77 × 2^20 + 2^19) >> 20 = 77 in each pass.
                for (uint8_t v : want.y) off += v != 77;
                for (size_t i = 0; i < want.c.size(); i += 2) off += want.c[i] != 200 || want.c[i + 1] != 33;
                EXPECT_EQ(off, 0) << "the reference itself moved a flat colour";
            }
            EXPECT_EQ(mismatches(out, want), 0);
        }
    }
}

// A letterbox places the scaled video in a display of its colour; a border
// frames the written picture in its colour (the two take the converted colour in
// different byte orders). Split tasks give the same pictures as whole ones.
TEST_F(VgsPixelsFullTest, LetterboxAndBorderFrameTheScaledPicture) {
    struct {
        const char* what;
        VX_U32 iw, ih, ow, oh;
        bool box;
        VgsRect video;
        bool frame;
        VX_U32 widths[4];  // left, right, top, bottom
        size_t nodes;
    } rows[] = {
        {"letterbox", 1280, 720, 1280, 720, true, {64, 40, 1152, 640}, false, {}, 1},
        {"letterbox, split", 3840, 2160, 1920, 1080, true, {64, 60, 1792, 960}, false, {}, 2},
        {"border", 1280, 720, 640, 360, false, {}, true, {4, 6, 2, 8}, 1},
        {"border, split", 3840, 2160, 1920, 1080, false, {}, true, {2, 4, 6, 8}, 2},
        {"letterbox and border", 1280, 720, 1280, 720, true, {64, 40, 1152, 640}, true, {14, 14, 14, 14}, 1},
    };
    // Converted colours hold luma in bits 16–23 and the two chroma bytes below it, as the shifts
    // further down read them.
    const VX_U32 bg = VGS_DRV_Rgb2Yuv(0x00FF00), edge = VGS_DRV_Rgb2Yuv(0x0000FF);
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        Frame in = frame(r.iw, r.ih), out = frame(r.ow, r.oh);
        gradient(in);
        VgsOnlineOpt o{};
        o.bAspectRatio = r.box ? VX_TRUE : VX_FALSE;
        o.stVideoRect = r.video;
        o.u32BgColor = 0x00FF00;
        o.bBorder = r.frame ? VX_TRUE : VX_FALSE;
        // The widths are copied even for rows without a border. bBorder decides whether they take
        // effect.
        std::memcpy(o.au32BorderWidth, r.widths, sizeof o.au32BorderWidth);
        o.u32BorderColor = 0x0000FF;
        // The value returned is the job callback status. 1 is the success value the other tests
        // expect too.
        ASSERT_EQ(run([&](int h, VgsTaskData& t) {
                      ASSERT_EQ(reinterpret_cast<VX_S32 (*)(VX_S32, const VgsTaskData*, const VgsOnlineOpt*)>(vgs_[kOnline])(h, &t, &o), 0);
                  }, in, out), 1u);
        // Split rows take two nodes and whole ones take one, yet both must give the same picture.
        EXPECT_EQ(vgs_engine::last_list().size(), r.nodes);
        Yuv want;
        if (r.box) {
            // The whole display starts in the background luma. Its chroma pairs are filled on the
            // next line.
            want = {r.ow, r.oh, r.oh / 2, std::vector<uint8_t>(static_cast<size_t>(r.ow) * r.oh, static_cast<uint8_t>(bg >> 16)),
                    std::vector<uint8_t>(static_cast<size_t>(r.ow) * r.oh / 2)};
            for (size_t i = 0; i < want.c.size(); i += 2) want.c[i] = static_cast<uint8_t>(bg >> 8), want.c[i + 1] = static_cast<uint8_t>(bg);
            // The video is scaled to its rectangle, not to the display. For {64, 40, 1152, 640},
            // the 1280 × 720 input becomes 1152 × 640 at rows 40–679 and columns 64–1215, with
            // chroma from row 20.
            const Yuv v = ref_scale(to_yuv(in), r.video.u32Width, r.video.u32Height, r.video.u32Height / 2);
            const VX_U32 x = static_cast<VX_U32>(r.video.s32X), y = static_cast<VX_U32>(r.video.s32Y);
            for (VX_U32 k = 0; k < v.h; ++k) std::memcpy(&want.y[(y + k) * r.ow + x], &v.y[k * v.w], v.w);
            for (VX_U32 k = 0; k < v.ch; ++k) std::memcpy(&want.c[(y / 2 + k) * r.ow + x], &v.c[k * v.w], v.w);
        } else {
            want = ref_scale(to_yuv(in), r.ow, r.oh, r.oh / 2);
        }
        if (r.frame) {
            // For widths {4, 6, 2, 8} on 640 × 360, a pixel is edge when x < 4, x ≥ 634, y < 2 or
            // y ≥ 352.
            auto edged = [&](VX_U32 x, VX_U32 y) {
                return x < r.widths[0] || x >= r.ow - r.widths[1] || y < r.widths[2] || y >= r.oh - r.widths[3];
            };
            for (VX_U32 y = 0; y < r.oh; ++y)
                for (VX_U32 x = 0; x < r.ow; ++x)
                    if (edged(x, y)) {
                        want.y[y * r.ow + x] = static_cast<uint8_t>(edge >> 16);
                        // An edge pixel recolours the whole chroma pair it shares, in chroma row y
                        // / 2. So an edge one pixel wide at an odd x still sets both bytes of its
                        // pair.
                        want.c[(y / 2) * r.ow + (x & ~1u)] = static_cast<uint8_t>(edge >> 8);
                        want.c[(y / 2) * r.ow + (x | 1u)] = static_cast<uint8_t>(edge);
                    }
        }
        EXPECT_EQ(mismatches(out, want), 0);
    }
}

// One byte per pixel over the picture's width, row by row between different
// strides; the padding after each output row stays.
TEST_F(VgsPixelsFullTest, QuickCopyMovesLumaOnlyPicturesExactly) {
    struct {
        VX_U32 w, h, in_stride_pad;
    } rows[] = {{1920, 1080, 0}, {1000, 64, 48}};
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
        // Format 29 gives ch 0, so there is no chroma plane. The input is made pad bytes wider for
        // a longer stride, then cut back to w, so the copy must take w bytes out of each longer
        // row.
        Frame in = frame(r.w + r.in_stride_pad, r.h, 29), out = frame(r.w, r.h, 29);
        in.info.stVFrame.u32Width = r.w;
        in.w = r.w;
        // The width doubles as the seed, so the two rows get different contents.
        random_fill(in, r.w);
        ASSERT_EQ(run([&](int h, VgsTaskData& t) { ASSERT_EQ(add_plain(kQuickCopy, h, &t), 0); }, in, out), 1u);
        int bad = 0;
        for (VX_U32 y = 0; y < r.h; ++y) {
            // This counts rows, not bytes: one for any row that differs anywhere within w.
            bad += std::memcmp(&out.Y(0, y), &in.Y(0, y), r.w) != 0;
            // Output bytes past the width must still hold the 0x11 fill from frame().
            for (VX_U32 x = r.w; x < out.stride; ++x) bad += out.Y(x, y) != 0x11;
        }
        EXPECT_EQ(bad, 0);
    }
}

// An unreadable file yields an empty vector, which the size assertion after it catches.
std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Raw NV21 through ffmpeg's transpose and flips (pure permutations of pixels and
// of chroma pairs) against the engine's turns of the same picture.
TEST_F(VgsPixelsFullTest, TurnsEqualFfmpegTransforms) {
    const VX_U32 w = 640, h = 360;
    // The process id in the directory name keeps test processes that run at the same time from
    // sharing files.
    const std::string dir = "vgs_turns_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    struct {
        VX_U32 angle;
        const char* filter;
    } rows[] = {{1, "transpose=clock"}, {3, "transpose=cclock"}, {2, "hflip,vflip"}};
    for (auto& r : rows) {
        SCOPED_TRACE(r.filter);
        // Quarter turns swap the output's width and height. The half turn keeps them.
        const bool quarter = r.angle != 2;
        Frame in = frame(w, h), out = quarter ? frame(h, w) : frame(w, h);
        random_fill(in, r.angle);
        const Yuv src = to_yuv(in);
        const std::string raw = dir + "/in.yuv", ref = dir + "/ref.yuv";
        {
            std::ofstream f(raw, std::ios::binary);
            // Luma is written packed, then chroma at w bytes per row: the raw NV21 layout that
            // ffmpeg is told to read.
            f.write(reinterpret_cast<const char*>(src.y.data()), static_cast<std::streamsize>(src.y.size()));
            f.write(reinterpret_cast<const char*>(src.c.data()), static_cast<std::streamsize>(src.c.size()));
        }
        const std::string cmd = "ffmpeg -nostdin -v error -f rawvideo -pix_fmt nv21 -s " + std::to_string(w) + "x" +
                                std::to_string(h) + " -i " + raw + " -vf " + r.filter +
                                " -pix_fmt nv21 -f rawvideo -y " + ref;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::vector<uint8_t> want = slurp(ref);
        // 640 × 360 × 3 / 2 = 345,600 bytes. A short or missing output stops here, before want is
        // indexed.
        ASSERT_EQ(want.size(), static_cast<size_t>(w) * h * 3 / 2);
        ASSERT_EQ(run([&](int hd, VgsTaskData& t) {
                      VgsRotateOpt o{r.angle};
                      // Slot 6 is cast to the signature that takes a VgsRotateOpt.
                      ASSERT_EQ(reinterpret_cast<VX_S32 (*)(VX_S32, const VgsTaskData*, const VgsRotateOpt*)>(vgs_[6])(hd, &t, &o), 0);
                  }, in, out), 1u);
        Yuv got = to_yuv(out);
        int bad = 0;
        for (size_t i = 0; i < got.y.size(); ++i) bad += got.y[i] != want[i];
        // The reference's chroma starts right after its luma. A turned picture still has 640 × 360
        // = 230,400 luma bytes, so got.y.size() is the offset for every angle.
        for (size_t i = 0; i < got.c.size(); ++i) bad += got.c[i] != want[got.y.size() + i];
        EXPECT_EQ(bad, 0);
    }
    // Reached only if no assertion above ended the test.
    std::filesystem::remove_all(dir);
}

}  // namespace
