/*
 * Picture records shared by the capture, process, output and encoder drivers,
 * and the payload types of the encoder channels.
 */
#ifndef MKP_VIDEO_H
#define MKP_VIDEO_H

#include "vx_common.h"

typedef enum {
    PT_JPEG = 26,
    PT_H264 = 96,
    PT_H265 = 265,
    PT_MJPEG = 1002
} PAYLOAD_TYPE_E;

/* Semi-planar 4:2:0: a Y plane, then one plane of V,U byte pairs. */
#define PIXEL_FORMAT_YUV_SEMIPLANAR_420 23

/* Picture description. The virtual addresses are pointers, so the record grows
 * on a 64-bit host; the board reads it through this same declaration. */
typedef struct {
    VX_U32 u32Width;       /* 0 */
    VX_U32 u32Height;      /* 4 */
    VX_U32 enField;        /* 8 */
    VX_U32 enPixelFormat;  /* 12 */
    VX_U32 enVideoFormat;  /* 16 */
    VX_U32 enCompressMode; /* 20 */
    VX_U32 u32PhyAddr[3];  /* 24 */
    VX_VOID* pVirAddr[3];  /* 36 */
    VX_U32 u32Stride[3];   /* 48 */
    VX_U32 u32HeaderPhyAddr[3];   /* 60 */
    VX_U8 au8Res72[12];           /* 72 */
    VX_U32 u32HeaderStride[2];    /* 84 */
    VX_U8 au8Res92[12];           /* 92 */
    /* Word-aligned as on the device, so that records embedding the picture keep
     * their 32-bit sizes (a 156-byte extended send, for one). */
    VX_U64 u64PTS __attribute__((packed, aligned(4))); /* 104 */
    VX_U8 au8Res112[24];          /* 112 */
} VIDEO_FRAME_S;

typedef struct {
    VIDEO_FRAME_S stVFrame; /* 0 */
    VX_U32 u32PoolId;       /* 136 */
    VX_U32 u32Res;          /* 140 */
} VIDEO_FRAME_INFO_S;

/* Frame fetch request of the capture, process and output drivers: the picture,
 * then the wait in milliseconds. */
typedef struct {
    VIDEO_FRAME_INFO_S stFrame;
    VX_S32 s32MilliSec;
    VX_U32 u32Res;
} VIDEO_FRAME_REQ_S;

VX_LAYOUT_ASSERT(offsetof(VIDEO_FRAME_S, u32PhyAddr) == 24, "VIDEO_FRAME_S.u32PhyAddr");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VIDEO_FRAME_S) == 136, "VIDEO_FRAME_S is 136 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VIDEO_FRAME_S, pVirAddr) == 36, "VIDEO_FRAME_S.pVirAddr");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VIDEO_FRAME_S, u32Stride) == 48, "VIDEO_FRAME_S.u32Stride");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VIDEO_FRAME_S, u32HeaderStride) == 84, "VIDEO_FRAME_S header strides");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VIDEO_FRAME_S, u64PTS) == 104, "VIDEO_FRAME_S.u64PTS");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VIDEO_FRAME_INFO_S) == 144, "VIDEO_FRAME_INFO_S is 144 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VIDEO_FRAME_INFO_S, u32PoolId) == 136, "VIDEO_FRAME_INFO_S.u32PoolId");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VIDEO_FRAME_REQ_S) == 152, "frame request is 152 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VIDEO_FRAME_REQ_S, s32MilliSec) == 144, "frame request wait");

#endif /* MKP_VIDEO_H */
