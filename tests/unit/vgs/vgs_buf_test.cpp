// Job and task pools: handles, the caller table and module-id map, queue layout,
// task counts and the pools' allocation failures.
#include "vgs_drv_double.h"
#include "vgs_harness.h"

namespace {

class VgsBufTest : public VgsTest {};

// Twenty records give handles 0 to 19 in order, and a twenty-first begin fails with NOBUF;
// cancelled records go to the back of the free queue, so they are handed out again in the order
// they were freed.
TEST_F(VgsBufTest, HandlesComeInOrderAndFreedRecordsQueueBehindOlderOnes) {
    load(20);
    std::vector<int> h;
    for (int i = 0; i < 20; ++i) h.push_back(begin(8, 0, VGS_JOB_TYPE_BYPASS, 0));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(h[i], i);
    VgsJobData d{};
    VX_S32 none = -1;
    EXPECT_EQ(VGS_BeginJob(&none, 0, 8, 0, &d), VX_ERR_VGS_NOBUF);
    // Free 7 then 3: the next begins get 7 then 3 (first in, first out).
    EXPECT_EQ(VGS_CancelJob(7), 0);
    EXPECT_EQ(VGS_CancelJob(3), 0);
    EXPECT_EQ(begin(8, 0, VGS_JOB_TYPE_BYPASS, 0), 7);
    EXPECT_EQ(begin(8, 0, VGS_JOB_TYPE_BYPASS, 0), 3);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(VGS_CancelJob(i), 0);
}

// Each module id maps to an inner id and a caller channel count; ids with no entry map to 12 with
// 0 channels, and inner ids 12 and -1 map back to 52.
TEST_F(VgsBufTest, ModuleIdMapAndCallerTable) {
    struct {
        int mod, inner, chns;
    } rows[] = {{0, 0, 1},    {3, 1, 1},   {5, 2, 64},   {7, 3, 256}, {8, 4, 128}, {15, 5, 10},
                {16, 6, 35},  {26, 7, 128}, {43, 8, 1},  {39, 9, 5},  {9, 10, 128}, {45, 11, 1},
                {1, 12, 0},   {2, 12, 0},  {10, 12, 0}, {46, 12, 0}, {52, 12, 0},  {-1, 12, 0}};
    for (auto& r : rows) {
        EXPECT_EQ(VGS_VxModId2InnerModId(r.mod), r.inner) << r.mod;
        EXPECT_EQ(VGS_CallerChnNum(r.mod), r.chns) << r.mod;
        if (r.inner < 12) {
            EXPECT_EQ(VGS_InnerModId2VxModId(r.inner), r.mod);
        }
    }
    EXPECT_EQ(VGS_InnerModId2VxModId(12), 52);
    EXPECT_EQ(VGS_InnerModId2VxModId(-1), 52);
    VgsCallerCtx c;
    VGS_InitCallerCtx(&c);
    // The total is the sum of the 12 channel counts: 1+1+64+256+128+10+35+128+1+5+128+1 = 758.
    EXPECT_EQ(c.s32TotalQueues, 758);
}

TEST_F(VgsBufTest, QueuesLieInInnerIdOrder) {
    load();
    VgsCtx* ctx = g_pstVgsCtx;
    // Module 8 channel 5: the 6th queue of inner id 4, after 1 + 1 + 64 + 256 queues.
    const int h = begin(8, 5, VGS_JOB_TYPE_NORMAL, 1);
    add_engine_task(h, 1);
    ASSERT_EQ(VGS_EndJob(h, 1, nullptr), 0);
    auto* busy_base = reinterpret_cast<osal_list_head*>(ctx->pQueueBuf);
    // Busy heads sit in pQueueBuf in inner-id order, so inner id 4's heads begin at entry 322 and
    // channel 5's at 327; the processing heads follow after all 758 busy heads.
    EXPECT_EQ(ctx->apstBusyHead[4], busy_base + 322);
    EXPECT_EQ(busy_base[322 + 5].next, &job(h)->stList);
    EXPECT_EQ(ctx->apstProcHead[0], busy_base + 758);
    EXPECT_EQ(VGS_QueryBusyJobNum(8, 5, ctx), 1u);
    EXPECT_EQ(VGS_CancelJob(h), 0);
}

TEST_F(VgsBufTest, TaskCountsAndTheReturnedNodeStartsClean) {
    load();
    const int h = begin(8, 0, VGS_JOB_TYPE_BYPASS, 0);
    ASSERT_EQ(add_bypass(h, 1), 0);
    ASSERT_EQ(add_bypass(h, 2), 0);
    EXPECT_EQ(job(h)->s32TaskNum, 2);
    EXPECT_EQ(job(h)->s32BypassTaskNum, 2);
    // Two of the 200 task nodes are in use, leaving 198.
    EXPECT_EQ(VGS_QueryFreeTaskNum(&g_pstVgsCtx->stTaskPool), 198u);
    // Taking a task back lowers both counts and unlinks the node, leaving the list poison values
    // in its links.
    VgsTaskNode* t = VGS_GetTaskFromJob(job(h));
    EXPECT_EQ(job(h)->s32TaskNum, 1);
    EXPECT_EQ(job(h)->s32BypassTaskNum, 1);
    EXPECT_EQ(t->stList.next, OSAL_LIST_POISON1);
    EXPECT_EQ(t->stList.prev, OSAL_LIST_POISON2);
    t->stOpt.u32CoverNum = 3;
    t->stOpt.u32OsdNum = 5;
    // Returning a node to the free list clears its cover and OSD counts, so the next user starts
    // clean.
    VGS_PutTaskToFreeList(&g_pstVgsCtx->stTaskPool, t);
    EXPECT_EQ(t->stOpt.u32CoverNum, 0u);
    EXPECT_EQ(t->stOpt.u32OsdNum, 0u);
    EXPECT_EQ(VGS_CancelJob(h), 0);
}

// Every allocation of the pools failing in turn: init fails with its code and
// message, frees what it had, and a later init succeeds.
TEST_F(VgsBufTest, AllocationFailuresUndoEverything) {
    ASSERT_EQ(VGS_ModInit(), 0);
    loaded_ = true;
    // One successful init counts its vmalloc calls (5); each row then fails one of them by
    // skipping r.skip calls: the first failure returns -1, later ones NOMEM, and each leaves the
    // module in the exit state with no context.
    const int base = vxk_calls("vmalloc");
    ASSERT_EQ(vxk_base_init(VX_ID_VGS), 0);
    const int allocs = vxk_calls("vmalloc") - base;
    vxk_base_exit(VX_ID_VGS);
    struct {
        int skip;
        VX_S32 code;
        const char* msg;
    } rows[] = {
        {0, -1, "vmalloc for g_pstVgsCtx"},
        {1, VX_ERR_VGS_NOMEM, "malloc buf("},
        {2, VX_ERR_VGS_NOMEM, "malloc job index buf(128*"},
        {3, VX_ERR_VGS_NOMEM, "malloc JobList buf(128*"},
        {4, VX_ERR_VGS_NOMEM, "malloc TaskList buf(200*"},
    };
    ASSERT_EQ(allocs, 5);
    for (auto& r : rows) {
        vxk_log_clear();
        vxk_inject("vmalloc", r.skip, 1);
        EXPECT_EQ(vxk_base_init(VX_ID_VGS), r.code) << r.msg;
        EXPECT_EQ(vxk_log_count(r.msg), 1) << r.msg;
        EXPECT_EQ(g_enVgsModState, (VX_U32)VGS_MOD_STATE_EXIT);
        EXPECT_EQ(g_pstVgsCtx, nullptr);
        vxk_inject_clear();
    }
    EXPECT_EQ(vxk_base_init(VX_ID_VGS), 0);
}

}  // namespace
