/* Records that cross between the video encoder framework and the H.264 driver:
 * channel creation and attributes, the stream-ring packet header, the hand-out
 * descriptor, the module parameters and the frame-cycle records. */
#ifndef H264E_CHN_EXT_H
#define H264E_CHN_EXT_H

#include "mkp_video.h"
#include "vx_ktype.h"

#define H264E_MAX_CHN_NUM 128

typedef struct {
    VX_U32 u32MaxPicWidth;
    VX_U32 u32MaxPicHeight;
    VX_U32 u32BufSize;
    VX_U32 u32Profile; /* 0 baseline, 1 main, 2 high, 3 svc-t */
    VX_U32 bByFrame;
    VX_U32 u32PicWidth;
    VX_U32 u32PicHeight;
} H264eChnAttr;
VX_STATIC_ASSERT(sizeof(H264eChnAttr) == 28, "H264eChnAttr size");
VX_STATIC_ASSERT(offsetof(H264eChnAttr, u32PicHeight) == 24, "height");

typedef enum {
    H264E_GOPMODE_NORMALP = 0,
    H264E_GOPMODE_DUALP = 1,
    H264E_GOPMODE_SMARTP = 2,
    H264E_GOPMODE_BMODE = 3,
    H264E_GOPMODE_LOWDELAYB = 4,
} H264E_GOP_MODE_E;

typedef struct {
    VX_U32 enGopMode;
    VX_U32 u32SPInterval; /* DualP */
    VX_U32 u32BFrmNum;    /* Bmode, LowdelayB */
    VX_U32 u32Rsv;
} H264eGopAttr;
VX_STATIC_ASSERT(sizeof(H264eGopAttr) == 16, "H264eGopAttr size");

/* Filled at creation; the user library maps the ring from it. */
typedef struct {
    VX_U32 u32PhyAddr;
    VX_U32 u32KernAddr;
    VX_U32 u32BufSize;
    VX_U32 u32PayloadType; /* 96 */
} VencStreamBufInfo;
VX_STATIC_ASSERT(sizeof(VencStreamBufInfo) == 16, "VencStreamBufInfo size");

/* The framework's channel attribute record: bytes 4..31 are the H264eChnAttr. */
typedef struct {
    VX_U32 u32Type;
    H264eChnAttr stAttr;
} H264eFwChnAttr;

typedef struct {
    VencStreamBufInfo *pstStreamBufInfo; /* creation only */
    H264eGopAttr *pstGopAttr;
    VX_U32 u32IdrQp; /* creation only */
    VX_U32 u32Gop;
    VX_U32 u32Keep;
    H264eFwChnAttr *pstFwAttr;
} H264eChnCreateInfo;
#if UINTPTR_MAX == 0xFFFFFFFFu
VX_STATIC_ASSERT(sizeof(H264eChnCreateInfo) == 24, "H264eChnCreateInfo size");
VX_STATIC_ASSERT(offsetof(H264eChnCreateInfo, u32IdrQp) == 8, "IDR QP");
VX_STATIC_ASSERT(offsetof(H264eChnCreateInfo, pstFwAttr) == 20, "attributes");
#endif

/* 64-byte header in front of every packet of the stream ring. */
typedef struct {
    VX_U32 u32PackLen; /* header + NAL unit + padding */
    VX_U32 u32Padding;
    VX_U8 u8Type; /* 1, 5, 6, 7, 8 */
    VX_U8 u8Rsv;
    VX_U8 u8Mark;     /* 1 on the stream-mark SEI */
    VX_U8 bLastSlice; /* bit 0 end of frame; bits 6-7 pack type of a non-IDR slice */
    VX_S32 s32ChnID;
    VX_U64 u64PTS;
    VX_U8 au8Rsv[40];
} H264eNaluHead;
VX_STATIC_ASSERT(sizeof(H264eNaluHead) == 64, "H264eNaluHead size");
VX_STATIC_ASSERT(offsetof(H264eNaluHead, u8Type) == 8, "type");
VX_STATIC_ASSERT(offsetof(H264eNaluHead, u8Mark) == 10, "mark");
VX_STATIC_ASSERT(offsetof(H264eNaluHead, bLastSlice) == 11, "last slice");
VX_STATIC_ASSERT(offsetof(H264eNaluHead, s32ChnID) == 12, "channel");
VX_STATIC_ASSERT(offsetof(H264eNaluHead, u64PTS) == 16, "PTS");

typedef struct {
    VX_U32 u32Type;
    VX_U32 u32Offset;
    VX_U32 u32Len;
} H264eSubPack;
VX_STATIC_ASSERT(sizeof(H264eSubPack) == 12, "H264eSubPack size");

#define H264E_MAX_SUBPACK 5

/* Filled by the hand-out, given back unchanged to the release. */
typedef struct {
    VX_U32 u32Fw0; /* the framework's */
    H264eNaluHead *pstNaluHead;
    VX_U32 u32Len;
    VX_U32 u32Fw1; /* the framework's */
    VX_U64 u64PTS;
    VX_U32 bFrameEnd;
    VX_U32 u32PackType;
    VX_U32 u32Offset;
    VX_U32 u32SubPackNum;
    H264eSubPack astSubPack[H264E_MAX_SUBPACK];
} H264eStreamDesc;
#if UINTPTR_MAX == 0xFFFFFFFFu
VX_STATIC_ASSERT(offsetof(H264eStreamDesc, pstNaluHead) == 4, "header address");
VX_STATIC_ASSERT(offsetof(H264eStreamDesc, u32Len) == 8, "length");
VX_STATIC_ASSERT(offsetof(H264eStreamDesc, u64PTS) == 16, "PTS");
VX_STATIC_ASSERT(offsetof(H264eStreamDesc, bFrameEnd) == 24, "end of frame");
VX_STATIC_ASSERT(offsetof(H264eStreamDesc, u32PackType) == 28, "pack type");
VX_STATIC_ASSERT(offsetof(H264eStreamDesc, u32Offset) == 32, "offset");
VX_STATIC_ASSERT(offsetof(H264eStreamDesc, u32SubPackNum) == 36, "sub-pack count");
VX_STATIC_ASSERT(offsetof(H264eStreamDesc, astSubPack) == 40, "sub-packs");
#endif

typedef struct {
    VX_U32 u32OneStreamBuffer;
    VX_U32 u32H264eVBSource;
    VX_U32 u32H264eRcnEqualRef;
    VX_U32 u32H264eMiniBufMode;
    VX_U32 u32H264ePowerSaveEn;
    VX_U32 bQpHstgrmEn;
} H264eModParam;
VX_STATIC_ASSERT(sizeof(H264eModParam) == 24, "H264eModParam size");

/* The framework's picture record, as far as the driver reads it: the source
 * picture first, then rate control's words and the region data. */
typedef struct {
    VIDEO_FRAME_INFO_S stFrame; /* 0; the time stamp at byte 104 */
    VX_U8 au8Rsv144[12];
    VX_U32 u32Rc156;
    VX_U32 u32Rc160;
    VX_U32 u32Rc164;
    union {
        VX_U8 *pu8Region; /* OSD record at byte 4, ROI-changed word at 1112, ROI table at 1116 */
        VX_U64 u64Pad;
    } uRegion;
    VX_U32 u32Request; /* 2: start the intra-refresh cycle with an IDR */
    VX_U32 u32Rsv2;
} H264ePicInfo;
/* The picture's virtual addresses are pointers: the offsets hold on the device only. */
VX_STATIC_ASSERT(!VX_PTR32 || offsetof(H264ePicInfo, u32Rc156) == 156, "rate-control words");
VX_STATIC_ASSERT(!VX_PTR32 || offsetof(H264ePicInfo, uRegion) == 168, "region data");
VX_STATIC_ASSERT(!VX_PTR32 || offsetof(H264ePicInfo, u32Request) == 176, "request");

#define H264E_REGION_OSD_OFFSET 4
#define H264E_REGION_ROI_CHANGED_OFFSET 1112
#define H264E_REGION_ROI_TABLE_OFFSET 1116
#define H264E_REGION_SIZE (1116 + 8 * 32)

/* The framework's frame record of H264E_StartOneFrame. */
typedef struct {
    VX_U32 u32EncEnable;
    VX_U32 au32Rsv0[3];
    const H264ePicInfo *pstPicInfo;
    VX_U32 u32FrameType;
    VX_U32 u32AltFrameType;
    VX_U32 au32Rsv1[16];
    VX_U32 u32BOrder;
    VX_U32 u32SmartPHold;
} H264eFrameStartInfo;
#if UINTPTR_MAX == 0xFFFFFFFFu
VX_STATIC_ASSERT(offsetof(H264eFrameStartInfo, pstPicInfo) == 16, "picture record");
VX_STATIC_ASSERT(offsetof(H264eFrameStartInfo, u32FrameType) == 20, "frame type");
VX_STATIC_ASSERT(offsetof(H264eFrameStartInfo, u32AltFrameType) == 24, "alternative type");
VX_STATIC_ASSERT(offsetof(H264eFrameStartInfo, u32BOrder) == 92, "B ordering");
VX_STATIC_ASSERT(offsetof(H264eFrameStartInfo, u32SmartPHold) == 96, "SmartP hold");
#endif

/* The framework's record of H264E_IntProcess. */
typedef struct {
    VX_U32 bFinished;
    VX_U32 u32Rsv;
    VX_U32 u32RcWord2;
    const VX_U32 *pu32Status; /* 0 normal, 1 the engine run failed */
    VX_U32 u32Verdict;
} H264eIntInfo;
#if UINTPTR_MAX == 0xFFFFFFFFu
VX_STATIC_ASSERT(offsetof(H264eIntInfo, u32RcWord2) == 8, "verdict word 2");
VX_STATIC_ASSERT(offsetof(H264eIntInfo, pu32Status) == 12, "status word");
VX_STATIC_ASSERT(offsetof(H264eIntInfo, u32Verdict) == 16, "verdict");
#endif

#endif
