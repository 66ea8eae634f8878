// The kernel stand-in's services behind the video graphics driver: interrupt lines,
// the platform device binding and register mapping, per-user VB use counts, and the
// system and video process modules' slots.
#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "vx_osal_platform.h"
#include "vx_peer_vgs.h"
#include "vxk_standin.h"
#include "vxk_standin_platform.h"

namespace {

class VgsStandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        vxk_reset();
        vxk_peers_register();
    }
    void TearDown() override {
        vxk_peers_unregister();
        EXPECT_EQ(vxk_irq_lines(), 0);
    }
};

std::thread::id g_handler_thread;
int g_handler_calls = 0;
int handler(int irq, void* cookie) {
    g_handler_thread = std::this_thread::get_id();
    ++g_handler_calls;
    return irq == 67 && cookie == &g_handler_calls ? 1 : 2;
}
int sleeping_handler(int, void*) {
    osal_kfree(osal_kmalloc(16, 0));
    return 1;
}

TEST_F(VgsStandinTest, InterruptLines) {
    EXPECT_EQ(osal_request_irq(0, handler, nullptr, "VGS0", &g_handler_calls), -EINVAL);
    EXPECT_EQ(vxk_irq_raise(67), -1);  // nothing installed
    ASSERT_EQ(osal_request_irq(67, handler, nullptr, "VGS0", &g_handler_calls), 0);
    EXPECT_EQ(osal_request_irq(67, handler, nullptr, "VGS0", &g_handler_calls), -EBUSY);
    EXPECT_EQ(vxk_irq_lines(), 1);

    g_handler_calls = 0;
    int rc = 0;
    std::thread t([&] { rc = vxk_irq_raise(67); });
    // The raiser's id is read before join, because a joined std::thread reports a default id; the
    // handler must have run synchronously on that same thread.
    const std::thread::id raiser = t.get_id();
    t.join();
    EXPECT_EQ(rc, 1);  // the handler's own result, with its cookie
    EXPECT_EQ(g_handler_calls, 1);
    EXPECT_EQ(g_handler_thread, raiser);

    EXPECT_DEATH(osal_free_irq(67, nullptr), "freed that is not installed with that cookie");
    EXPECT_DEATH(osal_free_irq(68, &g_handler_calls), "freed that is not installed");
    osal_free_irq(67, &g_handler_calls);
    EXPECT_EQ(vxk_irq_installed(67), 0);
    EXPECT_EQ(vxk_irq_raise(67), -1);

    // The next request_irq fails, with none skipped and one failed; the failure shows as -EBUSY
    // and leaves no line installed.
    vxk_inject("request_irq", 0, 1);
    EXPECT_EQ(osal_request_irq(67, handler, nullptr, "VGS0", nullptr), -EBUSY);
    EXPECT_EQ(vxk_irq_lines(), 0);
}

TEST_F(VgsStandinTest, HandlersRunInInterruptContext) {
    ASSERT_EQ(osal_request_irq(67, sleeping_handler, nullptr, "VGS0", nullptr), 0);
    EXPECT_DEATH(vxk_irq_raise(67), "osal_kmalloc may sleep but is called in interrupt context");
    osal_free_irq(67, nullptr);
}

int g_probes = 0, g_removes = 0;
void* g_window = nullptr;
// Maps memory resource 0 and keeps the result in g_window even when it is an error pointer, so the
// test can read the error back; a missing interrupt (0) is only logged, and the probe still
// succeeds.
int probe(platform_device* pdev) {
    ++g_probes;
    g_window = devm_ioremap_resource(&pdev->dev, osal_platform_get_resource(pdev, IORESOURCE_MEM, 0));
    if (IS_ERR(g_window)) return static_cast<int>(PTR_ERR(g_window));
    if (osal_platform_get_irq(pdev, 0) == 0) dev_err(&pdev->dev, "no irq %d\n", 0);
    return 0;
}
int remove_dev(platform_device*) {
    ++g_removes;
    return 0;
}
// Each table ends with an all-empty entry; kMatch names the VGS device and kOther a different one,
// so only drivers using kMatch can be probed.
const of_device_id kMatch[] = {{"", "", "vexalon,vx88xx_vgs", nullptr}, {"", "", "", nullptr}};
const of_device_id kOther[] = {{"", "", "vexalon,vx88xx_venc", nullptr}, {"", "", "", nullptr}};

TEST_F(VgsStandinTest, PlatformDeviceBinding) {
    platform_driver other = {probe, remove_dev, {"other", kOther}};
    platform_driver vgs = {probe, remove_dev, {"vx88xx_vgs", kMatch}};
    platform_driver second = {probe, remove_dev, {"second", kMatch}};
    g_probes = g_removes = 0;

    ASSERT_EQ(osal_platform_driver_register(&other), 0);
    EXPECT_EQ(g_probes, 0);  // its table does not name the device
    ASSERT_EQ(osal_platform_driver_register(&vgs), 0);
    EXPECT_EQ(osal_platform_driver_register(&vgs), -EBUSY);
    ASSERT_EQ(g_probes, 1);
    ASSERT_FALSE(IS_ERR(g_window));
    EXPECT_EQ(vxk_platform_bound(), 1);
    EXPECT_EQ(vxk_platform_mapped(), 1);
    static_cast<unsigned char*>(g_window)[VXK_VGS_REG_SIZE - 1] = 1;  // the whole window is writable
    // A second matching driver registers but is not probed because the device is already bound,
    // and unregistering it calls no remove.
    ASSERT_EQ(osal_platform_driver_register(&second), 0);
    EXPECT_EQ(g_probes, 1);  // the device is taken
    osal_platform_driver_unregister(&second);
    EXPECT_EQ(g_removes, 0);
    osal_platform_driver_unregister(&vgs);
    EXPECT_EQ(g_removes, 1);
    EXPECT_EQ(vxk_platform_mapped(), 0);
    EXPECT_EQ(vxk_platform_bound(), 0);

    // Failing probes leave the device unbound and nothing mapped; no interrupt is logged.
    const struct {
        const char* service;
        long error;
    } rows[] = {{"platform_get_resource", -EINVAL}, {"ioremap_resource", -EBUSY}};
    for (auto& r : rows) {
        vxk_inject(r.service, 0, 1);
        ASSERT_EQ(osal_platform_driver_register(&vgs), 0) << r.service;
        EXPECT_EQ(PTR_ERR(g_window), r.error) << r.service;
        EXPECT_EQ(vxk_platform_probe_result(), r.error) << r.service;
        EXPECT_EQ(vxk_platform_bound(), 0) << r.service;
        EXPECT_EQ(vxk_platform_mapped(), 0) << r.service;
        osal_platform_driver_unregister(&vgs);
    }
    EXPECT_EQ(g_removes, 1);
    vxk_log_clear();
    // With platform_get_irq failing, the probe's missing-interrupt line must be logged once,
    // matched in full including the device's name.
    vxk_inject("platform_get_irq", 0, 1);
    ASSERT_EQ(osal_platform_driver_register(&vgs), 0);
    EXPECT_EQ(vxk_log_count("L3 M-1 13150000.vgs: no irq 0"), 1);
    osal_platform_driver_unregister(&vgs);
    osal_platform_driver_unregister(&other);
    EXPECT_EQ(vxk_platform_drivers(), 0);
    EXPECT_DEATH(osal_platform_driver_unregister(&vgs), "not registered");
}

// osal_ioaddress maps addresses in the register window linearly onto one buffer: base + 0x2FC
// gives a + 0x2FC, and a byte written through one pointer is read through the other; address 0 and
// an injected failure both give nullptr.
TEST_F(VgsStandinTest, RegisterAddresses) {
    auto* a = static_cast<unsigned char*>(osal_ioaddress(VXK_VGS_REG_BASE));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(osal_ioaddress(VXK_VGS_REG_BASE + 0x2FC), a + 0x2FC);
    a[0x2FC] = 7;
    EXPECT_EQ(static_cast<unsigned char*>(osal_ioaddress(VXK_VGS_REG_BASE + 0x2FC))[0], 7);
    EXPECT_EQ(osal_ioaddress(0), nullptr);
    vxk_inject("ioaddress", 0, 1);
    EXPECT_EQ(osal_ioaddress(VXK_VGS_REG_BASE), nullptr);
}

TEST_F(VgsStandinTest, VbUseCountsPerUser) {
    const VX_EXPORT_FN* vb = CMPI_GetModuleFuncById(VX_ID_VB);
    auto by_size = reinterpret_cast<FN_VB_GetBlkBySize>(vb[VB_SLOT_GET_BLK_BY_SIZE]);
    auto to_phys = reinterpret_cast<FN_VB_HandleToU32>(vb[VB_SLOT_HANDLE_TO_PHYS]);
    auto to_pool = reinterpret_cast<FN_VB_HandleToU32>(vb[VB_SLOT_HANDLE_TO_POOL]);
    auto add = reinterpret_cast<FN_VB_User>(vb[VB_SLOT_ADD_USER]);
    auto sub = reinterpret_cast<FN_VB_User>(vb[VB_SLOT_SUB_USER]);
    const VX_U32 pool = vxk_vb_create_user_pool(4096);
    // The block comes from the user pool just created for 4096 bytes, and the 2 passed here
    // already counts one use for user 2.
    const VX_U32 blk = by_size(4096, 2, nullptr);
    ASSERT_NE(blk, VB_INVALID_HANDLE);
    ASSERT_EQ(to_pool(blk), pool);
    const VX_U32 phys = to_phys(blk);
    // An address 64 bytes into the block counts against that block; after these two adds the pool
    // holds 3 uses, 2 by user 2 and 1 by user 6.
    EXPECT_EQ(add(pool, phys + 64, 6), 0);
    EXPECT_EQ(add(pool, phys, 2), 0);
    EXPECT_EQ(vxk_vb_pool_uses(pool), 3);
    EXPECT_EQ(vxk_vb_user_uses(pool, 2), 2);
    EXPECT_EQ(vxk_vb_user_uses(pool, 6), 1);
    EXPECT_EQ(sub(pool, phys, 6), 0);
    // Subtracting past a user's own count fails with -1 and is counted as an underflow even though
    // user 2 still holds uses; the pool count stays 2.
    EXPECT_EQ(sub(pool, phys, 6), -1);  // 6 holds nothing more, though 2 does
    EXPECT_EQ(vxk_vb_underflows(), 1);
    EXPECT_EQ(vxk_vb_pool_uses(pool), 2);
    EXPECT_EQ(sub(pool, phys, 2), 0);
    EXPECT_EQ(sub(pool, phys, 2), 0);
    EXPECT_EQ(vxk_vb_pool_uses(pool), 0);
    EXPECT_EQ(vxk_vb_user_uses(pool, 2), 0);
    EXPECT_EQ(vxk_vb_underflows(), 1);
    EXPECT_EQ(reinterpret_cast<FN_VB_DestroyPool>(vb[VB_SLOT_DESTROY_POOL])(pool), 0);
}

TEST_F(VgsStandinTest, SystemAndVideoProcessSlots) {
    const VX_EXPORT_FN* sys = CMPI_GetModuleFuncById(VX_ID_SYS);
    const VX_MPP_CHN_S chn = {45, 0, 0};
    VX_U32 one = 1, zero = 0;
    auto ctrl = reinterpret_cast<FN_SYS_DrvCtrl>(sys[SYS_SLOT_DRV_CTRL]);
    EXPECT_EQ(ctrl(&chn, SYS_DRV_CTRL_RESET, &one), 0);
    EXPECT_EQ(ctrl(&chn, SYS_DRV_CTRL_RESET, &zero), 0);
    EXPECT_EQ(ctrl(&chn, SYS_DRV_CTRL_CLOCK, &one), 0);
    EXPECT_EQ(vxk_sys_drv_ctrl_calls(), 3);
    VX_U32 rec[5];
    vxk_sys_drv_ctrl_call(1, rec);
    EXPECT_EQ(std::vector<VX_U32>(rec, rec + 5), (std::vector<VX_U32>{45, 0, 0, 90, 0}));
    EXPECT_EQ(vxk_sys_reset_asserted(), 0);
    EXPECT_EQ(vxk_sys_clock_on(), 1);

    VX_U32 addr = 0;
    EXPECT_EQ(reinterpret_cast<FN_SYS_GetDciCoef>(sys[SYS_SLOT_GET_DCI_COEF])(45, &addr), 0);
    EXPECT_EQ(addr, VXK_DCI_COEF_PHYS);
    // sys points into the live table, so clearing the DCI slot with 0 shows as nullptr without
    // fetching it again, and 1 restores it.
    vxk_sys_set_dci_slot(0);
    EXPECT_EQ(sys[SYS_SLOT_GET_DCI_COEF], nullptr);
    vxk_sys_set_dci_slot(1);
    EXPECT_NE(sys[SYS_SLOT_GET_DCI_COEF], nullptr);

    VX_U32 coef[6] = {0, 0, 0, 0, 0xAA, 0xBB}, ratios[4] = {};
    EXPECT_EQ(reinterpret_cast<FN_SYS_GetSclCoef>(sys[SYS_SLOT_GET_SCL_COEF])(7, 2, ratios, coef), 0);
    EXPECT_EQ(coef[0], VXK_SCL_COEF_PHYS + 0x2000u);
    EXPECT_EQ(coef[3], VXK_SCL_COEF_PHYS + 0x2300u);
    EXPECT_EQ(coef[4], 0xAAu);
    EXPECT_EQ(vxk_sys_scl_coef_calls(), 1);
    EXPECT_EQ(vxk_sys_scl_coef_last_mode(), 2u);

    const VX_EXPORT_FN* vpss = CMPI_GetModuleFuncById(VX_ID_VPSS);
    ASSERT_NE(vpss, nullptr);
    VX_U32 desc[13];
    for (VX_U32 i = 0; i < 13; ++i) desc[i] = 0x100 + i;
    EXPECT_EQ(reinterpret_cast<FN_VPSS_SubmitVgsTask>(vpss[VPSS_SLOT_SUBMIT_VGS_TASK])(desc), 0);
    EXPECT_EQ(vxk_vpss_submits(), 1);
    VX_U32 got[13];
    vxk_vpss_submit(0, got);
    EXPECT_EQ(std::memcmp(got, desc, sizeof desc), 0);
}

}  // namespace
