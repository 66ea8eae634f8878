/*
 * Implements the VGS_DrvComm* C entry points and the HAL support queries over in-memory state, so
 * tests decide when submitted jobs start and finish. A submitted job handle enters g_waiting.
 * start_waiting moves each waiting handle whose (module, channel) has no cancel flag into
 * g_processing and calls VGS_DrvCallBack for it. finish removes a handle and reports its state
 * through VGS_IntCallBack. The mutex g_m guards the queues, counters and flags, and the accessor
 * functions read them under it. VGS_DrvCommExit blocks until g_processing is empty, so processing
 * jobs must be finished or drained before the module exits.
 */
#include "vgs_drv_double.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "vgs_drv_comm.h"

namespace {
// g_cv is notified by finish, so VGS_DrvCommExit can wake once g_processing is empty.
std::mutex g_m;
std::condition_variable g_cv;
// Handles in submission order. Each one moves from g_waiting to g_processing in start_waiting and
// leaves g_processing in finish.
std::vector<int> g_waiting, g_processing;
// Cancel flags keyed by (module, channel). operator[] inserts a zero entry for a pair not yet
// seen, which reads as not cancelled.
std::map<std::pair<int, int>, int> g_cancel;
// g_refuse is the number of coming submissions to reject. g_submits counts every submission,
// including rejected ones.
int g_refuse = 0, g_opens = 0, g_closes = 0, g_submits = 0;
bool g_fail_open = false, g_exiting = false;
// These are atomic because the HAL support queries read them without taking g_m.
std::atomic<bool> g_osd_mode{true};
std::atomic<bool> g_rotate{true};
// Returned by pointer from VGS_DrvCommGetProc, and reset on each open.
VgsDrvCommProc g_proc;
}  // namespace

namespace vgs_double {

// Also turns both support switches back on, so a test that turned one off does not affect the
// next.
void reset() {
    std::lock_guard<std::mutex> g(g_m);
    g_waiting.clear();
    g_processing.clear();
    g_cancel.clear();
    g_refuse = g_opens = g_closes = g_submits = 0;
    g_fail_open = g_exiting = false;
    g_osd_mode = true;
    g_rotate = true;
}
void support_quick_copy(bool yes) { g_osd_mode = yes; }
void support_rotate(bool yes) { g_rotate = yes; }
void refuse_next_submissions(int n) {
    std::lock_guard<std::mutex> g(g_m);
    g_refuse = n;
}
void fail_open(bool fail) {
    std::lock_guard<std::mutex> g(g_m);
    g_fail_open = fail;
}
int opens() {
    std::lock_guard<std::mutex> g(g_m);
    return g_opens;
}
int closes() {
    std::lock_guard<std::mutex> g(g_m);
    return g_closes;
}
int submissions() {
    std::lock_guard<std::mutex> g(g_m);
    return g_submits;
}
std::vector<int> waiting() {
    std::lock_guard<std::mutex> g(g_m);
    return g_waiting;
}
std::vector<int> processing() {
    std::lock_guard<std::mutex> g(g_m);
    return g_processing;
}
bool exiting() {
    std::lock_guard<std::mutex> g(g_m);
    return g_exiting;
}
int cancel_flag(int mod, int chn) {
    std::lock_guard<std::mutex> g(g_m);
    return g_cancel[{mod, chn}];
}

// g_stVgsLock is taken before g_m. g_m is released before VGS_DrvCallBack runs, so a callback can
// call the functions here that lock the non-recursive g_m.
void start_waiting() {
    unsigned long flags;
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    std::vector<int> started;
    {
        std::lock_guard<std::mutex> g(g_m);
        for (auto it = g_waiting.begin(); it != g_waiting.end();) {
            VgsJob* job = g_pstVgsCtx->ppstJobIndex[*it];
            // A job whose (module, channel) is flagged stays in g_waiting and is skipped, not
            // started.
            if (g_cancel[{job->enModId, job->s32ChnId}]) {
                ++it;
                continue;
            }
            started.push_back(*it);
            g_processing.push_back(*it);
            it = g_waiting.erase(it);
        }
    }
    // Callbacks run in the order the handles sat in g_waiting.
    for (int h : started) VGS_DrvCallBack(h);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
}

// g_m is released before VGS_IntCallBack. The notify comes after the callback, so a waiting exit
// rechecks only once the job has been reported.
void finish(int handle, VX_U32 state) {
    {
        std::lock_guard<std::mutex> g(g_m);
        g_processing.erase(std::remove(g_processing.begin(), g_processing.end(), handle), g_processing.end());
    }
    VGS_IntCallBack(handle, state);
    g_cv.notify_all();
}

}  // namespace vgs_double

void vgs_test_layer_reset() { vgs_double::reset(); }
// Starts every unflagged waiting job, then ends every processing job with a processing error. Jobs
// with a cancel flag stay in g_waiting.
void vgs_test_layer_drain() {
    vgs_double::start_waiting();
    for (int h : vgs_double::processing()) vgs_double::finish(h, VGS_JOB_STATE_PROCERR);
}

extern "C" {

// Counts the open even when g_fail_open makes it return -1. It also clears the exiting flag and
// resets the processing info, with both minimum-free fields set to -1.
VX_S32 VGS_DrvCommOpen(VX_S32, VX_S32, VX_S32, VX_U32) {
    std::lock_guard<std::mutex> g(g_m);
    ++g_opens;
    g_exiting = false;
    g_proc = VgsDrvCommProc{};
    g_proc.s32VgsMinFree = g_proc.s32VpssMinFree = -1;
    return g_fail_open ? -1 : 0;
}
VX_VOID VGS_DrvCommRecoverStart(VX_VOID) {}
VX_S32 VGS_DrvCommClose(VX_VOID) {
    std::lock_guard<std::mutex> g(g_m);
    ++g_closes;
    return 0;
}
// Any nonzero value sets the exiting flag, after which every submission returns -1.
VX_VOID VGS_DrvCommNotify(VX_U32 v) {
    std::lock_guard<std::mutex> g(g_m);
    g_exiting = v != 0;
}
// Blocks until no job is processing, then drops the waiting jobs without calling any callback.
VX_VOID VGS_DrvCommExit(VX_VOID) {
    std::unique_lock<std::mutex> g(g_m);
    g_cv.wait(g, [] { return g_processing.empty(); });
    g_waiting.clear();
}
// The exiting flag is tested before g_refuse, so submissions made while exiting do not use up the
// count of planned refusals.
VX_S32 VGS_DrvCommSubmitJob(VgsJob* job) {
    std::lock_guard<std::mutex> g(g_m);
    ++g_submits;
    if (g_exiting) return -1;
    if (g_refuse > 0) {
        --g_refuse;
        return -1;
    }
    g_waiting.push_back(job->s32Handle);
    return 0;
}
// Returns -1 for a job already processing. Otherwise it returns 0, even for a handle found in
// neither list.
VX_S32 VGS_DrvCommCancelJob(VX_S32 h) {
    std::lock_guard<std::mutex> g(g_m);
    if (std::find(g_processing.begin(), g_processing.end(), h) != g_processing.end()) return -1;
    g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), h), g_waiting.end());
    return 0;
}
VX_VOID VGS_DrvCommSetCancelFlags(VX_S32 mod, VX_S32 chn, VX_U32 v) {
    std::lock_guard<std::mutex> g(g_m);
    g_cancel[{mod, chn}] = static_cast<int>(v);
}
// Each call sets the VGS free-node count to max_vgs_node and the VPSS free-node count to 0.
const VgsDrvCommProc* VGS_DrvCommGetProc(VX_VOID) {
    std::lock_guard<std::mutex> g(g_m);
    g_proc.u32VgsFreeNode = max_vgs_node;
    g_proc.u32VpssFreeNode = 0;
    return &g_proc;
}
VX_S32 VGS_DRV_ProcessExternInts(VX_S32, VX_U32, VX_S32) { return 0; }
VX_U32 VGS_HAL_IsSupportOSDMode(VX_VOID) { return g_osd_mode ? 1u : 0u; }
VX_U32 VGS_HAL_IsSupportCompress(VX_VOID) { return 1u; }
VX_U32 VGS_HAL_IsSupportRotate(VX_VOID) { return g_rotate ? 1u : 0u; }

}  // extern "C"
