// Pictures in media memory for the pixel tests of the board's 2-D engine: a
// frame builder, patterns, the plain bilinear reference with the driver's steps,
// and one job run through the engine in step mode.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "vgs_drv_node.h"
#include "vgs_engine_ctl.h"
#include "vgs_harness.h"
#include "vgs_task_online.h"

struct Frame {
    VIDEO_FRAME_INFO_S info;
    uint8_t *y, *c;
    VX_U32 w, h, stride, ch;
    uint8_t& Y(VX_U32 x, VX_U32 r) { return y[static_cast<size_t>(r) * stride + x]; }
    uint8_t& C(VX_U32 x, VX_U32 r, int k) { return c[static_cast<size_t>(r) * stride + (x & ~1u) + k]; }
};

// A picture held apart from media memory: luma w × h, CbCr pairs w bytes a row.
struct Yuv {
    VX_U32 w = 0, h = 0, ch = 0;
    std::vector<uint8_t> y, c;
};

// One channel with the engine's fixed-point rule: source x = j × hstep (20
// fractional bits), y = i × vstep (12), two taps each way, rounded per pass.
inline uint8_t bilinear(const std::function<uint8_t(VX_U32, VX_U32)>& at, VX_U32 sw, VX_U32 sh, VX_U32 j, VX_U32 i,
                        VX_U32 hstep, VX_U32 vstep) {
    const uint64_t sx = static_cast<uint64_t>(j) * hstep, sy = static_cast<uint64_t>(i) * vstep;
    const VX_U32 x0 = std::min<uint64_t>(sx >> 20, sw - 1), x1 = std::min(x0 + 1, sw - 1);
    const VX_U32 y0 = std::min<uint64_t>(sy >> 12, sh - 1), y1 = std::min(y0 + 1, sh - 1);
    const uint32_t fx = sx & 0xFFFFF, fy = sy & 0xFFF;
    auto h = [&](VX_U32 r) { return (at(x0, r) * ((1u << 20) - fx) + at(x1, r) * fx + (1u << 19)) >> 20; };
    return static_cast<uint8_t>((h(y0) * (4096 - fy) + h(y1) * fy + 2048) >> 12);
}

inline Yuv to_yuv(Frame& f) {
    Yuv p{f.w, f.h, f.ch, std::vector<uint8_t>(static_cast<size_t>(f.w) * f.h), std::vector<uint8_t>(static_cast<size_t>(f.w) * f.ch)};
    for (VX_U32 r = 0; r < f.h; ++r) std::memcpy(&p.y[static_cast<size_t>(r) * f.w], &f.Y(0, r), f.w);
    for (VX_U32 r = 0; r < f.ch; ++r) std::memcpy(&p.c[static_cast<size_t>(r) * f.w], &f.c[static_cast<size_t>(r) * f.stride], f.w);
    return p;
}

// `in` scaled to w × h (chroma rows ch) with the steps the driver computes:
// horizontal from halves, vertical per plane.
inline Yuv ref_scale(const Yuv& in, VX_U32 w, VX_U32 h, VX_U32 ch) {
    const VX_U32 hs = ((in.w / 2) << 20) / (w / 2), vs = (in.h << 12) / h, vc = (in.ch << 12) / ch;
    Yuv o{w, h, ch, std::vector<uint8_t>(static_cast<size_t>(w) * h), std::vector<uint8_t>(static_cast<size_t>(w) * ch)};
    for (VX_U32 i = 0; i < h; ++i)
        for (VX_U32 j = 0; j < w; ++j)
            o.y[static_cast<size_t>(i) * w + j] =
                bilinear([&](VX_U32 x, VX_U32 r) { return in.y[static_cast<size_t>(r) * in.w + x]; }, in.w, in.h, j, i, hs, vs);
    for (int k = 0; k < 2; ++k)
        for (VX_U32 i = 0; i < ch; ++i)
            for (VX_U32 j = 0; j < w / 2; ++j)
                o.c[static_cast<size_t>(i) * w + 2 * j + k] = bilinear(
                    [&](VX_U32 x, VX_U32 r) { return in.c[static_cast<size_t>(r) * in.w + 2 * x + k]; }, in.w / 2, in.ch, j,
                    i, hs, vc);
    return o;
}

// `in` turned a quarter clockwise (ccw false) or counter-clockwise: luma by
// pixels, chroma by pairs of the half-size plane.
inline Yuv ref_quarter(const Yuv& in, bool ccw) {
    Yuv o{in.h, in.w, in.w / 2, std::vector<uint8_t>(in.y.size()), std::vector<uint8_t>(static_cast<size_t>(in.h) * (in.w / 2))};
    auto turn = [ccw](const uint8_t* s, VX_U32 w, VX_U32 h, unsigned n, uint8_t* d) {
        for (VX_U32 r = 0; r < w; ++r)  // output rows
            for (VX_U32 c = 0; c < h; ++c) {
                const VX_U32 sr = ccw ? c : h - 1 - c, sc = ccw ? w - 1 - r : r;
                std::memcpy(d + (static_cast<size_t>(r) * h + c) * n, s + (static_cast<size_t>(sr) * w + sc) * n, n);
            }
    };
    turn(in.y.data(), in.w, in.h, 1, o.y.data());
    turn(in.c.data(), in.w / 2, in.ch, 2, o.c.data());
    return o;
}

// Pixels of `f` (both planes) that differ from `want`.
inline int mismatches(Frame& f, const Yuv& want) {
    int bad = 0;
    for (VX_U32 r = 0; r < f.h; ++r)
        for (VX_U32 x = 0; x < f.w; ++x) bad += f.Y(x, r) != want.y[static_cast<size_t>(r) * f.w + x];
    for (VX_U32 r = 0; r < f.ch; ++r)
        for (VX_U32 x = 0; x < f.w; ++x) bad += f.c[static_cast<size_t>(r) * f.stride + x] != want.c[static_cast<size_t>(r) * f.w + x];
    return bad;
}

class VgsPixelsTest : public VgsTest {
protected:
    void SetUp() override {
        VgsTest::SetUp();
        load(128, 200, 200);
        vxk_vgs_set_pixels(1);
    }
    // A picture in a pool block of its own, filled with 0x11.
    Frame frame(VX_U32 w, VX_U32 h, VX_U32 fmt = 23) {
        Frame f;
        f.info = vgs_picture(w, h, fmt);
        f.w = w;
        f.h = h;
        f.stride = f.info.stVFrame.u32Stride[0];
        f.ch = fmt == 23 ? h / 2 : fmt == 29 ? 0 : h;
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
    static int scale_mismatches(Frame& in, Frame& out) { return mismatches(out, ref_scale(to_yuv(in), out.w, out.h, out.ch)); }
};
