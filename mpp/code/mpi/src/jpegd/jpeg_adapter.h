// The JPEG decode adapter: parse and decode one picture held in memory into a
// YUV 4:2:0 semi-planar picture buffer, on the engine when the picture allows
// it, else in software. Every call returns 0 or -1.
#pragma once

#include "vx_type.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* JPEG_HANDLE;

// The picture buffer the decode writes into: luma, then chroma.
typedef struct {
    VX_U32 u32PhyAddr;
    VX_U8* pu8VirAddr;
    VX_U32 u32Len;
} JPEG_DEC_SURFACE_S;

typedef struct {
    VX_U32 u32Width;
    VX_U32 u32Height;
    VX_S32 s32Format;  // sampling format code
} JPEG_IMAGE_INFO_S;

typedef struct {
    VX_S32 s32Format;  // 0 to 4; 5: not supported
    VX_U32 u32Reserved;
    VX_U64 u64LumaSum;
    VX_U32 u32Width;
    VX_U32 u32Height;
    VX_U32 u32LumaPhyAddr;
    VX_U8* pu8LumaVirAddr;
    VX_U32 u32LumaStride;
    VX_U32 u32ChromaPhyAddr;
    VX_U8* pu8ChromaVirAddr;
    VX_U32 u32ChromaStride;
} JPEG_DEC_OUTINFO_S;

// The pool holds this many decoders.
#define JPEG_DEC_MAX_HANDLE 32

VX_S32 VX_JPEG_Create(JPEG_HANDLE* phHandle);
VX_S32 VX_JPEG_Destroy(JPEG_HANDLE hHandle);
VX_S32 VX_JPEG_ResetDec(JPEG_HANDLE hHandle);
// The picture starts at pu8First (u32FirstLen bytes, stream physical address
// u32StreamPhyAddr) and continues at pu8Second when it wraps the ring.
VX_S32 VX_JPEG_Parse(JPEG_HANDLE hHandle, VX_U32 u32RingPhyAddr, VX_U32 u32RingLen, VX_U32 u32StreamPhyAddr,
                     const VX_U8* pu8First, const VX_U8* pu8Second, VX_U32 u32FirstLen, VX_U32 u32SecondLen);
VX_S32 VX_JPEG_GetImageInfo(JPEG_HANDLE hHandle, JPEG_IMAGE_INFO_S* pstInfo);
VX_S32 VX_JPEG_Decode(JPEG_HANDLE hHandle, const JPEG_DEC_SURFACE_S* pstSurface, JPEG_DEC_OUTINFO_S* pstOut);

#ifdef __cplusplus
}
#endif
