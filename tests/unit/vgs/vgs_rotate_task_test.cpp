// Rotation tasks: one task for a half turn, two passes for a quarter turn with the
// caller's callback on the second only; the checks' order and a node shortage.
#include <cstring>
#include <functional>
#include <string>

#include "vgs_drv_double.h"
#include "vgs_harness.h"
#include "vgs_task.h"

namespace {

class VgsRotateTaskTest : public VgsTest {
protected:
    // Builds a 1920x1080 task on the job's module and channel. For odd angles (quarter turns) the
    // output is taken from a 1088x1920 picture narrowed to width 1080, so it is 1080x1920. Both
    // output addresses are nonzero so the image checks pass.
    VgsTaskData turn_task(int handle, VX_U32 angle) {
        VgsTaskData t = task_data(job(handle)->enModId, job(handle)->s32ChnId, 1);
        t.stImgIn = vgs_picture(1920, 1080);
        t.stImgOut = (angle & 1u) ? vgs_picture(1088, 1920) : vgs_picture(1920, 1080);
        if (angle & 1u) t.stImgOut.stVFrame.u32Width = 1080;
        t.stImgOut.stVFrame.u32PhyAddr[0] = 0x20000000;
        t.stImgOut.stVFrame.u32PhyAddr[1] = 0x20800000;
        return t;
    }
    // Walks n links from the head of the job's task list with no bound, so n must be below the
    // job's task count.
    const VgsTaskNode* node(int handle, int n) {
        const osal_list_head* p = job(handle)->stTaskList.next;
        while (n-- > 0) p = p->next;
        return osal_list_entry(p, VgsTaskNode, stList);
    }
};

TEST_F(VgsRotateTaskTest, HalfTurnOneTaskQuarterTurnTwoPasses) {
    load();
    // Odd angles take two passes (ROTATE_90_1, then ROTATE_90_2), even ones a single ROTATE task.
    for (VX_U32 angle = 0; angle < 4; angle++) {
        SCOPED_TRACE(angle);
        const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
        VgsTaskData t = turn_task(h, angle);
        VgsRotateOpt rot{angle};
        ASSERT_EQ(VGS_AddRotateTask(h, &t, &rot), 0);
        const int passes = (angle & 1u) ? 2 : 1;
        EXPECT_EQ(job(h)->s32TaskNum, passes);
        EXPECT_EQ(job(h)->s32VpssTaskNum, 0);
        EXPECT_EQ(job(h)->stProcInfo.s32TaskNum, passes);
        // Sizes count every pass, e.g. a quarter turn gives 2 * 1920 * 1080 = 4147200 in and out.
        EXPECT_EQ(job(h)->stProcInfo.u32InSize, passes * 1920u * 1080u);
        EXPECT_EQ(job(h)->stProcInfo.u32OutSize, passes * 1920u * 1080u);
        if (passes == 1) {
            EXPECT_EQ(node(h, 0)->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_ROTATE));
            EXPECT_NE(node(h, 0)->stTask.pCallBack, nullptr);
        } else {
            EXPECT_EQ(node(h, 0)->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_ROTATE_90_1));
            // Only the second pass carries the caller's callback; the first has none.
            EXPECT_EQ(node(h, 0)->stTask.pCallBack, nullptr);
            EXPECT_EQ(node(h, 1)->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_ROTATE_90_2));
            EXPECT_EQ(node(h, 1)->stTask.pCallBack, t.pCallBack);
        }
        for (int i = 0; i < passes; i++) {
            EXPECT_EQ(node(h, i)->stOpt.stRotateOpt.enRotateAngle, angle);
        }
        // Cancelling frees the job and its tasks before the next angle begins its own.
        EXPECT_EQ(VGS_CancelJob(h), 0);
    }
}

// Each case breaks a valid half-turn task so that it fails one check, sometimes also later ones.
// The single log line and the code show which check comes first: e.g. the bad angle is reported
// although that case also points at the bypass job.
TEST_F(VgsRotateTaskTest, RefusalsInOrder) {
    load();
    const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
    const int b = begin(8, 1, VGS_JOB_TYPE_BYPASS, 2);
    // The job lines expected below name job 0, so h must be the first handle.
    ASSERT_EQ(h, 0);
    struct Case {
        const char* what;
        std::function<void(VgsTaskData&, VgsRotateOpt&, int&)> edit;
        VX_S32 code;
        const char* name;
        const char* message;
        const char* job_line;
    };
    const VX_S32 kBad = VX_ERR_VGS_ILLEGAL_PARAM;
    const Case cases[] = {
        {"angle before the job", [](VgsTaskData& t, VgsRotateOpt& r, int& hh) { r.enRotateAngle = 4; t.enCallModId = 9; hh = 1; },
         kBad, "VGS_AddRotateTask", "input illegal param: err rotate angle:4\n", nullptr},
        {"bypass job", [](VgsTaskData&, VgsRotateOpt&, int& hh) { hh = 1; }, kBad, "VGS_AddRotateTask",
         "The rotate task cannot add to a bypass job .\n", nullptr},
        {"caller channel", [](VgsTaskData& t, VgsRotateOpt&, int&) { t.s32CallChnId = 3; }, kBad, "VGS_AddRotateTask",
         "input illegal param: task devid 3 (not equal job devid:1)\n", nullptr},
        {"output picture", [](VgsTaskData& t, VgsRotateOpt&, int&) { t.stImgOut.stVFrame.u32PhyAddr[1] = 0; }, kBad,
         "VGS_CheckImage", "illegal param: err inimg addr(Y:20000000,C:0)\n", "job (0 ) from mod[8] dev[1] check output img err \n"},
        {"engine picture", [](VgsTaskData& t, VgsRotateOpt&, int&) { t.stImgOut.stVFrame.enVideoFormat = 2; }, kBad,
         "VGS_HAL_CheckImage", "VGS output image do not support video format 2.\n", "job (0) from mod[8] dev[1] hal check input img err \n"},
        {"sizes not swapped", [](VgsTaskData&, VgsRotateOpt& r, int&) { r.enRotateAngle = 3; }, kBad, "VGS_CheckRotateInfo",
         "rotate angle is 90 or 270 degree,the output width and height(1920 1080) should be (1080 1920)\n", nullptr},
        {"output compressed", [](VgsTaskData& t, VgsRotateOpt&, int&) { t.stImgOut.stVFrame.enCompressMode = 1; t.stImgOut.stVFrame.u32Width = 1920; t.stImgOut.stVFrame.u32Height = 1080; },
         kBad, "VGS_CheckRotateInfo", "rotate output only support COMPRESS_MODE_NONE,current output image is 1\n", nullptr},
        {"no options", [](VgsTaskData&, VgsRotateOpt&, int& hh) { hh = -2; }, VX_ERR_VGS_NULL_PTR, "VGS_AddRotateTask",
         "input NULL Ptr\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VgsTaskData t = turn_task(h, 0);
        VgsRotateOpt rot{0};
        // which picks the target: 0 the normal job h, 1 the bypass job b, -2 a call with null
        // options.
        int which = 0;
        c.edit(t, rot, which);
        vxk_log_clear();
        const VX_S32 got = which == -2 ? VGS_AddRotateTask(h, &t, nullptr)
                                       : VGS_AddRotateTask(which == 1 ? b : h, &t, &rot);
        EXPECT_EQ(got, c.code);
        EXPECT_EQ(vxk_log_count((std::string("[") + c.name + "]: ").c_str()), 1);
        EXPECT_EQ(vxk_log_count(c.message), 1);
        // This counts log lines carrying a "]: " prefix: one from the refusing check, plus one
        // naming the job when an image check fails.
        EXPECT_EQ(vxk_log_count("]: "), c.job_line ? 2 : 1);
        if (c.job_line) {
            EXPECT_EQ(vxk_log_count(c.job_line), 1);
        }
        // No refusal may leave a task on either job.
        EXPECT_EQ(job(h)->s32TaskNum + job(b)->s32TaskNum, 0);
    }
    EXPECT_EQ(VGS_CancelJob(h), 0);
    EXPECT_EQ(VGS_CancelJob(b), 0);
}

TEST_F(VgsRotateTaskTest, RefusedWhenTheEngineCannotTurn) {
    load();
    const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
    VgsTaskData t = turn_task(h, 2);
    VgsRotateOpt rot{2};
    // With the double's rotate support off, the same task is refused as unsupported. Turned back
    // on, it is accepted, so nothing else caused the refusal.
    vgs_double::support_rotate(false);
    vxk_log_clear();
    EXPECT_EQ(VGS_AddRotateTask(h, &t, &rot), VX_ERR_VGS_NOT_SUPPORT);
    EXPECT_EQ(vxk_log_count("VGS don't support this operation\n"), 1);
    vgs_double::support_rotate(true);
    EXPECT_EQ(VGS_AddRotateTask(h, &t, &rot), 0);
    EXPECT_EQ(VGS_CancelJob(h), 0);
}

TEST_F(VgsRotateTaskTest, QuarterTurnWithOneFreeNodeKeepsTheFirstPass) {
    load();
    const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
    const int filler = begin(8, 1, VGS_JOB_TYPE_BYPASS, 2);
    // Bypass tasks on a second job use up the pool until one task is free, one short of a quarter
    // turn's two passes.
    while (VGS_QueryFreeTaskNum(&g_pstVgsCtx->stTaskPool) > 1) {
        ASSERT_EQ(add_bypass(filler, 3), 0);
    }
    VgsTaskData t = turn_task(h, 1);
    VgsRotateOpt rot{1};
    vxk_log_clear();
    // The first pass is queued before the second finds no free task, and it stays: the job keeps
    // one ROTATE_90_1 task, logged only as a rotate shortage.
    EXPECT_EQ(VGS_AddRotateTask(h, &t, &rot), VX_ERR_VGS_NOBUF);
    EXPECT_EQ(vxk_log_count("[VGS_AddRotateTask]: "), 1);
    EXPECT_EQ(vxk_log_count("VGS free task not enough for ROTATE\n"), 1);
    EXPECT_EQ(vxk_log_count("vgs has no free task"), 0);
    EXPECT_EQ(job(h)->s32TaskNum, 1);
    EXPECT_EQ(node(h, 0)->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_ROTATE_90_1));
    // Cancelling both jobs returns the rotate pass and the filler tasks.
    EXPECT_EQ(VGS_CancelJob(h), 0);
    EXPECT_EQ(VGS_CancelJob(filler), 0);
}

}  // namespace
