// Channel attribute checks: payload type, stream depth and frame size by codec.
#include "aenc_internal.h"
#include "mpi_internal.h"

namespace aenc {

namespace {


// Frame-size rule per payload type; types not listed pass with any point count.
bool points_ok(const AENC_CHN_ATTR_S* a) {
    const VX_U32 n = a->u32PtNumPerFrm;
    switch (a->enType) {
        case PT_LPCM:
            return n <= 2048;
        case PT_G711A:
        case PT_G711U:
        case PT_G726:
            return voice_points(n);
        case PT_ADPCMA:
            // AencCheckAttr has already ruled out a null pValue. For IMA the count less one is
            // checked, so 161 points is tested as 160.
            if (static_cast<const AENC_ATTR_ADPCM_S*>(a->pValue)->enADPCMType == ADPCM_TYPE_IMA)
                return voice_points(n - 1);
            return voice_points(n);
        case 37:
        case 42:
            return n == 512 || n == 1024 || n == 2048;
        case 43:
            return n == 1152;
        case 1001:
            return n == 160;
        case 1003:
            return n == 320;
        default:
            return true;
    }
}

}  // namespace

// Checks run in this order: null pValue, payload type, stream depth from 2 to 300, then points per
// frame. Only the first returns AUDIO_ERR_NULL_PTR, and a type equal to PT_AUDIO_MAX still passes.
VX_S32 AencCheckAttr(const AENC_CHN_ATTR_S* pstAttr) {
    if (!pstAttr->pValue) return VX_ERR_AENC(AUDIO_ERR_NULL_PTR);
    if (pstAttr->enType > PT_AUDIO_MAX) {
        MPI_TRACE("invalid payload type\n");
        return VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (pstAttr->u32BufSize < 2 || pstAttr->u32BufSize > 300) {
        MPI_TRACE("invalid u32BufSize(%d)\n", static_cast<int>(pstAttr->u32BufSize));
        return VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (!points_ok(pstAttr)) {
        MPI_TRACE("invalid u32PtNumPerFrm(%d)\n", static_cast<int>(pstAttr->u32PtNumPerFrm));
        return VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM);
    }
    return 0;
}

}  // namespace aenc
