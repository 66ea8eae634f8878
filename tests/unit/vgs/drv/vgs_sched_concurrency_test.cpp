// Several callers submitting while the interrupt completes batches on its own
// thread, and a stop notified while a batch is on the engine (run under TSan).
#include <atomic>
#include <map>
#include <thread>

#include "vgs_drv_comm.h"
#include "vgs_hal_double.h"
#include "vgs_harness.h"

namespace {

class VgsSchedConcurrencyTest : public VgsTest {};

TEST_F(VgsSchedConcurrencyTest, CallersAndInterruptThread) {
    load(128, 200, 200, 2);
    const int kCallers = 4, kJobs = 60;
    std::atomic<bool> done{false};
    std::thread irq([&] {
        while (!done) {
            if (__atomic_load_n(&g_pstVgsDrvCtx->bBusy, __ATOMIC_ACQUIRE)) hal_double::raise();
            std::this_thread::yield();
        }
    });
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
    done = true;
    irq.join();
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
        hal_double::raise();
    });
    vxk_base_notify(VX_ID_VGS, 17);
    pump.join();
    std::vector<std::pair<VX_U32, VX_U32>> got;
    for (auto& c : job_calls()) got.push_back({c.tag, c.status});
    EXPECT_EQ(got, (std::vector<std::pair<VX_U32, VX_U32>>{{0, 1}, {1, 3}, {2, 3}}));
    EXPECT_EQ(VGS_DrvQueryFreeJobNum(&g_pstVgsDrvCtx->stDrvJobBuf), 128u);
    EXPECT_EQ(VGS_DrvQueryFreeNodeNum(&g_pstVgsDrvCtx->stDrvVgsNodeBuf), 200u);
}

}  // namespace
