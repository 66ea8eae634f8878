/* A task in the engine's terms (filled by the task conversion) and the scaler
 * set-up that the node set-up writes into a node image. */
#ifndef VGS_HAL_INFO_H
#define VGS_HAL_INFO_H

#include "mkp_video.h"
#include "vx_ktype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VGS_HAL_COVER_NUM 4
#define VGS_HAL_LINE_NUM 4

typedef struct {
    VX_U32 u32Enable;
    VX_U32 u32Quad; /* 0 rectangle, 1 quadrangle */
    VX_U32 u32Color; /* YCbCr */
    VX_U32 bSolid;
    VX_U32 u32Thick;
    VX_S32 as32Point[4][2];
} VgsHalCover;

typedef struct {
    VX_U32 u32Enable;
    VX_U32 u32Word4; /* low byte used */
    VX_U32 u32PhyAddr;
    VX_U32 enPixelFormat;
    VX_U32 u32Stride;
    VX_U32 bAlphaExt1555;
    VX_U8 u8BgAlpha;
    VX_U8 u8FgAlpha;
    VX_U8 au8Pad[2];
    VX_S32 s32X;
    VX_S32 s32Y;
    VX_U32 u32Width;
    VX_U32 u32Height;
} VgsHalOsd;

typedef struct {
    VX_S32 s32StartX, s32StartY, s32EndX, s32EndY;
    VX_U32 u32Thick;
    VX_U32 u32Color; /* YCbCr */
} VgsHalLine;

typedef struct {
    const VIDEO_FRAME_S *pstCurPic;
    const VIDEO_FRAME_S *pstOutPic;
    VX_U32 au32InPhyAddr[3];
    VX_U32 au32InHeaderAddr[3];
    VX_U32 au32InHeaderStride[2];
    VX_U32 u32Unused;
    VX_U32 u32ProcWidth, u32ProcHeight;
    VX_S32 s32ProcX, s32ProcY;
    VX_U32 u32SclInWidth, u32SclInHeight;
    VX_U32 u32OutWidth, u32OutHeight;
    VX_U32 bSharpen;
    VX_U32 u32SharpenCoefA, u32SharpenCoefB;
    VX_U32 bBorder;
    VX_U32 au32BorderWidth[4];
    VX_U32 u32BorderColor;
    VX_U32 bRotate;
    VX_U32 bFirstRotate;
    VX_U32 u32Transpose, u32Direction, u32Mirror, u32Flip;
    VX_U32 bCrop;
    VX_U32 bEngineCrop;
    VX_S32 s32CropX, s32CropY;
    VX_U32 u32CropWidth, u32CropHeight;
    VX_U32 bDci;
    VX_U32 u32DciHistAddr;
    VX_U32 u32DciWord6;
    VX_U32 u32DciCoefAddr;
    VX_S32 s32DciFrmNum;
    VX_S32 s32DciStrength;
    VX_U32 u32DciHistSize;
    VX_U32 u32DciWord8;
    VX_U32 u32CoverNum;
    VX_U32 bCoverTask;
    VgsHalCover astCover[VGS_HAL_COVER_NUM];
    VX_U32 bOsd;
    VX_U32 bOsdTask;
    VX_U32 u32OsdNum;
    VgsHalOsd stOsd;
    VX_U32 bLuma;
    VX_U32 u32LumaX, u32LumaY, u32LumaWidth, u32LumaHeight;
    VX_U32 u32LumaResultAddr;
    VX_U32 bDeflicker;
    VX_U32 bLine;
    VX_U32 abLineEn[VGS_HAL_LINE_NUM];
    VgsHalLine astLine[VGS_HAL_LINE_NUM];
    VX_U32 bAspectRatio;
    VX_S32 s32VideoX, s32VideoY;
    VX_U32 u32VideoWidth, u32VideoHeight;
    VX_U32 u32BgColor;
    VX_U32 bForceHFilt;
    VX_U32 bForceVFilt;
    VX_U32 bUVInvert;
} VgsHalHwInfo;

/* The scaler set-up of one task, 12 words: coefficient tables, then the steps. */
typedef struct {
    VX_U32 au32CoefAddr[4];
    VX_U32 u32HLumaStep;  /* 20 fractional bits */
    VX_U32 u32VStep;      /* 12 fractional bits */
    VX_U32 au32Res6[2];
    VX_U32 u32HLumaStep2;
    VX_U32 au32Words9[3];
} VgsSclCfg;

VX_LAYOUT_ASSERT(sizeof(VgsSclCfg) == 48, "scaler set-up is 12 words");
VX_LAYOUT_ASSERT(sizeof(VgsHalCover) == 52, "a converted cover is 13 words");
VX_LAYOUT_ASSERT(sizeof(VgsHalLine) == 24, "a converted line is 6 words");

/* The node image's defaults, written once into every image of the pool. */
VX_VOID VGS_DrvInitDefaultRegs(VX_VOID *pImage);

#ifdef __cplusplus
}
#endif

#endif
