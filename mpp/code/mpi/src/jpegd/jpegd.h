// The JPEG decoder module: decodes, in user space, the pictures of every video
// decoder channel whose payload is JPEG or motion JPEG, and reports them back to
// "/dev/vdec". The video decoder library drives its channels.
#pragma once

#include "mkp_vdec.h"

#ifdef __cplusplus
extern "C" {
#endif

VX_S32 JPEGD_CreatChn(VX_S32 s32Chn, const VDEC_CHN_ATTR_S* pstAttr);
VX_S32 JPEGD_DestroyChn(VX_S32 s32Chn);
VX_S32 JPEGD_StartRecvStrm(VX_S32 s32Chn);
VX_S32 JPEGD_StopRecvStrm(VX_S32 s32Chn);
VX_S32 JPEGD_ResetChn(VX_S32 s32Chn);
VX_S32 JPEGD_ResumeChn(VX_S32 s32Chn);
VX_S32 JPEGD_USR_Init(VX_VOID);
VX_VOID JPEGD_USR_Exit(VX_VOID);

#ifdef __cplusplus
}
#endif
