#include "test_hooks.h"

namespace aacenc {

// Here, not beside the encoder API: the SBR encoder allocates through the same
// seam, and the SBR library does not depend on the AAC library above it.
AacEncTestHooks g_aacEncTestHooks = {0, nullptr};

}  // namespace aacenc
