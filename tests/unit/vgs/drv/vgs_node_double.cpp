// Doubles of the task conversion and stripe splitter, which the
// chain and scheduling tests need before those parts exist.
#include "vgs_engine_ctl.h"

#include <cstring>
#include <mutex>

#include "vgs_drv_comm.h"
#include "vgs_harness.h"
#include "vx_osal_platform.h"
#include "vxk_standin.h"

namespace {
std::mutex g_m;
int g_stripes = 0;
}  // namespace

namespace vgs_engine {
void set_stripes(int n) {
    std::lock_guard<std::mutex> g(g_m);
    g_stripes = n;
}
void reset_node_doubles() {
    std::lock_guard<std::mutex> g(g_m);
    g_stripes = 0;
}
}  // namespace vgs_engine

void vgs_test_layer_reset() { vgs_engine::reset(); }

extern "C" {

VX_S32 VGS_DrvCommConvertTaskInfo(VX_U32, const VgsTaskNode* task, VgsDrvTask* drv) {
    VgsHalHwInfo* hw = &drv->stHwInfo;
    std::memset(hw, 0, sizeof *hw);
    hw->pstCurPic = &task->stTask.stImgIn.stVFrame;
    hw->pstOutPic = &task->stTask.stImgOut.stVFrame;
    hw->u32ProcWidth = hw->u32SclInWidth = task->stTask.stImgIn.stVFrame.u32Width & ~1u;
    hw->u32ProcHeight = hw->u32SclInHeight = task->stTask.stImgIn.stVFrame.u32Height & ~1u;
    hw->u32OutWidth = task->stTask.stImgOut.stVFrame.u32Width;
    hw->u32OutHeight = task->stTask.stImgOut.stVFrame.u32Height;
    drv->enTaskType = task->enTaskType;
    drv->u32Engine = 0;
    return 0;
}
VX_VOID VGS_DRV_SplitTask(const VgsHalHwInfo* hw, const VgsSclCfg*, VgsSplitOut* out) {
    std::lock_guard<std::mutex> g(g_m);
    out->node_num = g_stripes ? g_stripes : static_cast<VX_S32>((hw->u32ProcWidth + 2047) / 2048);
}

}  // extern "C"
