// Pixel work of one node of the board's 2-D engine.
#pragma once

#include "vx_ktype.h"

namespace vxk {

// Runs one node image's pixel work: 0, or the status the list then ends with:
// 4 when an address it names lies outside media memory, 0x80 for a compressed
// input, which the model does not read.
VX_U32 vgs_node_pixels(const unsigned char* image);

}  // namespace vxk
