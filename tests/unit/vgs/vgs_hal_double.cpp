// Recording doubles of the engine-side pieces that come with the register layer
// and the node image: they mark what the driver layer asked of them.
#include "vgs_hal_info.h"

extern "C" VX_VOID VGS_DrvInitDefaultRegs(VX_VOID* image) {
    // Marks the image so a test sees that every node got its defaults.
    static_cast<VX_U32*>(image)[0] = 0xDEF0u;
}

#include "vgs_hal.h"
#include "vxk_standin.h"

extern "C" VX_VOID VGS_HAL_PrintRegStatus(VX_U32 id) {
    osal_printk("register dump of engine %u\n", id);
}
