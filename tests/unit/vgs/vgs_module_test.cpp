// Module frame: parameters, load and unload with failures at every step, the
// base's init, exit, query and notify calls, and the export table.
#include <atomic>
#include <thread>

#include "vgs_drv_double.h"
#include "vboard/board.h"
#include "vgs_harness.h"
#include "vgs_task.h"
#include "vx_osal_dev.h"

namespace {

// Unlike the job fixture, SetUp here does not call load(), so each test drives VGS_ModInit, the
// base calls and VGS_ModExit itself.
class VgsModuleTest : public VgsTest {};

TEST_F(VgsModuleTest, ParametersOutOfRangeFallBackToDefaults) {
    // Each row gives the four module parameters, the values VGS_ModInit must leave in them, and
    // how many "param error, vgs " lines it must log. In the first row all four are out of range:
    // 0 jobs becomes 128, 19 tasks becomes 200, 801 nodes becomes 200 and weight 0 becomes 6,
    // which gives four lines. In the third row only jobs 401 and nodes 0 are reset, so two lines
    // are logged. The last two rows sit on the range edges and are kept.
    struct {
        VX_U32 jobs, tasks, nodes, weight;
        VX_U32 want_jobs, want_tasks, want_nodes, want_weight;
        int messages;
    } rows[] = {
        {0, 19, 801, 0, 128, 200, 200, 6, 4},
        {19, 801, 19, 101, 128, 200, 200, 6, 4},
        {401, 20, 0, 1, 128, 20, 200, 1, 2},
        {20, 800, 800, 100, 20, 800, 800, 100, 0},
        {400, 200, 20, 6, 400, 200, 20, 6, 0},
    };
    for (auto& r : rows) {
        vxk_log_clear();
        // The parameters are globals that VGS_ModInit rewrites in place, so the checks after it
        // read the corrected values.
        max_vgs_job = r.jobs;
        max_vgs_task = r.tasks;
        max_vgs_node = r.nodes;
        weight_threshold = r.weight;
        ASSERT_EQ(VGS_ModInit(), 0);
        EXPECT_EQ(max_vgs_job, r.want_jobs);
        EXPECT_EQ(max_vgs_task, r.want_tasks);
        EXPECT_EQ(max_vgs_node, r.want_nodes);
        EXPECT_EQ(weight_threshold, r.want_weight);
        EXPECT_EQ(vxk_log_count("param error, vgs "), r.messages);
        if (r.jobs == 0) {
            EXPECT_EQ(vxk_log_count("param error, vgs job num is [20,400],now set default 128"), 1);
            EXPECT_EQ(vxk_log_count("param error, vgs weight threshold is [1,100],now set default 6"), 1);
        }
        // Unloading after each row lets the next row's init start from an unloaded module.
        VGS_ModExit();
    }
}

// Each load step failing in turn: every step done before is undone once, and a
// remove after the failed load undoes nothing a second time.
TEST_F(VgsModuleTest, LoadFailureAtEveryStep) {
    // Each name is a kernel-layer service that the injection makes fail in turn, so load stops at
    // a different step each time.
    const char* services[] = {"createdev", "registerdevice", "register_module", "proc_create"};
    for (const char* s : services) {
        vxk_log_clear();
        vxk_inject(s, 0, 1);
        EXPECT_EQ(VGS_ModInit(), -1) << s;
        vxk_inject_clear();
        EXPECT_EQ(vxk_log_count("load vgs.ko ....fail!"), 1) << s;
        // After a failed load there is no device record, device registration, export table or proc
        // entry left.
        EXPECT_EQ(vxk_dev_records(), 0) << s;
        EXPECT_EQ(vxk_dev_registered("/dev/vgs"), 0) << s;
        EXPECT_FALSE(vboard::device_registered("/dev/vgs")) << s;
        EXPECT_EQ(CMPI_GetModuleFuncById(VX_ID_VGS), nullptr) << s;
        EXPECT_EQ(vxk_proc_exists("vgs"), 0) << s;
        // A remove after the failed load must not report a successful unload, because there is
        // nothing left for it to undo.
        VGS_ModExit();
        EXPECT_EQ(vxk_log_count("unload vgs.ko ...OK!"), 0) << s;
    }
    // With no injection the same steps succeed and leave the device, the board registration and
    // the proc entry in place.
    ASSERT_EQ(VGS_ModInit(), 0);
    EXPECT_EQ(vxk_dev_registered("/dev/vgs"), 1);
    EXPECT_TRUE(vboard::device_registered("/dev/vgs"));
    EXPECT_EQ(vxk_proc_exists("vgs"), 1);
    VGS_ModExit();
}

TEST_F(VgsModuleTest, RegistrationRecordAndExportTable) {
    ASSERT_EQ(VGS_ModInit(), 0);
    loaded_ = true;
    const VX_EXPORT_FN* t = CMPI_GetModuleFuncById(VX_ID_VGS);
    // The lookup returns the module's own s_stExportFuncs array, and callers take functions from
    // it by slot index.
    ASSERT_EQ(t, s_stExportFuncs);
    EXPECT_STREQ(CMPI_GetModuleName(VX_ID_VGS), "vgs");
    EXPECT_EQ(t[5], (VX_EXPORT_FN)VGS_AddCoverTask);
    EXPECT_EQ(t[6], (VX_EXPORT_FN)VGS_AddRotateTask);
    EXPECT_EQ(t[7], (VX_EXPORT_FN)VGS_AddOSDTask);
    EXPECT_EQ(t[9], (VX_EXPORT_FN)VGS_AddGetLumaStatTask);
    EXPECT_EQ(t[11], (VX_EXPORT_FN)VGS_AddLineTask);
    EXPECT_EQ(t[0], (VX_EXPORT_FN)VGS_BeginJob);
    EXPECT_EQ(t[3], (VX_EXPORT_FN)VGS_EndJob);
    EXPECT_EQ(t[8], (VX_EXPORT_FN)VGS_AddBypassTask);
    EXPECT_EQ(VGS_GetVerMagic(), 20181105u);
    // VGS_AddFrameTask takes no arguments and returns 0.
    EXPECT_EQ(VGS_AddFrameTask(), 0);
    osal_dev_t* dev = vxk_dev_lookup("/dev/vgs");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->minor, 19);
    // Open and pm_freeze both return 0 when given null.
    EXPECT_EQ(dev->fops->open(nullptr), 0);
    EXPECT_EQ(dev->osal_pmops->pm_freeze(nullptr), 0);
    // Slots 13 and 14 are called through a cast. Each writes through its pointer the job or task
    // pool size taken from the module parameters.
    ASSERT_EQ(vxk_base_init(VX_ID_VGS), 0);
    VX_U32 n = 0;
    reinterpret_cast<void (*)(VX_U32*)>(t[13])(&n);
    EXPECT_EQ(n, max_vgs_job);
    reinterpret_cast<void (*)(VX_U32*)>(t[14])(&n);
    EXPECT_EQ(n, max_vgs_task);
}

TEST_F(VgsModuleTest, InitExitQueryNotify) {
    ASSERT_EQ(VGS_ModInit(), 0);
    loaded_ = true;
    VgsJobData d{};
    VX_S32 h;
    // Before base init, any job begin is refused as not ready.
    EXPECT_EQ(VGS_BeginJob(&h, 0, 8, 0, &d), VX_ERR_VGS_NOTREADY);
    EXPECT_EQ(vxk_base_query(VX_ID_VGS), 17);
    vxk_base_exit(VX_ID_VGS);  // exit before init does nothing
    vxk_log_clear();
    vxk_base_notify(VX_ID_VGS, 16);
    EXPECT_EQ(vxk_log_count(""), 0);
    vxk_base_notify(VX_ID_VGS, 17);  // in state exit: one line, nothing else
    EXPECT_EQ(vxk_log_count("VGS was notified to exit"), 1);

    // A second init keeps the same context and does not open the driver again.
    ASSERT_EQ(vxk_base_init(VX_ID_VGS), 0);
    VgsCtx* first = g_pstVgsCtx;
    ASSERT_EQ(vxk_base_init(VX_ID_VGS), 0);
    EXPECT_EQ(g_pstVgsCtx, first);
    EXPECT_EQ(vgs_double::opens(), 1);
    EXPECT_EQ(vxk_base_query(VX_ID_VGS), 17);
    // One created job, or one extra user reference, moves the query result from 17 to 34.
    // Cancelling the job or dropping the reference brings it back to 17.
    ASSERT_EQ(VGS_BeginJob(&h, 0, 8, 0, &d), 0);
    EXPECT_EQ(vxk_base_query(VX_ID_VGS), 34);
    EXPECT_EQ(VGS_CancelJob(h), 0);
    EXPECT_EQ(vxk_base_query(VX_ID_VGS), 17);
    osal_atomic_inc_return(&s_stVgsUserRef);
    EXPECT_EQ(vxk_base_query(VX_ID_VGS), 34);
    osal_atomic_dec_return(&s_stVgsUserRef);

    // Notify 17 after init moves the module to EXITING and tells the driver double. After that,
    // both new jobs and channel cancels are refused as not ready.
    vxk_base_notify(VX_ID_VGS, 17);
    EXPECT_EQ(g_enVgsModState, (VX_U32)VGS_MOD_STATE_EXITING);
    EXPECT_TRUE(vgs_double::exiting());
    EXPECT_EQ(VGS_BeginJob(&h, 0, 8, 0, &d), VX_ERR_VGS_NOTREADY);
    EXPECT_EQ(VGS_CancelJobByModDev(8, 0), VX_ERR_VGS_NOTREADY);
    // Exit frees the context and closes the driver once; a repeated exit closes nothing more.
    vxk_base_exit(VX_ID_VGS);
    EXPECT_EQ(g_pstVgsCtx, nullptr);
    EXPECT_EQ(vgs_double::closes(), 1);
    vxk_base_exit(VX_ID_VGS);
    EXPECT_EQ(vgs_double::closes(), 1);
    // Init again after exit: fresh pools.
    ASSERT_EQ(vxk_base_init(VX_ID_VGS), 0);
    EXPECT_EQ(VGS_QueryFreeJobNum(g_pstVgsCtx), max_vgs_job);
}

// A failed driver open logs its error code and leaves state EXIT with no context. A failed lock
// init leaves no context either. The final successful init shows that neither failure blocks a
// retry.
TEST_F(VgsModuleTest, InitFailuresLeaveStateExit) {
    ASSERT_EQ(VGS_ModInit(), 0);
    loaded_ = true;
    vgs_double::fail_open(true);
    vxk_log_clear();
    EXPECT_EQ(vxk_base_init(VX_ID_VGS), -1);
    EXPECT_EQ(vxk_log_count("open drv err = FFFFFFFF"), 1);
    EXPECT_EQ(g_enVgsModState, (VX_U32)VGS_MOD_STATE_EXIT);
    EXPECT_EQ(g_pstVgsCtx, nullptr);
    vgs_double::fail_open(false);
    vxk_inject("spin_lock_init", 0, 1);
    EXPECT_EQ(vxk_base_init(VX_ID_VGS), -1);
    vxk_inject_clear();
    EXPECT_EQ(g_pstVgsCtx, nullptr);
    EXPECT_EQ(vxk_base_init(VX_ID_VGS), 0);
}

// Notify drains every queue: jobs created, waiting and behind a running job are
// completed as cancelled once the engine's running job finished; it waits for
// that job (finished here from another thread, as the interrupt would).
TEST_F(VgsModuleTest, NotifyWaitsForTheEngineAndDrainsEveryQueue) {
    load();
    auto normal = [&](int chn, VX_U32 tag) {
        const int h = begin(8, chn, VGS_JOB_TYPE_NORMAL, tag);
        add_engine_task(h, tag);
        EXPECT_EQ(VGS_EndJob(h, 1, nullptr), 0);
        return h;
    };
    const int running = normal(1, 1);
    vgs_double::start_waiting();
    normal(1, 2);  // waiting behind the running one
    normal(2, 3);  // waiting
    const int created = begin(8, 3, VGS_JOB_TYPE_NORMAL, 4);
    add_engine_task(created, 4);
    std::atomic<bool> stop{false};
    // The pump stands in for the interrupt. It spins until the double reports exiting, then
    // finishes the running job inside irq enter and exit, which notify is waiting for. The stop
    // flag ends the spin if notify returns without the double ever reporting exiting.
    std::thread pump([&] {
        while (!vgs_double::exiting() && !stop) std::this_thread::yield();
        vxk_irq_enter();
        vgs_double::finish(running, VGS_JOB_STATE_PROCED);
        vxk_irq_exit();
    });
    vxk_base_notify(VX_ID_VGS, 17);
    stop = true;
    pump.join();
    std::vector<std::pair<VX_U32, VX_U32>> got;
    for (auto& c : job_calls()) got.push_back({c.tag, c.status});
    // The running job completes first with status 1. The job behind it, the waiting job and the
    // created job then complete with status 3, in that order.
    EXPECT_EQ(got, (std::vector<std::pair<VX_U32, VX_U32>>{{1, 1}, {2, 3}, {3, 3}, {4, 3}}));
    EXPECT_EQ(VGS_QueryFreeJobNum(g_pstVgsCtx), max_vgs_job);
    EXPECT_EQ(VGS_QueryFreeTaskNum(&g_pstVgsCtx->stTaskPool), max_vgs_task);
    EXPECT_EQ(s_stVgsDbgInfo.u32CancelJob, 1u);  // only the created job counts
}

}  // namespace
