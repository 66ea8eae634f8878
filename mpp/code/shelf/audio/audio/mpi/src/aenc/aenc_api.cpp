// The exported channel calls, alone in their object file: until the
// application moves to this library its own interim versions of them link in
// its place, while the module's start and stop still come from here.
#include "aenc_internal.h"

extern "C" {

VX_S32 VX_MPI_AENC_CreateChn(VX_S32 s32Chn, const AENC_CHN_ATTR_S* pstAttr) {
    return aenc::create_chn(s32Chn, pstAttr);
}

VX_S32 VX_MPI_AENC_DestroyChn(VX_S32 s32Chn) {
    return aenc::destroy_chn(s32Chn);
}

}  // extern "C"
