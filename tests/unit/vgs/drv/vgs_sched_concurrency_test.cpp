// Several callers submitting while the engine thread runs the lists and its
// interrupt completes batches, a stop notified while a batch is on the engine, and the stop with a user
// command still inside the device (run under TSan).
#include <fcntl.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/platform.h"
#include "vgs_drv_comm.h"
#include "vgs_engine_ctl.h"
#include "vgs_harness.h"
#include "vgs_ioctl.h"

namespace {

class VgsSchedConcurrencyTest : public VgsTest {};

TEST_F(VgsSchedConcurrencyTest, CallersAndInterruptThread) {
    load(128, 200, 200, 2);
    const int kCallers = 4, kJobs = 60;
    vxk_vgs_set_threaded(1);  // the engine thread runs each list and raises the interrupt
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < kJobs; ++i) {
                VgsJobData d{};
                d.enJobType = VGS_JOB_TYPE_NORMAL;
                d.au32PrivateData[0] = static_cast<VX_U32>(i);
                d.pJobCallBack = [](VX_S32, VX_S32, VgsJobData*) {};
                VX_S32 h;
                // A full pool only means waiting for the interrupt to free records.
                while (VGS_BeginJob(&h, 0, 8, c, &d) == VX_ERR_VGS_NOBUF) std::this_thread::yield();
                VgsTaskData t = task_data(8, c, static_cast<VX_U32>(i));
                t.stImgIn.stVFrame.u32Width = t.stImgOut.stVFrame.u32Width = 1920;
                t.stImgIn.stVFrame.u32Height = t.stImgOut.stVFrame.u32Height = 1080;
                while (VGS_AddTaskNode(job(h), &t, VGS_TASK_TYPE_ONLINE, nullptr) == VX_ERR_VGS_NOBUF)
                    std::this_thread::yield();
                EXPECT_EQ(VGS_EndJob(h, 1, nullptr), 0);
            }
        });
    }
    for (auto& t : callers) t.join();
    while (task_calls().size() < static_cast<size_t>(kCallers * kJobs)) std::this_thread::yield();
    vxk_vgs_set_threaded(0);
    // Every list ran to its last node: the expected node id and status each time.
    EXPECT_EQ(g_pstVgsDrvCtx->au32NodeIdErr[0], 0u);
    EXPECT_EQ(g_pstVgsDrvCtx->u32IntErr, 0u);
    EXPECT_EQ(static_cast<int>(g_pstVgsDrvCtx->u32IntOk), vxk_vgs_irqs());
    EXPECT_EQ(vxk_log_count("err!"), 0);
    std::map<int, std::vector<VX_U32>> per_chn;
    for (auto& c : task_calls()) {
        EXPECT_EQ(c.status, 0u);
        per_chn[c.chn].push_back(c.tag);
    }
    for (auto& kv : per_chn) {
        ASSERT_EQ(kv.second.size(), static_cast<size_t>(kJobs));
        for (int i = 0; i < kJobs; ++i) EXPECT_EQ(kv.second[i], static_cast<VX_U32>(i)) << kv.first;
    }
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&g_pstVgsDrvCtx->stDrvVgsNodeBuf), 200u);
}

// Notify while a batch is on the engine: it waits for the interrupt (raised from
// another thread), then completes what waited as cancelled.
TEST_F(VgsSchedConcurrencyTest, NotifyWaitsForTheRunningBatch) {
    load();
    for (int i = 0; i < 3; ++i) {
        const int h = begin(8, 0, VGS_JOB_TYPE_NORMAL, static_cast<VX_U32>(i));
        add_engine_task(h, static_cast<VX_U32>(i));
        ASSERT_EQ(VGS_EndJob(h, 1, nullptr), 0);
    }
    std::thread pump([&] {
        while (!__atomic_load_n(&g_pstVgsDrvCtx->bExiting, __ATOMIC_ACQUIRE)) std::this_thread::yield();
        vgs_engine::raise_irq();
    });
    vxk_base_notify(VX_ID_VGS, 17);
    pump.join();
    std::vector<std::pair<VX_U32, VX_U32>> got;
    for (auto& c : job_calls()) got.push_back({c.tag, c.status});
    EXPECT_EQ(got, (std::vector<std::pair<VX_U32, VX_U32>>{{0, 1}, {1, 3}, {2, 3}}));
    EXPECT_EQ(VGS_DrvQueryFreeJobNum(&g_pstVgsDrvCtx->stDrvJobBuf), 128u);
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&g_pstVgsDrvCtx->stDrvVgsNodeBuf), 200u);
}

// A user asleep in end-and-wait on a job behind a batch on the engine, then the
// stop: the waiter returns 0 and the exit frees the records only after it has left.
TEST_F(VgsSchedConcurrencyTest, UserWaiterThroughTheStop) {
    load();
    const int held = begin(8, 0, VGS_JOB_TYPE_NORMAL, 7);
    add_engine_task(held, 7);
    ASSERT_EQ(VGS_EndJob(held, 1, nullptr), 0);
    ASSERT_EQ(vgs_engine::starts(), 1);
    const int fd = plat_open("/dev/vgs", O_RDWR);
    ASSERT_GE(fd, 0);
    VX_S32 user = -1;
    ASSERT_EQ(plat_ioctl(fd, VGS_BEGIN_JOB_CTRL, &user), 0);
    add_engine_task(user, 8);
    std::atomic<int> waited{1};
    std::thread waiter([&] {
        VX_S32 h = user;
        waited = plat_ioctl(fd, VGS_END_JOB_CTRL, &h);
    });
    while (vxk_sleepers() == 0 && waited == 1) std::this_thread::yield();
    EXPECT_EQ(waited.load(), 1) << "the waiter returned before it slept";
    EXPECT_EQ(vgs_engine::starts(), 1);  // the user's job waits behind the batch
    std::thread pump([&] {
        while (!__atomic_load_n(&g_pstVgsDrvCtx->bExiting, __ATOMIC_ACQUIRE)) std::this_thread::yield();
        vgs_engine::raise_irq();
    });
    vxk_base_notify(VX_ID_VGS, VGS_EVENT_STOP);
    pump.join();
    vxk_base_exit(VX_ID_VGS);
    waiter.join();
    EXPECT_EQ(waited.load(), 0);
    EXPECT_EQ(osal_atomic_read(&s_stVgsUserRef), 0);
    std::vector<std::pair<VX_U32, VX_U32>> tasks;
    for (auto& c : task_calls()) tasks.push_back({c.tag, c.status});
    EXPECT_EQ(tasks, (std::vector<std::pair<VX_U32, VX_U32>>{{7, 0}, {8, 2}}));
    ASSERT_EQ(job_calls().size(), 1u);  // the user's job has no callback
    EXPECT_EQ(job_calls()[0].status, 1u);
    EXPECT_EQ(plat_close(fd), 0);
}

// The exit frees the job records a command may still be reading (an end-and-wait
// asleep on one): it waits until the last command has left, woken by that command.
TEST_F(VgsSchedConcurrencyTest, ExitWaitsForTheLastUserCommand) {
    load();
    const int fd = plat_open("/dev/vgs", O_RDWR);
    ASSERT_GE(fd, 0);
    osal_atomic_inc_return(&s_stVgsUserRef);  // a command still inside
    vxk_base_notify(VX_ID_VGS, VGS_EVENT_STOP);
    std::atomic<bool> exited{false};
    std::thread base([&] {
        vxk_base_exit(VX_ID_VGS);
        exited = true;
    });
    while (vxk_sleepers() == 0 && !exited) std::this_thread::yield();
    EXPECT_FALSE(exited.load());
    EXPECT_NE(__atomic_load_n(&g_pstVgsCtx, __ATOMIC_RELAXED), nullptr);
    osal_atomic_dec_return(&s_stVgsUserRef);
    // Refused, yet the last command out: it wakes the exit.
    VX_S32 h = -1;
    EXPECT_EQ(plat_ioctl(fd, VGS_BEGIN_JOB_CTRL, &h), VX_ERR_VGS_NOTREADY);
    base.join();
    EXPECT_TRUE(exited.load());
    EXPECT_EQ(g_pstVgsCtx, nullptr);
    EXPECT_EQ(g_enVgsModState, static_cast<VX_U32>(VGS_MOD_STATE_EXIT));
    EXPECT_EQ(plat_close(fd), 0);
}

}  // namespace
