/* Task operations' shared steps and the bypass task. */
#include "vgs_task.h"

#include "vgs_check.h"
#include "vgs_hal.h"

/* Indexed by job type; the last entry serves any type at or past BUTT. */
const char *const g_stJobTypeName[3] = {"bypass", "normal", "BUTT"};

static const char *VgsJobTypeName(VX_U32 enType)
{
    /* The clamp keeps a bad type in range: any value at or above VGS_JOB_TYPE_BUTT prints "BUTT". */
    return g_stJobTypeName[enType < VGS_JOB_TYPE_BUTT ? enType : VGS_JOB_TYPE_BUTT];
}

/* Resolves the pool and luma address of a picture the task references; 0 when the
 * ownership word says it holds no reference on it. */
static VX_BOOL VgsImgRef(const VX_EXPORT_FN *pVb, VX_U32 u32Own, const VIDEO_FRAME_INFO_S *pstImg,
                         VX_U32 *pu32Pool)
{
    /* VB ownership takes the pool straight from the frame. Lookup ownership finds the pool from
       the luma physical address through the VB module's table. Any other ownership word means no
       reference is taken. */
    if (u32Own == VGS_IMG_OWN_VB) {
        *pu32Pool = pstImg->u32PoolId;
        return VX_TRUE;
    }
    if (u32Own == VGS_IMG_OWN_LOOKUP) {
        VX_U32 hBlk = ((FN_VB_PhysAddrToHandle)pVb[VB_SLOT_PHYS_TO_HANDLE])(pstImg->stVFrame.u32PhyAddr[0]);
        /* An address that VB does not know yields no reference rather than an error. */
        if (hBlk == VB_INVALID_HANDLE) {
            return VX_FALSE;
        }
        *pu32Pool = ((FN_VB_HandleToU32)pVb[VB_SLOT_HANDLE_TO_POOL])(hBlk);
        return VX_TRUE;
    }
    return VX_FALSE;
}

/* Adds one VB user reference for each of the task's input and output pictures, all or nothing: a
   failed output add gives back the input's reference before returning the error. */
VX_S32 VGS_VbAdd(const VgsTaskData *pstTask)
{
    const VX_EXPORT_FN *pVb = CMPI_GetModuleFuncById(VX_ID_VB);
    VX_U32 u32Pool;
    VX_S32 s32Ret;

    /* Without a registered VB module, no reference is taken and the task goes ahead. */
    if (pVb == VX_NULL) {
        return 0;
    }
    if (VgsImgRef(pVb, pstTask->u32ImgOwn, &pstTask->stImgIn, &u32Pool)) {
        s32Ret = ((FN_VB_User)pVb[VB_SLOT_ADD_USER])(u32Pool, pstTask->stImgIn.stVFrame.u32PhyAddr[0], VGS_VB_USER);
        if (s32Ret != 0) {
            VGS_TRACE(3, " %s %d :inimg VB from mod %d chn %d add failed\n", "VGS_VbAdd", __LINE__,
                      pstTask->enCallModId, pstTask->s32CallChnId);
            return s32Ret;
        }
        VGS_TRACE(7, "inimg VB++: pool:%d PhyAddr:0x%x\n", u32Pool, pstTask->stImgIn.stVFrame.u32PhyAddr[0]);
    }
    if (VgsImgRef(pVb, pstTask->u32ImgOwn, &pstTask->stImgOut, &u32Pool)) {
        s32Ret = ((FN_VB_User)pVb[VB_SLOT_ADD_USER])(u32Pool, pstTask->stImgOut.stVFrame.u32PhyAddr[0], VGS_VB_USER);
        if (s32Ret != 0) {
            VGS_TRACE(3, " %s %d :outimg VB from mod %d chn %d add failed\n", "VGS_VbAdd", __LINE__,
                      pstTask->enCallModId, pstTask->s32CallChnId);
            /* The input's reference goes back too: the task is refused whole. */
            if (VgsImgRef(pVb, pstTask->u32ImgOwn, &pstTask->stImgIn, &u32Pool)) {
                (void)((FN_VB_User)pVb[VB_SLOT_SUB_USER])(u32Pool, pstTask->stImgIn.stVFrame.u32PhyAddr[0],
                                                          VGS_VB_USER);
            }
            return s32Ret;
        }
        VGS_TRACE(7, "Outimg VB++: pool:%d PhyAddr:0x%x\n", u32Pool, pstTask->stImgOut.stVFrame.u32PhyAddr[0]);
    }
    return 0;
}

/* Steps S1 to S4: the handle, the records, the module state, the job's state. */
VX_S32 VGS_CheckJobHead(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsJob **ppstJob)
{
    VgsJob *pstJob;
    /* Same handle range as the job operations: 0 to max_vgs_job - 1. */
    if (s32Handle < 0 || (VX_U32)s32Handle >= max_vgs_job) {
        VGS_TRACE(3, "input illegal param: job handle %d\n", s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstTask == VX_NULL) {
        VGS_TRACE(3, "input NULL Ptr\n");
        return VX_ERR_VGS_NULL_PTR;
    }
    if (__atomic_load_n(&g_enVgsModState, __ATOMIC_RELAXED) != VGS_MOD_STATE_READY) {
        VGS_TRACE(3, "vgs mod not ready\n");
        return VX_ERR_VGS_NOTREADY;
    }
    pstJob = g_pstVgsCtx->ppstJobIndex[s32Handle];
    /* The state is read without the lock; VGS_EndJob checks it again under the lock. */
    if (pstJob->enJobState != VGS_JOB_STATE_CREATED) {
        VGS_TRACE(3, "job not in created state,now state is %d\n", pstJob->enJobState);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    *ppstJob = pstJob;
    return 0;
}

/* Step S6, and S7 when bChn is set: the task's caller is the job's. */
static VX_S32 VgsCheckJobCaller(const VgsJob *pstJob, const VgsTaskData *pstTask, VX_BOOL bChn)
{
    if (pstTask->enCallModId != pstJob->enModId) {
        VGS_TRACE(3, "input illegal param: task callmodid %d (not equal job modid:%d)\n", pstTask->enCallModId,
                  pstJob->enModId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (bChn && pstTask->s32CallChnId != pstJob->s32ChnId) {
        VGS_TRACE(3, "input illegal param: task devid %d (not equal job devid:%d)\n", pstTask->s32CallChnId,
                  pstJob->s32ChnId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* Common check for task adds: the job must exist, be created, and belong to the task's module and
   channel. pOpt is ignored, and *ppstJob is written only on success. */
VX_S32 VGS_CheckJobForTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VX_VOID *pOpt, VgsJob **ppstJob)
{
    VgsJob *pstJob;
    VX_S32 s32Ret;
    (void)pOpt;
    s32Ret = VGS_CheckJobHead(s32Handle, pstTask, &pstJob);
    if (s32Ret == 0) {
        s32Ret = VgsCheckJobCaller(pstJob, pstTask, VX_TRUE);
    }
    if (s32Ret == 0) {
        *ppstJob = pstJob;
    }
    return s32Ret;
}

VX_S32 VGS_AddTaskNode(VgsJob *pstJob, const VgsTaskData *pstTask, VX_U32 enType, VgsTaskNode **ppstNode)
{
    return VGS_AddTaskNodeEx(pstJob, pstTask, enType, VX_NULL, VX_NULL, ppstNode);
}

VX_S32 VGS_AddTaskNodeEx(VgsJob *pstJob, const VgsTaskData *pstTask, VX_U32 enType, VgsTaskFill pfnFill,
                         const VX_VOID *pCtx, VgsTaskNode **ppstNode)
{
    return VGS_AddTaskNodeAs(VX_NULL, pstJob, pstTask, enType, pfnFill, pCtx, ppstNode);
}

/* Takes a node from the pool under the lock, then copies and fills it unlocked. It attaches the
   node and takes VB references in a second lock hold. If the references fail, the node is
   unlinked, the job's counts are lowered and the node returns to the pool. */
VX_S32 VGS_AddTaskNodeAs(const char *pszOp, VgsJob *pstJob, const VgsTaskData *pstTask, VX_U32 enType,
                         VgsTaskFill pfnFill, const VX_VOID *pCtx, VgsTaskNode **ppstNode)
{
    unsigned long flags;
    VgsTaskNode *pstNode;
    VX_S32 s32Ret;

    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    pstNode = VGS_GetTaskFromFreeList(&g_pstVgsCtx->stTaskPool);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    if (pstNode == VX_NULL) {
        if (pszOp != VX_NULL) {
            VGS_TRACE_AS(3, pszOp, "VGS free task not enough for ROTATE\n");
        } else {
            VGS_TRACE(3, "vgs has no free task for job(%d) from mod %d !!\n", pstJob->s32Handle, pstJob->enModId);
        }
        return VX_ERR_VGS_NOBUF;
    }
    osal_memcpy(&pstNode->stTask, pstTask, sizeof(VgsTaskData));
    pstNode->enTaskType = enType;
    /* Defaults every node gets before the fill callback, which may override them. */
    pstNode->s32TmpBlk = -1;
    pstNode->stOpt.u32PassMode = VGS_PASS_SINGLE;
    if (pfnFill != VX_NULL) {
        pfnFill(pstNode, pCtx); /* not yet on the job: no one else sees it */
    }

    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    /* Attaching and the VB add share one lock hold, so the undo below finishes before another lock
       holder can find the node on the job. */
    VGS_PutTaskToJob(pstNode, pstJob);
    s32Ret = VGS_VbAdd(&pstNode->stTask);
    if (s32Ret != 0) {
        osal_list_del(&pstNode->stList);
        pstJob->s32TaskNum--;
        /* Bypass nodes are also counted separately, so that count comes down as well. */
        if (enType == VGS_TASK_TYPE_BYPASS) {
            pstJob->s32BypassTaskNum--;
        }
        VGS_PutTaskToFreeList(&g_pstVgsCtx->stTaskPool, pstNode);
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VGS_TRACE(3, "VGS add vb failed with:0x%x.\n", s32Ret);
        return s32Ret;
    }
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    if (ppstNode != VX_NULL) {
        *ppstNode = pstNode;
    }
    return 0;
}

/* Bypass tasks are accepted only on bypass jobs. */
VX_S32 VGS_AddBypassTask(VX_S32 s32Handle, const VgsTaskData *pstTask)
{
    VgsJob *pstJob;
    VX_S32 s32Ret = VGS_CheckJobForTask(s32Handle, pstTask, VX_NULL, &pstJob);
    if (s32Ret != 0) {
        return s32Ret;
    }
    if (pstJob->stJobData.enJobType != VGS_JOB_TYPE_BYPASS) {
        VGS_TRACE(3, "The bypass task cannot add to a %s job .\n", VgsJobTypeName(pstJob->stJobData.enJobType));
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return VGS_AddTaskNode(pstJob, pstTask, VGS_TASK_TYPE_BYPASS, VX_NULL);
}

/* Adds one task's areas to the job's totals shown in the proc report. */
VX_VOID VGS_AddJobProcArea(VgsJobProcInfo *pstInfo, VX_U32 u32InArea, VX_U32 u32OutArea)
{
    pstInfo->s32TaskNum++;
    pstInfo->u32InSize += u32InArea;
    pstInfo->u32OutSize += u32OutArea;
}

/* Area in pixels of the frame: 1920 by 1080 gives 2073600. */
static VX_U32 VgsImgArea(const VIDEO_FRAME_INFO_S *pstImg)
{
    return pstImg->stVFrame.u32Width * pstImg->stVFrame.u32Height;
}

/* Needs OSD-mode support from the HAL. The caller's module must match the job, but the caller's
   channel is only range-checked, not compared with the job's. Both images must pass the quick-copy
   check and share one pixel format. */
static VX_S32 VgsCheckQuickCopy(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsJob **ppstJob)
{
    VgsJob *pstJob;
    VX_S32 s32Ret;

    if (!VGS_HAL_IsSupportOSDMode()) {
        VGS_TRACE(3, "VGS don't support this operation\n");
        return VX_ERR_VGS_NOT_SUPPORT;
    }
    s32Ret = VGS_CheckJobHead(s32Handle, pstTask, &pstJob);
    if (s32Ret == 0) {
        s32Ret = VgsCheckJobCaller(pstJob, pstTask, VX_FALSE);
    }
    if (s32Ret != 0) {
        return s32Ret;
    }
    if (pstTask->s32CallChnId < 0 || pstTask->s32CallChnId >= VGS_CallerChnNum(pstTask->enCallModId)) {
        VGS_TRACE(3, "input illegal param: job callchnid %d\n", pstTask->s32CallChnId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* A bypass job never reaches the engine: its copy would complete unrun. */
    if (pstJob->stJobData.enJobType == VGS_JOB_TYPE_BYPASS) {
        VGS_TRACE(3, "The quickcopy task cannot add to a %s job .\n", VgsJobTypeName(pstJob->stJobData.enJobType));
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (VGS_DRV_CheckImageQuickCopy(&pstTask->stImgIn) != 0) {
        VGS_TRACE(3, "job (%d) from mod[%d] dev[%d] check input img err \n", s32Handle, pstJob->enModId,
                  pstJob->s32ChnId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (VGS_DRV_CheckImageQuickCopy(&pstTask->stImgOut) != 0) {
        VGS_TRACE(3, "job (%d) from mod[%d] dev[%d] check output img err \n", s32Handle, pstJob->enModId,
                  pstJob->s32ChnId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstTask->stImgIn.stVFrame.enPixelFormat != pstTask->stImgOut.stVFrame.enPixelFormat) {
        VGS_TRACE(3, "input img PixelFormat:%d, not the same as out img PixelFormat:%d\n",
                  pstTask->stImgIn.stVFrame.enPixelFormat, pstTask->stImgOut.stVFrame.enPixelFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    *ppstJob = pstJob;
    return 0;
}

VX_S32 VGS_AddQuickCopyTask(VX_S32 s32Handle, const VgsTaskData *pstTask)
{
    VgsJob *pstJob;
    VX_S32 s32Ret = VgsCheckQuickCopy(s32Handle, pstTask, &pstJob);
    if (s32Ret != 0) {
        return s32Ret;
    }
    /* Areas are added only after the node is in place, so a refused task leaves the totals
       unchanged. */
    s32Ret = VGS_AddTaskNode(pstJob, pstTask, VGS_TASK_TYPE_QUICKCOPY, VX_NULL);
    if (s32Ret != 0) {
        return s32Ret;
    }
    /* Only the job's owner adds tasks to a created job: no lock for its sums. */
    VGS_AddJobProcArea(&pstJob->stProcInfo, VgsImgArea(&pstTask->stImgIn), VgsImgArea(&pstTask->stImgOut));
    return 0;
}
