/* Chip layer of the H.264 driver for the vx8800a encode engine: capability
 * answers, parameter checks, defaults, register image and configuration block. */
#ifndef H264E_DRV_H
#define H264E_DRV_H

#include "h264e_param_ext.h"
#include "vx_ktype.h"

VX_S32 H264E_DRV_Init(VX_VOID);
VX_VOID H264E_DRV_Exit(VX_VOID);
VX_S32 H264E_DRV_CheckQpHstgrmEn(VX_U32 bEnable);
VX_S32 H264E_DRV_CheckVBSource(VX_U32 u32Source);

VX_BOOL H264E_DRV_CheckProfile(VX_U32 u32Profile);
VX_BOOL H264E_DRV_CheckBFrmNum(VX_U32 u32Num);
VX_BOOL H264E_DRV_BFrameSupport(VX_VOID);
VX_BOOL H264E_DRV_LowDelayBSupport(VX_VOID);
VX_BOOL H264E_DRV_TopIpixBufNeed(VX_VOID);
VX_BOOL H264E_DRV_NodeAddrNeed(VX_VOID);
VX_BOOL H264E_DRV_RefRcnCompressSupport(VX_VOID);
VX_BOOL H264E_DRV_CheckIpcm(VX_U32 bIpcm);
VX_VOID H264E_DRV_InitIpcm(VX_U32 *pbIpcm);
VX_BOOL H264E_DRV_CheckSse(VX_VOID);
VX_S32 H264E_DRV_CheckChnAttr(VX_U32 u32Width, VX_U32 u32Height);
VX_BOOL H264E_DRV_CheckMeSize(VX_VOID);
VX_U32 H264E_DRV_GetTmvSize(VX_U32 u32Width, VX_U32 u32Height);
VX_U32 H264E_DRV_GetPmeSize(VX_U32 u32Width, VX_U32 u32Height);
VX_U32 H264E_DRV_GetPmeInfoSize(VX_U32 u32Width, VX_U32 u32Height);

VX_VOID H264E_DRV_InitLowerPower(H264eLowPowerCfg *pstCfg);
VX_VOID H264E_DRV_InitVuiCfg(H264eVuiCfg *pstVui);

/* Register image, read-back and configuration block (with the syntax half). */
VX_S32 H264E_DRV_WriteRegs(VX_VOID *pRegs, VX_U32 *pu32RegCfg, VX_VOID *pFwWord);
VX_S32 H264E_DRV_ReadRegs(const VX_VOID *pReadBack, VX_U32 *pu32Record);
VX_VOID H264E_DRV_InitRegConfigParam(VX_S32 s32Chn);
VX_VOID H264E_DRV_UpdateOsdRoiConfigParam(VX_S32 s32Chn, VX_U32 bSkipEligible);
VX_VOID H264E_DRV_UpdateSseConfigParam(VX_S32 s32Chn);
VX_VOID H264E_DRV_UpdatePredModeAdaptive(VX_S32 s32Chn);
VX_VOID H264E_DRV_UpdateRegConfigParam(VX_S32 s32Chn);
VX_VOID H264E_DRV_UpdateLowerPowerCfg(VX_S32 s32Chn);

/* Byte offsets into the configuration block and the images. */
#define H264E_CFG_BLOCK_LEN 4096u
#define H264E_REGS_LEN 0xC2Cu
#define H264E_READBACK_LEN 0x1638u

#endif
