/*
 * Requests of the capture device "/dev/vi" (type 'I') and their records.
 * Descriptors are bound to a port with (port << 16) | 0x800000, or to a channel
 * with channel | 0x80.
 */
#ifndef MKP_VI_H
#define MKP_VI_H

#include <linux/ioctl.h>

#include "mkp_video.h"

#define VI_PORT_BIND_FLAG 0x800000u
#define VI_CHN_BIND_FLAG 0x80u

/* Port (capture device) attributes; words 17 and 20 carry the active size. */
typedef struct {
    VX_S32 as32Word[28];
} VI_DEV_ATTR_S;

typedef struct {
    VX_U8 au8Data[128];
} VI_DEV_ATTR_EX_S;

typedef struct {
    VX_S32 s32X;
    VX_S32 s32Y;
    VX_U32 u32Width;
    VX_U32 u32Height;
} VI_RECT_S;

/* Channel attributes: capture rectangle, destination size, field, scan mode,
 * pixel format (23), orientation flags A (mirror) and B (flip), two frame rates. */
typedef struct {
    VI_RECT_S stCapRect;
    VX_U32 u32DestWidth;
    VX_U32 u32DestHeight;
    VX_S32 enCapSel;
    VX_S32 enScanMode;
    VX_S32 enPixFormat;
    VX_S32 bMirror;
    VX_S32 bFlip;
    VX_S32 s32SrcFrameRate;
    VX_S32 s32DstFrameRate;
} VI_CHN_ATTR_S;

/* The port a channel takes its pictures from. */
typedef struct {
    VX_S32 s32ViDev;
    VX_S32 s32Way;
} VI_CHN_BIND_ATTR_S;

typedef struct {
    VX_U8 au8Data[32];
} VI_VBI_ATTR_S;

typedef struct {
    VX_U32 au32Word[3];
} VI_SKIP_MODE_EX_S;

typedef struct {
    VX_U32 au32Word[4];
} VI_CHN_LUMA_S;

typedef struct {
    VX_U32 au32Word[2];
} VI_MOD_PARAM_S;

/* Picture a channel shows instead of its input (the no-signal picture). */
typedef struct {
    VX_U32 u32Word0; /* 1 */
    VX_U32 u32Word1; /* 0 */
    VIDEO_FRAME_INFO_S stFrame;
} VI_USERPIC_ATTR_S;

/* Channel status: word 1 interrupts, 2 frame rate, 3 lost interrupts, 5/6 size. */
typedef struct {
    VX_U32 u32Word0;
    VX_U32 u32IntCnt;
    VX_U32 u32FrmRate;
    VX_U32 u32LostInt;
    VX_U32 u32Word4;
    VX_U32 u32PicWidth;
    VX_U32 u32PicHeight;
    VX_U32 au32Word[2];
} VI_CHN_STAT_S;

#define VI_IOC_TYPE 'I'
#define VI_SET_DEV_ATTR _IOW(VI_IOC_TYPE, 0, VI_DEV_ATTR_S)
#define VI_SET_DEV_ATTR_EX _IOW(VI_IOC_TYPE, 1, VI_DEV_ATTR_EX_S)
#define VI_GET_DEV_ATTR _IOR(VI_IOC_TYPE, 2, VI_DEV_ATTR_S)
#define VI_GET_DEV_ATTR_EX _IOR(VI_IOC_TYPE, 3, VI_DEV_ATTR_EX_S)
#define VI_ENABLE_DEV _IO(VI_IOC_TYPE, 4)
#define VI_DISABLE_DEV _IO(VI_IOC_TYPE, 5)
#define VI_BIND_CHN _IOW(VI_IOC_TYPE, 6, VI_CHN_BIND_ATTR_S)
#define VI_GET_CHN_BIND _IOR(VI_IOC_TYPE, 7, VI_CHN_BIND_ATTR_S)
#define VI_UNBIND_CHN _IO(VI_IOC_TYPE, 8)
#define VI_SET_CHN_ATTR _IOW(VI_IOC_TYPE, 9, VI_CHN_ATTR_S)
#define VI_GET_CHN_ATTR _IOR(VI_IOC_TYPE, 10, VI_CHN_ATTR_S)
#define VI_SET_CHN_MINOR_ATTR _IOW(VI_IOC_TYPE, 11, VI_CHN_ATTR_S)
#define VI_GET_CHN_MINOR_ATTR _IOR(VI_IOC_TYPE, 12, VI_CHN_ATTR_S)
#define VI_CLEAR_CHN_MINOR_ATTR _IO(VI_IOC_TYPE, 13)
#define VI_ENABLE_CHN _IO(VI_IOC_TYPE, 14)
#define VI_DISABLE_CHN _IO(VI_IOC_TYPE, 15)
#define VI_ENABLE_CHN_INT _IO(VI_IOC_TYPE, 16)
#define VI_DISABLE_CHN_INT _IO(VI_IOC_TYPE, 17)
#define VI_SET_FRAME_DEPTH _IOW(VI_IOC_TYPE, 18, VX_U32)
#define VI_GET_FRAME_DEPTH _IOWR(VI_IOC_TYPE, 19, VX_U32)
#define VI_GET_FRAME _IOWR(VI_IOC_TYPE, 20, VIDEO_FRAME_REQ_S)
#define VI_RELEASE_FRAME _IOW(VI_IOC_TYPE, 21, VIDEO_FRAME_INFO_S)
#define VI_SET_USER_PIC _IOW(VI_IOC_TYPE, 22, VI_USERPIC_ATTR_S)
#define VI_ENABLE_USER_PIC _IO(VI_IOC_TYPE, 23)
#define VI_DISABLE_USER_PIC _IO(VI_IOC_TYPE, 24)
#define VI_SET_VBI_ATTR _IOW(VI_IOC_TYPE, 25, VI_VBI_ATTR_S)
#define VI_GET_VBI_ATTR _IOWR(VI_IOC_TYPE, 26, VI_VBI_ATTR_S)
#define VI_ENABLE_VBI _IO(VI_IOC_TYPE, 27)
#define VI_DISABLE_VBI _IO(VI_IOC_TYPE, 28)
#define VI_SET_VBI_MODE _IOW(VI_IOC_TYPE, 29, VX_U32)
#define VI_GET_VBI_MODE _IOWR(VI_IOC_TYPE, 30, VX_U32)
#define VI_ENABLE_CASCADE_CHN _IO(VI_IOC_TYPE, 31)
#define VI_DISABLE_CASCADE_CHN _IO(VI_IOC_TYPE, 32)
#define VI_QUERY _IOR(VI_IOC_TYPE, 33, VI_CHN_STAT_S)
#define VI_BIND_FD _IOW(VI_IOC_TYPE, 34, VX_U32)
#define VI_SET_ROTATE _IOW(VI_IOC_TYPE, 43, VX_U32)
#define VI_GET_ROTATE _IOR(VI_IOC_TYPE, 44, VX_U32)
#define VI_GET_CHN_LUMA _IOR(VI_IOC_TYPE, 45, VI_CHN_LUMA_S)
#define VI_SET_SKIP_MODE _IOW(VI_IOC_TYPE, 46, VX_U32)
#define VI_GET_SKIP_MODE _IOR(VI_IOC_TYPE, 47, VX_U32)
#define VI_ENABLE_DLL_SLAVE _IO(VI_IOC_TYPE, 50)
#define VI_DISABLE_DLL_SLAVE _IO(VI_IOC_TYPE, 51)
#define VI_SET_SKIP_MODE_EX _IOW(VI_IOC_TYPE, 52, VI_SKIP_MODE_EX_S)
#define VI_GET_SKIP_MODE_EX _IOR(VI_IOC_TYPE, 53, VI_SKIP_MODE_EX_S)
#define VI_ATTACH_VB_POOL _IOW(VI_IOC_TYPE, 54, VX_U32)
#define VI_DETACH_VB_POOL _IO(VI_IOC_TYPE, 55)
/* Carries the pool id's address although the request has no size. */
#define VI_DETACH_VB_POOL_BY_ID _IO(VI_IOC_TYPE, 56)
#define VI_SET_MOD_PARAM _IOW(VI_IOC_TYPE, 57, VI_MOD_PARAM_S)
#define VI_GET_MOD_PARAM _IOR(VI_IOC_TYPE, 58, VI_MOD_PARAM_S)
/* The early-interrupt pair goes out as the plain numbers 59 and 60. */
#define VI_SET_EARLY_INT 59ul
#define VI_GET_EARLY_INT 60ul

VX_LAYOUT_ASSERT(sizeof(VI_DEV_ATTR_S) == 112, "port attributes are 112 bytes");
VX_LAYOUT_ASSERT(sizeof(VI_DEV_ATTR_EX_S) == 128, "extended port attributes are 128 bytes");
VX_LAYOUT_ASSERT(sizeof(VI_CHN_ATTR_S) == 52, "channel attributes are 52 bytes");
VX_LAYOUT_ASSERT(offsetof(VI_CHN_ATTR_S, u32DestWidth) == 16, "destination size at word 4");
VX_LAYOUT_ASSERT(offsetof(VI_CHN_ATTR_S, bMirror) == 36, "flag A at word 9");
VX_LAYOUT_ASSERT(sizeof(VI_CHN_BIND_ATTR_S) == 8, "bind record is 8 bytes");
VX_LAYOUT_ASSERT(sizeof(VI_VBI_ATTR_S) == 32, "VBI attributes are 32 bytes");
VX_LAYOUT_ASSERT(sizeof(VI_SKIP_MODE_EX_S) == 12, "skip mode record is 12 bytes");
VX_LAYOUT_ASSERT(sizeof(VI_CHN_LUMA_S) == 16, "luma record is 16 bytes");
VX_LAYOUT_ASSERT(sizeof(VI_MOD_PARAM_S) == 8, "module parameters are 8 bytes");
VX_LAYOUT_ASSERT(sizeof(VI_CHN_STAT_S) == 36, "channel status is 36 bytes");
VX_LAYOUT_ASSERT(offsetof(VI_CHN_STAT_S, u32PicWidth) == 20, "status width at word 5");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VI_USERPIC_ATTR_S) == 152, "user picture is 152 bytes");
VX_LAYOUT_ASSERT(offsetof(VI_USERPIC_ATTR_S, stFrame) == 8, "user picture frame at offset 8");

#endif /* MKP_VI_H */
