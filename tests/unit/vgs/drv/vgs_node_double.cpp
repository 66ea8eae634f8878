// A double of the task conversion, which the chain and scheduling tests need
// before it exists.
#include <cstring>

#include "vgs_drv_comm.h"
#include "vgs_engine_ctl.h"
#include "vgs_harness.h"
#include "vx_osal_platform.h"
#include "vxk_standin.h"

void vgs_test_layer_reset() {
    vgs_engine::reset();
}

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
}  // extern "C"
