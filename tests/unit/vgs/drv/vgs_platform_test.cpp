// The module as the kernel loads it: module entry, platform driver bound to the
// board's device, probe and remove with the mapping, the interrupt number and each
// load step failing, the engine interrupt raised on its own thread, and a user
// command arriving the moment the device node appears.
#include <errno.h>
#include <fcntl.h>

#include <thread>

#include "platform/platform.h"
#include "vgs_drv_comm.h"
#include "vgs_engine_ctl.h"
#include "vgs_harness.h"
#include "vgs_ioctl.h"

namespace {

class VgsPlatformTest : public VgsTest {
protected:
    void SetUp() override {
        VgsTest::SetUp();
        blocks_ = vxk_mmz_blocks();
    }
    void TearDown() override {
        EXPECT_EQ(vxk_platform_drivers(), 0);
        EXPECT_EQ(vxk_platform_bound(), 0);
        EXPECT_EQ(vxk_platform_mapped(), 0);
        EXPECT_EQ(vxk_irq_lines(), 0);
        EXPECT_EQ(pVgsReg[0], nullptr);
        EXPECT_EQ(vxk_mmz_blocks(), blocks_);
        VgsTest::TearDown();
    }
    // The base's side of a whole life: init, notify 17, exit.
    void base_cycle(int init_result) {
        EXPECT_EQ(vxk_base_init(VX_ID_VGS), init_result);
        vxk_base_notify(VX_ID_VGS, 17);
        vxk_base_exit(VX_ID_VGS);
    }
    int blocks_ = 0;
};

TEST_F(VgsPlatformTest, ProbeMapsTheWindowAndTakesTheInterruptRaisedOnItsOwnThread) {
    ASSERT_EQ(vxk_module_load(), 0);
    EXPECT_EQ(vxk_platform_bound(), 1);
    EXPECT_EQ(vxk_platform_probe_result(), 0);
    EXPECT_EQ(vgs_irq, 67u);
    EXPECT_NE(pVgsReg[0], nullptr);
    EXPECT_EQ(vxk_platform_mapped(), 1);
    EXPECT_EQ(vxk_dev_registered("/dev/vgs"), 1);
    EXPECT_EQ(vxk_irq_installed(67), 0);  // the handler comes with init, not the load

    ASSERT_EQ(vxk_base_init(VX_ID_VGS), 0);
    EXPECT_EQ(vxk_irq_installed(67), 1);
    const int h = begin(8, 0, VGS_JOB_TYPE_NORMAL, 5);
    add_engine_task(h, 5);
    ASSERT_EQ(VGS_EndJob(h, 1, nullptr), 0);
    ASSERT_EQ(vgs_engine::starts(), 1);
    int rc = 0;
    std::thread irq([&] { rc = vxk_irq_raise(67); });
    irq.join();
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(job_calls().size(), 1u);
    EXPECT_EQ(job_calls()[0].status, 1u);
    EXPECT_EQ(task_calls().size(), 1u);
    EXPECT_EQ(VGS_QueryFreeJobNum(g_pstVgsCtx), max_vgs_job);

    vxk_base_notify(VX_ID_VGS, 17);
    vxk_base_exit(VX_ID_VGS);
    EXPECT_EQ(vxk_irq_installed(67), 0);
    EXPECT_EQ(vxk_irq_raise(67), -1);
    vxk_module_unload();
    EXPECT_EQ(vxk_log_count("unload vgs.ko ...OK!"), 1);
}

// Each probe and load step failing in turn; after the base's calls and rmmod every
// registry is back where it was, nothing undone twice.
TEST_F(VgsPlatformTest, ProbeAndLoadFailures) {
    struct {
        const char* service;
        int probe;    // the probe's result
        int bound;    // device bound after the probe
        bool loaded;  // load steps went through
        int init;     // the base's init
        VX_U32 irq;   // vgs_irq after the probe
    } rows[] = {
        {"platform_get_resource", -EINVAL, 0, false, -2, 67},
        {"ioremap_resource", -EBUSY, 0, false, -2, 67},
        {"platform_get_irq", 0, 1, true, -1, 0},  // the request of line 0 is refused
        {"createdev", 0, 1, false, -2, 67},
        {"registerdevice", 0, 1, false, -2, 67},
        {"register_module", 0, 1, false, -2, 67},
        {"proc_create", 0, 1, false, -2, 67},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.service);
        vgs_irq = 67;
        vxk_log_clear();
        vxk_inject(r.service, 0, 1);
        ASSERT_EQ(vxk_module_load(), 0);  // the driver registers whatever its probe did
        vxk_inject_clear();
        EXPECT_EQ(vxk_platform_probe_result(), r.probe);
        EXPECT_EQ(vxk_platform_bound(), r.bound);
        EXPECT_EQ(vxk_platform_mapped(), r.bound);
        EXPECT_EQ(pVgsReg[0] != nullptr, r.bound == 1);
        EXPECT_EQ(vgs_irq, r.irq);
        EXPECT_EQ(vxk_log_count("cannot find vgs IRQ"), r.irq == 0 ? 1 : 0);
        EXPECT_EQ(vxk_log_count("load vgs.ko ...OK!"), r.loaded ? 1 : 0);
        EXPECT_EQ(vxk_log_count("load vgs.ko ....fail!"), r.bound && !r.loaded ? 1 : 0);
        EXPECT_EQ(vxk_dev_registered("/dev/vgs"), r.loaded ? 1 : 0);
        EXPECT_EQ(vxk_proc_exists("vgs"), r.loaded ? 1 : 0);
        base_cycle(r.init);
        EXPECT_EQ(g_enVgsModState, (VX_U32)VGS_MOD_STATE_EXIT);
        EXPECT_EQ(vxk_irq_lines(), 0);
        vxk_module_unload();
        EXPECT_EQ(vxk_log_count("unload vgs.ko ...OK!"), r.loaded ? 1 : 0);
        EXPECT_EQ(vxk_platform_drivers(), 0);
        EXPECT_EQ(vxk_platform_bound(), 0);
        EXPECT_EQ(vxk_platform_mapped(), 0);
        EXPECT_EQ(pVgsReg[0], nullptr);
        EXPECT_EQ(vxk_dev_records(), 0);
        EXPECT_EQ(vxk_proc_exists("vgs"), 0);
        EXPECT_EQ(CMPI_GetModuleFuncById(VX_ID_VGS), nullptr);
        EXPECT_EQ(vxk_mmz_blocks(), blocks_);
    }
}

// A user process that opens "/dev/vgs" as soon as it appears, before the load has
// finished: its command is refused as not ready and leaves the user count at 0.
long g_early_result = 0;
int g_early_errno = 0;
void early_user(const char* path) {
    if (std::string(path) != "/dev/vgs") return;
    const int fd = plat_open(path, O_RDWR);
    VX_S32 h = -1;
    errno = 0;
    g_early_result = plat_ioctl(fd, VGS_BEGIN_JOB_CTRL, &h);
    g_early_errno = errno;
    plat_close(fd);
}

TEST_F(VgsPlatformTest, CommandTheMomentTheNodeAppears) {
    g_early_result = 0;
    vxk_dev_set_register_hook(early_user);
    ASSERT_EQ(vxk_module_load(), 0);
    vxk_dev_set_register_hook(nullptr);
    EXPECT_EQ(g_early_result, (long)VX_ERR_VGS_NOTREADY);
    VX_S32 state = 0;
    VGS_QueryState(&state);
    EXPECT_EQ(state, 17);  // free: the early command left the count at 0
    base_cycle(0);
    vxk_module_unload();
}

}  // namespace
