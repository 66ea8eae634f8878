// Job operations: begin, end, cancel, channel cancel and completion in caller
// order, against the recording double of the driver layer.
#include <thread>

#include "vgs_drv_double.h"
#include "vgs_harness.h"

namespace {

class VgsJobTest : public VgsTest {
protected:
    void SetUp() override {
        VgsTest::SetUp();
        load();
    }
    // A normal job of one engine task, ended and waiting in the driver.
    int normal(int mod, int chn, VX_U32 tag) {
        const int h = begin(mod, chn, VGS_JOB_TYPE_NORMAL, tag);
        add_engine_task(h, tag);
        EXPECT_EQ(VGS_EndJob(h, 1, nullptr), 0);
        return h;
    }
    int bypass(int mod, int chn, VX_U32 tag) {
        const int h = begin(mod, chn, VGS_JOB_TYPE_BYPASS, tag);
        EXPECT_EQ(add_bypass(h, tag), 0);
        EXPECT_EQ(VGS_EndJob(h, 1, nullptr), 0);
        return h;
    }
    static std::vector<VX_U32> tags(const std::vector<VgsCall>& calls) {
        std::vector<VX_U32> t;
        for (auto& c : calls) t.push_back(c.tag);
        return t;
    }
    static std::vector<VX_U32> statuses(const std::vector<VgsCall>& calls) {
        std::vector<VX_U32> s;
        for (auto& c : calls) s.push_back(c.status);
        return s;
    }
};

TEST_F(VgsJobTest, BeginChecksInOrder) {
    VgsJobData normal{}, type2{};
    normal.enJobType = 1;
    type2.enJobType = 2;
    VX_S32 h = -1;
    struct {
        VX_S32* handle;
        VX_U32 pri;
        int mod, chn;
        const VgsJobData* data;
        VX_S32 code;
        const char* msg;
    } rows[] = {
        {nullptr, 0, 8, 0, &normal, VX_ERR_VGS_NULL_PTR, "input NULL Ptr"},
        {&h, 0, 8, 0, nullptr, VX_ERR_VGS_NULL_PTR, "input NULL Ptr"},
        {&h, 3, 1, 0, &normal, VX_ERR_VGS_ILLEGAL_PARAM, "input illegal param: job pri 3"},
        {&h, 0, 1, 0, &normal, VX_ERR_VGS_ILLEGAL_PARAM, "input illegal param: mod id 1"},
        {&h, 0, 46, 0, &normal, VX_ERR_VGS_ILLEGAL_PARAM, "input illegal param: mod id 46"},
        {&h, 0, 8, 128, &normal, VX_ERR_VGS_ILLEGAL_PARAM, "input illegal param: job callchnid 128"},
        {&h, 0, 39, 5, &normal, VX_ERR_VGS_ILLEGAL_PARAM, "input illegal param: job callchnid 5"},
        {&h, 0, 8, -1, &normal, VX_ERR_VGS_ILLEGAL_PARAM, "input illegal param: job callchnid -1"},
        {&h, 0, 8, 0, &type2, VX_ERR_VGS_ILLEGAL_PARAM, nullptr},
    };
    for (auto& r : rows) {
        vxk_log_clear();
        EXPECT_EQ(VGS_BeginJob(r.handle, r.pri, r.mod, r.chn, r.data), r.code) << (r.msg ? r.msg : "type 2");
        if (r.msg) {
            EXPECT_EQ(vxk_log_count(r.msg), 1) << r.msg;
        }
        EXPECT_EQ(VGS_QueryFreeJobNum(g_pstVgsCtx), 128u);
    }
    // The last channel of a caller and every priority are accepted.
    for (VX_U32 pri = 0; pri <= 2; ++pri) {
        ASSERT_EQ(VGS_BeginJob(&h, pri, 8, 127, &normal), 0);
        EXPECT_EQ(job(h)->enJobState, (VX_U32)VGS_JOB_STATE_CREATED);
        EXPECT_EQ(VGS_CancelJob(h), 0);
    }
}

TEST_F(VgsJobTest, EndRefusalsLeaveTheJobUsable) {
    const int h = begin(8, 3, VGS_JOB_TYPE_BYPASS, 7);
    EXPECT_EQ(VGS_EndJob(-1, 1, nullptr), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(VGS_EndJob(128, 1, nullptr), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(VGS_EndJob(h + 1, 1, nullptr), VX_ERR_VGS_ILLEGAL_PARAM);  // free record
    vxk_log_clear();
    EXPECT_EQ(VGS_EndJob(h, 1, nullptr), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(vxk_log_count("job from mod 8 dev 3 with handle 0 has no task"), 1);
    EXPECT_EQ(job(h)->enJobState, (VX_U32)VGS_JOB_STATE_CREATED);
    ASSERT_EQ(add_bypass(h, 7), 0);
    EXPECT_EQ(VGS_EndJob(h, 0, nullptr), 0);
    EXPECT_EQ(tags(task_calls()), std::vector<VX_U32>{7});
}

TEST_F(VgsJobTest, BypassAloneCompletesInsideEndWithoutJobCallback) {
    bypass(16, 2, 5);
    ASSERT_EQ(task_calls().size(), 1u);
    EXPECT_EQ(task_calls()[0].status, (VX_U32)VGS_TASK_FINISH_DONE);
    EXPECT_EQ(task_calls()[0].mod, 16);
    EXPECT_EQ(task_calls()[0].chn, 2);
    EXPECT_TRUE(job_calls().empty());
    EXPECT_EQ(vgs_double::submissions(), 0);
}

// Completion reaches each channel in the order its jobs were ended, whatever the
// order of the engine finishes; bypass jobs complete in their turn with status 1.
TEST_F(VgsJobTest, CompletionInSubmissionOrder) {
    struct Case {
        const char* name;
        std::vector<char> jobs;       // 'n' normal, 'b' bypass, in end order
        std::vector<int> finishes;    // indices of normal jobs, in finish order
        VX_U32 final_state;
        std::vector<VX_U32> job_status;
        VX_U32 task_status_normal;
    } cases[] = {
        {"reverse finishes", {'n', 'n'}, {1, 0}, VGS_JOB_STATE_PROCED, {1, 1}, 0},
        {"bypass behind a running job", {'n', 'b'}, {0}, VGS_JOB_STATE_PROCED, {1, 1}, 0},
        {"bypass between", {'n', 'b', 'n'}, {2, 0}, VGS_JOB_STATE_PROCED, {1, 1, 1}, 0},
        {"engine error", {'n', 'b'}, {0}, VGS_JOB_STATE_PROCERR, {2, 1}, 1},
    };
    for (auto& c : cases) {
        clear_calls();
        std::vector<int> h;
        for (size_t i = 0; i < c.jobs.size(); ++i) {
            const VX_U32 tag = 100 + static_cast<VX_U32>(i);
            h.push_back(c.jobs[i] == 'n' ? normal(8, 9, tag) : bypass(8, 9, tag));
        }
        vgs_double::start_waiting();
        for (size_t k = 0; k + 1 < c.finishes.size(); ++k) {
            vgs_double::finish(h[c.finishes[k]], c.final_state);
            EXPECT_TRUE(job_calls().empty()) << c.name;
        }
        vgs_double::finish(h[c.finishes.back()], c.final_state);
        std::vector<VX_U32> want_tags;
        for (size_t i = 0; i < c.jobs.size(); ++i) want_tags.push_back(100 + static_cast<VX_U32>(i));
        EXPECT_EQ(tags(job_calls()), want_tags) << c.name;
        EXPECT_EQ(statuses(job_calls()), c.job_status) << c.name;
        EXPECT_EQ(tags(task_calls()), want_tags) << c.name;
        EXPECT_EQ(task_calls()[0].status, c.task_status_normal) << c.name;
        EXPECT_EQ(VGS_QueryFreeJobNum(g_pstVgsCtx), 128u) << c.name;
    }
}

TEST_F(VgsJobTest, CancelRefusals) {
    const int running = normal(8, 1, 1);
    vgs_double::start_waiting();
    vxk_log_clear();
    EXPECT_EQ(VGS_CancelJob(running), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(vxk_log_count("cannot be canceled right now,it has been summit to hardware"), 1);
    EXPECT_EQ(VGS_CancelJob(-1), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(VGS_CancelJob(128), VX_ERR_VGS_ILLEGAL_PARAM);
    // A record never used is a free bypass record.
    EXPECT_EQ(VGS_CancelJob(100), VX_ERR_VGS_NOT_PERM);
    EXPECT_EQ(vxk_log_count("it has been free"), 1);
    vgs_double::finish(running, VGS_JOB_STATE_PROCED);
    EXPECT_EQ(statuses(job_calls()), std::vector<VX_U32>{1});
}

// A second cancel while the first is still completing the job (its callbacks run
// with the cancelling flag set): a bypass job says "now is canceling", a normal one
// is already past its cancellable states; a second cancel of the channel is refused.
TEST_F(VgsJobTest, CancelWhileCancelling) {
    static VX_S32 inner_job, inner_chn;
    static int handle;
    struct {
        VX_U32 type;
        bool by_channel;
        VX_S32 want_job;
    } rows[] = {
        {VGS_JOB_TYPE_BYPASS, false, VX_ERR_VGS_NOT_PERM},
        {VGS_JOB_TYPE_NORMAL, false, VX_ERR_VGS_ILLEGAL_PARAM},
        {VGS_JOB_TYPE_NORMAL, true, VX_ERR_VGS_ILLEGAL_PARAM},
    };
    for (auto& r : rows) {
        inner_job = inner_chn = 0;
        VgsJobData d{};
        d.enJobType = r.type;
        d.pJobCallBack = [](VX_S32 mod, VX_S32 chn, VgsJobData*) {
            inner_job = VGS_CancelJob(handle);
            inner_chn = VGS_CancelJobByModDev(mod, chn);
        };
        ASSERT_EQ(VGS_BeginJob(&handle, 0, 8, 4, &d), 0);
        if (r.type == VGS_JOB_TYPE_NORMAL) {
            add_engine_task(handle, 1);
            ASSERT_EQ(VGS_EndJob(handle, 1, nullptr), 0);
        } else {
            ASSERT_EQ(add_bypass(handle, 1), 0);
        }
        ASSERT_EQ(r.by_channel ? VGS_CancelJobByModDev(8, 4) : VGS_CancelJob(handle), 0);
        EXPECT_EQ(inner_job, r.want_job);
        EXPECT_EQ(inner_chn, r.by_channel ? VX_ERR_VGS_NOT_PERM : 0);
        EXPECT_EQ(vgs_double::cancel_flag(8, 4), 0);
        EXPECT_EQ(*VGS_QueueCancelingFlag(8, 4, g_pstVgsCtx), 0u);
    }
}

TEST_F(VgsJobTest, CancelOfEachStateReportsStatusThree) {
    const int created = begin(8, 0, VGS_JOB_TYPE_NORMAL, 1);
    add_engine_task(created, 1);
    const int waiting = normal(8, 1, 2);
    const int running = normal(8, 2, 3);
    const int behind = bypass(8, 2, 4);
    vgs_double::start_waiting();
    // waiting was started too: put a fresh waiting one behind the running job
    const int queued = normal(8, 2, 5);
    EXPECT_EQ(VGS_CancelJob(created), 0);
    EXPECT_EQ(VGS_CancelJob(behind), 0);  // processed bypass job, behind a running one
    EXPECT_EQ(VGS_CancelJob(queued), 0);
    EXPECT_EQ(tags(job_calls()), (std::vector<VX_U32>{1, 4, 5}));
    EXPECT_EQ(statuses(job_calls()), (std::vector<VX_U32>{3, 3, 3}));
    EXPECT_EQ(statuses(task_calls()), (std::vector<VX_U32>{2, 2, 2}));
    EXPECT_EQ(vgs_double::waiting(), std::vector<int>{});
    vgs_double::finish(waiting, VGS_JOB_STATE_PROCED);
    vgs_double::finish(running, VGS_JOB_STATE_PROCED);
    EXPECT_EQ(statuses(job_calls()), (std::vector<VX_U32>{3, 3, 3, 1, 1}));
}

// One channel holding more than 255 jobs: the channel cancel walks them all.
TEST_F(VgsJobTest, ChannelCancelReachesEveryJobOfALongQueue) {
    unload();
    load(400, 400);
    const int first = normal(43, 0, 0);
    vgs_double::start_waiting();
    for (int i = 1; i < 300; ++i) normal(43, 0, static_cast<VX_U32>(i));
    EXPECT_EQ(VGS_QueryBusyJobNum(43, 0, g_pstVgsCtx), 299u);
    ASSERT_EQ(VGS_CancelJobByModDev(43, 0), 0);
    EXPECT_EQ(job_calls().size(), 299u);
    EXPECT_EQ(VGS_QueryBusyJobNum(43, 0, g_pstVgsCtx), 0u);
    EXPECT_TRUE(vgs_double::waiting().empty());
    vgs_double::finish(first, VGS_JOB_STATE_PROCED);
    EXPECT_EQ(job_calls().size(), 300u);
}

TEST_F(VgsJobTest, RefusedSubmissionGoesBackToCreated) {
    const int h = begin(8, 6, VGS_JOB_TYPE_NORMAL, 1);
    add_engine_task(h, 1);
    vgs_double::refuse_next_submissions(1);
    vxk_log_clear();
    EXPECT_EQ(VGS_EndJob(h, 1, nullptr), VX_ERR_VGS_NOT_PERM);
    EXPECT_EQ(vxk_log_count("VGS_DrvCommSubmitJob err, job handle 0!"), 1);
    EXPECT_EQ(job(h)->enJobState, (VX_U32)VGS_JOB_STATE_CREATED);
    EXPECT_EQ(VGS_QueryBusyJobNum(8, 6, g_pstVgsCtx), 0u);
    // The channel's next job is not held up by the refused one.
    const int next = normal(8, 6, 2);
    vgs_double::start_waiting();
    vgs_double::finish(next, VGS_JOB_STATE_PROCED);
    EXPECT_EQ(tags(job_calls()), std::vector<VX_U32>{2});
    EXPECT_EQ(VGS_CancelJob(h), 0);
    EXPECT_EQ(statuses(job_calls()), (std::vector<VX_U32>{1, 3}));
}

// A bypass job queued behind a normal job that is then cancelled has nothing left
// to wait for: it completes at once, in its turn, with status 1.
TEST_F(VgsJobTest, BypassBehindACancelledJobCompletes) {
    const int n = normal(8, 7, 1);
    bypass(8, 7, 2);
    EXPECT_TRUE(job_calls().empty());
    ASSERT_EQ(VGS_CancelJob(n), 0);
    EXPECT_EQ(tags(job_calls()), (std::vector<VX_U32>{1, 2}));
    EXPECT_EQ(statuses(job_calls()), (std::vector<VX_U32>{3, 1}));
    EXPECT_EQ(VGS_QueryBusyJobNum(8, 7, g_pstVgsCtx), 0u);
}

// A cancel that meets a bypass job while its end is completing it is refused and
// leaves the job to its end.
TEST_F(VgsJobTest, CancelOfASummittingBypassJob) {
    static VX_S32 inner;
    static int handle;
    inner = 0;
    VgsJobData d{};
    ASSERT_EQ(VGS_BeginJob(&handle, 0, 8, 8, &d), 0);
    VgsTaskData t = task_data(8, 8, 1);
    t.pCallBack = [](VX_S32, VX_S32, VgsTaskData*) { inner = VGS_CancelJob(handle); };
    ASSERT_EQ(VGS_AddBypassTask(handle, &t), 0);
    ASSERT_EQ(VGS_EndJob(handle, 1, nullptr), 0);
    EXPECT_EQ(inner, VX_ERR_VGS_NOT_PERM);
    EXPECT_EQ(job(handle)->enJobState, (VX_U32)VGS_JOB_STATE_FREE);
}

TEST_F(VgsJobTest, NewJobDataAtEndReplacesTheStoredData) {
    const int h = begin(8, 0, VGS_JOB_TYPE_BYPASS, 1);
    add_bypass(h, 1);
    VgsJobData d = job(h)->stJobData;
    d.au32PrivateData[0] = 77;
    const int n = normal(8, 0, 2);  // keeps the bypass job queued so its callback runs
    (void)n;
    ASSERT_EQ(VGS_EndJob(h, 0, &d), 0);
    EXPECT_EQ(job(h)->u32SortFlag, 0u);
    vgs_double::start_waiting();
    vgs_double::finish(n, VGS_JOB_STATE_PROCED);
    EXPECT_EQ(tags(job_calls()), (std::vector<VX_U32>{2, 77}));
}

}  // namespace
