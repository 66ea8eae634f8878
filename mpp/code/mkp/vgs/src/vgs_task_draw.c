/* Overlay, line and luma statistics tasks: their checks in order, what goes into
 * the node, and the work they count. */
#include "vgs_task.h"

#include "vgs_check.h"

/* Logs a job line whose format takes the handle, then the job's module id, then its channel, in
   that order. */
#define VGS_JOB_LINE(op, fmt, h, j) \
    VGS_TRACE_AS(3, (op), fmt, (h), (j)->enModId, (j)->s32ChnId)

/* Raises the job's s32VpssTaskNum under g_stVgsLock, the same counting the cover task does inline. */
static VX_VOID VgsCountVpss(VgsJob *pstJob)
{
    unsigned long flags;
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    pstJob->s32VpssTaskNum++;
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
}

/* S1 to S8 with the input's own checks and the engine's picture check. */
static VX_S32 VgsCheckDrawHead(const char *pszOp, const char *pszTask, VX_S32 s32Handle, const VgsTaskData *pstTask,
                               const VX_VOID *pOpt, VX_BOOL bNormalOnly, VgsJob **ppstJob)
{
    /* Starts as null so *ppstJob is always written, even when the head check fails. Callers use
       the job only when the result is zero. A null pOpt reaches VGS_CheckJobHead as a null task. */
    VgsJob *pstJob = VX_NULL;
    VX_S32 s32Ret = VGS_CheckJobHead(s32Handle, pOpt == VX_NULL ? VX_NULL : pstTask, &pstJob);

    if (s32Ret == 0) {
        s32Ret = VGS_CheckTaskJob(pszOp, pszTask, pstJob, pstTask, bNormalOnly);
    }
    *ppstJob = pstJob;
    return s32Ret;
}

static VX_S32 VgsCheckHalImage(const char *pszOp, VX_S32 s32Handle, const VgsJob *pstJob, const VgsTaskData *pstTask)
{
    /* Only the engine's image check is logged here with the job named; its error code is returned
       unchanged. */
    VX_S32 s32Ret = VGS_HAL_CheckImage(&pstTask->stImgIn, &pstTask->stImgOut);
    if (s32Ret != 0) {
        VGS_JOB_LINE(pszOp, "job (%d) from mod[%d] dev[%d] hal check input img err \n", s32Handle, pstJob);
    }
    return s32Ret;
}

/* Checks run in this order: head and job, input image, engine image check, engine overlay check,
   same geometry, then the overlay options. The first failure stops the run, and *ppstJob is set
   only after all of them pass. */
static VX_S32 VgsCheckOsdTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsOsdOpt *pstOsd, VgsJob **ppstJob)
{
    static const char *const op = "VGS_AddOSDTask";
    VgsJob *pstJob;
    VX_S32 s32Ret = VgsCheckDrawHead(op, "osd", s32Handle, pstTask, pstOsd, VX_FALSE, &pstJob);

    if (s32Ret != 0) {
        return s32Ret;
    }
    if ((s32Ret = VGS_CheckImage(&pstTask->stImgIn)) != 0) {
        VGS_JOB_LINE(op, "job (%d) from mod[%d] dev[%d] check input img err \n", s32Handle, pstJob);
        return s32Ret;
    }
    if ((s32Ret = VgsCheckHalImage(op, s32Handle, pstJob, pstTask)) != 0) {
        return s32Ret;
    }
    if ((s32Ret = VGS_HAL_OSDCheckImage(&pstTask->stImgIn, &pstTask->stImgOut, pstOsd)) != 0) {
        VGS_JOB_LINE(op, "job(%d) from mod[%d] dev[%d] check osd param err \n", s32Handle, pstJob);
        return s32Ret;
    }
    if ((s32Ret = VGS_CheckSameImage(op, s32Handle, pstJob, pstTask)) != 0) {
        return s32Ret;
    }
    if ((s32Ret = VGS_CheckOsd(pstOsd)) != 0) {
        VGS_JOB_LINE(op, "job(%d) from mod[%d] dev[%d] check osd param err \n", s32Handle, pstJob);
        return s32Ret;
    }
    *ppstJob = pstJob;
    return 0;
}

/* Shortens an area hanging over the picture's right or bottom edge. */
static VX_VOID VgsFitOsd(VgsRect *r, VX_U32 u32W, VX_U32 u32H)
{
    /* Only a start inside the picture is trimmed. For example, x 1900 with width 100 in a
       1920-wide picture gives width 20. A start at or past the edge, or a negative one cast large,
       is left for VgsFillOsd to switch off. */
    if ((VX_U32)r->s32X < u32W && (VX_U32)r->s32X + r->u32Width > u32W) {
        r->u32Width = u32W - (VX_U32)r->s32X;
    }
    if ((VX_U32)r->s32Y < u32H && (VX_U32)r->s32Y + r->u32Height > u32H) {
        r->u32Height = u32H - (VX_U32)r->s32Y;
    }
}

/* Copies the options into the node, then switches the node's overlay off when its start lies
   outside the picture; negative starts fail through the unsigned cast. Otherwise the fit is
   repeated on the copy, which changes nothing when the caller's record was already fitted. */
static VX_VOID VgsFillOsd(VgsTaskNode *pstNode, const VX_VOID *pCtx)
{
    VgsOsdOpt *o = &pstNode->stOpt.stOsdOpt;
    VX_U32 u32W = pstNode->stTask.stImgIn.stVFrame.u32Width;
    VX_U32 u32H = pstNode->stTask.stImgIn.stVFrame.u32Height;

    osal_memcpy(o, pCtx, sizeof(*o));
    if ((VX_U32)o->stRect.s32X >= u32W || (VX_U32)o->stRect.s32Y >= u32H) {
        o->bOsdEn = VX_FALSE;
        VGS_TRACE(4, "vgs OSD task, all the OSD area is out of image!\n");
        return;
    }
    VgsFitOsd(&o->stRect, u32W, u32H);
}

VX_S32 VGS_AddOSDTask(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsOsdOpt *pstOsd)
{
    const VIDEO_FRAME_S *in;
    VgsTaskNode *pstNode;
    VgsJob *pstJob;
    VX_U32 u32Area;
    VX_S32 s32Ret = VgsCheckOsdTask(s32Handle, pstTask, pstOsd, &pstJob);

    if (s32Ret != 0) {
        return s32Ret;
    }
    in = &pstTask->stImgIn.stVFrame;
    /* Fitted in the caller's record before the copy, so the caller sees the trimmed rectangle. */
    VgsFitOsd(&pstOsd->stRect, in->u32Width, in->u32Height);
    s32Ret = VGS_AddTaskNodeEx(pstJob, pstTask, VGS_TASK_TYPE_OSD, VgsFillOsd, pstOsd, &pstNode);
    if (s32Ret != 0) {
        return s32Ret;
    }
    /* Every overlay node counts as a video-process task, including one VgsFillOsd switched off. */
    VgsCountVpss(pstJob);
    /* A zero video format with a zero compress mode counts only the overlay's fitted area from the
       node; any other input counts the whole picture. For example, a 64×32 overlay counts 2048
       both as input and as output. */
    u32Area = (in->enVideoFormat == 0 && in->enCompressMode == 0)
                  ? pstNode->stOpt.stOsdOpt.stRect.u32Width * pstNode->stOpt.stOsdOpt.stRect.u32Height
                  : in->u32Width * in->u32Height;
    VGS_AddJobProcArea(&pstJob->stProcInfo, u32Area, u32Area);
    return 0;
}

static VX_VOID VgsFillLine(VgsTaskNode *pstNode, const VX_VOID *pCtx)
{
    /* Line options are copied exactly as given; lines get no fitting and no disabling. */
    osal_memcpy(&pstNode->stOpt.stLineOpt, pCtx, sizeof(VgsLineOpt));
}

/* Chains the checks so the first failure stops the rest. It then needs a zero output video format
   and identical first and second plane addresses on input and output, so the line is drawn into
   the same memory it reads. */
static VX_S32 VgsCheckLineTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsLineOpt *pstLine,
                               VgsJob **ppstJob)
{
    static const char *const op = "VGS_AddLineTask";
    const VIDEO_FRAME_S *in = &pstTask->stImgIn.stVFrame;
    const VIDEO_FRAME_S *out = &pstTask->stImgOut.stVFrame;
    VgsJob *pstJob;
    VX_S32 s32Ret = VgsCheckDrawHead(op, "line", s32Handle, pstTask, pstLine, VX_FALSE, &pstJob);

    if (s32Ret == 0) {
        s32Ret = VGS_CheckImage(&pstTask->stImgIn);
    }
    if (s32Ret == 0) {
        s32Ret = VgsCheckHalImage(op, s32Handle, pstJob, pstTask);
    }
    if (s32Ret == 0) {
        s32Ret = VGS_CheckLine(pstLine);
    }
    if (s32Ret == 0) {
        s32Ret = VGS_CheckSameImage(op, s32Handle, pstJob, pstTask);
    }
    if (s32Ret == 0) {
        s32Ret = VGS_HAL_LineCheckImage(&pstTask->stImgIn, &pstTask->stImgOut, pstLine);
    }
    if (s32Ret != 0) {
        return s32Ret;
    }
    if (out->enVideoFormat != 0) {
        VGS_TRACE_AS(3, op, "job (%d ) from mod[%d] dev[%d] output img video foramt:%d is not support.\n", s32Handle,
                     pstJob->enModId, pstJob->s32ChnId, out->enVideoFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (in->u32PhyAddr[0] != out->u32PhyAddr[0] || in->u32PhyAddr[1] != out->u32PhyAddr[1]) {
        VGS_JOB_LINE(op, "job(%d) from mod[%d] dev[%d] input img not the same with out img \n", s32Handle, pstJob);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    *ppstJob = pstJob;
    return 0;
}

VX_S32 VGS_AddLineTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsLineOpt *pstLine)
{
    VgsJob *pstJob;
    VX_S32 s32Ret = VgsCheckLineTask(s32Handle, pstTask, pstLine, &pstJob);

    if (s32Ret == 0) {
        /* No node pointer is wanted back, so VX_NULL is passed; the task is counted only after the
           node was added. */
        s32Ret = VGS_AddTaskNodeEx(pstJob, pstTask, VGS_TASK_TYPE_LINE, VgsFillLine, pstLine, VX_NULL);
    }
    if (s32Ret == 0) {
        VgsCountVpss(pstJob);
    }
    return s32Ret;
}

static VX_VOID VgsFillLuma(VgsTaskNode *pstNode, const VX_VOID *pCtx)
{
    osal_memcpy(&pstNode->stOpt.stLumaOpt, pCtx, sizeof(VgsLumaStatOpt));
}

VX_S32 VGS_AddGetLumaStatTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsLumaStatOpt *pstLuma)
{
    static const char *const op = "VGS_AddGetLumaStatTask";
    VgsJob *pstJob;
    /* bNormalOnly is true, so a statistics task joins only a normal job. Input video formats above
       2 are refused before the image checks run. */
    VX_S32 s32Ret = VgsCheckDrawHead(op, "GetLumaStat", s32Handle, pstTask, pstLuma, VX_TRUE, &pstJob);

    if (s32Ret != 0) {
        return s32Ret;
    }
    if (pstTask->stImgIn.stVFrame.enVideoFormat > 2) {
        VGS_TRACE_AS(3, op, "input illegal param: in img VideoFormat %d\n", pstTask->stImgIn.stVFrame.enVideoFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if ((s32Ret = VGS_CheckImage(&pstTask->stImgIn)) != 0 ||
        (s32Ret = VgsCheckHalImage(op, s32Handle, pstJob, pstTask)) != 0 ||
        (s32Ret = VGS_CheckLumaStatInfo(&pstTask->stImgIn, pstLuma)) != 0) {
        return s32Ret;
    }
    if ((s32Ret = VGS_HAL_CheckLumaStatInfo(&pstTask->stImgIn, &pstTask->stImgOut, pstLuma)) != 0) {
        VGS_JOB_LINE(op, "job (%d) from mod[%d] dev[%d] hal check lumastate err \n", s32Handle, pstJob);
        return s32Ret;
    }
    s32Ret = VGS_AddTaskNodeEx(pstJob, pstTask, VGS_TASK_TYPE_LUMASTAT, VgsFillLuma, pstLuma, VX_NULL);
    if (s32Ret == 0) {
        /* The statistics rectangle's area counts as input work and nothing as output. For example,
           a 64×64 rectangle adds 4096 and 0. */
        VGS_AddJobProcArea(&pstJob->stProcInfo, pstLuma->stRect.u32Width * pstLuma->stRect.u32Height, 0);
    }
    return s32Ret;
}
