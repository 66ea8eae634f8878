// Checks of a capture channel's enhancement configuration, each printing its
// own lines; the caller prints the closing line.
#pragma once

#include "ai_internal.h"

namespace ai {

// The echo reference the AEC check looks at.
struct aec_ref {
    bool ref_frame_on; // the channel hands out reference frames itself
    VX_S32 ao_dev, ao_chn;
};

// The general part: frame, mode, work rate, switches and their combinations.
VX_S32 check_vqe(const AI_VQE_CONFIG_S& v, int c);
// The sections of the modules that are on, in order; on failure `failed`
// names the section for the closing line.
VX_S32 check_sections(const AI_VQE_CONFIG_S& v, const aec_ref& ref, int d, int c, const char** failed);

}  // namespace ai
