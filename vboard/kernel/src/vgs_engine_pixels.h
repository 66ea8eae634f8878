// Pixel work of one node of the board's 2-D engine.
#pragma once

#include "vx_ktype.h"

namespace vxk {

// Runs one node image's pixel work; false when an address it names lies outside
// media memory (the list then ends with status 4).
bool vgs_node_pixels(const unsigned char* image);

}  // namespace vxk
