/* Online tasks and the two-pass scale. */
#ifndef VGS_TASK_ONLINE_H
#define VGS_TASK_ONLINE_H

#include "vgs_task.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The pass of an online task: a single pass is all zero. */
typedef struct {
    VX_S32 s32TmpBlk;
    VX_U32 u32PassMode;
    VIDEO_FRAME_INFO_S stCallerImgIn;
} VgsTwoPassInfo;

/* The two-pass scale's plain options, all zero before each use. */
extern VgsOnlineOpt g_stOnlineOpt;

VX_S32 VGS_AddOnlineTask(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsOnlineOpt *pstOpt);
VX_S32 VGS_AddOnlineTaskEx(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsOnlineOpt *pstOpt,
                           const VgsTwoPassInfo *pstPass);
/* Two online tasks through a borrowed block when one pass cannot reach the ratio.
 * A second pass that cannot be added takes the first back with it. */
VX_S32 VGS_Add2ScaleTask(VX_S32 s32Handle, const VgsTaskData *pstTask);
/* Shortens enabled overlay areas to the working picture (the crop when set); an
 * area starting beyond it is switched off. */
VX_S32 VGS_AdjustOnlineRect(const VIDEO_FRAME_INFO_S *pstIn, const VX_VOID *pUnused, VgsOnlineOpt *pstOpt,
                            VX_U32 u32CoverNum, VX_U32 u32OsdNum);

#ifdef __cplusplus
}
#endif

#endif
