// Picture references of queued tasks: taken when a task is added, by the ownership
// word, and dropped when the task completes or is refused.
#include "vgs_drv_double.h"
#include "vgs_harness.h"

namespace {

// SetUp takes one block from a 64 KiB user pool through the VB module's function table and keeps
// its physical address. That block is the single pool use every test starts from.
class VgsVbTest : public VgsTest {
protected:
    void SetUp() override {
        VgsTest::SetUp();
        load();
        pool_ = vxk_vb_create_user_pool(1 << 16);
        const VX_EXPORT_FN* vb = CMPI_GetModuleFuncById(VX_ID_VB);
        const VX_U32 blk = reinterpret_cast<FN_VB_GetBlkFromPool>(vb[VB_SLOT_GET_BLK_FROM_POOL])(pool_, 0);
        phys_ = reinterpret_cast<FN_VB_HandleToU32>(vb[VB_SLOT_HANDLE_TO_PHYS])(blk);
        ASSERT_EQ(vxk_vb_pool_uses(pool_), 1);
    }
    VgsTaskData picture_task(int handle, VX_U32 own, VX_U32 phys) {
        VgsTaskData t = task_data(job(handle)->enModId, job(handle)->s32ChnId, 1, own);
        // Both pictures sit in pool_, the output 4096 bytes past the input, inside the same block
        // when phys is phys_.
        t.stImgIn.u32PoolId = t.stImgOut.u32PoolId = pool_;
        t.stImgIn.stVFrame.u32PhyAddr[0] = phys;
        t.stImgOut.stVFrame.u32PhyAddr[0] = phys + 4096;
        return t;
    }
    VX_U32 pool_ = 0, phys_ = 0;
};

TEST_F(VgsVbTest, ReferencesByOwnershipWord) {
    // Ownership words 0 and 1 with addresses in the block take one reference per picture (1 + 2 =
    // 3). Word 1 outside the block and word 2 take none.
    struct {
        VX_U32 own;
        bool in_block;
        int uses_while_queued;
    } rows[] = {{0, true, 3}, {1, true, 3}, {1, false, 1}, {2, true, 1}};
    for (auto& r : rows) {
        const int h = begin(8, 0, VGS_JOB_TYPE_BYPASS, 0);
        VgsTaskData t = picture_task(h, r.own, r.in_block ? phys_ : 0x10);
        ASSERT_EQ(VGS_AddBypassTask(h, &t), 0);
        EXPECT_EQ(vxk_vb_pool_uses(pool_), r.uses_while_queued) << r.own;
        // By the time VGS_EndJob returns, the finished task has given back every reference it
        // took.
        ASSERT_EQ(VGS_EndJob(h, 1, nullptr), 0);
        EXPECT_EQ(vxk_vb_pool_uses(pool_), 1) << r.own;
    }
}

// A refused reference on the output takes the input's back and leaves the job
// without the task.
TEST_F(VgsVbTest, FailedReferenceLeavesNothingBehind) {
    const int h = begin(8, 0, VGS_JOB_TYPE_BYPASS, 0);
    VgsTaskData t = picture_task(h, 0, phys_);
    // The two rounds put the injected vb_add_user failure on the first call or on the one after
    // it.
    for (int skip : {0, 1}) {
        vxk_inject("vb_add_user", skip, 1);
        EXPECT_EQ(VGS_AddBypassTask(h, &t), -1) << skip;
        vxk_inject_clear();
        EXPECT_EQ(vxk_vb_pool_uses(pool_), 1) << skip;
        EXPECT_EQ(job(h)->s32TaskNum, 0);
        EXPECT_EQ(job(h)->s32BypassTaskNum, 0);
        EXPECT_EQ(VGS_QueryFreeTaskNum(&g_pstVgsCtx->stTaskPool), max_vgs_task);
    }
    EXPECT_EQ(VGS_EndJob(h, 1, nullptr), VX_ERR_VGS_ILLEGAL_PARAM);  // still no task
    // Cancel still succeeds on the empty job, and no task callback has run.
    EXPECT_EQ(VGS_CancelJob(h), 0);
    EXPECT_TRUE(task_calls().empty());
}

TEST_F(VgsVbTest, CancelledTasksDropTheirReferences) {
    const int h = begin(8, 0, VGS_JOB_TYPE_BYPASS, 0);
    VgsTaskData t = picture_task(h, 0, phys_);
    ASSERT_EQ(VGS_AddBypassTask(h, &t), 0);
    ASSERT_EQ(VGS_AddBypassTask(h, &t), 0);
    // Two tasks of two pictures each: 1 + 2 * 2 = 5 uses.
    EXPECT_EQ(vxk_vb_pool_uses(pool_), 5);
    ASSERT_EQ(VGS_CancelJob(h), 0);
    EXPECT_EQ(vxk_vb_pool_uses(pool_), 1);
    // Each cancelled task is reported once in task_calls.
    EXPECT_EQ(task_calls().size(), 2u);
}

// Rows go from the first check to the last: handle range, null task, job state, module, channel,
// then job type. Row n with the wrong channel shows the channel check comes before the job-type
// check.
TEST_F(VgsVbTest, BypassTaskChecksInOrder) {
    const int h = begin(8, 2, VGS_JOB_TYPE_BYPASS, 0);
    const int n = begin(8, 2, VGS_JOB_TYPE_NORMAL, 0);
    VgsTaskData ok = task_data(8, 2, 0);
    VgsTaskData other_mod = task_data(5, 2, 0);
    VgsTaskData other_chn = task_data(8, 3, 0);
    struct {
        int handle;
        const VgsTaskData* task;
        VX_S32 code;
        const char* msg;
    } rows[] = {
        {-1, &ok, VX_ERR_VGS_ILLEGAL_PARAM, "input illegal param: job handle -1"},
        {128, &ok, VX_ERR_VGS_ILLEGAL_PARAM, "input illegal param: job handle 128"},
        {h, nullptr, VX_ERR_VGS_NULL_PTR, "input NULL Ptr"},
        {100, &ok, VX_ERR_VGS_ILLEGAL_PARAM, "job not in created state,now state is 0"},
        {h, &other_mod, VX_ERR_VGS_ILLEGAL_PARAM, "task callmodid 5 (not equal job modid:8)"},
        {h, &other_chn, VX_ERR_VGS_ILLEGAL_PARAM, "task devid 3 (not equal job devid:2)"},
        {n, &other_chn, VX_ERR_VGS_ILLEGAL_PARAM, "task devid 3"},  // S7 before S5
        {n, &ok, VX_ERR_VGS_ILLEGAL_PARAM, "The bypass task cannot add to a normal job ."},
    };
    for (auto& r : rows) {
        vxk_log_clear();
        EXPECT_EQ(VGS_AddBypassTask(r.handle, r.task), r.code) << r.msg;
        EXPECT_EQ(vxk_log_count(r.msg), 1) << r.msg;
    }
    EXPECT_EQ(job(h)->s32TaskNum, 0);
    EXPECT_EQ(job(n)->s32TaskNum, 0);
    EXPECT_EQ(VGS_CancelJob(h), 0);
    EXPECT_EQ(VGS_CancelJob(n), 0);
}

}  // namespace
