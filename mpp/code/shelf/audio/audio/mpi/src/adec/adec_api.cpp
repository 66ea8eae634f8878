// The exported channel calls, alone in their object file: until the
// application moves to this library its own interim versions of them link in
// its place, while the module's start and stop still come from here.
#include "adec_internal.h"

extern "C" {

VX_S32 VX_MPI_ADEC_CreateChn(VX_S32 s32Chn, const ADEC_CHN_ATTR_S* pstAttr) {
    return adec::create_chn(s32Chn, pstAttr);
}

VX_S32 VX_MPI_ADEC_DestroyChn(VX_S32 s32Chn) {
    if (s32Chn < 0 || s32Chn >= ADEC_MAX_CHN_NUM) return VX_ERR_ADEC(AUDIO_ERR_INVALID_CHNID);
    return adec::MPI_ADEC_DestroyChn(s32Chn);
}

}  // extern "C"
