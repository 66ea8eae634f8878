// Register access, clock/reset and the board's engine as the driver's register
// layer sees them: window mapping, start with read-back, chain words of a list,
// interrupt status/clear/node id, the dump, the reset sequence, and the engine's
// run outcomes (done, too long, bad address, reset held, clock off).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vgs.h"
#include "vgs_drv_node.h"
#include "vgs_hal.h"
#include "vgs_hal_reg.h"
#include "vx_base.h"
#include "vx_osal_platform.h"
#include "vx_peer_vgs.h"
#include "vxk_standin.h"
#include "vxk_standin_platform.h"
#include "vxk_vgs_engine.h"

namespace {

constexpr VX_U32 kImage = 1648;

class VgsHalTest : public ::testing::Test {
protected:
    void SetUp() override {
        vxk_reset();
        vxk_peers_register();
        pVgsReg[0] = nullptr;
        ASSERT_EQ(VGS_HAL_Open(), 0);
    }
    void TearDown() override {
        for (auto& n : nodes_) CMPI_MmzFree(n.phys, n.virt);
        pVgsReg[0] = nullptr;
        EXPECT_EQ(vxk_panic_count(), 0) << (vxk_panic_count() ? vxk_panic_text(0) : "");
        EXPECT_EQ(vxk_vgs_window_errors(), 0);
        vxk_peers_unregister();
        vxk_reset();
    }
    struct Node {
        VX_U32 phys;
        void* virt;
    };
    // A list of n node images chained as the driver layer chains a batch.
    std::vector<Node> chain(int n) {
        for (int i = 0; i < n; ++i) {
            Node node{};
            EXPECT_EQ(CMPI_MmzMallocNocache(nullptr, "vgs_node", &node.phys, &node.virt, kImage), 0);
            std::memset(node.virt, 0, kImage);
            nodes_.push_back(node);
        }
        std::vector<Node> list(nodes_.end() - n, nodes_.end());
        for (int i = 0; i < n; ++i) {
            VGS_HAL_SetNodeID(list[i].virt, static_cast<VX_U32>(i));
            VGS_HAL_SetMask(list[i].virt, i + 1 < n ? VGS_NODE_MASK_MORE : VGS_NODE_MASK_LAST);
            VGS_HAL_SetNext(list[i].virt, i + 1 < n ? list[i + 1].phys : 0);
        }
        return list;
    }
    static VX_U32 word(const Node& n, VX_U32 off) {
        VX_U32 v;
        std::memcpy(&v, static_cast<const char*>(n.virt) + off, 4);
        return v;
    }
    std::vector<Node> nodes_;
};

TEST_F(VgsHalTest, OpenMapsTheFallbackBaseOnlyWithoutAProbeMapping) {
    EXPECT_EQ(pVgsReg[0], osal_ioaddress(VGS_REG_PHYS_BASE));
    VX_U32 probe_window[4] = {};
    pVgsReg[0] = probe_window;
    EXPECT_EQ(VGS_HAL_Open(), 0);
    EXPECT_EQ(pVgsReg[0], static_cast<void*>(probe_window));
    pVgsReg[0] = nullptr;
    vxk_inject("ioaddress", 0, 1);
    EXPECT_EQ(VGS_HAL_Open(), -1);
    EXPECT_EQ(pVgsReg[0], nullptr);
    EXPECT_EQ(VGS_HAL_Restore(), 0);
    EXPECT_EQ(pVgsCrgReg[0], osal_ioaddress(VGS_CRG_PHYS));
}

// Three nodes: ids 0..2, masks 0x86 0x86 0x87, each linked to the next, the last
// to 0; the start writes the list address once and 1 to the start register; the
// run leaves status 1 and node id 2; a clear writes all ones.
TEST_F(VgsHalTest, ThreeNodeListRunsToTheLastNode) {
    auto list = chain(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(word(list[i], 0x0F4), static_cast<VX_U32>(i));
        EXPECT_EQ(word(list[i], 0x0FC), i < 2 ? 0x86u : 0x87u);
        EXPECT_EQ(word(list[i], 0x2FC), i < 2 ? list[i + 1].phys : 0u);
    }
    (void)VGS_DRV_AbolishReset();
    VX_U32 retry = 5;
    EXPECT_EQ(VGS_HAL_Start(0, list[0].phys, 0, &retry), 1);
    EXPECT_EQ(retry, 5u);
    EXPECT_EQ(vxk_vgs_pnext_writes(), 1);
    EXPECT_EQ(vxk_vgs_starts(), 1);
    EXPECT_EQ(vxk_vgs_last_start(), 1u);
    EXPECT_EQ(vxk_vgs_reg(0x2FC), list[0].phys);
    EXPECT_EQ(vxk_vgs_pending(), 1);  // nothing runs inside the start write
    EXPECT_EQ(vxk_vgs_step(), 1);
    EXPECT_EQ(vxk_vgs_step(), 0);
    VX_U32 status = 0, id = 9;
    VGS_HAL_GetIntStatus(0, &status);
    VGS_HAL_GetNodeID(0, &id);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(VGS_DRV_IsWrongInt(status), 0u);
    VGS_HAL_ClrInt(0);
    EXPECT_EQ(vxk_vgs_clears(), 1);
    VGS_HAL_GetIntStatus(0, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(VGS_HAL_Start(0, list[0].phys, 1, &retry), 1);
    EXPECT_EQ(vxk_vgs_last_start(), 3u);
    EXPECT_EQ(vxk_vgs_step(), 1);
}

// Read-backs that do not match: each logged and counted; after sixteen the start
// is not written (the engine would run whatever list the register held).
TEST_F(VgsHalTest, StartReadBack) {
    auto list = chain(1);
    struct {
        int bad;
        VX_S32 started;
    } rows[] = {{0, 1}, {1, 1}, {15, 1}, {16, 0}, {40, 0}};
    for (auto& r : rows) {
        vxk_vgs_engine_reset();
        vxk_log_clear();
        vxk_vgs_bad_readbacks(r.bad);
        VX_U32 retry = 100;
        EXPECT_EQ(VGS_HAL_Start(0, list[0].phys, 0, &retry), r.started) << r.bad;
        const int tries = r.bad < 16 ? r.bad : 16;
        EXPECT_EQ(retry, 100u + static_cast<VX_U32>(tries)) << r.bad;
        EXPECT_EQ(vxk_vgs_pnext_writes(), r.started ? tries + 1 : 16) << r.bad;
        EXPECT_EQ(vxk_vgs_starts(), r.started) << r.bad;
        EXPECT_EQ(vxk_vgs_pending(), r.started) << r.bad;
        EXPECT_EQ(vxk_log_count(" vgs:0 pVgs->VPSS_PNEXT:"), tries) << r.bad;
    }
}

TEST_F(VgsHalTest, RegisterDumpRowsUpTo0x340) {
    VGS_HAL_WriteReg(pVgsReg[0], 0x010, 0x11111111u);
    VGS_HAL_WriteReg(pVgsReg[0], 0x01C, 0xCAFEF00Du);
    VGS_HAL_WriteReg(pVgsReg[0], 0x340, 0x0000ABCDu);
    vxk_log_clear();
    VGS_HAL_PrintRegStatus(0);
    EXPECT_EQ(vxk_log_count("================vgs 0 debug info============= "), 1);
    EXPECT_EQ(vxk_log_count("===debug info from 0x0000-0x0340==="), 1);
    EXPECT_EQ(vxk_log_count(" :  "), 53);
    EXPECT_EQ(vxk_log_count("0010 :  11111111  00000000  00000000  cafef00d"), 1);
    EXPECT_EQ(vxk_log_count("0340 :  0000abcd  00000000  00000000  00000000"), 1);
    EXPECT_EQ(vxk_log_count("0350 :"), 0);
}

// Reset and its release through the system module's control, in order, and the
// outstanding value written after the release; the engine runs nothing while
// the reset is held or the clock is off (status 2, never a wait).
TEST_F(VgsHalTest, ClockAndResetSequences) {
    EXPECT_EQ(VGS_DRV_AbolishReset(), 0);
    EXPECT_EQ(g_bVgsReset, 0u);
    EXPECT_EQ(vxk_vgs_reg(0x314), 0x03006411u);
    EXPECT_EQ(VGS_DRV_Reset(), 0);
    EXPECT_EQ(g_bVgsReset, 1u);
    const VX_U32 want[][5] = {
        {45, 0, 0, 90, 1}, {45, 0, 0, 90, 0}, {45, 0, 0, 91, 1},  // pulse, clock on
        {45, 0, 0, 91, 0}, {45, 0, 0, 90, 1},                     // clock off, reset held
    };
    ASSERT_EQ(vxk_sys_drv_ctrl_calls(), 5);
    for (int i = 0; i < 5; ++i) {
        VX_U32 rec[5];
        vxk_sys_drv_ctrl_call(i, rec);
        EXPECT_EQ(std::vector<VX_U32>(rec, rec + 5), std::vector<VX_U32>(want[i], want[i] + 5)) << i;
    }
    EXPECT_EQ(VGS_DRV_ClkEnable(0), 0);  // clock on, reset still held

    auto list = chain(2);
    struct {
        bool clock, reset;
        VX_U32 status;
    } rows[] = {{true, true, 2}, {false, false, 2}, {true, false, 1}};
    for (auto& r : rows) {
        (void)VGS_DRV_AbolishReset();
        if (r.reset) (void)VGS_DRV_Reset();
        if (r.clock) (void)VGS_DRV_ClkEnable(0);
        else (void)VGS_DRV_ClkDisable(0);
        VGS_HAL_WriteReg(pVgsReg[0], VGS_REG_NODE_ID, 7);
        VX_U32 retry = 0;
        ASSERT_EQ(VGS_HAL_Start(0, list[0].phys, 0, &retry), 1);
        ASSERT_EQ(vxk_vgs_step(), 1);
        EXPECT_EQ(vxk_vgs_reg(0x304), r.status) << r.clock << r.reset;
        EXPECT_EQ(vxk_vgs_reg(0x0F4), r.status == 1 ? 1u : 7u) << r.clock << r.reset;
    }
}

TEST_F(VgsHalTest, InterruptLineAndCoefficientSlot) {
    struct Handler {
        static int run(int, void*) { return 1; }
    };
    EXPECT_EQ(VGS_DRV_RequestIrq(Handler::run), 0);
    EXPECT_EQ(VGS_DRV_RequestIrq(Handler::run), -1);  // the line is taken
    EXPECT_EQ(vxk_log_count("L0 M45 VGS0 failed request irq"), 1);
    osal_free_irq(vgs_irq, reinterpret_cast<void*>(Handler::run));
    VX_U32 addr = 0;
    EXPECT_EQ(VGS_DrvGetDciCoef(&addr), 0);
    EXPECT_EQ(addr, VXK_DCI_COEF_PHYS);
    vxk_sys_set_dci_slot(0);
    (void)VGS_DrvGetDciCoef(&addr);
    ASSERT_EQ(vxk_panic_count(), 1);
    EXPECT_NE(std::string(vxk_panic_text(0)).find("VX_NULL != CKFN_SYS_GetDciCoef()"), std::string::npos);
    vxk_reset();  // the panic was the point
    vxk_peers_register();
}

// What ends a run: the node whose mask has bit 0 (status 1), a next address
// outside media memory (4), more nodes than the engine walks (2).
TEST_F(VgsHalTest, EngineRunOutcomes) {
    (void)VGS_DRV_AbolishReset();
    auto list = chain(3);
    VX_U32 status = 0;
    std::vector<vxk_vgs_node> out(VXK_VGS_MAX_NODES);
    EXPECT_EQ(vxk_vgs_decode_chain(list[0].phys, out.data(), VXK_VGS_MAX_NODES, &status), 3);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(out[2].phys, list[2].phys);

    VGS_HAL_SetMask(list[1].virt, VGS_NODE_MASK_MORE);
    VGS_HAL_SetMask(list[2].virt, VGS_NODE_MASK_MORE);
    VGS_HAL_SetNext(list[2].virt, 0x20);  // not media memory
    EXPECT_EQ(vxk_vgs_decode_chain(list[0].phys, out.data(), VXK_VGS_MAX_NODES, &status), 3);
    EXPECT_EQ(status, 4u);
    VGS_HAL_SetNext(list[2].virt, list[2].phys + kImage - 16);  // runs past the block's end
    EXPECT_EQ(vxk_vgs_decode_chain(list[0].phys, out.data(), VXK_VGS_MAX_NODES, &status), 3);
    EXPECT_EQ(status, 4u);
    VGS_HAL_SetNext(list[2].virt, list[0].phys);  // a loop: longer than the engine walks
    EXPECT_EQ(vxk_vgs_decode_chain(list[0].phys, out.data(), VXK_VGS_MAX_NODES, &status), VXK_VGS_MAX_NODES);
    EXPECT_EQ(status, 2u);
    VX_U32 retry = 0;
    ASSERT_EQ(VGS_HAL_Start(0, list[0].phys, 0, &retry), 1);
    ASSERT_EQ(vxk_vgs_step(), 1);
    EXPECT_EQ(vxk_vgs_reg(0x304), 2u);

    // Knobs: forced status and node id, a dropped interrupt.
    VGS_HAL_SetMask(list[2].virt, VGS_NODE_MASK_LAST);
    vxk_vgs_force_status(0x80);
    vxk_vgs_force_node_id(5);
    vxk_vgs_drop_irqs(1);
    const int irqs = vxk_vgs_irqs();
    ASSERT_EQ(VGS_HAL_Start(0, list[0].phys, 0, &retry), 1);
    ASSERT_EQ(vxk_vgs_step(), 1);
    EXPECT_EQ(vxk_vgs_reg(0x304), 0x80u);
    EXPECT_EQ(vxk_vgs_reg(0x0F4), 5u);
    EXPECT_EQ(vxk_vgs_irqs(), irqs);
}

}  // namespace
