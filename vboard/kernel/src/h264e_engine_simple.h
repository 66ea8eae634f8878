// Slice data of the engine model's simple macroblock mode.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "h264e_engine_syntax.h"

namespace vxk_h264e {

// A slice of macroblocks first_mb..end_mb - 1 (CAVLC, after the slice header),
// trailing bits included.
void simple_slice_data(bit_writer& w, const AVFrame* src, uint32_t width, uint32_t height, bool intra,
                       uint32_t number, uint32_t first_mb, uint32_t end_mb);

}  // namespace vxk_h264e
