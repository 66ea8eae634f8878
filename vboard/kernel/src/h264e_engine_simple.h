// Slice data of the engine model's simple macroblock mode.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "h264e_engine_syntax.h"

namespace vxk_h264e {

// One slice covering the picture (CAVLC, after the slice header), trailing bits included.
void simple_slice_data(bit_writer& w, const AVFrame* src, uint32_t width, uint32_t height, bool intra,
                       uint32_t number);

}  // namespace vxk_h264e
