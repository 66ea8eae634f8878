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

#define VGS_BEGIN_JOB_CTRL _IOWR(VGS_IOC_TYPE, 0, VX_S32)
#define VGS_CANCEL_JOB_CTRL _IOW(VGS_IOC_TYPE, 1, VX_S32)
#define VGS_END_JOB_CTRL _IOW(VGS_IOC_TYPE, 2, VX_S32)
#define VGS_ADD_SCALE_TASK_CTRL _IOW(VGS_IOC_TYPE, 3, VgsUsrTask)

/* Wait record of the end command: the generation the job had when it was ended. */
typedef struct {
    VX_U32 u32Generation;
    VgsJob *pstJob;
} VgsUsrWait;

long VGS_Ioctl(unsigned int u32Cmd, unsigned long arg, void *private_data);
long VgsIoctl(unsigned int u32Cmd, unsigned long arg);
VX_S32 VGS_UsrAddScaleTask(VX_S32 s32Handle, const VgsTaskData *pstTask);
VX_S32 VGS_UsrEndJob(VX_S32 s32Handle);
VX_S32 VGS_UsrCancelJob(VX_S32 s32Handle);
int VGS_WaitConditionCallBack(const void *pParam);

#ifdef __cplusplus
}
#endif

#endif
