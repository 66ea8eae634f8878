// A JPEG decoder channel driven through the video decoder calls on a clean
// board, with waits that end on the board's reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mpi_vdec.h"

namespace vdec_session {

VDEC_CHN_ATTR_S jpeg_attr(uint32_t max_w = 1920, uint32_t max_h = 1080, uint32_t ring = 0);
VX_S32 send(VX_S32 chn, const std::vector<uint8_t>& bytes, uint64_t pts = 0);
// Waits (bounded) until the channel's decoder reported n results.
bool wait_results(VX_S32 chn, size_t n);
// Waits (bounded) until the node has logged n requests (type, nr): the decoder
// gives a packet back after it reported the picture.
bool wait_requests(char type, unsigned nr, size_t n);
// Waits (bounded) until the channel holds no lent picture buffer.
bool wait_none_lent(VX_S32 chn);
// Threads of this process whose name starts with prefix; waits (bounded) for
// the count to settle at `want` first, as a joined thread leaves /proc late.
int threads_named(const std::string& prefix, int want);
// The luma plane of a frame, width bytes a row.
std::vector<uint8_t> luma_of(const VIDEO_FRAME_INFO_S& f);

}  // namespace vdec_session
