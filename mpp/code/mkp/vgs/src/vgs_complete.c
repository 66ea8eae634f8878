/* Completion: the driver layer's start and finish reports, finishing a job's tasks
 * (video-buffer references, temporary blocks, callbacks) and the exit drain. The
 * callbacks into callers always run without g_stVgsLock. */
#include "vgs_complete.h"

/* Global statistics and job records. Counters are bumped atomically through VGS_STAT_ADD. The
   record ring, finish count and slowest-job record are written under g_stVgsLock. */
VgsDbgInfo s_stVgsDbgInfo;

/* A relaxed atomic add keeps each counter correct when it is bumped from paths that do not hold
   g_stVgsLock. No ordering with other data is implied. */
#define VGS_STAT_ADD(field, n) ((void)__atomic_add_fetch(&s_stVgsDbgInfo.field, (VX_U32)(n), __ATOMIC_RELAXED))

/* Looks up the VB module's export table by id. Callers return without doing anything when it is
   VX_NULL. */
static const VX_EXPORT_FN *VgsVbFuncs(VX_VOID)
{
    return CMPI_GetModuleFuncById(VX_ID_VB);
}

/* Drops the module's reference on one picture according to the ownership word. */
VX_VOID VGS_VbSubImg(const VgsTaskNode *pstTask, const VIDEO_FRAME_INFO_S *pstImg, const char *pszWhich)
{
    const VX_EXPORT_FN *pVb = VgsVbFuncs();
    VX_U32 u32Pool = pstImg->u32PoolId;
    VX_U32 u32Phys = pstImg->stVFrame.u32PhyAddr[0];

    if (pVb == VX_NULL) {
        return;
    }
    /* With VGS_IMG_OWN_LOOKUP, the pool is found from the first plane's address through its block
       handle, and an invalid handle means nothing is dropped. With VGS_IMG_OWN_VB, the frame's own
       u32PoolId is used. Any other ownership value drops no reference. */
    if (pstTask->stTask.u32ImgOwn == VGS_IMG_OWN_LOOKUP) {
        VX_U32 hBlk = ((FN_VB_PhysAddrToHandle)pVb[VB_SLOT_PHYS_TO_HANDLE])(u32Phys);
        if (hBlk == VB_INVALID_HANDLE) {
            return;
        }
        u32Pool = ((FN_VB_HandleToU32)pVb[VB_SLOT_HANDLE_TO_POOL])(hBlk);
    } else if (pstTask->stTask.u32ImgOwn != VGS_IMG_OWN_VB) {
        return;
    }
    /* A failed release is logged with the calling module and channel and not retried. The level-7
       trace below is printed either way. */
    if (((FN_VB_User)pVb[VB_SLOT_SUB_USER])(u32Pool, u32Phys, VGS_VB_USER) != 0) {
        VGS_TRACE(3, " %s %d :%s VB from mod %d chn %d sub failed\n", "VgsVbSubImg", __LINE__, pszWhich,
                  pstTask->stTask.enCallModId, pstTask->stTask.s32CallChnId);
    }
    VGS_TRACE(7, "%s VB--: pool:%d PhyAddr:0x%x\n", pszWhich, u32Pool, u32Phys);
}

/* s32TmpBlk set to -1 means no temporary block. The pool and address come from the handle, the
   module's reference is dropped and its result ignored. The field is then reset to -1, so a second
   call does nothing. */
static VX_VOID VgsRlsTmpBuff(VgsTaskNode *pstTask)
{
    const VX_EXPORT_FN *pVb = VgsVbFuncs();
    VX_U32 hBlk, u32Pool, u32Phys;

    if (pstTask->s32TmpBlk == -1 || pVb == VX_NULL) {
        return;
    }
    hBlk = (VX_U32)pstTask->s32TmpBlk;
    u32Pool = ((FN_VB_HandleToU32)pVb[VB_SLOT_HANDLE_TO_POOL])(hBlk);
    u32Phys = ((FN_VB_HandleToU32)pVb[VB_SLOT_HANDLE_TO_PHYS])(hBlk);
    (void)((FN_VB_User)pVb[VB_SLOT_SUB_USER])(u32Pool, u32Phys, VGS_VB_USER);
    pstTask->s32TmpBlk = -1;
}

static VX_VOID VgsLogImg(const VIDEO_FRAME_INFO_S *pstImg)
{
    const VIDEO_FRAME_S *f = &pstImg->stVFrame;
    VGS_TRACE(7,
              "fmt = %d width = %d height = %d field = %d YphyAddr = %X CbphyAddr = %X CrphyAddr = %X "
              "YVirAddr = %p CbVirAddr = %p CrVirAddr = %p YStride = %d CbStride = %d CrStride = %d\n",
              f->enPixelFormat, f->u32Width, f->u32Height, f->enField, f->u32PhyAddr[0], f->u32PhyAddr[1],
              f->u32PhyAddr[2], f->pVirAddr[0], f->pVirAddr[1], f->pVirAddr[2], f->u32Stride[0], f->u32Stride[1],
              f->u32Stride[2]);
}

/* Pops every task off the job and stamps it with u32TaskStat. The input reference is dropped
   before the caller's callback and the output reference after it, then the temporary block is
   released. Each task is returned to the pool under g_stVgsLock, while the callback runs without
   the lock. The return value is the job's s32TaskNum, not a count of tasks handled here. */
VX_S32 VGS_ProcTaskInJob(VgsJob *pstJob, VX_U32 u32TaskStat)
{
    unsigned long flags;
    VgsTaskNode *pstTask;

    while (!osal_list_empty(&pstJob->stTaskList)) {
        pstTask = VGS_GetTaskFromJob(pstJob);
        VGS_STAT_ADD(u32TaskFinished, 1);
        pstTask->stTask.u32FinishStat = u32TaskStat;
        VGS_VbSubImg(pstTask, &pstTask->stTask.stImgIn, "inimg");

        if (pstTask->stTask.pCallBack != VX_NULL) {
            /* For a second-pass online task, stImgIn holds the module's own picture, whose
               reference has just been dropped. During the callback the caller sees its original
               input, stCallerImgIn. Afterwards stImgIn is restored, so the task goes back to the
               pool holding the module's picture. */
            VX_BOOL bSwap = (pstTask->enTaskType == VGS_TASK_TYPE_ONLINE &&
                             pstTask->stOpt.u32PassMode == VGS_PASS_SECOND) ? VX_TRUE : VX_FALSE;
            VIDEO_FRAME_INFO_S stOwn;
            if (bSwap) {
                stOwn = pstTask->stTask.stImgIn;
                pstTask->stTask.stImgIn = pstTask->stOpt.stCallerImgIn;
            }
            pstTask->stTask.pCallBack(pstJob->enModId, pstJob->s32ChnId, &pstTask->stTask);
            VGS_TRACE(7, " notify user task has finished .....\n");
            VgsLogImg(&pstTask->stTask.stImgIn);
            VgsLogImg(&pstTask->stTask.stImgOut);
            if (bSwap) {
                pstTask->stTask.stImgIn = stOwn;
            }
        }

        VGS_VbSubImg(pstTask, &pstTask->stTask.stImgOut, "Outimg");
        VgsRlsTmpBuff(pstTask);
        osal_spin_lock_irqsave(&g_stVgsLock, &flags);
        VGS_PutTaskToFreeList(&g_pstVgsCtx->stTaskPool, pstTask);
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    }
    return pstJob->s32TaskNum;
}

VX_VOID VGS_InitJobProcInfo(VgsJob *pstJob)
{
    osal_memset(&pstJob->stProcInfo, 0, sizeof(pstJob->stProcInfo));
}

/* Copies the job's identity and state into its record. Cost time is computed only when full timing
   is on and the job's timing was started, in microseconds. For example, a start of 10 s 900000 µs
   and an end of 11 s 100000 µs give 1000000 + 100000 − 900000 = 200000. The record is then pushed
   into the ring under g_stVgsLock. */
VX_VOID VGS_FinishJobProcInfo(VgsJob *pstJob)
{
    unsigned long flags;
    VgsJobProcInfo *p = &pstJob->stProcInfo;

    p->enModId = pstJob->enModId;
    p->enJobState = pstJob->enJobState;
    p->s32Handle = pstJob->s32Handle;
    p->u32SortFlag = pstJob->u32SortFlag;
    p->u32CostTime = 0;
    if (g_proc_all == VGS_PROC_ALL_TIMING && p->bTiming) {
        osal_timeval_t tv;
        osal_gettimeofday(&tv);
        p->u32EndSec = (VX_U32)tv.tv_sec;
        p->u32EndUsec = (VX_U32)tv.tv_usec;
        p->u32CostTime = (p->u32EndSec - p->u32StartSec) * 1000000u + p->u32EndUsec - p->u32StartUsec;
        p->bTiming = 0;
    }
    p->bValid = 1;

    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    /* The index wraps before it is used, so records cycle through VGS_PROC_RING_NUM slots and
       overwrite the oldest. */
    if (s_stVgsDbgInfo.u32RingIdx >= VGS_PROC_RING_NUM) {
        s_stVgsDbgInfo.u32RingIdx = 0;
    }
    s_stVgsDbgInfo.astJobProcInfo[s_stVgsDbgInfo.u32RingIdx++] = *p;
    s_stVgsDbgInfo.u32FinishCnt++;
    /* Every 500th finished job replaces the slowest-job record even when it was faster. The
       maximum therefore restarts from a recent job. */
    if (s_stVgsDbgInfo.u32FinishCnt % 500 == 0 || p->u32CostTime > s_stVgsDbgInfo.stMaxCostJob.u32CostTime) {
        s_stVgsDbgInfo.stMaxCostJob = *p;
    }
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
}

/* A job taken off its queue in its turn: tasks finished, job callback, record. */
static VX_VOID VgsCompleteInTurn(VgsJob *pstJob)
{
    /* A job in VGS_JOB_STATE_PROCERR reports its tasks and itself as failed; any other state
       reports done. Task callbacks run first, then the job callback, then the record. The job
       returns to the free list last, under the lock, so its fields are no longer read once it can
       be reused. */
    unsigned long flags;
    VX_BOOL bFailed = pstJob->enJobState == VGS_JOB_STATE_PROCERR ? VX_TRUE : VX_FALSE;

    (void)VGS_ProcTaskInJob(pstJob, bFailed ? VGS_TASK_FINISH_FAILED : VGS_TASK_FINISH_DONE);
    if (pstJob->stJobData.pJobCallBack != VX_NULL) {
        pstJob->stJobData.u32JobFinishStat = bFailed ? VGS_JOB_FINISH_FAILED : VGS_JOB_FINISH_DONE;
        pstJob->stJobData.pJobCallBack(pstJob->enModId, pstJob->s32ChnId, &pstJob->stJobData);
    }
    VGS_FinishJobProcInfo(pstJob);
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    VGS_PutJobToFreeList(g_pstVgsCtx, pstJob);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
}

/* Bypass jobs that lead a busy queue while nothing of the channel is processing
 * have nothing left to wait for (their normal job was cancelled or refused). */
static VX_VOID VgsReleaseLeadingBypass(VX_S32 enModId, VX_S32 s32ChnId)
{
    unsigned long flags;
    VgsCtx *pstCtx = g_pstVgsCtx;

    /* Each round takes the lock afresh. It stops as soon as the channel has a job in processing,
       has no busy job, or its first busy job is not a bypass or is being cancelled. Otherwise that
       job is removed, marked VGS_JOB_STATE_PROCED, its waiters are woken, and it is completed
       outside the lock. Consecutive bypass jobs are released one per round. */
    for (;;) {
        VgsJob *pstJob;
        osal_spin_lock_irqsave(&g_stVgsLock, &flags);
        if (VGS_QueryProcJobNum(enModId, s32ChnId, pstCtx) != 0 ||
            VGS_QueryBusyJobNum(enModId, s32ChnId, pstCtx) == 0) {
            osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
            return;
        }
        pstJob = VGS_QueryFirstJobFromBusyList(enModId, s32ChnId, pstCtx);
        if (pstJob->stJobData.enJobType != VGS_JOB_TYPE_BYPASS || pstJob->bCanceling) {
            osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
            return;
        }
        VGS_GetJobFromBusyList(enModId, s32ChnId, pstCtx, pstJob);
        VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_PROCED);
        osal_wakeup(&pstJob->stWait);
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VgsCompleteInTurn(pstJob);
    }
}

/* Start report for the job with this handle. An out-of-range handle is refused. An unexpected
   state is only printed, and the call carries on. Every busy job of that job's module and channel
   moves to the processing list: normal jobs become VGS_JOB_STATE_PROCING and all others
   VGS_JOB_STATE_PROCED. */
VX_S32 VGS_DrvCallBack(VX_S32 s32Handle)
{
    VgsCtx *pstCtx = g_pstVgsCtx;
    VgsJob *pstJob, *pstBusy;

    if (s32Handle < 0 || (VX_U32)s32Handle >= max_vgs_job) {
        VGS_TRACE(3, "input illegal param: job handle %d\n", s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    pstJob = pstCtx->ppstJobIndex[s32Handle];
    if (pstJob->enJobState != VGS_JOB_STATE_BUSY && pstJob->enJobState != VGS_JOB_STATE_PROCING) {
        osal_printk("pJob->enJobState %d \n", pstJob->enJobState);
    }
    while (VGS_QueryBusyJobNum(pstJob->enModId, pstJob->s32ChnId, pstCtx) != 0) {
        pstBusy = VGS_GetFirstJobFromBusyList(pstJob->enModId, pstJob->s32ChnId, pstCtx);
        VGS_JOB_SET(pstBusy, enJobState,
                    pstBusy->stJobData.enJobType == VGS_JOB_TYPE_NORMAL ? VGS_JOB_STATE_PROCING : VGS_JOB_STATE_PROCED);
        VGS_PutJobToProcList(pstBusy->enModId, pstBusy->s32ChnId, pstCtx, pstBusy);
    }
    return 0;
}

/* Finish report. An out-of-range handle, or a job not in VGS_JOB_STATE_PROCING, triggers
   VGS_ASSERT_PANIC and returns. Otherwise the job gets enFinalState, its waiters are woken and the
   counters are bumped under the lock. */
VX_VOID VGS_IntCallBack(VX_S32 s32Handle, VX_U32 enFinalState)
{
    unsigned long flags;
    VgsCtx *pstCtx = g_pstVgsCtx;
    VgsJob *pstJob;
    VX_S32 enModId, s32ChnId;

    VGS_STAT_ADD(u32IntCallBackCnt, 1);
    if (s32Handle < 0 || (VX_U32)s32Handle >= max_vgs_job) {
        VGS_ASSERT_PANIC(s32Handle >= 0 && (VX_U32)s32Handle < max_vgs_job);
        return;
    }
    pstJob = pstCtx->ppstJobIndex[s32Handle];
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    if (pstJob->enJobState != VGS_JOB_STATE_PROCING) {
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VGS_ASSERT_PANIC(pstJob->enJobState == VGS_JOB_STATE_PROCING);
        return;
    }
    VGS_JOB_SET(pstJob, enJobState, enFinalState);
    osal_wakeup(&pstJob->stWait);
    enModId = pstJob->enModId;
    s32ChnId = pstJob->s32ChnId;
    VGS_STAT_ADD(u32JobFinished, 1);
    VGS_STAT_ADD(u32JobTaskFinished, pstJob->s32TaskNum);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);

    /* Completes jobs strictly from the head of the channel's processing list and stops at the
       first one still processing. For example, with A processing ahead of B, B's report completes
       nothing. When A's report comes, A and then B are completed. Bypass jobs marked
       VGS_JOB_STATE_PROCED by VGS_DrvCallBack complete when they reach the head. */
    for (;;) {
        VgsJob *pstFirst;
        osal_spin_lock_irqsave(&g_stVgsLock, &flags);
        pstFirst = VGS_QueryFirstJobFromProcList(enModId, s32ChnId, pstCtx);
        if (pstFirst == VX_NULL || pstFirst->enJobState == VGS_JOB_STATE_PROCING) {
            osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
            break;
        }
        VGS_TRACE(7, " Proc job num:%d, first Job:%d(addr:%p)\n", VGS_QueryProcJobNum(enModId, s32ChnId, pstCtx),
                  pstFirst->s32Handle, (void *)pstFirst);
        VGS_GetJobFromProcList(enModId, s32ChnId, pstCtx, pstFirst);
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VgsCompleteInTurn(pstFirst);
    }
    /* Once the processing list has drained, bypass jobs now leading the busy list can be released. */
    VgsReleaseLeadingBypass(enModId, s32ChnId);
}

/* Reports every task and the job itself as cancelled, then clears bCanceling and frees the job
   under one lock. Module, channel and handle are saved first because the job is back on the free
   list before they are used. With bCancelJob set, bypass jobs left leading the channel's busy list
   are released afterwards. */
VX_VOID VGS_CompleteCanceledJob(VgsJob *pstJob, VX_BOOL bCancelJob)
{
    unsigned long flags;
    VX_S32 enModId = pstJob->enModId, s32ChnId = pstJob->s32ChnId, s32Handle = pstJob->s32Handle;

    VGS_STAT_ADD(u32CancelJob, 1);
    VGS_STAT_ADD(u32CancelTask, pstJob->s32TaskNum);
    (void)VGS_ProcTaskInJob(pstJob, VGS_TASK_FINISH_CANCELED);
    if (pstJob->stJobData.pJobCallBack != VX_NULL) {
        pstJob->stJobData.u32JobFinishStat = VGS_JOB_FINISH_CANCELED;
        pstJob->stJobData.pJobCallBack(enModId, s32ChnId, &pstJob->stJobData);
    }
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    pstJob->bCanceling = 0;
    VGS_PutJobToFreeList(g_pstVgsCtx, pstJob);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    VGS_TRACE(7, "cancle job:%d (addr:%p) and free job num:%d, task num:%d\n", s32Handle, (void *)pstJob,
              VGS_QueryFreeJobNum(g_pstVgsCtx), VGS_QueryFreeTaskNum(&g_pstVgsCtx->stTaskPool));
    if (bCancelJob) {
        VgsReleaseLeadingBypass(enModId, s32ChnId);
    }
}

/* Exit drain: like a cancel, without state change or wake-up. */
static VX_VOID VgsDrainJob(VgsJob *pstJob)
{
    unsigned long flags;
    (void)VGS_ProcTaskInJob(pstJob, VGS_TASK_FINISH_CANCELED);
    if (pstJob->stJobData.pJobCallBack != VX_NULL) {
        pstJob->stJobData.u32JobFinishStat = VGS_JOB_FINISH_CANCELED;
        pstJob->stJobData.pJobCallBack(pstJob->enModId, pstJob->s32ChnId, &pstJob->stJobData);
    }
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    VGS_PutJobToFreeList(g_pstVgsCtx, pstJob);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
}

/* Walks every module and every channel. bProc selects the processing list; otherwise the busy list
   is used. Each job is removed under the lock and drained outside it, repeating until that list is
   empty. */
static VX_VOID VgsDrainQueues(VX_BOOL bProc)
{
    unsigned long flags;
    VgsCtx *pstCtx = g_pstVgsCtx;
    VX_S32 i, c;

    for (i = 0; i < VGS_INNER_MOD_NUM; i++) {
        VX_S32 enModId = VGS_InnerModId2VxModId(i);
        for (c = 0; c < g_stVgsCallerCtx.astCaller[i].s32ChnNum; c++) {
            for (;;) {
                VgsJob *pstJob;
                osal_spin_lock_irqsave(&g_stVgsLock, &flags);
                if (bProc) {
                    pstJob = VGS_QueryFirstJobFromProcList(enModId, c, pstCtx);
                    if (pstJob != VX_NULL) {
                        VGS_GetJobFromProcList(enModId, c, pstCtx, pstJob);
                    }
                } else {
                    pstJob = VGS_QueryBusyJobNum(enModId, c, pstCtx) ? VGS_GetFirstJobFromBusyList(enModId, c, pstCtx)
                                                                     : VX_NULL;
                }
                osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
                if (pstJob == VX_NULL) {
                    break;
                }
                VgsDrainJob(pstJob);
            }
        }
    }
}

/* Processing lists are drained before busy lists, so for each channel the earlier jobs' callbacks
   come first. */
VX_VOID VGS_CancelAllBusyJob(VX_VOID)
{
    VgsDrainQueues(VX_TRUE);
    VgsDrainQueues(VX_FALSE);
}

/* Created jobs are taken off the created list one at a time under the lock. They are counted as
   cancels and drained outside the lock until the list is empty. */
VX_VOID VGS_CancelAllCreatedJob(VX_VOID)
{
    unsigned long flags;
    VgsCtx *pstCtx = g_pstVgsCtx;

    for (;;) {
        VgsJob *pstJob = VX_NULL;
        osal_spin_lock_irqsave(&g_stVgsLock, &flags);
        if (!osal_list_empty(&pstCtx->stCreatedJobList)) {
            pstJob = osal_list_entry(pstCtx->stCreatedJobList.next, VgsJob, stList);
            VGS_GetJobFromCreatedList(pstCtx, pstJob);
        }
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        if (pstJob == VX_NULL) {
            return;
        }
        VGS_STAT_ADD(u32CancelJob, 1);
        VGS_STAT_ADD(u32CancelTask, pstJob->s32TaskNum);
        VgsDrainJob(pstJob);
    }
}
