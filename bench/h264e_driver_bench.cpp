// The H.264 driver's CPU per 1080p picture beside the software engine's libx264
// cost, measured in the same run: the driver from picture start to hand-out
// (start, register fill, read-back, end of frame, hand-out and release) with a
// fixed slice writer standing in for the engine, then libx264 (libavcodec) coding
// the same number of 1080p pictures in the engine model (fixed QP, no B-frames or
// lookahead, one thread, P pictures after one IDR; its slice rewrite included).
//
//   h264e_driver_bench [pictures, default 300]
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

double thread_cpu_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

const VX_U32 kW = 1920, kH = 1080, kSliceBytes = 20000;

// Per picture: the driver's whole cycle; the slice writer's own time is left out.
double driver_us(int pictures) {
    if (load() != 0) return -1;
    chn_config cfg;
    cfg.width = kW;
    cfg.height = kH;
    cfg.gop = 100000;
    if (create(0, cfg) != 0) return -1;
    std::vector<VX_U32> regs(H264E_REGS_LEN / 4, 0), readback(H264E_READBACK_LEN / 4, 0);
    readback[0] = 1;
    VX_U32 fw = 0;
    double total = 0;
    for (int i = 0; i < pictures; ++i) {
        picture p(i == 0 ? 0 : 1, static_cast<VX_U64>(i) * 3600);
        VIDEO_FRAME_S& f = p.info.stFrame.stVFrame;
        f.u32Width = kW;
        f.u32Height = kH;
        f.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        f.u32Stride[0] = f.u32Stride[1] = kW;
        double t0 = thread_cpu_us();
        if (start(0, p) != 0) return -1;
        slot<VX_S32 (*)(VX_S32, VX_VOID*, VX_VOID*, VX_VOID*)>(10)(0, regs.data(), &fw, &fw);
        double t1 = thread_cpu_us();
        bool idr = ctx(0)->u32PicType == H264E_PIC_IDR;
        if (!engine_slices(0, idr ? 5 : 1, {kSliceBytes}, p.info.stFrame.stVFrame.u64PTS)) return -1;
        double t2 = thread_cpu_us();
        slot<VX_S32 (*)(VX_S32, VX_VOID*, VX_VOID*)>(11)(0, nullptr, readback.data());
        vxk_rc_push_verdict(0, 0, 0);
        VX_U32 status = 0;
        H264eIntInfo ii{};
        ii.pu32Status = &status;
        slot<VX_S32 (*)(VX_S32, VX_VOID*, H264eIntInfo*)>(12)(0, nullptr, &ii);
        H264eStreamDesc d{};
        while (get(0, d) == 0) put(0, d);
        double t3 = thread_cpu_us();
        total += (t1 - t0) + (t3 - t2);
    }
    destroy(0);
    unload();
    return total / pictures;
}

// Per picture: the engine model's libx264 coding and slice rewrite, with the
// driver's cycle around it (not counted).
double x264_us(int pictures) {
    if (load() != 0) return -1;
    chn_config cfg;
    cfg.width = kW;
    cfg.height = kH;
    cfg.gop = 100000;
    if (create(0, cfg) != 0) return -1;
    source src(kW, kH);
    double total = 0;
    for (int i = 0; i < pictures; ++i) {
        src.fill(static_cast<VX_U32>(i));
        double model = 0;
        int slices = 0;
        if (encode(0, src, i == 0 ? 0 : 1, static_cast<VX_U64>(i) * 3600, &slices, 0, &model) != 0 || slices <= 0)
            return -1;
        total += model;
        drain(0);
    }
    destroy(0);
    unload();
    return total / pictures;
}

}  // namespace

int main(int argc, char** argv) {
    int pictures = argc > 1 ? atoi(argv[1]) : 300;
    if (pictures < 2) pictures = 2;
    double drv = driver_us(pictures);
    double enc = x264_us(pictures);
    if (drv < 0 || enc < 0) {
        fprintf(stderr, "h264e_driver_bench: set-up failed (driver %.0f, libx264 %.0f)\n", drv, enc);
        return 1;
    }
    printf("1080p pictures: %d\n", pictures);
    printf("driver, start to hand-out: %.1f us per picture\n", drv);
    printf("engine model (libx264 and slice rewrite): %.1f us per picture\n", enc);
    printf("driver / engine model: %.6f (%.3f%%)\n", drv / enc, 100.0 * drv / enc);
    return 0;
}
