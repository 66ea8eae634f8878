/*
 * Requests of the video process device "/dev/vpss" (type 'P') and their records.
 * Descriptors are bound to group << 16 | channel, or group << 16 | 0xFF for the
 * group itself.
 */
#ifndef MKP_VPSS_H
#define MKP_VPSS_H

#include <linux/ioctl.h>

#include "mkp_video.h"

/* Group numbers 0..255 fill the bits from 16 up of a descriptor's bound word, and channels 0..3
   fill the low bits, so group 255, channel 3 is 0xFF0003. */
#define VPSS_MAX_GRP_NUM 256
#define VPSS_MAX_CHN_NUM 4
/* The low half that names the group itself. It lies above every channel number, so group 3 is
   0x300FF while its channel 1 is 0x30001. */
#define VPSS_GRP_WORD 0xFFu
/* Sizes the inline arrays of the luma request: 64 regions of 16 bytes end at offset 1024. */
#define VPSS_MAX_LUMA_REGION 64

/* Records kept as bare word arrays are passed through unread here; only their sizes matter, and
   those are asserted below. */
typedef struct { VX_U32 au32Word[11]; } VPSS_GRP_ATTR_S;
/* enable, mode (1), x, y, width, height */
typedef struct {
    VX_U32 bEnable;
    VX_U32 enCropMode;
    /* The origin is signed, unlike the size. */
    VX_S32 s32X;
    VX_S32 s32Y;
    VX_U32 u32Width;
    VX_U32 u32Height;
} VPSS_CROP_INFO_S;
typedef struct { VX_U32 au32Word[8]; } VPSS_CHN_ATTR_S;
typedef struct { VX_U32 au32Word[5]; } VPSS_CHN_PARAM_S;
typedef struct { VX_U32 au32Word[9]; } VPSS_GRP_PARAM_S;
typedef struct { VX_U32 au32Word[4]; } VPSS_GRP_ADV_PARAM_S;
/* Word 0 mode (1 = user), words 1-2 output size, word 12 pixel format. */
typedef struct {
    VX_U32 enChnMode;
    VX_U32 u32Width;
    VX_U32 u32Height;
    VX_U32 au32Word[11];
} VPSS_CHN_MODE_S;
typedef struct { VX_U32 au32Word[3]; } VPSS_PRESCALE_S;
typedef struct { VX_U32 au32Word[3]; } VPSS_SIZER_S;
/* Both rates are signed words and make up the whole 8-byte record. */
typedef struct { VX_S32 s32SrcFrmRate; VX_S32 s32DstFrmRate; } VPSS_FRAME_RATE_S;
typedef struct { VX_U32 au32Word[2]; } VPSS_MOD_PARAM_S;
typedef struct { VX_U32 au32Word[4]; } VPSS_REGION_S;

/* Region list of the luma queries, as the caller gives it. */
typedef struct {
    /* Holds a caller pointer, so this record's size differs between the 32-bit device and a 64-bit
       host and is not asserted. The request that crosses the driver copies the regions inline. */
    VPSS_REGION_S* pstRegion;
    VX_U32 u32RegionNum;
} VPSS_REGION_INFO_S;
/* Output of the extended luma query: the values, then two words of the driver. */
typedef struct {
    /* The caller's array of luma values, one per region, as with pstRegion. */
    VX_U32* pu32Luma;
    VX_U32 u32Word1;
    VX_U32 u32Word2;
} VPSS_LUMA_EX_S;

/* Every field is inline, so the record is the same on host and device. Offsets run as 64 × 16 =
   1024 for the count, then 1028, then 1028 + 64 × 4 = 1284 for the wait, then 1288 in all. */
typedef struct {
    VPSS_REGION_S astRegion[VPSS_MAX_LUMA_REGION]; /* 0 */
    VX_U32 u32RegionNum;                          /* 1024 */
    VX_U32 au32Luma[VPSS_MAX_LUMA_REGION];        /* 1028 */
    VX_S32 s32MilliSec;                           /* 1284 */
} VPSS_LUMA_REQ_S;
typedef struct {
    /* Leads with the plain luma request, so the two extra words land at 1288 and 1292 and the
       record ends at 1296. */
    VPSS_LUMA_REQ_S stReq;
    VX_U32 au32Word[2]; /* 1288, 1292 */
} VPSS_LUMA_EX_REQ_S;

#define VPSS_IOC_TYPE 'P'
/* _IOW, _IOR and _IOWR fold the record's size and direction into the request number, so resizing
   any record below changes its request number. */
#define VPSS_SET_GRP_ATTR _IOW(VPSS_IOC_TYPE, 0, VPSS_GRP_ATTR_S)
#define VPSS_GET_GRP_ATTR _IOR(VPSS_IOC_TYPE, 1, VPSS_GRP_ATTR_S)
#define VPSS_START_GRP _IO(VPSS_IOC_TYPE, 2)
#define VPSS_STOP_GRP _IO(VPSS_IOC_TYPE, 3)
#define VPSS_RESET_GRP _IO(VPSS_IOC_TYPE, 4)
#define VPSS_SET_CHN_ATTR _IOW(VPSS_IOC_TYPE, 5, VPSS_CHN_ATTR_S)
#define VPSS_GET_CHN_ATTR _IOR(VPSS_IOC_TYPE, 6, VPSS_CHN_ATTR_S)
#define VPSS_ENABLE_CHN _IO(VPSS_IOC_TYPE, 7)
#define VPSS_DISABLE_CHN _IO(VPSS_IOC_TYPE, 8)
#define VPSS_ENABLE_BACKUP_FRAME _IO(VPSS_IOC_TYPE, 9)
#define VPSS_DISABLE_BACKUP_FRAME _IO(VPSS_IOC_TYPE, 10)
#define VPSS_CREATE_GRP _IOW(VPSS_IOC_TYPE, 11, VPSS_GRP_ATTR_S)
#define VPSS_DESTROY_GRP _IO(VPSS_IOC_TYPE, 12)
#define VPSS_SET_GRP_CROP _IOW(VPSS_IOC_TYPE, 13, VPSS_CROP_INFO_S)
#define VPSS_GET_GRP_CROP _IOR(VPSS_IOC_TYPE, 14, VPSS_CROP_INFO_S)
#define VPSS_SET_GRP_PARAM _IOW(VPSS_IOC_TYPE, 15, VPSS_GRP_PARAM_S)
#define VPSS_GET_GRP_PARAM _IOR(VPSS_IOC_TYPE, 16, VPSS_GRP_PARAM_S)
#define VPSS_SET_GRP_ADV_PARAM _IOW(VPSS_IOC_TYPE, 17, VPSS_GRP_ADV_PARAM_S)
#define VPSS_GET_GRP_ADV_PARAM _IOR(VPSS_IOC_TYPE, 18, VPSS_GRP_ADV_PARAM_S)
#define VPSS_SET_CHN_PARAM _IOW(VPSS_IOC_TYPE, 19, VPSS_CHN_PARAM_S)
#define VPSS_GET_CHN_PARAM _IOR(VPSS_IOC_TYPE, 20, VPSS_CHN_PARAM_S)
#define VPSS_SET_CHN_MODE _IOW(VPSS_IOC_TYPE, 21, VPSS_CHN_MODE_S)
#define VPSS_GET_CHN_MODE _IOR(VPSS_IOC_TYPE, 22, VPSS_CHN_MODE_S)
#define VPSS_SET_DEPTH _IOW(VPSS_IOC_TYPE, 23, VX_U32)
#define VPSS_GET_DEPTH _IOR(VPSS_IOC_TYPE, 24, VX_U32)
/* Write-only: the picture and its wait go to the driver. */
#define VPSS_SEND_FRAME _IOW(VPSS_IOC_TYPE, 25, VIDEO_FRAME_REQ_S)
/* Read-write: the wait goes in and the channel's picture comes back in the same record. */
#define VPSS_GET_CHN_FRAME _IOWR(VPSS_IOC_TYPE, 26, VIDEO_FRAME_REQ_S)
/* A release carries only the 144-byte frame record, without the wait. */
#define VPSS_RELEASE_CHN_FRAME _IOW(VPSS_IOC_TYPE, 27, VIDEO_FRAME_INFO_S)
#define VPSS_GET_GRP_FRAME _IOWR(VPSS_IOC_TYPE, 28, VIDEO_FRAME_REQ_S)
#define VPSS_RELEASE_GRP_FRAME _IOW(VPSS_IOC_TYPE, 29, VIDEO_FRAME_INFO_S)
#define VPSS_SET_PRESCALE _IOW(VPSS_IOC_TYPE, 30, VPSS_PRESCALE_S)
#define VPSS_GET_PRESCALE _IOR(VPSS_IOC_TYPE, 31, VPSS_PRESCALE_S)
#define VPSS_SET_GRP_SIZER _IOW(VPSS_IOC_TYPE, 32, VPSS_SIZER_S)
#define VPSS_GET_GRP_SIZER _IOR(VPSS_IOC_TYPE, 33, VPSS_SIZER_S)
#define VPSS_SET_GRP_FRMRATE _IOW(VPSS_IOC_TYPE, 36, VPSS_FRAME_RATE_S)
#define VPSS_GET_GRP_FRMRATE _IOR(VPSS_IOC_TYPE, 37, VPSS_FRAME_RATE_S)
#define VPSS_SET_GRP_DELAY _IOW(VPSS_IOC_TYPE, 40, VX_U32)
#define VPSS_GET_GRP_DELAY _IOR(VPSS_IOC_TYPE, 41, VX_U32)
#define VPSS_SET_CHN_OVERLAY _IOW(VPSS_IOC_TYPE, 42, VX_U32)
#define VPSS_GET_CHN_OVERLAY _IOR(VPSS_IOC_TYPE, 43, VX_U32)
/* Takes the word the descriptor is bound to, group << 16 | channel or group << 16 | VPSS_GRP_WORD. */
#define VPSS_BIND_FD _IOW(VPSS_IOC_TYPE, 44, VX_U32)
/* The regions, their count and the wait go in; au32Luma comes back filled. */
#define VPSS_GET_GRP_LUMA _IOWR(VPSS_IOC_TYPE, 45, VPSS_LUMA_REQ_S)
#define VPSS_GET_CHN_LUMA _IOWR(VPSS_IOC_TYPE, 46, VPSS_LUMA_REQ_S)
#define VPSS_ENABLE_USER_FRC _IO(VPSS_IOC_TYPE, 53)
#define VPSS_DISABLE_USER_FRC _IO(VPSS_IOC_TYPE, 54)
#define VPSS_SET_PRESCALE_MODE _IOW(VPSS_IOC_TYPE, 55, VX_U32)
#define VPSS_GET_PRESCALE_MODE _IOR(VPSS_IOC_TYPE, 56, VX_U32)
#define VPSS_ATTACH_VB_POOL _IOW(VPSS_IOC_TYPE, 57, VX_U32)
#define VPSS_DETACH_VB_POOL _IO(VPSS_IOC_TYPE, 58)
#define VPSS_SET_MOD_PARAM _IOW(VPSS_IOC_TYPE, 59, VPSS_MOD_PARAM_S)
#define VPSS_GET_MOD_PARAM _IOR(VPSS_IOC_TYPE, 60, VPSS_MOD_PARAM_S)
#define VPSS_SET_ROTATE _IOW(VPSS_IOC_TYPE, 61, VX_U32)
#define VPSS_GET_ROTATE _IOR(VPSS_IOC_TYPE, 62, VX_U32)
#define VPSS_GRP_ATTACH_VB_POOL _IOW(VPSS_IOC_TYPE, 63, VX_U32)
#define VPSS_GRP_DETACH_VB_POOL _IO(VPSS_IOC_TYPE, 64)
/* Uses the 1296-byte record, so its request number differs from the plain group query in size as
   well as in number. */
#define VPSS_GET_GRP_LUMA_EX _IOWR(VPSS_IOC_TYPE, 65, VPSS_LUMA_EX_REQ_S)
#define VPSS_ENABLE_ONE_BUF _IO(VPSS_IOC_TYPE, 66)
#define VPSS_DISABLE_ONE_BUF _IO(VPSS_IOC_TYPE, 67)

/* Unlike the picture records, these asserts are unconditional, since none of these records holds a
   pointer. */
VX_LAYOUT_ASSERT(sizeof(VPSS_GRP_ATTR_S) == 44, "group attributes are 44 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_CROP_INFO_S) == 24, "crop is 24 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_CHN_ATTR_S) == 32, "channel attributes are 32 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_CHN_PARAM_S) == 20, "channel parameters are 20 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_GRP_PARAM_S) == 36, "group parameters are 36 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_GRP_ADV_PARAM_S) == 16, "advanced group parameters are 16 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_CHN_MODE_S) == 56, "channel mode is 56 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_PRESCALE_S) == 12, "pre-scale is 12 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_SIZER_S) == 12, "group sizer is 12 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_FRAME_RATE_S) == 8, "group frame rate is 8 bytes");
VX_LAYOUT_ASSERT(sizeof(VPSS_MOD_PARAM_S) == 8, "module parameters are 8 bytes");
/* Pins the 64-region arrays: a change to VPSS_MAX_LUMA_REGION breaks these checks along with the
   request numbers. */
VX_LAYOUT_ASSERT(sizeof(VPSS_LUMA_REQ_S) == 1288, "luma request is 1288 bytes");
VX_LAYOUT_ASSERT(offsetof(VPSS_LUMA_REQ_S, u32RegionNum) == 1024, "luma region count at 1024");
VX_LAYOUT_ASSERT(offsetof(VPSS_LUMA_REQ_S, au32Luma) == 1028, "luma values at 1028");
VX_LAYOUT_ASSERT(offsetof(VPSS_LUMA_REQ_S, s32MilliSec) == 1284, "luma wait at 1284");
VX_LAYOUT_ASSERT(sizeof(VPSS_LUMA_EX_REQ_S) == 1296, "extended luma request is 1296 bytes");

#endif /* MKP_VPSS_H */
