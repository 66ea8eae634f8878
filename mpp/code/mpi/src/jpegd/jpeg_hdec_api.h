// Calls of the hardware decode layer on a decompress object, and the records
// the JPEG decode adapter exchanges with its users.
#pragma once

#include "jpeg_hdec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Where the caller wants the picture: planes 0 (luma) and 1 (chroma).
typedef struct {
    VX_U32 au32PhyAddr[3];
    VX_U8* apu8VirAddr[3];
    VX_U32 au32Stride[3];
    VX_BOOL bUserMem;
    VX_S32 s32CropX, s32CropY, s32CropWidth, s32CropHeight;
    VX_S32 s32CropFlag;  // 1: the crop rectangle applies
} JPEG_SURFACE_DESC_S;

// Output geometry; with bOutput 0 only the picture's size and format.
typedef struct {
    VX_U32 u32LumaWidth;  // or output width
    VX_U32 u32ChromaWidth;
    VX_U32 u32AlignedWidth;
    VX_U32 u32LumaHeight;  // or output height
    VX_U32 u32ChromaHeight;
    VX_U32 u32AlignedHeight;
    VX_U32 u32LumaStride;  // or output row stride
    VX_U32 u32ChromaStride;
    VX_U32 u32AlignedStride;
    VX_U32 u32LumaSize;  // or output height x row stride
    VX_U32 u32ChromaSize;
    VX_U32 u32AlignedSize;
    VX_S32 s32Format;
    VX_BOOL bOutput;
} JPEG_OUT_INFO_S;

VX_S32 VX_JPEG_SetStreamPhyAddr(j_decompress_ptr cinfo, VX_U32 u32PhyAddr);
VX_S32 VX_JPEG_SetBufInfo(j_decompress_ptr cinfo, VX_U32 u32RingPhyAddr, VX_U32 u32RingLen,
                          const VX_U8* pu8SecondPart, VX_U32 u32SecondLen, VX_BOOL bWrap);
VX_S32 VX_JPEG_SetOutDesc(j_decompress_ptr cinfo, const JPEG_SURFACE_DESC_S* pstDesc);
VX_S32 VX_JPEG_GetOutInfo(j_decompress_ptr cinfo, JPEG_OUT_INFO_S* pstInfo);
VX_S32 VX_JPEG_SetYuv420Out(j_decompress_ptr cinfo, VX_BOOL bOut420);
VX_S32 VX_JPEG_SetLumaSum(j_decompress_ptr cinfo, VX_BOOL bLumaSum);
VX_S32 VX_JPEG_GetLumaSum(j_decompress_ptr cinfo, VX_U64* pu64LumaSum);
VX_S32 VX_JPEG_SetMinHardSize(j_decompress_ptr cinfo, VX_U32 u32Pixels);
VX_S32 VX_JPEG_GetMinHardSize(j_decompress_ptr cinfo, VX_U32* pu32Pixels);
VX_S32 VX_JPEG_SetValueWord(j_decompress_ptr cinfo, VX_U32 u32Value);
// Mode 0: the value; 1: width x height x 4; others: 0.
VX_S32 VX_JPEG_SetSizeWord(j_decompress_ptr cinfo, VX_U32 u32Value, VX_U32 u32Width, VX_U32 u32Height,
                           VX_U32 u32Mode);

#ifdef __cplusplus
}
#endif

// Works the output geometry out once per picture (the done flag holds it);
// JPEG_HDEC_ERR_SCALE for a scale the engine cannot give.
VX_S32 JPEG_HDEC_Geometry(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx);
