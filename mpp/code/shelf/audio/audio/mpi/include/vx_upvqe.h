/*
 * The record voice-quality engine: converts captured samples to a work rate,
 * runs the enabled enhancement modules on fixed-size frames and converts the
 * result to the output rate, behind input and output caches.
 */
#ifndef VX_UPVQE_H
#define VX_UPVQE_H

#include "vx_common.h"
#include "vx_type.h"

#define VX_ERR_UPVQE_ILLEGAL_PARAM ((VX_S32)0xA1350002) /* handle, buffer or parameter */
#define VX_ERR_UPVQE_NOMEM ((VX_S32)0xA1350003)
#define VX_ERR_UPVQE_PROCESS ((VX_S32)0xA1350004)     /* a module's processing failed */
#define VX_ERR_UPVQE_WRITECACHE_FULL ((VX_S32)0xA1350006)
#define VX_ERR_UPVQE_READ_SHORT ((VX_S32)0xA1350007)  /* not enough output for an exact read */
#define VX_ERR_UPVQE_READCACHE_FULL ((VX_S32)0xA1350008)
#define VX_ERR_UPVQE_LOAD ((VX_S32)0xA1350009)        /* a module failed to load */

/* ---- module sections, copied unchanged from the input channel's attributes ---- */
typedef struct {
    VX_U32 bUsrMode;
    VX_U32 enHpfFreq; /* 80, 120 or 150 Hz */
} VQE_HPF_CONFIG_S;

typedef struct {
    VX_U32 bUsrMode;
    VX_S8 s8CngMode;
    VX_S8 s8NearAllPassEnergy;
    VX_S8 s8NearCleanSupEnergy;
    VX_U8 u8Pad;
    VX_S16 s16DTHnlSortQTh;
    VX_S16 s16EchoBandLow;
    VX_S16 s16EchoBandHigh;
    VX_S16 s16EchoBandLow2;
    VX_S16 s16EchoBandHigh2;
    VX_S16 s16ERLBand[6];
    VX_S16 s16ERL[7];
    VX_S16 s16VioceProtectFreqL;
    VX_S16 s16VioceProtectFreqL1;
    VX_U8 au8Reserved[4];
} VQE_AEC_CONFIG_S;

typedef struct {
    VX_U32 bUsrMode;
    VX_S16 s16NrIntensity;
    VX_S16 s16NoiseDbThr;
    VX_S8 s8SpProSwitch;
    VX_U8 au8Reserved[7];
} VQE_ANR_CONFIG_S;

typedef struct {
    VX_U32 bUsrMode;
    VX_S32 s32NrMode;
    VX_S32 s32MaxNrLevel;
    VX_S32 s32NoiseThresh;
} VQE_RNR_CONFIG_S;

typedef struct {
    VX_U32 bUsrMode;
    VX_S8 s8TargetLevel;
    VX_S8 s8NoiseFloor;
    VX_S8 s8MaxGain;
    VX_S8 s8AdjustSpeed;
    VX_S8 s8ImproveSNR;
    VX_S8 s8UseHighPassFilt;
    VX_S8 s8OutputMode;
    VX_U8 u8Pad;
    VX_S16 s16NoiseSupSwitch;
    VX_U8 au8Reserved[6];
} VQE_AGC_CONFIG_S;

typedef struct {
    VX_S8 s8GaindB[10];
    VX_U8 au8Reserved[6];
} VQE_EQ_CONFIG_S;

typedef struct {
    VX_U32 bUsrMode;
    VX_S32 s32MinGaindB;
    VX_S32 s32MaxGaindB;
    VX_S32 s32MicGaindB;
    VX_S32 s32MicGainStepdB;
    VX_VOID* pcallback; /* handed to the HDR module */
} VQE_HDR_CONFIG_S;

typedef struct {
    VX_U8 au8Data[28]; /* the DRC module's own */
} VQE_DRC_CONFIG_S;

typedef struct {
    VX_U8 au8Data[68]; /* the PEQ module's own */
} VQE_PEQ_CONFIG_S;

typedef struct {
    VX_U32 bHpfOpen;
    VX_U32 bAecOpen; /* needs the echo reference as second input */
    VX_U32 bAnrOpen;
    VX_U32 bRnrOpen;
    VX_U32 bAgcOpen;
    VX_U32 bEqOpen;
    VX_U32 bHdrOpen;
    VX_U32 bDrcOpen;
    VX_U32 bPeqOpen; /* the extended chain */
    VX_S32 s32InSampleRate;
    VX_S32 s32WorkSampleRate; /* 8000, 16000 or 48000 when a module is on */
    VX_S32 s32OutSampleRate;
    VX_S32 s32FrameSample; /* 80 to 4096 */
    VX_S32 s32InChnCnt;
    VX_S32 s32OutChnCnt;
    VX_U32 bModulePath; /* 1: a library per module; 0: the combined "record" module */
    VX_U32 enWorkstate;
    VQE_HPF_CONFIG_S stHpfCfg;
    VQE_AEC_CONFIG_S stAecCfg;
    VQE_ANR_CONFIG_S stAnrCfg;
    VQE_RNR_CONFIG_S stRnrCfg;
    VQE_AGC_CONFIG_S stAgcCfg;
    VQE_EQ_CONFIG_S stEqCfg;
    VQE_HDR_CONFIG_S stHdrCfg;
    VQE_DRC_CONFIG_S stDrcCfg;
    VQE_PEQ_CONFIG_S stPeqCfg;
} UPVQE_CONFIG_S;

/* Frames written into and read from the engine: one channel per buffer. */
typedef struct {
    VX_S32 s32Samples;
    VX_S16* ps16Main;
    VX_S16* ps16Second; /* echo reference (AEC) or right channel (stereo) */
} UPVQE_WRITE_FRAME_S;

typedef struct {
    VX_S32 s32Samples;
    VX_S16* ps16Main;
    VX_S16* ps16Right; /* stereo only */
} UPVQE_READ_FRAME_S;

typedef VX_VOID* UPVQE_HANDLE;

#ifdef __cplusplus
extern "C" {
#endif

VX_S32 VX_UPVQE_Create(UPVQE_HANDLE* phUpVqe, const UPVQE_CONFIG_S* pstConfig);
VX_VOID VX_UPVQE_Destroy(UPVQE_HANDLE hUpVqe);
VX_S32 VX_UPVQE_GetConfig(UPVQE_HANDLE hUpVqe, UPVQE_CONFIG_S* pstConfig);
VX_S32 VX_UPVQE_WriteFrame(UPVQE_HANDLE hUpVqe, const UPVQE_WRITE_FRAME_S* pstFrame);
/* Without the partial flag 0 or an error; with it the samples read, or -1. */
VX_S32 VX_UPVQE_ReadFrame(UPVQE_HANDLE hUpVqe, UPVQE_READ_FRAME_S* pstFrame, VX_S32 bPartial);
VX_S32 VX_UPVQE_ProcessFrame(UPVQE_HANDLE hUpVqe, VX_S16* ps16SinBuf, VX_S16* ps16SinBufR, VX_S16* ps16SouBuf,
                             VX_S16* ps16SouBufR, VX_S32 s32Samples);
VX_S32 VX_UPVQE_SetGain(UPVQE_HANDLE hUpVqe, VX_S32 s32GaindB);
VX_S32 VX_UPVQE_GetGain(UPVQE_HANDLE hUpVqe, VX_S32* ps32GaindB);
VX_S32 VX_UPVQE_GetVersion(VX_CHAR* pszVersion);

#ifdef __cplusplus
}
#endif

VX_LAYOUT_ASSERT(sizeof(VQE_AEC_CONFIG_S) == 52, "AEC section is 52 bytes");
VX_LAYOUT_ASSERT(sizeof(VQE_AGC_CONFIG_S) == 20, "AGC section is 20 bytes");
VX_LAYOUT_ASSERT(sizeof(VQE_ANR_CONFIG_S) == 16, "ANR section is 16 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VQE_HDR_CONFIG_S) == 24, "HDR section is 24 bytes");
VX_LAYOUT_ASSERT(offsetof(UPVQE_CONFIG_S, s32InSampleRate) == 36, "UPVQE_CONFIG_S.s32InSampleRate");
VX_LAYOUT_ASSERT(offsetof(UPVQE_CONFIG_S, stHpfCfg) == 68, "UPVQE_CONFIG_S.stHpfCfg");
VX_LAYOUT_ASSERT(offsetof(UPVQE_CONFIG_S, stAecCfg) == 76, "UPVQE_CONFIG_S.stAecCfg");
VX_LAYOUT_ASSERT(offsetof(UPVQE_CONFIG_S, stAnrCfg) == 128, "UPVQE_CONFIG_S.stAnrCfg");
VX_LAYOUT_ASSERT(offsetof(UPVQE_CONFIG_S, stRnrCfg) == 144, "UPVQE_CONFIG_S.stRnrCfg");
VX_LAYOUT_ASSERT(offsetof(UPVQE_CONFIG_S, stAgcCfg) == 160, "UPVQE_CONFIG_S.stAgcCfg");
VX_LAYOUT_ASSERT(offsetof(UPVQE_CONFIG_S, stEqCfg) == 180, "UPVQE_CONFIG_S.stEqCfg");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(UPVQE_CONFIG_S, stHdrCfg) == 196, "UPVQE_CONFIG_S.stHdrCfg");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(UPVQE_CONFIG_S, stDrcCfg) == 220, "UPVQE_CONFIG_S.stDrcCfg");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(UPVQE_CONFIG_S, stPeqCfg) == 248, "UPVQE_CONFIG_S.stPeqCfg");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(UPVQE_CONFIG_S) == 316, "UPVQE_CONFIG_S is 316 bytes");

#endif /* VX_UPVQE_H */
