#include "vgs_engine_ctl.h"

#include <gtest/gtest.h>

#include "vgs.h"
#include "vxk_standin.h"

namespace {
// Counts the recorded control calls with module 45, the given command and the given value. Command
// 90 is counted as abolish-reset and 91 as reset.
int ctrl_count(VX_U32 cmd, VX_U32 value) {
    int n = 0;
    for (int i = 0; i < vxk_sys_drv_ctrl_calls(); ++i) {
        VX_U32 rec[5];
        vxk_sys_drv_ctrl_call(i, rec);
        if (rec[0] == 45 && rec[3] == cmd && rec[4] == value) ++n;
    }
    return n;
}
}  // namespace

namespace vgs_engine {

void reset() {
    vxk_vgs_engine_reset();
    vxk_vgs_force_status(-1);
    vxk_vgs_force_node_id(-1);
    vgs_irq = VXK_VGS_IRQ;
    g_bVgsReset = 1;
}
void set_status(VX_U32 s) { vxk_vgs_force_status(static_cast<int>(s)); }
void set_node_id(int id) { vxk_vgs_force_node_id(id); }
int starts() { return vxk_vgs_starts(); }
std::vector<vxk_vgs_node> last_list() {
    std::vector<vxk_vgs_node> list(VXK_VGS_MAX_NODES);
    list.resize(static_cast<size_t>(vxk_vgs_last_list(list.data(), VXK_VGS_MAX_NODES)));
    return list;
}
int abolish_resets() { return ctrl_count(90, 0); }
int resets() { return ctrl_count(91, 0); }
int clears() { return vxk_vgs_clears(); }
void raise_irq() { EXPECT_EQ(vxk_vgs_step(), 1); }
// Each step runs one started list; the loop stops when a step reports that nothing ran.
int run_all() {
    int runs = 0;
    while (vxk_vgs_step()) ++runs;
    return runs;
}

}  // namespace vgs_engine

void vgs_test_layer_reset() { vgs_engine::reset(); }
void vgs_test_layer_drain() { vxk_vgs_set_threaded(1); }
