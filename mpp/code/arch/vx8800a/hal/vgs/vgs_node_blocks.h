/* The node image's blocks below the control and window words, written by the
 * node set-up. i is the stripe, -1 for a task that is not split. */
#ifndef VGS_NODE_BLOCKS_H
#define VGS_NODE_BLOCKS_H

#include "vgs_drv_node.h"
#include "vgs_hal_info.h"

#define VGS_FMT_SP420 23u

VX_VOID VgsNodeScaler(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSclCfg *cfg, const VgsSplitOut *s,
                      VX_S32 i);
VX_VOID VgsNodeSharpen(VX_VOID *pImage, const VgsHalHwInfo *hw);
VX_VOID VgsNodeOverlay(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSplitOut *s, VX_S32 i);
VX_VOID VgsNodeLines(VX_VOID *pImage, const VgsHalHwInfo *hw);
VX_VOID VgsNodeCovers(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSplitOut *s, VX_S32 i);
VX_VOID VgsNodeDci(VX_VOID *pImage, const VgsHalHwInfo *hw, const VgsSplitOut *s, VX_S32 i);

#endif
