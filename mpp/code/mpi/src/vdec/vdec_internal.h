// The video decoder's channel descriptors, shared with the JPEG decoder module,
// which issues its requests on the channel's descriptor.
#pragma once

#include <atomic>

#include "mkp_vdec.h"

namespace mpi {
namespace vdec {

extern std::atomic<int> g_s32Vdecfd[VDEC_MAX_CHN_NUM];

}  // namespace vdec
}  // namespace mpi
