/*
 * The playback voice-quality engine: converts the frames sent to an output
 * channel to a work rate, runs the enabled playback modules on fixed-size
 * frames and converts back, behind an input and an output cache. One channel.
 */
#ifndef VX_DNVQE_H
#define VX_DNVQE_H

#include "vx_common.h"
#include "vx_type.h"
#include "vx_upvqe.h"

#define VX_ERR_DNVQE_ILLEGAL_PARAM ((VX_S32)0xA1360002)
#define VX_ERR_DNVQE_NOMEM ((VX_S32)0xA1360003)
#define VX_ERR_DNVQE_PROCESS ((VX_S32)0xA1360004)
#define VX_ERR_DNVQE_WRITECACHE_FULL ((VX_S32)0xA1360006)
#define VX_ERR_DNVQE_READ_SHORT ((VX_S32)0xA1360007)
#define VX_ERR_DNVQE_READCACHE_FULL ((VX_S32)0xA1360008)
#define VX_ERR_DNVQE_LOAD ((VX_S32)0xA1360009)

#define DNVQE_MBC_CONFIG_LEN 984

/* The engine configuration; it also travels to the driver inside the output's
 * debug record, so its layout is fixed. */
typedef struct {
    VX_U32 bHpfOpen;
    VX_U32 bAnrOpen;
    VX_U32 bAgcOpen;
    VX_U32 bEqOpen;
    VX_U32 bMbcOpen; /* multiband compressor */
    VX_S32 s32InSampleRate;
    VX_S32 s32WorkSampleRate;
    VX_S32 s32OutSampleRate;
    VX_S32 s32FrameSample; /* 80 to 4096 */
    VX_U32 enWorkstate;
    VQE_HPF_CONFIG_S stHpfCfg;
    VQE_ANR_CONFIG_S stAnrCfg;
    VQE_AGC_CONFIG_S stAgcCfg;
    VQE_EQ_CONFIG_S stEqCfg;
    VX_U8 au8MbcCfg[DNVQE_MBC_CONFIG_LEN];
} DNVQE_CONFIG_S;

typedef VX_VOID* DNVQE_HANDLE;

#ifdef __cplusplus
extern "C" {
#endif

VX_S32 VX_DNVQE_Create(DNVQE_HANDLE* phDnVqe, const DNVQE_CONFIG_S* pstConfig);
VX_VOID VX_DNVQE_Destroy(DNVQE_HANDLE hDnVqe);
VX_S32 VX_DNVQE_GetConfig(DNVQE_HANDLE hDnVqe, DNVQE_CONFIG_S* pstConfig);
VX_S32 VX_DNVQE_WriteFrame(DNVQE_HANDLE hDnVqe, VX_S16* ps16SinBuf, VX_S32 s32Samples);
/* Without the partial flag 0 or an error; with it the samples read, or -1. */
VX_S32 VX_DNVQE_ReadFrame(DNVQE_HANDLE hDnVqe, VX_S16* ps16SouBuf, VX_S32 s32Samples, VX_S32 bPartial);
VX_S32 VX_DNVQE_ProcessFrame(DNVQE_HANDLE hDnVqe, VX_S16* ps16SinBuf, VX_S16* ps16SouBuf, VX_S32 s32Samples);
VX_S32 VX_DNVQE_GetVersion(VX_CHAR* pszVersion);

#ifdef __cplusplus
}
#endif

VX_LAYOUT_ASSERT(offsetof(DNVQE_CONFIG_S, stHpfCfg) == 40, "DNVQE_CONFIG_S.stHpfCfg");
VX_LAYOUT_ASSERT(offsetof(DNVQE_CONFIG_S, stAnrCfg) == 48, "DNVQE_CONFIG_S.stAnrCfg");
VX_LAYOUT_ASSERT(offsetof(DNVQE_CONFIG_S, stAgcCfg) == 64, "DNVQE_CONFIG_S.stAgcCfg");
VX_LAYOUT_ASSERT(offsetof(DNVQE_CONFIG_S, stEqCfg) == 84, "DNVQE_CONFIG_S.stEqCfg");
VX_LAYOUT_ASSERT(offsetof(DNVQE_CONFIG_S, au8MbcCfg) == 100, "DNVQE_CONFIG_S MBC settings");
VX_LAYOUT_ASSERT(sizeof(DNVQE_CONFIG_S) == 1084, "DNVQE_CONFIG_S is 1084 bytes");

#endif /* VX_DNVQE_H */
