// Private state that the decoder keeps beside every libjpeg decompress object
// (on its client data): whether the picture may go to the JPEG engine, what the
// engine and the software writers produce, and where the stream comes from.
#pragma once

#include <cstdio>

#include "vx_type.h"

extern "C" {
#include <jpeglib.h>
}

// Marks a client data pointer as ours.
constexpr VX_U32 JPEG_HDEC_MAGIC = 0xFFFFFF;
// Engine-side stream buffer when the stream's physical address is unknown.
constexpr VX_U32 JPEG_HDEC_STREAM_BUF_LEN = 0x80000;
constexpr VX_S32 JPEG_HDEC_ERR_NOMEM = static_cast<VX_S32>(0xB0008001);
constexpr VX_S32 JPEG_HDEC_ERR_SCALE = static_cast<VX_S32>(0xB0008000);

// Sampling format codes of the picture (also the driver's picture format).
enum JPEG_FMT_E {
    JPEG_FMT_GRAY = 0,
    JPEG_FMT_YUV420 = 1,
    JPEG_FMT_YUV422_21 = 2,  // luma sampled twice horizontally
    JPEG_FMT_YUV422_12 = 3,  // luma sampled twice vertically
    JPEG_FMT_YUV444 = 4,
    JPEG_FMT_YCCK = 5,
    JPEG_FMT_CMYK = 6,
    JPEG_FMT_UNKNOWN = 7,
};

struct JPEG_HDEC_GEOMETRY_S {
    VX_U32 u32LumaWidth, u32LumaHeight, u32LumaSize;
    VX_U32 u32ChromaWidth, u32ChromaHeight, u32ChromaSize;
    VX_U32 u32LumaStride, u32ChromaStride;
    VX_U32 u32OutWidth, u32OutHeight, u32OutStride;
    VX_U32 u32McuCount;  // width in MCUs | height in MCUs << 16
    VX_U32 u32AlignedWidth, u32AlignedHeight;
};

struct JPEG_HDEC_STREAM_S {
    VX_U32 u32PhyAddr;
    VX_BOOL bPhyKnown;
    const VX_U8* pu8Data;
    VX_U32 u32RingPhyAddr;
    const VX_U8* pu8SecondPart;
    VX_U32 u32RingLen, u32SecondLen;
    VX_BOOL bWrap;
    VX_BOOL bStdio, bTracked;
    VX_BOOL bFeedStreamBuf;
    VX_U32 u32FeedRoom;
    VX_U32 u32Consumed;
    VX_U32 u32DataLen;
};

struct JPEG_HDEC_BUF_S {
    VX_U32 u32PhyAddr;
    VX_U8* pu8Virt;
    VX_U32 u32Len;
};

struct JPEG_HDEC_OUT_S {
    VX_U32 au32PhyAddr[3];
    VX_U8* apu8Virt[3];
    VX_U32 au32Stride[3];
    VX_BOOL bCallerMem;
    VX_S32 s32CropX, s32CropY, s32CropWidth, s32CropHeight;
    VX_S32 s32CropFlag;
};

struct JPEG_HDEC_CTX_S {
    volatile VX_U32* pu32Regs;
    VX_S32 s32JpegFd;
    VX_S32 s32MmzFd;
    VX_S32 s32Spare;
    VX_BOOL bHardDecoded;
    VX_BOOL bHardAllowed;
    VX_U32 u32OutAlign;
    VX_U32 u32Magic;
    VX_BOOL bReleased;
    VX_BOOL bOut420;
    VX_BOOL bLumaSum;
    VX_U64 u64LumaSum;
    VX_U32 u32MinPixels;
    VX_U32 u32Value;
    VX_U32 u32SizeWord;
    VX_BOOL bStreamConsumed;
    long lStartOffset;
    VX_BOOL bOutYuvSp;
    VX_U32 u32ScaleCode;
    VX_BOOL bGeometryDone;
    VX_S32 s32Format;
    VX_U8 au8HFactor[3];
    VX_U8 au8VFactor[3];
    JPEG_HDEC_GEOMETRY_S stGeom;
    JPEG_HDEC_STREAM_S stStream;
    JPEG_HDEC_BUF_S stStreamBuf;
    JPEG_HDEC_OUT_S stOut;
    JPEG_HDEC_BUF_S stYuvLuma, stYuvChroma;
    JPEG_HDEC_BUF_S stOutBuf;
    // The output colour space the caller asked for. libjpeg-turbo's enum gives
    // 6..16 to its extended RGB spaces, so ours (6..18) never reach the library.
    int s32OutSpace;
    // Software path: the writer chosen for the picture and its one-row buffer
    // of upsampled samples (library pool, freed with the picture).
    void (*pfnWriter)(JPEG_HDEC_CTX_S* ctx, JDIMENSION row, const JSAMPLE* samples, JDIMENSION width);
    JSAMPARRAY ppRow;
};

// Creates the context with its defaults on the object's client data; 0 or
// JPEG_HDEC_ERR_NOMEM.
VX_S32 JPEG_HDEC_Init(j_decompress_ptr cinfo);
// The context of `cinfo` when it is ours, else null.
JPEG_HDEC_CTX_S* JPEG_HDEC_Ctx(j_decompress_ptr cinfo);
// Back to the defaults, every engine resource given back (after an abort).
void JPEG_HDEC_Reset(j_decompress_ptr cinfo);
// Gives every engine resource back and frees the context (object destroyed).
void JPEG_HDEC_Free(j_decompress_ptr cinfo);
// Engine path of jpeg_start_decompress: 0 when the engine decoded the picture
// into the caller's planes; anything else leaves the picture to software
// (bStreamConsumed tells whether the engine took stream data).
VX_S32 JPEG_HDEC_Start(j_decompress_ptr cinfo);
// Rows after an engine decode: the planes are filled, only the counter moves.
JDIMENSION JPEG_HDEC_ReadRows(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION max_lines);
// Unmaps the registers, gives the engine back and closes it; -1 when unmapping failed.
VX_S32 JPEG_HDEC_CloseDev(j_decompress_ptr cinfo);
// Frees the stream, intermediate and output buffers and closes the memory-zone
// device.
void JPEG_HDEC_CloseAll(j_decompress_ptr cinfo);
// Asks the memory-zone device for the physical address of the stream's data,
// so that the engine reads it in place; unknown when the device cannot tell.
void JPEG_HDEC_LookupStreamPhy(j_decompress_ptr cinfo);
