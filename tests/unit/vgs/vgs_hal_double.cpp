// Recording doubles of the engine-side pieces that come with the register layer
// and the node image: they mark what the driver layer asked of them.
#include "vgs_hal_info.h"

extern "C" VX_VOID VGS_DrvInitDefaultRegs(VX_VOID* image) {
    // Marks the image so a test sees that every node got its defaults.
    static_cast<VX_U32*>(image)[0] = 0xDEF0u;
}
