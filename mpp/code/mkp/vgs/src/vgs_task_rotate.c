/* The rotation task: a half turn is one task, a quarter turn two passes whose
 * second alone calls the caller back. */
#include "vgs_task.h"

#include "vgs_check.h"
#include "vgs_hal.h"

/* Every trace in this file is tagged with this operation name. It is also passed to
   VGS_AddTaskNodeAs, so errors from the checks and from node creation name the same call. */
static const char *const g_pszRotateOp = "VGS_AddRotateTask";

/* Traces at level 3 with the handle, then the job's module id and channel id. It reads through the
   job pointer, so it is used only after VgsCheckRotateJob has found the job. */
#define VGS_JOB_LINE(fmt, h, j) VGS_TRACE_AS(3, g_pszRotateOp, fmt, (h), (j)->enModId, (j)->s32ChnId)

/* Engine support, S1, S2, the angle, S3, S5, S4, S6, S7. */
static VX_S32 VgsCheckRotateJob(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsRotateOpt *pstRotate,
                                VgsJob **ppstJob)
{
    VgsJob *pstJob;

    /* Engine support is tested before any argument, so hardware without rotation answers
       VX_ERR_VGS_NOT_SUPPORT even for a bad handle or null pointers. */
    if (!VGS_HAL_IsSupportRotate()) {
        VGS_TRACE_AS(3, g_pszRotateOp, "VGS don't support this operation\n");
        return VX_ERR_VGS_NOT_SUPPORT;
    }
    /* The handle indexes ppstJobIndex, so it must lie in 0 to max_vgs_job - 1. */
    if (s32Handle < 0 || (VX_U32)s32Handle >= max_vgs_job) {
        VGS_TRACE_AS(3, g_pszRotateOp, "input illegal param: job handle %d\n", s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstTask == VX_NULL || pstRotate == VX_NULL) {
        VGS_TRACE_AS(3, g_pszRotateOp, "input NULL Ptr\n");
        return VX_ERR_VGS_NULL_PTR;
    }
    /* Angles 0 to 3 pass; VGS_AddRotateTask later uses the low bit to choose one pass or two. */
    if (pstRotate->enRotateAngle > 3) {
        VGS_TRACE_AS(3, g_pszRotateOp, "input illegal param: err rotate angle:%d\n", pstRotate->enRotateAngle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (__atomic_load_n(&g_enVgsModState, __ATOMIC_RELAXED) != VGS_MOD_STATE_READY) {
        VGS_TRACE_AS(3, g_pszRotateOp, "vgs mod not ready\n");
        return VX_ERR_VGS_NOTREADY;
    }
    pstJob = g_pstVgsCtx->ppstJobIndex[s32Handle];
    if (pstJob->stJobData.enJobType == VGS_JOB_TYPE_BYPASS) {
        VGS_TRACE_AS(3, g_pszRotateOp, "The rotate task cannot add to a %s job .\n", g_stJobTypeName[VGS_JOB_TYPE_BYPASS]);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Tasks are appended only while the job is still in the created state. */
    if (pstJob->enJobState != VGS_JOB_STATE_CREATED) {
        VGS_TRACE_AS(3, g_pszRotateOp, "job not in created state,now state is %d\n", pstJob->enJobState);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* The task must come from the module and channel that own the job; both ids are compared
       before any image is examined. */
    if (pstTask->enCallModId != pstJob->enModId) {
        VGS_TRACE_AS(3, g_pszRotateOp, "input illegal param: task callmodid %d (not equal job modid:%d)\n",
                     pstTask->enCallModId, pstJob->enModId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstTask->s32CallChnId != pstJob->s32ChnId) {
        VGS_TRACE_AS(3, g_pszRotateOp, "input illegal param: task devid %d (not equal job devid:%d)\n",
                     pstTask->s32CallChnId, pstJob->s32ChnId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    *ppstJob = pstJob;
    return 0;
}

static VX_S32 VgsCheckRotateTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsRotateOpt *pstRotate,
                                 VgsJob **ppstJob)
{
    /* These pointers are formed before VgsCheckRotateJob rejects a null task, so they are guarded
       and stay null rather than being taken from a null pointer. */
    const VIDEO_FRAME_INFO_S *in = pstTask == VX_NULL ? VX_NULL : &pstTask->stImgIn;
    const VIDEO_FRAME_INFO_S *out = pstTask == VX_NULL ? VX_NULL : &pstTask->stImgOut;
    VgsJob *pstJob;
    VX_S32 s32Ret = VgsCheckRotateJob(s32Handle, pstTask, pstRotate, &pstJob);

    if (s32Ret != 0) {
        return s32Ret;
    }
    if ((s32Ret = VGS_CheckImage(in)) != 0) {
        VGS_JOB_LINE("job (%d ) from mod[%d] dev[%d] check input img err \n", s32Handle, pstJob);
        return s32Ret;
    }
    if ((s32Ret = VGS_CheckImage(out)) != 0) {
        VGS_JOB_LINE("job (%d ) from mod[%d] dev[%d] check output img err \n", s32Handle, pstJob);
        return s32Ret;
    }
    if ((s32Ret = VGS_HAL_CheckImage(in, out)) != 0) {
        VGS_JOB_LINE("job (%d) from mod[%d] dev[%d] hal check input img err \n", s32Handle, pstJob);
        return s32Ret;
    }
    /* The hardware rotate check runs only if the generic one passed, and neither failure is traced
       here. */
    if ((s32Ret = VGS_CheckRotateInfo(in, out, pstRotate->enRotateAngle)) != 0 ||
        (s32Ret = VGS_HAL_CheckRotateImage(in, out, pstRotate)) != 0) {
        return s32Ret;
    }
    *ppstJob = pstJob;
    return 0;
}

/* Fill callback for VGS_AddTaskNodeAs: copies the context into the node's rotate option, so pCtx
   must point to a whole VgsRotateOpt. */
static VX_VOID VgsFillRotate(VgsTaskNode *pstNode, const VX_VOID *pCtx)
{
    osal_memcpy(&pstNode->stOpt.stRotateOpt, pCtx, sizeof(VgsRotateOpt));
}

static VX_S32 VgsAddRotatePass(VgsJob *pstJob, const VgsTaskData *pstTask, VX_U32 enType,
                               const VgsRotateOpt *pstRotate)
{
    const VIDEO_FRAME_S *in = &pstTask->stImgIn.stVFrame;
    const VIDEO_FRAME_S *out = &pstTask->stImgOut.stVFrame;
    VX_S32 s32Ret = VGS_AddTaskNodeAs(g_pszRotateOp, pstJob, pstTask, enType, VgsFillRotate, pstRotate, VX_NULL);

    /* Only a node that was added counts toward the job's area. For example, 1920x1080 in and
       1080x1920 out add 2073600 each, and a quarter turn adds them once per pass. */
    if (s32Ret == 0) {
        VGS_AddJobProcArea(&pstJob->stProcInfo, in->u32Width * in->u32Height, out->u32Width * out->u32Height);
    }
    return s32Ret;
}

VX_S32 VGS_AddRotateTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsRotateOpt *pstRotate)
{
    VgsTaskData stFirst;
    VgsJob *pstJob;
    VX_S32 s32Ret = VgsCheckRotateTask(s32Handle, pstTask, pstRotate, &pstJob);

    if (s32Ret != 0) {
        return s32Ret;
    }
    /* Angles 0 and 2 have a clear low bit and need one task. Angle 3 gives 3 & 1 = 1, so it takes
       two passes. */
    if ((pstRotate->enRotateAngle & 1u) == 0) {
        return VgsAddRotatePass(pstJob, pstTask, VGS_TASK_TYPE_ROTATE, pstRotate);
    }
    /* The caller hears of the turn once, when the second pass is done. */
    osal_memcpy(&stFirst, pstTask, sizeof(stFirst));
    /* The first pass works on a local copy with the callback cleared, which leaves the caller's
       const task untouched. */
    stFirst.pCallBack = VX_NULL;
    s32Ret = VgsAddRotatePass(pstJob, &stFirst, VGS_TASK_TYPE_ROTATE_90_1, pstRotate);
    if (s32Ret != 0) {
        return s32Ret;
    }
    /* The second pass uses the caller's own task, so it carries the callback. */
    return VgsAddRotatePass(pstJob, pstTask, VGS_TASK_TYPE_ROTATE_90_2, pstRotate);
}
