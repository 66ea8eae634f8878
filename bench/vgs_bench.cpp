// The video graphics driver's CPU per job (begin, two task adds, end, the
// interrupt and the completion callbacks) for 1920x1080 -> 1280x720 with the
// board engine's pixel work off, beside the same jobs with the pixel work on,
// in the same run; then the interrupt path per job with 1, 10 and 300 jobs
// waiting behind the running one, with counts of its work beside the times
// (interrupts, engine nodes, spin-lock sections and log lines per job), which a
// loaded machine does not change.
//
//   vgs_bench [jobs, default 100]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "vgs.h"
#include "vgs_drv_node.h"
#include "vgs_task_online.h"
#include "vxk_standin.h"
#include "vxk_standin_platform.h"
#include "vxk_vgs_engine.h"

namespace {

double thread_cpu_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

int g_done = 0;
void on_job(VX_S32, VX_S32, VgsJobData*) { ++g_done; }
void on_task(VX_S32, VX_S32, VgsTaskData*) {}

VIDEO_FRAME_INFO_S picture(VX_U32 w, VX_U32 h) {
    VIDEO_FRAME_INFO_S p;
    memset(&p, 0, sizeof p);
    p.stVFrame.u32Width = w;
    p.stVFrame.u32Height = h;
    p.stVFrame.enPixelFormat = 23;
    p.stVFrame.u32Stride[0] = p.stVFrame.u32Stride[1] = w;
    const VX_U32 pool = vxk_vb_create_user_pool(w * h * 3 / 2);
    const VX_EXPORT_FN* vb = CMPI_GetModuleFuncById(VX_ID_VB);
    const VX_U32 blk = reinterpret_cast<FN_VB_GetBlkFromPool>(vb[VB_SLOT_GET_BLK_FROM_POOL])(pool, 0);
    const VX_U32 phys = reinterpret_cast<FN_VB_HandleToU32>(vb[VB_SLOT_HANDLE_TO_PHYS])(blk);
    p.stVFrame.u32PhyAddr[0] = phys;
    p.stVFrame.u32PhyAddr[1] = phys + w * h;
    return p;
}

bool load() {
    vxk_reset();
    vxk_vgs_engine_reset();
    vgs_irq = VXK_VGS_IRQ;
    g_bVgsReset = 1;
    vxk_peers_register();
    vxk_base_set_init_on_register(0);
    max_vgs_job = 400;
    max_vgs_task = 800;
    max_vgs_node = 800;
    weight_threshold = 6;
    return VGS_ModInit() == 0 && vxk_base_init(VX_ID_VGS) == 0;
}

void unload() {
    vxk_base_notify(VX_ID_VGS, 17);
    vxk_base_exit(VX_ID_VGS);
    VGS_ModExit();
    vxk_peers_unregister();
}

struct Pics {
    VIDEO_FRAME_INFO_S in, out;
};

// Begin, two scale tasks, end: the job goes to the engine or waits.
bool submit(const Pics& p) {
    VgsJobData d{};
    d.enJobType = VGS_JOB_TYPE_NORMAL;
    d.pJobCallBack = on_job;
    VX_S32 h = -1;
    if (VGS_BeginJob(&h, 0, 8, 0, &d) != 0) return false;
    for (int k = 0; k < 2; ++k) {
        VgsTaskData t{};
        t.u32ImgOwn = 2;
        t.pCallBack = on_task;
        t.enCallModId = 8;
        t.stImgIn = p.in;
        t.stImgOut = p.out;
        VgsOnlineOpt o{};
        if (VGS_AddOnlineTask(h, &t, &o) != 0) return false;
    }
    return VGS_EndJob(h, 1, nullptr) == 0;
}

// Per job: the driver's submission and, separately, the run (the engine's
// model work and the driver's interrupt path with the callbacks).
void per_job(const Pics& p, int jobs, bool pixels, double* drv_us, double* run_us) {
    vxk_vgs_set_pixels(pixels ? 1 : 0);
    double sub = 0, run = 0;
    for (int i = 0; i < jobs; ++i) {
        const double t0 = thread_cpu_us();
        if (!submit(p)) exit(1);
        const double t1 = thread_cpu_us();
        while (vxk_vgs_step()) {
        }
        run += thread_cpu_us() - t1;
        sub += t1 - t0;
    }
    *drv_us = sub / jobs;
    *run_us = run / jobs;
}

struct IrqCost {
    double us, irqs, nodes, locks, lines;  // per job
};

// With n jobs queued at once, the interrupt path per job (pixel work off): CPU
// time, and the work done, which does not depend on the machine's load.
IrqCost irq_per_job(const Pics& p, int n) {
    static vxk_vgs_node list[VXK_VGS_MAX_NODES];
    vxk_vgs_set_pixels(0);
    for (int i = 0; i < n; ++i)
        if (!submit(p)) exit(1);
    // The board records every log line; a long record costs the board, not the
    // driver, so each phase starts with an empty one.
    vxk_log_clear();
    const int before = g_done, irqs = vxk_vgs_irqs();
    long long nodes = 0;
    long taken = 0;
    double t = 0;
    for (;;) {
        // The list about to run, decoded outside the measured step.
        const int pending = vxk_vgs_pending() ? vxk_vgs_last_list(list, VXK_VGS_MAX_NODES) : 0;
        const long locks = vxk_spin_takes();
        const double t0 = thread_cpu_us();
        const int ran = vxk_vgs_step();
        t += thread_cpu_us() - t0;
        taken += vxk_spin_takes() - locks;
        if (!ran) break;
        nodes += pending;
    }
    if (g_done - before != n) exit(1);
    const double per = 1.0 / n;
    return {t * per, (vxk_vgs_irqs() - irqs) * per, static_cast<double>(nodes) * per, static_cast<double>(taken) * per,
            vxk_log_count("") * per};
}

}  // namespace

int main(int argc, char** argv) {
    const int jobs = argc > 1 ? atoi(argv[1]) : 100;
    if (!load()) return 1;
    Pics p{picture(1920, 1080), picture(1280, 720)};
    double drv_off, run_off, drv_on, run_on;
    per_job(p, jobs, false, &drv_off, &run_off);
    per_job(p, jobs, true, &drv_on, &run_on);
    printf("jobs %d of 2 tasks, 1920x1080 -> 1280x720\n", jobs);
    printf("driver submission  %8.1f us/job\n", drv_off);
    printf("run, pixels off    %8.1f us/job (driver interrupt path and callbacks, engine chain walk)\n", run_off);
    printf("run, pixels on     %8.1f us/job (plus the model's pixel work)\n", run_on);
    printf("driver / model     %8.4f (driver CPU per job over the model's pixel work)\n",
           (drv_off + run_off) / (run_on - run_off));
    // Each depth is run several times and the least time kept: page faults of
    // fresh memory and preemption on a busy machine only ever add to it.
    for (int n : {1, 10, 300}) {
        IrqCost c = irq_per_job(p, n);
        for (int r = 1; r < std::max(5, 600 / n); ++r) c.us = std::min(c.us, irq_per_job(p, n).us);
        printf("queued %3d: interrupt path %8.1f us/job; per job %.2f interrupts, %.2f nodes, %.2f lock sections, "
               "%.2f log lines\n",
               n, c.us, c.irqs, c.nodes, c.locks, c.lines);
    }
    unload();
    return 0;
}
