// Opening of the video decoder's descriptors and the module's error codes.
#pragma once

#include "vx_errno.h"
#include "vx_type.h"

namespace mpi {
namespace vdec {

constexpr VX_S32 vdec_err(VX_U32 code) { return static_cast<VX_S32>(VX_MOD_ERR(VX_ID_VDEC, code)); }
constexpr VX_S32 kErrChn = vdec_err(2);
constexpr VX_S32 kErrTimeout = vdec_err(3);
constexpr VX_S32 kErrNull = vdec_err(6);
constexpr VX_S32 kErrNoBuf = vdec_err(12);
constexpr VX_S32 kErrNotOpen = vdec_err(16);

// The channel's descriptor, opened and bound when it is not yet: 0 or a code.
VX_S32 chn_fd(VX_S32 chn, int& fd);
// The module-parameter descriptor (never bound).
VX_S32 mod_fd(int& fd);

}  // namespace vdec
}  // namespace mpi
