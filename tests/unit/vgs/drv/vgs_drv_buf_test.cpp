// Driver job, task and node pools: node images in one uncached block, FIFO lists,
// empty-pool answers and the allocation failures.
#include <cstring>

#include "vgs_drv_buf.h"
#include "vxk_standin.h"
#include <gtest/gtest.h>

namespace {

// SetUp records how many MMZ blocks exist. TearDown checks that each test returns to that count
// and raised no panic. The pools are zeroed, so a failed init shows as null pointers.
class VgsDrvBufTest : public ::testing::Test {
protected:
    void SetUp() override {
        vxk_reset();
        blocks_ = vxk_mmz_blocks();
        std::memset(&jobs_, 0, sizeof jobs_);
        std::memset(&tasks_, 0, sizeof tasks_);
        std::memset(&vgs_, 0, sizeof vgs_);
        std::memset(&vpss_, 0, sizeof vpss_);
    }
    void TearDown() override {
        EXPECT_EQ(vxk_mmz_blocks(), blocks_);
        EXPECT_EQ(vxk_panic_count(), 0);
    }
    VX_S32 init(int jobs = 20, int tasks = 20, int nodes = 20) {
        return VGS_DrvInitBuf(&jobs_, &tasks_, &vgs_, &vpss_, jobs, tasks, nodes);
    }
    void deinit() { VGS_DrvDeInitBuf(&jobs_, &tasks_, &vgs_, &vpss_); }
    VgsDrvJobBuf jobs_;
    VgsDrvTaskBuf tasks_;
    VgsDrvNodeBuf vgs_, vpss_;
    int blocks_ = 0;
};

// The single uncached block holds 20 node images of 1648 bytes (32960 bytes) plus 16 bytes, which
// let the start be rounded up to 16. Node i lies at the aligned start + 1648 * i. The vpss pool
// gets no nodes, so it reports 0 free and hands out null.
TEST_F(VgsDrvBufTest, NodeImagesLieInOneAlignedBlock) {
    const int allocs = vxk_mmz_alloc_count();
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(vxk_mmz_alloc_count(), allocs + 1);
    EXPECT_STREQ(vxk_mmz_alloc_name(allocs), "VGS_NodeBuf");
    EXPECT_STREQ(vxk_mmz_alloc_zone(allocs), "(null)");
    EXPECT_EQ(vxk_mmz_alloc_len(allocs), 32976u);
    const VX_U32 a = (vgs_.u32PhyAddr + 15) & ~15u;
    for (int i = 0; i < 20; ++i) {
        const VgsNode& n = vgs_.pstNodes[i];
        EXPECT_EQ(n.u32PhyAddr, a + 1648u * i) << i;
        EXPECT_EQ(n.pVirAddr, vxk_mmz_phys_to_virt(n.u32PhyAddr)) << i;
        const VX_U32* w = static_cast<const VX_U32*>(n.pVirAddr);
        EXPECT_EQ(w[0], 0u) << i;                      // zero-filled
        EXPECT_EQ(w[0x364 / 4], 0xFFFEF8EDu) << i;     // sharpen defaults
        EXPECT_EQ(w[0x418 / 4], 0x00007FACu) << i;     // colour matrix, last word
    }
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&vgs_), 20u);
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&vpss_), 0u);
    EXPECT_EQ(VGS_DrvGetNodeFromFreeList(&vpss_), nullptr);
    EXPECT_EQ(VGS_DrvQueryFreeJobNum(&jobs_), 20u);
    EXPECT_EQ(VGS_DrvQueryFreeTaskNum(&tasks_), 20u);
    deinit();
    EXPECT_EQ(vgs_.pVirAddr, nullptr);
    EXPECT_EQ(jobs_.pstJobs, nullptr);
}

// Returns go to the tail of each list. Job 5, taken out and put back, ends up after jobs 0..4 and
// 6..19. Putting it back sets the module id to 52 and the node count to -1.
TEST_F(VgsDrvBufTest, ListsAreFirstInFirstOut) {
    ASSERT_EQ(init(), 0);
    VgsDrvJob* j5 = jobs_.ppstJobIndex[5];
    VGS_DrvGetJobFromFreeList(&jobs_, j5);
    j5->enModId = 8;
    j5->s32NodeNum = 3;
    j5->s32ChnId = 9;
    VGS_DrvPutJobToWaitList(&jobs_, j5);
    EXPECT_EQ(VGS_DrvQueryWaitJobNum(&jobs_), 1u);
    VGS_DrvGetJobFromWaitList(&jobs_, j5);
    VGS_DrvPutJobToBusyList(&jobs_, j5, 0, 1);
    EXPECT_EQ(VGS_DrvQueryBusyJobNum(&jobs_, 0, 1), 1u);
    EXPECT_EQ(VGS_DrvQueryBusyTotalJobNum(&jobs_), 1u);
    VGS_DrvGetJobFromBusyList(&jobs_, j5, 0, 1);
    VGS_DrvPutJobToFreeList(&jobs_, j5);
    EXPECT_EQ(j5->enModId, 52);
    EXPECT_EQ(j5->s32NodeNum, -1);
    EXPECT_EQ(j5->s32ChnId, 9);  // kept until the next submission
    std::vector<int> order;
    for (osal_list_head* p = jobs_.stFreeJobList.next; p != &jobs_.stFreeJobList; p = p->next)
        order.push_back(osal_list_entry(p, VgsDrvJob, stList)->s32JobIdx);
    std::vector<int> want;
    for (int i = 0; i < 20; ++i) {
        if (i != 5) want.push_back(i);
    }
    want.push_back(5);
    EXPECT_EQ(order, want);

    // Nodes come off the free list from index 0. n0 and n1 go back to the tail, so the next node
    // handed out is pstNodes[2]. Removing a node from a task poisons its link.
    VgsDrvTask* t = VGS_DrvGetTaskFromFreeList(&tasks_);
    VgsNode* n0 = VGS_DrvGetNodeFromFreeList(&vgs_);
    VgsNode* n1 = VGS_DrvGetNodeFromFreeList(&vgs_);
    EXPECT_EQ(n0, &vgs_.pstNodes[0]);
    VGS_DrvPutNodeToTask(n0, t);
    VGS_DrvPutNodeToTask(n1, t);
    VGS_DrvGetNodeFromTask(t, n0);
    EXPECT_EQ(n0->stList.next, OSAL_LIST_POISON1);
    VGS_DrvGetNodeFromTask(t, n1);
    VGS_DrvPutNodeToFreeList(&vgs_, n0);
    VGS_DrvPutNodeToFreeList(&vgs_, n1);
    EXPECT_EQ(VGS_DrvGetNodeFromFreeList(&vgs_), &vgs_.pstNodes[2]);
    VGS_DrvPutNodeToFreeList(&vgs_, &vgs_.pstNodes[2]);

    // Job 0 holds no task. Asking for one logs a warning and leaves the count at 0, and returning
    // a task to the pool sets its engine back to 0.
    VgsDrvJob* j0 = jobs_.ppstJobIndex[0];
    vxk_log_clear();
    VGS_DrvGetTaskFromJob(j0, t);  // no task on the job: a warning, nothing changes
    EXPECT_EQ(vxk_log_count("task list of job"), 1);
    EXPECT_EQ(j0->s32TaskNum, 0);
    t->u32Engine = 1;
    VGS_DrvPutTaskToFreeList(&tasks_, t);
    EXPECT_EQ(t->u32Engine, 0u);
    deinit();
}

// With a pool of one task, the second request returns null, logs once, and the free count stays 0.
TEST_F(VgsDrvBufTest, EmptyTaskPoolAnswersNull) {
    ASSERT_EQ(init(20, 1, 20), 0);
    VgsDrvTask* t = VGS_DrvGetTaskFromFreeList(&tasks_);
    ASSERT_NE(t, nullptr);
    vxk_log_clear();
    EXPECT_EQ(VGS_DrvGetTaskFromFreeList(&tasks_), nullptr);
    EXPECT_EQ(vxk_log_count("Task free list empty"), 1);
    EXPECT_EQ(VGS_DrvQueryFreeTaskNum(&tasks_), 0u);
    VGS_DrvPutTaskToFreeList(&tasks_, t);
    deinit();
}

// skip is the number of calls of that service that succeed before the single injected failure.
// Each failure must make init return NOMEM, log its message once, leave every pointer null and
// free every block. A final clean init shows that nothing is left behind.
TEST_F(VgsDrvBufTest, AllocationFailuresReleaseEverything) {
    struct {
        const char* service;
        int skip;
        const char* msg;
    } rows[] = {
        {"vmalloc", 0, "malloc job index buf(20*"},
        {"vmalloc", 1, "malloc JobList buf(20*"},
        {"vmalloc", 2, "malloc TaskList buf(20*"},
        {"vmalloc", 3, "malloc NodeList buf(20*"},
        {"mmz_nocache", 0, "alloc VGS_NodeBuf dma buf failure"},
        {"vmalloc", 4, "malloc NodeList buf(20*"},
    };
    for (auto& r : rows) {
        vxk_log_clear();
        vxk_inject(r.service, r.skip, 1);
        EXPECT_EQ(init(), VX_ERR_VGS_NOMEM) << r.msg;
        vxk_inject_clear();
        EXPECT_EQ(vxk_log_count(r.msg), 1) << r.msg;
        EXPECT_EQ(jobs_.pstJobs, nullptr) << r.msg;
        EXPECT_EQ(jobs_.ppstJobIndex, nullptr) << r.msg;
        EXPECT_EQ(tasks_.pstTasks, nullptr) << r.msg;
        EXPECT_EQ(vxk_mmz_blocks(), blocks_) << r.msg;
    }
    ASSERT_EQ(init(), 0);
    deinit();
}

}  // namespace
