#include "vgs_harness.h"

#include <cstring>

#include "vboard/board.h"
#include "vxk_standin_platform.h"

namespace {
// One mutex for both record lists: callbacks append under it and readers copy under it.
std::mutex g_calls;
std::vector<VgsCall> g_job_calls, g_task_calls;

// Stores the job's finish status, and its first private word as the tag begin put there.
void on_job(VX_S32 mod, VX_S32 chn, VgsJobData* d) {
    std::lock_guard<std::mutex> g(g_calls);
    g_job_calls.push_back({mod, chn, d->u32JobFinishStat, d->au32PrivateData[0]});
}
void on_task(VX_S32 mod, VX_S32 chn, VgsTaskData* t) {
    std::lock_guard<std::mutex> g(g_calls);
    g_task_calls.push_back({mod, chn, t->u32FinishStat, t->au32PrivateData[0]});
}
}  // namespace

VIDEO_FRAME_INFO_S vgs_picture(VX_U32 w, VX_U32 h, VX_U32 fmt) {
    VIDEO_FRAME_INFO_S p;
    std::memset(&p, 0, sizeof p);
    p.stVFrame.u32Width = w;
    p.stVFrame.u32Height = h;
    p.stVFrame.enPixelFormat = fmt;
    // Rounds the width up to a multiple of 16: 1920 stays 1920 and 100 becomes 112.
    p.stVFrame.u32Stride[0] = p.stVFrame.u32Stride[1] = (w + 15) & ~15u;
    p.stVFrame.u32PhyAddr[0] = 0x10000000;
    p.stVFrame.u32PhyAddr[1] = 0x10400000;
    return p;
}

void VgsTest::SetUp() {
    vxk_reset();
    vgs_test_layer_reset();
    clear_calls();
    vxk_peers_register();
    // With 0 here, registration does not run the base's init; load calls it itself after
    // VGS_ModInit.
    vxk_base_set_init_on_register(0);
}

void VgsTest::TearDown() {
    // Draining comes before the pool checks, so jobs a failed test left running give back their
    // records first.
    if (loaded_ && HasFailure()) vgs_test_layer_drain();
    if (loaded_) {
        // The counts are compared only in the ready state; a test that stopped the module, or
        // cleared check_pools_, skips them.
        if (check_pools_ && g_enVgsModState == VGS_MOD_STATE_READY) {
            EXPECT_EQ(VGS_QueryFreeJobNum(g_pstVgsCtx), max_vgs_job);
            EXPECT_EQ(VGS_QueryFreeTaskNum(&g_pstVgsCtx->stTaskPool), max_vgs_task);
            EXPECT_EQ(VGS_QueryBusyTotalJobNum(g_pstVgsCtx), 0u);
            EXPECT_EQ(VGS_QueryProcTotalJobNum(g_pstVgsCtx), 0u);
        }
        // Unloads before the checks below, which expect the device node, the proc entry and the
        // export table to be gone.
        unload();
    }
    EXPECT_EQ(vxk_spin_depth(), 0);
    EXPECT_EQ(vxk_panic_count(), 0) << (vxk_panic_count() ? vxk_panic_text(0) : "");
    EXPECT_EQ(vxk_dev_records(), 0);
    EXPECT_EQ(vxk_vb_underflows(), 0);
    EXPECT_FALSE(vboard::device_registered("/dev/vgs"));
    EXPECT_EQ(vxk_proc_exists("vgs"), 0);
    EXPECT_EQ(CMPI_GetModuleFuncById(VX_ID_VGS), nullptr);
    vxk_peers_unregister();
}

// The parameters are set before VGS_ModInit, which reads them. loaded_ is set between the two
// asserts so that a failing base init still unloads in TearDown.
void VgsTest::load(VX_U32 jobs, VX_U32 tasks, VX_U32 nodes, VX_U32 weight) {
    max_vgs_job = jobs;
    max_vgs_task = tasks;
    max_vgs_node = nodes;
    weight_threshold = weight;
    ASSERT_EQ(VGS_ModInit(), 0);
    loaded_ = true;
    ASSERT_EQ(vxk_base_init(VX_ID_VGS), 0);
}

void VgsTest::unload() {
    vxk_base_notify(VX_ID_VGS, 17);
    vxk_base_exit(VX_ID_VGS);
    VGS_ModExit();
    loaded_ = false;
}

int VgsTest::begin(int mod, int chn, VX_U32 type, VX_U32 tag, bool job_callback) {
    VgsJobData d{};
    d.au32PrivateData[0] = tag;
    d.enJobType = type;
    d.pJobCallBack = job_callback ? on_job : nullptr;
    VX_S32 h = -1;
    // If the begin fails, the test gets a nonfatal failure and a handle of -1.
    EXPECT_EQ(VGS_BeginJob(&h, 0, mod, chn, &d), 0);
    return h;
}

VgsTaskData VgsTest::task_data(int mod, int chn, VX_U32 tag, VX_U32 own) const {
    VgsTaskData t;
    std::memset(&t, 0, sizeof t);
    t.u32ImgOwn = own;
    t.au32PrivateData[0] = tag;
    t.pCallBack = on_task;
    t.enCallModId = mod;
    t.s32CallChnId = chn;
    return t;
}

VX_S32 VgsTest::add_bypass(int handle, VX_U32 tag, VX_U32 own) {
    VgsJob* j = job(handle);
    // The task copies the caller's ids from the job record, so the task callback records the same
    // module and channel.
    VgsTaskData t = task_data(j->enModId, j->s32ChnId, tag, own);
    return VGS_AddBypassTask(handle, &t);
}

void VgsTest::add_engine_task(int handle, VX_U32 tag) {
    VgsJob* j = job(handle);
    VgsTaskData t = task_data(j->enModId, j->s32ChnId, tag);
    // Sizes the task checks would let through: the scaler set-up divides by them.
    t.stImgIn.stVFrame.u32Width = t.stImgIn.stVFrame.u32Height = 64;
    t.stImgOut.stVFrame.u32Width = t.stImgOut.stVFrame.u32Height = 64;
    ASSERT_EQ(VGS_AddTaskNode(j, &t, VGS_TASK_TYPE_ONLINE, nullptr), 0);
}

std::vector<VgsCall> VgsTest::job_calls() {
    std::lock_guard<std::mutex> g(g_calls);
    // Returns a copy, so the caller can index it while callbacks keep appending.
    return g_job_calls;
}
std::vector<VgsCall> VgsTest::task_calls() {
    std::lock_guard<std::mutex> g(g_calls);
    return g_task_calls;
}
void VgsTest::clear_calls() {
    std::lock_guard<std::mutex> g(g_calls);
    g_job_calls.clear();
    g_task_calls.clear();
}
