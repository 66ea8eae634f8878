// Scheduling onto the 2-D engine: the weight budget, node chains, cancel-flag
// skips, engine errors, node-id mismatches, node shortfalls, and completion from
// the interrupt, against doubles of the engine side.
#include "vgs_drv_comm.h"
#include "vgs_engine_ctl.h"
#include "vgs_harness.h"
#include "vgs_task_online.h"

namespace {

class VgsSchedTest : public VgsTest {
protected:
    // A normal job of scale tasks of the given input widths (1080 lines, output
    // 1920x1080), ended.
    VX_S32 job_of(int chn, VX_U32 tag, std::vector<VX_U32> widths, int* handle = nullptr) {
        const int h = begin(8, chn, VGS_JOB_TYPE_NORMAL, tag);
        for (VX_U32 w : widths) {
            VgsTaskData t = task_data(8, chn, tag);
            t.stImgIn.stVFrame.u32Width = w;
            t.stImgIn.stVFrame.u32Height = 1080;
            t.stImgOut.stVFrame.u32Width = 1920;
            t.stImgOut.stVFrame.u32Height = 1080;
            EXPECT_EQ(VGS_AddTaskNode(job(h), &t, VGS_TASK_TYPE_ONLINE, nullptr), 0);
        }
        if (handle) *handle = h;
        return VGS_EndJob(h, 1, nullptr);
    }
    std::vector<VX_U32> job_tags() {
        std::vector<VX_U32> t;
        for (auto& c : job_calls()) t.push_back(c.tag);
        return t;
    }
    VgsDrvCtx* drv() { return g_pstVgsDrvCtx; }
};

TEST_F(VgsSchedTest, WeightOfAFullHdScaleJob) {
    load();
    VgsTaskNode t{};
    t.enTaskType = VGS_TASK_TYPE_ONLINE;
    t.stTask.stImgIn.stVFrame.u32Width = t.stTask.stImgOut.stVFrame.u32Width = 1920;
    t.stTask.stImgIn.stVFrame.u32Height = t.stTask.stImgOut.stVFrame.u32Height = 1080;
    EXPECT_EQ(VGS_DrvCommCalcWeight(&t), 4147200u);
    t.enTaskType = VGS_TASK_TYPE_QUICKCOPY;
    t.stTask.stImgOut.stVFrame.enPixelFormat = 10;
    EXPECT_EQ(VGS_DrvCommCalcWeight(&t), 2u * 2073600 + 4u * 2073600);
    t.enTaskType = VGS_TASK_TYPE_LINE;
    EXPECT_EQ(VGS_DrvCommCalcWeight(&t), 0u);
}

// With the engine busy, two 1920x1080 jobs wait; at the interrupt a budget of one
// unit starts them one at a time, a budget of six both in one batch.
TEST_F(VgsSchedTest, WeightBudgetDecidesTheBatch) {
    struct {
        VX_U32 threshold;
        std::vector<int> batches;  // jobs per start after the first
    } cases[] = {{1, {1, 1}}, {6, {2}}};
    for (auto& c : cases) {
        load(128, 200, 200, c.threshold);
        ASSERT_EQ(job_of(0, 0, {1920}), 0);
        EXPECT_EQ(vgs_engine::starts(), 1);
        ASSERT_EQ(job_of(1, 1, {1920}), 0);
        ASSERT_EQ(job_of(2, 2, {1920}), 0);
        EXPECT_EQ(vgs_engine::starts(), 1);
        for (size_t b = 0; b < c.batches.size(); ++b) {
            vgs_engine::raise_irq();
            EXPECT_EQ(vgs_engine::starts(), static_cast<int>(b) + 2) << c.threshold;
            EXPECT_EQ(vgs_engine::last_list().size(), static_cast<size_t>(c.batches[b])) << c.threshold;
        }
        vgs_engine::raise_irq();
        EXPECT_EQ(job_tags(), (std::vector<VX_U32>{0, 1, 2}));
        EXPECT_EQ(drv()->bBusy, 0u);
        unload();
        clear_calls();
        vgs_engine::reset();
    }
}

// One batch of a single-node job and a job of a 2048-wide and a 4096-wide task
// (counted as two nodes, split into three stripes when scaled to 1920): ids 0..3,
// masks 0x86 but the last 0x87, each node linked to the next, the last to 0; the
// engine starts at the first node.
TEST_F(VgsSchedTest, ChainWordsOfABatch) {
    load();
    ASSERT_EQ(job_of(0, 0, {1920}), 0);
    vgs_engine::raise_irq();  // engine idle again, nothing waiting
    int h1 = -1;
    ASSERT_EQ(job_of(0, 1, {1920}), 0);  // starts alone at once
    ASSERT_EQ(job_of(1, 2, {2048, 4096}, &h1), 0);
    EXPECT_EQ(drv()->stDrvJobBuf.ppstJobIndex[h1]->s32NodeNum, 4);  // 1 + 2, plus one
    vgs_engine::raise_irq();
    auto list = vgs_engine::last_list();
    ASSERT_EQ(list.size(), 4u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, i);
        EXPECT_EQ(list[i].mask, i + 1 < list.size() ? 0x86u : 0x87u);
        EXPECT_EQ(list[i].next, i + 1 < list.size() ? list[i + 1].phys : 0u);
    }
    EXPECT_EQ(drv()->u32ExpectNodeId, 3u);
    vgs_engine::raise_irq();
    EXPECT_EQ(job_tags(), (std::vector<VX_U32>{0, 1, 2}));
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&drv()->stDrvVgsNodeBuf), 200u);
}

TEST_F(VgsSchedTest, CancellingChannelIsSkippedAtTheStart) {
    load();
    ASSERT_EQ(job_of(0, 0, {64}), 0);  // running
    ASSERT_EQ(job_of(1, 1, {64}), 0);
    ASSERT_EQ(job_of(2, 2, {64}), 0);
    unsigned long flags;
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    VGS_DrvCommSetCancelFlags(8, 1, 1);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    vgs_engine::raise_irq();
    EXPECT_EQ(vgs_engine::last_list().size(), 1u);
    EXPECT_EQ(VGS_DrvQueryWaitJobNum(&drv()->stDrvJobBuf), 1u);
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    VGS_DrvCommSetCancelFlags(8, 1, 0);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    vgs_engine::raise_irq();
    vgs_engine::raise_irq();
    EXPECT_EQ(job_tags(), (std::vector<VX_U32>{0, 2, 1}));
}

TEST_F(VgsSchedTest, InterruptOutcomes) {
    struct {
        VX_U32 status;
        int node_id;
        VX_U32 job_status;
        int abolish;
        const char* log;
    } rows[] = {
        {0x1, -1, 1, 0, nullptr},
        {0x4, -1, 2, 1, "Vgs:0 err interrupt, reset logic!"},
        {0x2, -1, 2, 1, "TIMEOUT err!"},
        {0x1, 7, 1, 0, "Vgs:0 nodeid should be 1 but actual 7"},
    };
    for (auto& r : rows) {
        load();
        ASSERT_EQ(job_of(0, 5, {64, 64}), 0);
        const int before = vgs_engine::abolish_resets();
        vgs_engine::set_status(r.status);
        vgs_engine::set_node_id(r.node_id);
        vxk_log_clear();
        vgs_engine::raise_irq();
        ASSERT_EQ(job_calls().size(), 1u) << r.status;
        EXPECT_EQ(job_calls()[0].status, r.job_status) << r.status;
        EXPECT_EQ(vgs_engine::abolish_resets() - before, r.abolish) << r.status;
        if (r.log) {
            EXPECT_EQ(vxk_log_count(r.log), 1) << r.log;
        }
        EXPECT_EQ(drv()->u32BusErr, r.status == 4 ? 1u : 0u);
        EXPECT_EQ(drv()->au32NodeIdErr[0], r.node_id >= 0 ? 1u : 0u);
        unload();
        clear_calls();
        vgs_engine::reset();
    }
}

// Submission and the interrupt work on preallocated records only.
TEST_F(VgsSchedTest, NoAllocationOnSubmissionOrInterrupt) {
    load();
    const int km = vxk_calls("kmalloc"), vm = vxk_calls("vmalloc"), mmz = vxk_mmz_alloc_count();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(job_of(i, static_cast<VX_U32>(i), {1920, 4096}), 0);
    vgs_engine::run_all();
    EXPECT_EQ(job_calls().size(), 5u);
    EXPECT_EQ(vxk_calls("kmalloc"), km);
    EXPECT_EQ(vxk_calls("vmalloc"), vm);
    EXPECT_EQ(vxk_mmz_alloc_count(), mmz);
}

// Two 4096-wide tasks scaled to 1920, counted as two nodes each but split into three
// stripes each by the splitter:
// the missing node refuses the job and every node taken for it comes back.
TEST_F(VgsSchedTest, StripesBeyondTheNodeCountAreRefused) {
    load(128, 200, 20);
    std::vector<VgsNode*> held;
    unsigned long flags;
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    for (int i = 0; i < 15; ++i) held.push_back(VGS_DrvGetNodeFromFreeList(&drv()->stDrvVgsNodeBuf));
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    int h = -1;
    vxk_log_clear();
    EXPECT_EQ(job_of(3, 1, {4096, 4096}, &h), VX_ERR_VGS_NOT_PERM);
    EXPECT_EQ(vxk_log_count("vgs has no free node for job(0) from mod 8"), 1);
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&drv()->stDrvVgsNodeBuf), 5u);
    EXPECT_EQ(VGS_DrvQueryFreeTaskNum(&drv()->stDrvTaskBuf), 200u);
    EXPECT_EQ(VGS_DrvQueryFreeJobNum(&drv()->stDrvJobBuf), 128u);
    EXPECT_EQ(VGS_CancelJob(h), 0);
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    for (VgsNode* n : held) VGS_DrvPutNodeToFreeList(&drv()->stDrvVgsNodeBuf, n);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    // Four stripes (6144 wide, past the checks) never fit the splitter's three.
    vxk_log_clear();
    EXPECT_EQ(job_of(3, 2, {6144}, &h), VX_ERR_VGS_NOT_PERM);
    EXPECT_EQ(vxk_log_count("vgs crop over max node num!"), 1);
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&drv()->stDrvVgsNodeBuf), 20u);
    EXPECT_EQ(VGS_CancelJob(h), 0);
}

TEST_F(VgsSchedTest, VideoProcessRouteAndExitingAreRefused) {
    load();
    int h = begin(8, 0, VGS_JOB_TYPE_NORMAL, 1);
    add_engine_task(h, 1);
    job(h)->bNeedVpss = 1;
    job(h)->s32VpssTaskNum = 1;
    vxk_log_clear();
    EXPECT_EQ(VGS_EndJob(h, 1, nullptr), VX_ERR_VGS_NOT_PERM);
    EXPECT_EQ(vxk_log_count("vpss has no free node for job(0) from mod 8 when submit,free node 0 ,need 2"),
              1);
    job(h)->s32VpssTaskNum = 0;
    EXPECT_EQ(VGS_EndJob(h, 1, nullptr), VX_ERR_VGS_NOT_PERM);
    EXPECT_EQ(vxk_log_count("neither vpss nor vgs can process all the task of job"), 1);
    EXPECT_EQ(VGS_DrvCommGetProc()->u32SubmitFail, 1u);
    job(h)->bNeedVpss = 0;
    VGS_DrvCommNotify(1);
    EXPECT_EQ(VGS_EndJob(h, 1, nullptr), VX_ERR_VGS_NOT_PERM);
    EXPECT_EQ(vxk_log_count("VGS_DrvCommSubmitJob failed because vgs is exiting"), 1);
    VGS_DrvCommNotify(0);
    EXPECT_EQ(VGS_CancelJob(h), 0);
}

// An online task with two overlay areas needs the video-process engine, whose node
// pool is empty: the end is refused. The refused job goes back to created, so it
// neither holds up its channel's next job nor escapes its owner's cancel.
TEST_F(VgsSchedTest, RefusedSubmissionLeavesTheChannelFree) {
    load();
    VgsOnlineOpt opt{};
    opt.bOsd = static_cast<VX_BOOL>(1);
    for (int i = 0; i < 2; i++) {
        VgsOsdOpt& a = opt.astOsd[i];
        a.bOsdEn = static_cast<VX_BOOL>(1);
        a.u32PhyAddr = 0x20000000;
        a.u32Stride = 256;
        a.enPixelFormat = 5;
        a.stRect = {100 * i, 0, 64, 64};
    }
    const int refused = begin(8, 3, VGS_JOB_TYPE_NORMAL, 1);
    VgsTaskData t = task_data(8, 3, 1);
    t.stImgIn = vgs_picture(1920, 1080);
    t.stImgOut = vgs_picture(1920, 1080);
    ASSERT_EQ(VGS_AddOnlineTask(refused, &t, &opt), 0);
    EXPECT_EQ(VGS_EndJob(refused, 1, nullptr), VX_ERR_VGS_NOT_PERM);
    EXPECT_EQ(job(refused)->enJobState, static_cast<VX_U32>(VGS_JOB_STATE_CREATED));
    EXPECT_EQ(VGS_QueryBusyJobNum(8, 3, g_pstVgsCtx), 0u);
    EXPECT_EQ(VGS_DrvQueryFreeJobNum(&drv()->stDrvJobBuf), 128u);
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&drv()->stDrvVgsNodeBuf), 200u);
    ASSERT_EQ(job_of(3, 2, {1920}), 0);
    vgs_engine::raise_irq();
    EXPECT_EQ(job_tags(), std::vector<VX_U32>{2});
    EXPECT_EQ(VGS_CancelJob(refused), 0);
    ASSERT_EQ(job_calls().size(), 2u);
    EXPECT_EQ(job_calls()[0].status, 1u);
    EXPECT_EQ(job_calls()[1].tag, 1u);
    EXPECT_EQ(job_calls()[1].status, 3u);
}

// The user channel (43, 0) holding 300 jobs behind a batch on the engine: counts
// past 255 still add up, and the channel cancel takes every waiting job back from
// the driver, leaving the running one to finish.
TEST_F(VgsSchedTest, ChannelCancelOfALongQueueBehindAHeldBatch) {
    load(400, 400, 400);
    std::vector<int> handles;
    for (int i = 0; i < 300; ++i) {
        const int h = begin(43, 0, VGS_JOB_TYPE_NORMAL, static_cast<VX_U32>(i));
        add_engine_task(h, static_cast<VX_U32>(i));
        ASSERT_EQ(VGS_EndJob(h, 1, nullptr), 0);
        handles.push_back(h);
    }
    ASSERT_EQ(vgs_engine::starts(), 1);
    EXPECT_EQ(VGS_QueryBusyJobNum(43, 0, g_pstVgsCtx), 299u);
    EXPECT_EQ(VGS_DrvQueryWaitJobNum(&drv()->stDrvJobBuf), 299u);
    ASSERT_EQ(VGS_CancelJobByModDev(43, 0), 0);
    EXPECT_EQ(job_calls().size(), 299u);
    for (auto& c : job_calls()) EXPECT_EQ(c.status, 3u) << c.tag;
    EXPECT_EQ(VGS_QueryBusyJobNum(43, 0, g_pstVgsCtx), 0u);
    EXPECT_EQ(VGS_DrvQueryWaitJobNum(&drv()->stDrvJobBuf), 0u);
    vgs_engine::raise_irq();
    ASSERT_EQ(job_calls().size(), 300u);
    EXPECT_EQ(job_calls()[299].tag, 0u);
    EXPECT_EQ(job_calls()[299].status, 1u);
    EXPECT_EQ(vgs_engine::starts(), 1);
    EXPECT_EQ(VGS_DrvQueryFreeJobNum(&drv()->stDrvJobBuf), 400u);
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&drv()->stDrvVgsNodeBuf), 400u);
}

TEST_F(VgsSchedTest, DriverCancelByState) {
    load();
    int running = -1, waiting = -1;
    ASSERT_EQ(job_of(0, 0, {64}, &running), 0);
    ASSERT_EQ(job_of(1, 1, {64}, &waiting), 0);
    vxk_log_clear();
    EXPECT_EQ(VGS_CancelJob(running), VX_ERR_VGS_ILLEGAL_PARAM);  // processing
    EXPECT_EQ(VGS_CancelJob(waiting), 0);
    EXPECT_EQ(VGS_DrvQueryWaitJobNum(&drv()->stDrvJobBuf), 0u);
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&drv()->stDrvVgsNodeBuf), 199u);
    unsigned long flags;
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    EXPECT_EQ(VGS_DrvCommCancelJob(running), -1);
    EXPECT_EQ(VGS_DrvCommCancelJob(50), 0);  // free: nothing held
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    EXPECT_EQ(vxk_log_count("is processing by hardware,cannot be canceled"), 1);
    EXPECT_EQ(vxk_log_count("vgs job with handle(50)is free,cannot be canceled."), 1);
    vgs_engine::raise_irq();
    EXPECT_EQ(job_tags(), (std::vector<VX_U32>{1, 0}));
}

// The engine never takes the list address (16 read-backs wrong): nothing is
// started on whatever the register held; the batch fails with the reset pulsed
// and the next batch runs. Both lock holders: the job end and the interrupt.
TEST_F(VgsSchedTest, RefusedStartFailsTheBatchAndTheNextRuns) {
    load();
    vxk_vgs_bad_readbacks(16);
    int pulses = vgs_engine::abolish_resets();
    ASSERT_EQ(job_of(0, 0, {64}), 0);  // refused at its own end
    EXPECT_EQ(vgs_engine::starts(), 0);
    EXPECT_EQ(drv()->u32StartRetry, 16u);
    EXPECT_EQ(vxk_log_count("pVgs->VPSS_PNEXT:"), 16);
    EXPECT_EQ(vgs_engine::abolish_resets() - pulses, 1);
    ASSERT_EQ(job_calls().size(), 1u);
    EXPECT_EQ(job_calls()[0].status, 2u);  // failed
    EXPECT_EQ(drv()->bBusy, 0u);

    ASSERT_EQ(job_of(0, 1, {64}), 0);  // runs: the engine takes the address again
    ASSERT_EQ(job_of(1, 2, {64}), 0);
    ASSERT_EQ(job_of(2, 3, {64}), 0);
    EXPECT_EQ(vgs_engine::starts(), 1);
    vxk_vgs_bad_readbacks(16);
    pulses = vgs_engine::abolish_resets();
    vgs_engine::raise_irq();  // job 1 done; the batch of 2 and 3 is refused
    EXPECT_EQ(vgs_engine::starts(), 1);
    EXPECT_EQ(vgs_engine::abolish_resets() - pulses, 1);
    EXPECT_EQ(job_tags(), (std::vector<VX_U32>{0, 1, 2, 3}));
    std::vector<VX_U32> st;
    for (auto& c : job_calls()) st.push_back(c.status);
    EXPECT_EQ(st, (std::vector<VX_U32>{2, 1, 2, 2}));
    EXPECT_EQ(drv()->bBusy, 0u);

    ASSERT_EQ(job_of(0, 4, {64}), 0);
    EXPECT_EQ(vgs_engine::starts(), 2);
    vgs_engine::raise_irq();
    EXPECT_EQ(job_calls().back().tag, 4u);
    EXPECT_EQ(job_calls().back().status, 1u);
    EXPECT_EQ(drv()->u32StartRetry, 32u);
}

TEST_F(VgsSchedTest, OpenFailureAndCloseReleaseEverything) {
    ASSERT_EQ(VGS_ModInit(), 0);
    loaded_ = true;
    vxk_inject("request_irq", 0, 1);
    EXPECT_EQ(vxk_base_init(VX_ID_VGS), -1);
    EXPECT_EQ(g_pstVgsDrvCtx, nullptr);
    ASSERT_EQ(vxk_base_init(VX_ID_VGS), 0);
    EXPECT_TRUE(vxk_irq_installed(VXK_VGS_IRQ));
    EXPECT_EQ(drv()->u32DciCoefPhyAddr, VXK_DCI_COEF_PHYS);
    vxk_base_exit(VX_ID_VGS);
    EXPECT_FALSE(vxk_irq_installed(VXK_VGS_IRQ));
    EXPECT_EQ(vgs_engine::resets(), 1);
}

}  // namespace
