/*
 * The video decoder device "/dev/vdec": channel attributes, the user-data and
 * stream records, and the requests of the library and of the JPEG decoder
 * module (stream packets, lent picture buffers, picture reports).
 */
#ifndef MKP_VDEC_H
#define MKP_VDEC_H

#include <linux/ioctl.h>

#include "mkp_video.h"
#include "vx_type.h"

#define VDEC_MAX_CHN_NUM 64

typedef struct {
    VX_U32 enType;       /* PAYLOAD_TYPE_E */
    VX_U32 u32BufSize;   /* stream buffer bytes (the board's default when 0) */
    VX_U32 u32Priority;
    VX_U32 u32PicWidth;  /* largest picture accepted */
    VX_U32 u32PicHeight;
    VX_U32 au32Drv[3];
} VDEC_CHN_ATTR_S;

/* The caller's stream record; the library reads u32Flag alone. */
typedef struct {
    VX_U8* pu8Addr;
    VX_U32 u32Len;
    VX_U64 u64PTS __attribute__((packed, aligned(4)));
    VX_U32 bEndOfFrame;
    VX_U32 bEndOfStream;
    VX_U32 u32Flag; /* seventh word */
} VDEC_STREAM_S;

typedef struct {
    VX_U8* pu8Addr; /* filled by the library */
    VX_U32 u32PhyAddr;
    VX_U32 u32Len;
    VX_S32 bValid;
} VDEC_USERDATA_S;

typedef struct {
    const VDEC_STREAM_S* pstStream;
    VX_S32 s32MilliSec;
    VX_U32 u32Flag;
} VDEC_SEND_S;

typedef struct {
    VDEC_USERDATA_S* pstUserData;
    VX_S32 s32MilliSec;
} VDEC_USERDATA_REQ_S;

typedef struct {
    VIDEO_FRAME_INFO_S* pstFrame;
    VX_S32 s32MilliSec;
} VDEC_FRAME_REQ_S;

typedef struct {
    VX_U32 au32Word[22];
} VDEC_CHN_STAT_S;

typedef struct {
    VX_U32 au32Word[6];
} VDEC_MOD_PARAM_S;

/* Channel records of the requests without a name of their own. */
typedef struct {
    VX_U32 au32Word[8];
} VDEC_CHN_PARAM_S;
typedef struct {
    VX_U32 au32Word[5];
} VDEC_PRTCL_PARAM_S;
typedef struct {
    VX_U32 au32Word[6];
} VDEC_CHN_INFO_S;
typedef struct {
    VX_U32 au32Word[2];
} VDEC_CHN_PAIR_S;

/* JPEG channels: a compressed picture in the stream buffer, first part and,
 * when it wraps the buffer's end, second part. */
typedef struct {
    VX_U32 au32PhyAddr[2];
    VX_U32 au32Drv0[2];
    VX_U32 au32Len[2];
    VX_U64 u64PTS;
    VX_U32 au32Drv1[2];
} VDEC_JPEG_PACKET_S;

/* A picture buffer lent for one decode. */
typedef struct {
    VX_U32 u32Width;  /* in */
    VX_U32 u32Height;
    VX_U32 u32Format;
    VX_U32 u32PhyAddr; /* out */
    VX_U32 u32Len;
    VX_U32 u32Tag;     /* handed back in the picture report */
} VDEC_JPEG_PICBUF_S;

/* Word 0: 1 decoded, 5 buffer given back, else the format code of a failure;
 * word 1: 1 picture valid (queued), 0 buffer given back. */
typedef struct {
    VX_U32 au32Word[16];
} VDEC_JPEG_REPORT_S;

#define VDEC_REPORT_GIVE_BACK 5

typedef struct {
    VX_U32 au32Word[6]; /* word 3 physical address, word 4 length */
} VDEC_JPEG_STREAMBUF_S;

typedef struct {
    VX_S32 s32Result; /* 0 decoded, 1 failed, 2 too large, 4 unsupported */
    VX_U32 u32Width;
    VX_U32 u32Height;
} VDEC_JPEG_RESULT_S;

#define VDEC_IOC_TYPE 'D'
#define VDEC_CREATE_CHN _IOW(VDEC_IOC_TYPE, 0, VDEC_CHN_ATTR_S)
#define VDEC_DESTROY_CHN _IO(VDEC_IOC_TYPE, 1)
#define VDEC_GET_CHN_ATTR _IOR(VDEC_IOC_TYPE, 3, VDEC_CHN_ATTR_S)
#define VDEC_SEND_STREAM _IOW(VDEC_IOC_TYPE, 4, VDEC_SEND_S)
#define VDEC_QUERY _IOR(VDEC_IOC_TYPE, 6, VDEC_CHN_STAT_S)
#define VDEC_START_RECV _IO(VDEC_IOC_TYPE, 7)
#define VDEC_STOP_RECV _IO(VDEC_IOC_TYPE, 8)
#define VDEC_RESET_CHN _IO(VDEC_IOC_TYPE, 9)
#define VDEC_BIND_CHN _IOW(VDEC_IOC_TYPE, 10, VX_S32)
#define VDEC_SET_CHN_PARAM _IOW(VDEC_IOC_TYPE, 13, VDEC_CHN_PARAM_S)
#define VDEC_GET_CHN_PARAM _IOR(VDEC_IOC_TYPE, 14, VDEC_CHN_PARAM_S)
#define VDEC_SET_PRTCL_PARAM _IOW(VDEC_IOC_TYPE, 15, VDEC_PRTCL_PARAM_S)
#define VDEC_GET_PRTCL_PARAM _IOR(VDEC_IOC_TYPE, 16, VDEC_PRTCL_PARAM_S)
#define VDEC_GET_USERDATA _IOWR(VDEC_IOC_TYPE, 17, VDEC_USERDATA_REQ_S)
#define VDEC_RELEASE_USERDATA _IOW(VDEC_IOC_TYPE, 19, VDEC_USERDATA_S)
#define VDEC_GET_FRAME _IOWR(VDEC_IOC_TYPE, 20, VDEC_FRAME_REQ_S)
#define VDEC_RELEASE_FRAME _IOW(VDEC_IOC_TYPE, 21, VIDEO_FRAME_INFO_S)
#define VDEC_SET_USER_PIC _IOW(VDEC_IOC_TYPE, 26, VIDEO_FRAME_INFO_S)
#define VDEC_ENABLE_USER_PIC _IOW(VDEC_IOC_TYPE, 27, VX_S32)
#define VDEC_DISABLE_USER_PIC _IO(VDEC_IOC_TYPE, 28)
#define VDEC_SET_DISPLAY_MODE _IOW(VDEC_IOC_TYPE, 29, VX_S32)
#define VDEC_GET_DISPLAY_MODE _IOR(VDEC_IOC_TYPE, 30, VX_S32)
#define VDEC_GET_CHN_INFO _IOR(VDEC_IOC_TYPE, 31, VDEC_CHN_INFO_S)
#define VDEC_SET_ROTATION _IOW(VDEC_IOC_TYPE, 32, VX_S32)
#define VDEC_GET_ROTATION _IOR(VDEC_IOC_TYPE, 33, VX_S32)
#define VDEC_SET_DEPTH _IOW(VDEC_IOC_TYPE, 34, VX_S32)
#define VDEC_GET_DEPTH _IOR(VDEC_IOC_TYPE, 35, VX_S32)
#define VDEC_SET_PAIR _IOW(VDEC_IOC_TYPE, 36, VDEC_CHN_PAIR_S)
#define VDEC_COMMAND _IO(VDEC_IOC_TYPE, 37)
#define VDEC_SET_MOD_PARAM _IOW(VDEC_IOC_TYPE, 38, VDEC_MOD_PARAM_S)
#define VDEC_GET_MOD_PARAM _IOR(VDEC_IOC_TYPE, 39, VDEC_MOD_PARAM_S)
#define VDEC_JPEG_TAKE_PACKET _IOR(VDEC_IOC_TYPE, 44, VDEC_JPEG_PACKET_S)
#define VDEC_JPEG_GIVE_PACKET _IOW(VDEC_IOC_TYPE, 45, VDEC_JPEG_PACKET_S)
#define VDEC_JPEG_LEND_PICBUF _IOWR(VDEC_IOC_TYPE, 46, VDEC_JPEG_PICBUF_S)
#define VDEC_JPEG_REPORT_PIC _IOW(VDEC_IOC_TYPE, 47, VDEC_JPEG_REPORT_S)
#define VDEC_JPEG_STREAMBUF _IOR(VDEC_IOC_TYPE, 49, VDEC_JPEG_STREAMBUF_S)
#define VDEC_JPEG_RESULT _IOW(VDEC_IOC_TYPE, 50, VDEC_JPEG_RESULT_S)

VX_LAYOUT_ASSERT(sizeof(VDEC_CHN_ATTR_S) == 32, "VDEC_CHN_ATTR_S is 32 bytes");
VX_LAYOUT_ASSERT(offsetof(VDEC_CHN_ATTR_S, u32PicWidth) == 12, "VDEC_CHN_ATTR_S width is word 3");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VDEC_STREAM_S, u32Flag) == 24, "VDEC_STREAM_S seventh word");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VDEC_USERDATA_S) == 16, "VDEC_USERDATA_S is 16 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VDEC_SEND_S) == 12, "VDEC_SEND_S is 12 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VDEC_USERDATA_REQ_S) == 8, "VDEC_USERDATA_REQ_S is 8 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VDEC_FRAME_REQ_S) == 8, "VDEC_FRAME_REQ_S is 8 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VIDEO_FRAME_INFO_S) == 144, "VIDEO_FRAME_INFO_S is 144 bytes");
VX_LAYOUT_ASSERT(sizeof(VDEC_CHN_STAT_S) == 88, "VDEC_CHN_STAT_S is 88 bytes");
VX_LAYOUT_ASSERT(sizeof(VDEC_MOD_PARAM_S) == 24, "VDEC_MOD_PARAM_S is 24 bytes");
VX_LAYOUT_ASSERT(sizeof(VDEC_PRTCL_PARAM_S) == 20, "VDEC_PRTCL_PARAM_S is 20 bytes");
VX_LAYOUT_ASSERT(sizeof(VDEC_CHN_INFO_S) == 24, "VDEC_CHN_INFO_S is 24 bytes");
VX_LAYOUT_ASSERT(sizeof(VDEC_JPEG_PACKET_S) == 40, "VDEC_JPEG_PACKET_S is 40 bytes");
VX_LAYOUT_ASSERT(offsetof(VDEC_JPEG_PACKET_S, u64PTS) == 24, "VDEC_JPEG_PACKET_S time stamp is words 6-7");
VX_LAYOUT_ASSERT(sizeof(VDEC_JPEG_PICBUF_S) == 24, "VDEC_JPEG_PICBUF_S is 24 bytes");
VX_LAYOUT_ASSERT(sizeof(VDEC_JPEG_REPORT_S) == 64, "VDEC_JPEG_REPORT_S is 64 bytes");
VX_LAYOUT_ASSERT(sizeof(VDEC_JPEG_STREAMBUF_S) == 24, "VDEC_JPEG_STREAMBUF_S is 24 bytes");
VX_LAYOUT_ASSERT(sizeof(VDEC_JPEG_RESULT_S) == 12, "VDEC_JPEG_RESULT_S is 12 bytes");

#endif /* MKP_VDEC_H */
