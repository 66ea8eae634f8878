/* Task operations: the steps every task operation shares once its checks passed,
 * the picture references a queued task holds, and the bypass task. */
#ifndef VGS_TASK_H
#define VGS_TASK_H

#include "vgs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The job type names of the refusal messages: "bypass", "normal", "BUTT". */
extern const char *const g_stJobTypeName[3];

VX_S32 VGS_AddBypassTask(VX_S32 s32Handle, const VgsTaskData *pstTask);
/* One plane copied by the engine; refused on a bypass job, which never runs. */
VX_S32 VGS_AddQuickCopyTask(VX_S32 s32Handle, const VgsTaskData *pstTask);
/* A counted task's work: one more task and its input and output areas. */
VX_VOID VGS_AddJobProcArea(VgsJobProcInfo *pstInfo, VX_U32 u32InArea, VX_U32 u32OutArea);
/* References of a task's pictures with VB_AddUser by the ownership word. */
VX_S32 VGS_VbAdd(const VgsTaskData *pstTask);
/* Common steps S1 to S7 in the order of a bypass task. */
VX_S32 VGS_CheckJobForTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VX_VOID *pOpt, VgsJob **ppstJob);
/* Takes a node, fills it, appends it to the job and takes the references. On a
 * refused reference the node leaves the job again and every reference taken for it
 * is dropped, so the job is as before. */
VX_S32 VGS_AddTaskNode(VgsJob *pstJob, const VgsTaskData *pstTask, VX_U32 enType, VgsTaskNode **ppstNode);
/* The same with an operation's own filling of the node before it joins the job. */
typedef VX_VOID (*VgsTaskFill)(VgsTaskNode *pstNode, const VX_VOID *pCtx);
VX_S32 VGS_AddTaskNodeEx(VgsJob *pstJob, const VgsTaskData *pstTask, VX_U32 enType, VgsTaskFill pfnFill,
                         const VX_VOID *pCtx, VgsTaskNode **ppstNode);
/* The same; a missing node is reported as the rotation's shortage under pszOp. */
VX_S32 VGS_AddTaskNodeAs(const char *pszOp, VgsJob *pstJob, const VgsTaskData *pstTask, VX_U32 enType,
                         VgsTaskFill pfnFill, const VX_VOID *pCtx, VgsTaskNode **ppstNode);
VX_S32 VGS_AddRotateTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsRotateOpt *pstRotate);
/* Steps S1 to S4: handle, records, module state, the job's state. */
VX_S32 VGS_CheckJobHead(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsJob **ppstJob);
/* Steps S5 to S8 of a picture task and the same-geometry check, logged under the
 * operation's name. bNormalOnly: the task joins normal jobs only. */
VX_S32 VGS_CheckTaskJob(const char *pszOp, const char *pszTask, const VgsJob *pstJob, const VgsTaskData *pstTask,
                        VX_BOOL bNormalOnly);
VX_S32 VGS_CheckSameImage(const char *pszOp, VX_S32 s32Handle, const VgsJob *pstJob, const VgsTaskData *pstTask);
/* A cover into the picture; a rectangle is fitted to the picture in the caller's
 * record first. */
VX_S32 VGS_AddCoverTask(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsCoverOpt *pstCover);
/* An overlay area blended into the picture; fitted to it in the caller's record. */
VX_S32 VGS_AddOSDTask(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsOsdOpt *pstOsd);
/* Up to four lines drawn in place. */
VX_S32 VGS_AddLineTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsLineOpt *pstLine);
/* The sum of luma over a rectangle, written to the caller's result word. */
VX_S32 VGS_AddGetLumaStatTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsLumaStatOpt *pstLuma);
VX_VOID VGS_AddQuadRangleCoverJobProcArea(VgsJobProcInfo *pstInfo, VX_U32 u32Width, const VgsQuadRangle *pstQuad,
                                          VX_U32 u32CompressMode);

#ifdef __cplusplus
}
#endif

#endif
