/* The user device's commands: begin, cancel, end-and-wait and the scale task, all
 * as caller module 43, channel 0. */
#ifndef VGS_IOCTL_H
#define VGS_IOCTL_H

#include <linux/ioctl.h>

#include "vgs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VGS_USR_MOD 43
#define VGS_IOC_TYPE 'J'
#define VGS_USR_ERESTARTSYS (-512)

/* Head of every task command: the handle and the two pictures. */
typedef struct {
    VX_S32 s32Handle;               /* 0 */
    VX_U32 u32Res4;                 /* 4 */
    VIDEO_FRAME_INFO_S stImgIn;     /* 8 */
    VIDEO_FRAME_INFO_S stImgOut;    /* 152 */
    VX_U8 au8Res296[24];            /* 296 */
} VgsUsrTask;

VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VgsUsrTask) == 320, "user task head is 320 bytes");

#define VGS_USR_MAX_ARRAY 100

/* Command 5: up to 100 lines, drawn in place four to a task. */
typedef struct {
    VgsUsrTask stHead;                 /* 0 */
    VgsLine astLine[VGS_USR_MAX_ARRAY]; /* 320 */
    VX_U32 u32ArraySize;               /* 2720 */
    VX_U32 u32Pad;                     /* 2724 */
} VgsUsrLineTask;

/* A cover of command 6: the cover options without their enable word. */
typedef struct {
    VX_U32 enCoverType; /* 0: 0 rectangle, 1 quadrangle */
    union {
        VgsRect stDstRect;
        VgsQuadRangle stQuadRangle;
    };                  /* 4 */
    VX_U32 u32Color;    /* 44 */
} VgsUsrCover;

typedef struct {
    VgsUsrTask stHead;                      /* 0 */
    VgsUsrCover astCover[VGS_USR_MAX_ARRAY]; /* 320 */
    VX_U32 u32ArraySize;                    /* 5120 */
    VX_U32 u32Pad;                          /* 5124 */
} VgsUsrCoverTask;

/* An overlay of command 7; the two alphas are used for pixel format 8 only. */
typedef struct {
    VgsRect stRect;       /* 0 */
    VX_U32 u32Res16;      /* 16 */
    VX_U32 enPixelFormat; /* 20: 5, 8 or 10 */
    VX_U32 u32PhyAddr;    /* 24 */
    VX_U32 u32Stride;     /* 28 */
    VX_U32 u32BgAlpha;    /* 32 */
    VX_U32 u32FgAlpha;    /* 36 */
} VgsUsrOsd;

typedef struct {
    VgsUsrTask stHead;                  /* 0 */
    VgsUsrOsd astOsd[VGS_USR_MAX_ARRAY]; /* 320 */
    VX_U32 u32ArraySize;                /* 4320 */
    VX_U32 u32Pad;                      /* 4324 */
} VgsUsrOsdTask;

VX_LAYOUT_ASSERT(sizeof(VgsUsrCover) == 48 && sizeof(VgsUsrOsd) == 40, "user array elements");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VgsUsrLineTask) == 2728, "line command is 2728 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VgsUsrCoverTask) == 5128, "cover command is 5128 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VgsUsrOsdTask) == 4328, "overlay command is 4328 bytes");

#define VGS_BEGIN_JOB_CTRL _IOWR(VGS_IOC_TYPE, 0, VX_S32)
#define VGS_CANCEL_JOB_CTRL _IOW(VGS_IOC_TYPE, 1, VX_S32)
#define VGS_END_JOB_CTRL _IOW(VGS_IOC_TYPE, 2, VX_S32)
#define VGS_ADD_SCALE_TASK_CTRL _IOW(VGS_IOC_TYPE, 3, VgsUsrTask)
#define VGS_ADD_DRAW_LINE_TASK_CTRL _IOW(VGS_IOC_TYPE, 5, VgsUsrLineTask)
#define VGS_ADD_COVER_TASK_CTRL _IOW(VGS_IOC_TYPE, 6, VgsUsrCoverTask)
#define VGS_ADD_OSD_TASK_CTRL _IOW(VGS_IOC_TYPE, 7, VgsUsrOsdTask)

/* Wait record of the end command: the generation the job had when it was ended. */
typedef struct {
    VX_U32 u32Generation;
    VgsJob *pstJob;
} VgsUsrWait;

long VGS_Ioctl(unsigned int u32Cmd, unsigned long arg, void *private_data);
long VgsIoctl(unsigned int u32Cmd, unsigned long arg);
VX_S32 VGS_UsrAddScaleTask(VX_S32 s32Handle, const VgsTaskData *pstTask);
VX_S32 VGS_UsrAddDrawlineTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsLine *pstLines, VX_U32 u32Num);
VX_S32 VGS_UsrAddCoverTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsUsrCover *pstCovers, VX_U32 u32Num);
VX_S32 VGS_UsrAddOsdTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsUsrOsd *pstOsds, VX_U32 u32Num);
VX_S32 VGS_UsrEndJob(VX_S32 s32Handle);
/* Shared by the task commands: the head checks (handle, readiness, a user job)
 * and the check that a picture's planes lie whole in video-buffer blocks. */
VX_S32 VgsUsrJobCheck(VX_S32 s32Handle, VX_BOOL bReadyOnly);
VX_S32 VgsUsrCheckPlanes(const VIDEO_FRAME_INFO_S *pstImg, VX_BOOL bInput);
VX_BOOL VgsUsrInOneBlock(VX_U32 u32Addr, VX_U64 u64Len);
VX_S32 VGS_UsrCancelJob(VX_S32 s32Handle);
int VGS_WaitConditionCallBack(const void *pParam);

#ifdef __cplusplus
}
#endif

#endif
