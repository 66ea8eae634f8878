/*
 * Requests of the region device "/dev/rgn" (type 'R') and the region records.
 */
#ifndef MKP_RGN_H
#define MKP_RGN_H

#include <linux/ioctl.h>

#include "vx_common.h"

/* Region handle; it is the first word of every region request record below, and RGN_DESTROY,
   RGN_PUT_CANVAS and RGN_UPDATE_CANVAS carry it alone. */
typedef VX_U32 RGN_HANDLE;
#define RGN_HANDLE_MAX 1024
/* Pixel format code 8, the value the attribute comment below gives for regions. */
#define RGN_PIXEL_FORMAT_ARGB1555 8

/* Region attributes: type 0, pixel format 8, 0, width, height, 0. */
typedef struct {
    VX_U32 u32Type;
    VX_U32 u32PixelFormat;
    VX_U32 u32Reserved0;
    VX_U32 u32Width;
    VX_U32 u32Height;
    VX_U32 u32Reserved1;
} RGN_ATTR_S;

/* A bitmap handed to a region; its stride is its own width. */
typedef struct {
    VX_U32 u32PixelFormat;
    VX_U32 u32Width;
    VX_U32 u32Height;
    VX_VOID* pData;
} RGN_BITMAP_S;

/* Display attributes of a region on one channel. */
typedef struct {
    VX_U32 bShow;     /* word 0: 1 shown */
    VX_U32 u32Word1;
    VX_S32 s32PointX; /* word 2 */
    VX_S32 s32PointY; /* word 3 */
    VX_U32 u32Alpha;  /* word 4: opacity in percent of opaque pixels */
    VX_U32 u32Word5;
    VX_U32 u32Dynamic; /* word 6: 0 canvas region, 1 dynamic region */
    /* Nine reserved words pad the record to the 64 bytes checked below: seven named words make 28
       bytes, and 28 + 36 = 64. */
    VX_U32 au32Reserved[9];
} RGN_CHN_ATTR_S;

/* Describes one canvas of a region; RGN_GET_CANVAS returns it inside RGN_CANVAS_REQ_S, and with
   32-bit pointers it is six 4-byte words, 24 bytes. */
typedef struct {
    VX_U32 u32PhyAddr;
    VX_VOID* pVirtAddr; /* filled by the library */
    VX_U32 u32Width;
    VX_U32 u32Height;
    VX_U32 u32Stride;
    VX_U32 u32PixelFormat;
} RGN_CANVAS_INFO_S;

/* Handle plus attributes, 4 + 24 = 28 bytes; R0, R3 and R4 all share this record. */
typedef struct {
    RGN_HANDLE Handle;
    RGN_ATTR_S stAttr;
} RGN_ATTR_REQ_S;

typedef struct {
    RGN_HANDLE Handle;
    RGN_BITMAP_S stBitmap;
} RGN_BITMAP_REQ_S;

/* Handle, channel, then 64 bytes of display attributes, 80 bytes in all; because the attributes
   must start at offset 16, MPP_CHN_S takes 12 bytes here. */
typedef struct {
    RGN_HANDLE Handle;
    MPP_CHN_S stChn;
    RGN_CHN_ATTR_S stChnAttr;
} RGN_CHN_REQ_S;

typedef struct {
    RGN_HANDLE Handle;
    MPP_CHN_S stChn;
} RGN_DETACH_REQ_S;

/* Handle, index and length fill 12 bytes, then the 24-byte canvas description follows, 36 bytes
   with 32-bit pointers. */
typedef struct {
    RGN_HANDLE Handle;
    VX_U32 u32Index; /* canvas 0 or 1 */
    VX_U32 u32Len;   /* canvas bytes */
    RGN_CANVAS_INFO_S stInfo;
} RGN_CANVAS_REQ_S;

typedef struct {
    VX_U32 au32Word[2];
} RGN_WORDS_S;

/* The _IOW/_IOWR macros put each record's size and direction into the request number, so resizing
   a record changes the number the device receives. */
#define RGN_IOC_TYPE 'R'
#define RGN_CREATE _IOWR(RGN_IOC_TYPE, 0, RGN_ATTR_REQ_S)
#define RGN_DESTROY _IOW(RGN_IOC_TYPE, 2, RGN_HANDLE)
#define RGN_SET_ATTR _IOW(RGN_IOC_TYPE, 3, RGN_ATTR_REQ_S)
#define RGN_GET_ATTR _IOWR(RGN_IOC_TYPE, 4, RGN_ATTR_REQ_S)
#define RGN_SET_BITMAP _IOW(RGN_IOC_TYPE, 5, RGN_BITMAP_REQ_S)
#define RGN_SET_DISPLAY_ATTR _IOW(RGN_IOC_TYPE, 7, RGN_CHN_REQ_S)
#define RGN_GET_DISPLAY_ATTR _IOWR(RGN_IOC_TYPE, 8, RGN_CHN_REQ_S)
#define RGN_ATTACH _IOW(RGN_IOC_TYPE, 9, RGN_CHN_REQ_S)
#define RGN_DETACH _IOWR(RGN_IOC_TYPE, 10, RGN_DETACH_REQ_S)
#define RGN_CMD11 _IOW(RGN_IOC_TYPE, 11, RGN_WORDS_S)
#define RGN_CMD12 _IOWR(RGN_IOC_TYPE, 12, RGN_WORDS_S)
#define RGN_GET_CANVAS _IOWR(RGN_IOC_TYPE, 13, RGN_CANVAS_REQ_S)
#define RGN_PUT_CANVAS _IOWR(RGN_IOC_TYPE, 14, RGN_HANDLE)
#define RGN_UPDATE_CANVAS _IOW(RGN_IOC_TYPE, 15, RGN_HANDLE)

VX_LAYOUT_ASSERT(sizeof(RGN_ATTR_S) == 24, "RGN_ATTR_S is 24 bytes");
VX_LAYOUT_ASSERT(offsetof(RGN_ATTR_S, u32Width) == 12, "RGN_ATTR_S.u32Width");
VX_LAYOUT_ASSERT(sizeof(RGN_CHN_ATTR_S) == 64, "RGN_CHN_ATTR_S is 64 bytes");
VX_LAYOUT_ASSERT(offsetof(RGN_CHN_ATTR_S, u32Alpha) == 16, "RGN_CHN_ATTR_S word 4");
VX_LAYOUT_ASSERT(offsetof(RGN_CHN_ATTR_S, u32Dynamic) == 24, "RGN_CHN_ATTR_S word 6");
VX_LAYOUT_ASSERT(sizeof(RGN_ATTR_REQ_S) == 28, "R0/R3/R4 record is 28 bytes");
VX_LAYOUT_ASSERT(sizeof(RGN_CHN_REQ_S) == 80, "R7/R8/R9 record is 80 bytes");
VX_LAYOUT_ASSERT(offsetof(RGN_CHN_REQ_S, stChnAttr) == 16, "display attributes at offset 16");
VX_LAYOUT_ASSERT(sizeof(RGN_DETACH_REQ_S) == 16, "R10 record is 16 bytes");
VX_LAYOUT_ASSERT(sizeof(RGN_WORDS_S) == 8, "R11/R12 record is 8 bytes");
/* A check written as !VX_PTR32 || condition passes trivially when VX_PTR32 is zero, so it holds
   only for 32-bit pointers, where the pointer members are 4 bytes. */
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(RGN_BITMAP_S) == 16, "RGN_BITMAP_S is 16 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(RGN_BITMAP_REQ_S) == 20, "R5 record is 20 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(RGN_CANVAS_INFO_S) == 24, "RGN_CANVAS_INFO_S is 24 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(RGN_CANVAS_INFO_S, u32Width) == 8, "canvas description at 8");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(RGN_CANVAS_REQ_S) == 36, "R13 record is 36 bytes");
/* The same rule with its operands swapped: it binds only when VX_PTR32 is nonzero. */
VX_LAYOUT_ASSERT(offsetof(RGN_CANVAS_REQ_S, stInfo) == 12 || !VX_PTR32, "canvas info at offset 12");

#endif /* MKP_RGN_H */
