/* Job operations of the export table: begin, end, cancel one job, cancel a caller
 * channel. Completion of finished and cancelled jobs is in vgs_complete.c. */
#include "vgs_complete.h"
#include "vgs_drv_comm.h"

/* A caller module and one of its channels; logged under the operation's name. */
#define VGS_CHECK_CALLER(enModId, s32ChnId)                                        \
    do {                                                                           \
        if (VGS_VxModId2InnerModId(enModId) == VGS_INNER_MOD_NONE) {               \
            VGS_TRACE(3, "input illegal param: mod id %d\n", (enModId));           \
            return VX_ERR_VGS_ILLEGAL_PARAM;                                       \
        }                                                                          \
        if ((s32ChnId) < 0 || (s32ChnId) >= VGS_CallerChnNum(enModId)) {          \
            VGS_TRACE(3, "input illegal param: job callchnid %d\n", (s32ChnId));  \
            return VX_ERR_VGS_ILLEGAL_PARAM;                                       \
        }                                                                          \
    } while (0)

/* True only while the module state reads ready. This is a relaxed load, so it orders nothing else;
   each public call checks it before it touches g_pstVgsCtx. */
static VX_BOOL VgsReady(VX_VOID)
{
    return __atomic_load_n(&g_enVgsModState, __ATOMIC_RELAXED) == VGS_MOD_STATE_READY ? VX_TRUE : VX_FALSE;
}

/* A handle is an index into the job table. With max_vgs_job at 128, handles 0 to 127 pass and 128
   or -1 fail. The sign test comes first so the unsigned cast never turns a negative value into a
   large one that passes. */
static VX_BOOL VgsHandleValid(VX_S32 s32Handle)
{
    return (s32Handle >= 0 && (VX_U32)s32Handle < max_vgs_job) ? VX_TRUE : VX_FALSE;
}

/* Checks run in this order: pointers, priority, caller, job type, then module state. So a bad
   argument is reported even while the module is not ready. On success the job sits on the created
   list with no tasks, and its index is written to *ps32Handle. */
VX_S32 VGS_BeginJob(VX_S32 *ps32Handle, VX_U32 u32Pri, VX_S32 enModId, VX_S32 s32ChnId,
                    const VgsJobData *pstJobData)
{
    unsigned long flags;
    VgsJob *pstJob;

    if (ps32Handle == VX_NULL || pstJobData == VX_NULL) {
        VGS_TRACE(3, "input NULL Ptr\n");
        return VX_ERR_VGS_NULL_PTR;
    }
    if (u32Pri > VGS_MAX_PRI) {
        VGS_TRACE(3, "input illegal param: job pri %d\n", u32Pri);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    VGS_CHECK_CALLER(enModId, s32ChnId);
    /* Job types above normal are refused; bypass and normal are the two types the rest of this
       file handles. */
    if (pstJobData->enJobType > VGS_JOB_TYPE_NORMAL) {
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (!VgsReady()) {
        VGS_TRACE(3, "vgs mod not ready\n");
        return VX_ERR_VGS_NOTREADY;
    }

    /* Taking a record off the free list and raising its generation by one happen in a single lock
       hold, so two callers never receive the same record. */
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    pstJob = VGS_GetJobFromFreeList(g_pstVgsCtx);
    if (pstJob == VX_NULL) {
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VGS_TRACE(2, "no free job for user to beginjob\n");
        return VX_ERR_VGS_NOBUF;
    }
    __atomic_store_n(&pstJob->u32Generation, pstJob->u32Generation + 1, __ATOMIC_RELAXED);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);

    /* These fields are written without the lock: the record is off the free list and not yet on
       the created list, so no list walk reaches it. */
    VGS_JOB_SET(pstJob, enModId, enModId);
    pstJob->s32ChnId = s32ChnId;
    VGS_InitJobProcInfo(pstJob);
    osal_memcpy(&pstJob->stJobData, pstJobData, sizeof(VgsJobData));

    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    /* The sort flag starts at 1; VGS_EndJob replaces it with the caller's value. */
    pstJob->u32SortFlag = 1;
    VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_CREATED);
    VGS_PutJobToCreatedList(g_pstVgsCtx, pstJob);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);

    *ps32Handle = pstJob->s32Handle;
    VGS_TRACE(7, "VGS_BeginJob ok: put job(hdl=%d addr=%p) to created list\n", pstJob->s32Handle, (void *)pstJob);
    return 0;
}

/* Bypass jobs never go to the driver. If the channel has no busy and no processed job, the job is
   completed at once and its record freed. Otherwise the job is queued behind the channel's earlier
   jobs. */
static VX_S32 VgsEndBypassJob(VgsJob *pstJob)
{
    unsigned long flags;
    VgsCtx *pstCtx = g_pstVgsCtx;

    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    /* Both counts are read in the same lock hold as the list change below, so no job of the
       channel can slip in between the test and the queueing. */
    if (VGS_QueryBusyJobNum(pstJob->enModId, pstJob->s32ChnId, pstCtx) == 0 &&
        VGS_QueryProcJobNum(pstJob->enModId, pstJob->s32ChnId, pstCtx) == 0) {
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        /* Nothing of the channel ahead: done at once, without the job callback. */
        (void)VGS_ProcTaskInJob(pstJob, VGS_TASK_FINISH_DONE);
        osal_spin_lock_irqsave(&g_stVgsLock, &flags);
        VGS_PutJobToFreeList(pstCtx, pstJob);
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        return 0;
    }
    /* With busy jobs ahead, the job waits on the busy list. With only processed jobs ahead, it
       goes straight onto the processed list, already marked PROCED. */
    if (VGS_QueryBusyJobNum(pstJob->enModId, pstJob->s32ChnId, pstCtx) != 0) {
        VGS_PutJobToBusyList(pstJob->enModId, pstJob->s32ChnId, pstCtx, pstJob);
        VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_BUSY);
    } else {
        VGS_PutJobToProcList(pstJob->enModId, pstJob->s32ChnId, pstCtx, pstJob);
        VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_PROCED);
    }
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    return 0;
}

/* Ends a created job that has at least one task and sends it on. pstJobData, when given and
   different, replaces the data set at begin; a null pointer keeps the old data. */
VX_S32 VGS_EndJob(VX_S32 s32Handle, VX_U32 u32SortFlag, const VgsJobData *pstJobData)
{
    unsigned long flags;
    VgsJob *pstJob;
    VgsCtx *pstCtx;

    if (!VgsHandleValid(s32Handle)) {
        VGS_TRACE(3, "input illegal param: job handle %d\n", s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (!VgsReady()) {
        VGS_TRACE(3, "vgs mod not ready\n");
        return VX_ERR_VGS_NOTREADY;
    }
    pstCtx = g_pstVgsCtx;
    /* The record is fetched before the lock is taken; the state check under the lock decides
       whether the handle is usable. */
    pstJob = pstCtx->ppstJobIndex[s32Handle];
    VGS_TRACE(6, "hal=%d job=%p\n", s32Handle, (void *)pstJob);

    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    if (pstJob->enJobState != VGS_JOB_STATE_CREATED) {
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VGS_TRACE(3, "job not in created state,now state is %d\n", pstJob->enJobState);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstJob->s32TaskNum == 0) {
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VGS_TRACE(4, "job from mod %d dev %d with handle %d has no task\n", pstJob->enModId, pstJob->s32ChnId,
                  s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Once off the created list and marked SUMMITTING, the job is on no list. A cancel then sees
       that state and refuses the job while the lock is dropped below. */
    pstJob->u32SortFlag = u32SortFlag;
    VGS_GetJobFromCreatedList(pstCtx, pstJob);
    if (pstJobData != VX_NULL && osal_memcmp(pstJobData, &pstJob->stJobData, sizeof(VgsJobData)) != 0) {
        osal_memcpy(&pstJob->stJobData, pstJobData, sizeof(VgsJobData));
    }
    VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_SUMMITTING);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);

    /* The timing start is written outside the lock; only this caller moves a job out of
       SUMMITTING. */
    if (g_proc_all == VGS_PROC_ALL_TIMING) {
        osal_timeval_t tv;
        osal_gettimeofday(&tv);
        pstJob->stProcInfo.u32StartSec = (VX_U32)tv.tv_sec;
        pstJob->stProcInfo.u32StartUsec = (VX_U32)tv.tv_usec;
        pstJob->stProcInfo.bTiming = 1;
    }

    /* Any job that is not normal takes the bypass path and never reaches VGS_DrvCommSubmitJob. */
    if (pstJob->stJobData.enJobType != VGS_JOB_TYPE_NORMAL) {
        return VgsEndBypassJob(pstJob);
    }

    /* The job is listed busy before submission and in the same lock hold, so a refusal can take it
       straight back off with nothing else having seen it. */
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    VGS_PutJobToBusyList(pstJob->enModId, pstJob->s32ChnId, pstCtx, pstJob);
    VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_BUSY);
    if (VGS_DrvCommSubmitJob(pstJob) != 0) {
        /* The driver holds nothing of a refused job: it goes back to created, so it
         * neither blocks its channel nor needs the driver to cancel it. */
        VGS_GetJobFromBusyList(pstJob->enModId, pstJob->s32ChnId, pstCtx, pstJob);
        VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_CREATED);
        VGS_PutJobToCreatedList(pstCtx, pstJob);
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VGS_TRACE(3, "VGS_DrvCommSubmitJob err, job handle %d!\n", s32Handle);
        return VX_ERR_VGS_NOT_PERM;
    }
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    /* Called only after a successful submission and after the lock is released. */
    VGS_DrvCommRecoverStart();
    return 0;
}

/* Lock held. Takes the job off whatever list a cancel finds it on; a non-zero code
 * refuses the cancel with everything left as it was. */
static VX_S32 VgsDetachForCancel(VgsJob *pstJob)
{
    VgsCtx *pstCtx = g_pstVgsCtx;

    /* A normal job can be cancelled only while created or busy; any later state means it has gone
       to the hardware. */
    if (pstJob->stJobData.enJobType == VGS_JOB_TYPE_NORMAL) {
        if (pstJob->enJobState != VGS_JOB_STATE_CREATED && pstJob->enJobState != VGS_JOB_STATE_BUSY) {
            VGS_TRACE(3, "job(state :%d) cannot be canceled right now,it has been summit to hardware\n",
                      pstJob->enJobState);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        /* bCanceling stops a second cancel of the same job. It is set before the driver call and
           cleared again if the driver refuses. */
        if (pstJob->bCanceling) {
            VGS_TRACE(3, "job(handle %d)(state :%d) now is canceling......\n", pstJob->s32Handle,
                      pstJob->enJobState);
            return VX_ERR_VGS_NOT_PERM;
        }
        pstJob->bCanceling = 1;
        if (pstJob->enJobState == VGS_JOB_STATE_CREATED) {
            VGS_GetJobFromCreatedList(pstCtx, pstJob);
            return 0;
        }
        /* A busy normal job is held by the driver, so the driver must drop it first; only then
           does it leave the busy list. */
        if (VGS_DrvCommCancelJob(pstJob->s32Handle) != 0) {
            pstJob->bCanceling = 0;
            VGS_TRACE(3, "%s %d :job cancel failed!!\n", __func__, __LINE__);
            return VX_ERR_VGS_NOT_PERM;
        }
        VGS_GetJobFromBusyList(pstJob->enModId, pstJob->s32ChnId, pstCtx, pstJob);
        return 0;
    }

    /* Bypass jobs live only on this module's lists, so any listed state can be detached without
       the driver. */
    if (pstJob->bCanceling) {
        VGS_TRACE(3, "job(handle %d)(state :%d) now is canceling......\n", pstJob->s32Handle, pstJob->enJobState);
        return VX_ERR_VGS_NOT_PERM;
    }
    switch (pstJob->enJobState) {
    case VGS_JOB_STATE_BUSY:
        VGS_GetJobFromBusyList(pstJob->enModId, pstJob->s32ChnId, pstCtx, pstJob);
        break;
    case VGS_JOB_STATE_PROCED:
        VGS_GetJobFromProcList(pstJob->enModId, pstJob->s32ChnId, pstCtx, pstJob);
        break;
    case VGS_JOB_STATE_CREATED:
        VGS_GetJobFromCreatedList(pstCtx, pstJob);
        break;
    case VGS_JOB_STATE_FREE:
        VGS_TRACE(3, "job(state :%d) cannot be canceled right now,it has been free\n", pstJob->enJobState);
        return VX_ERR_VGS_NOT_PERM;
    default:
        /* Being ended on another thread: it is on no list, its end completes it. */
        VGS_TRACE(3, "job(handle %d)(state :%d) cannot be canceled now\n", pstJob->s32Handle, pstJob->enJobState);
        return VX_ERR_VGS_NOT_PERM;
    }
    pstJob->bCanceling = 1;
    return 0;
}

/* Detaches the job under the lock, marks it PROCED and wakes its waiter, then completes it as
   cancelled after unlocking. A refused detach returns its code and leaves the job untouched. */
VX_S32 VGS_CancelJob(VX_S32 s32Handle)
{
    unsigned long flags;
    VgsJob *pstJob;
    VX_S32 s32Ret;

    if (!VgsHandleValid(s32Handle)) {
        VGS_TRACE(3, "input illegal param: job handle %d\n", s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (!VgsReady()) {
        VGS_TRACE(3, "vgs mod not ready\n");
        return VX_ERR_VGS_NOTREADY;
    }
    pstJob = g_pstVgsCtx->ppstJobIndex[s32Handle];
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    s32Ret = VgsDetachForCancel(pstJob);
    if (s32Ret != 0) {
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        return s32Ret;
    }
    /* PROCED plus the wakeup lets a caller asleep on this job's queue see it finished before the
       completion runs. */
    VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_PROCED);
    osal_wakeup(&pstJob->stWait);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);

    VGS_CompleteCanceledJob(pstJob, VX_TRUE);
    return 0;
}

/* Cancels the busy jobs of one caller channel, one job per lock hold, so each completion runs
   unlocked. Jobs on the channel's created or processed lists are left as they are. */
VX_S32 VGS_CancelJobByModDev(VX_S32 enModId, VX_S32 s32ChnId)
{
    unsigned long flags;
    VgsCtx *pstCtx;
    VX_U32 *pu32Canceling;

    if (!VgsReady()) {
        VGS_TRACE(3, "vgs mod not ready\n");
        return VX_ERR_VGS_NOTREADY;
    }
    VGS_CHECK_CALLER(enModId, s32ChnId);
    pstCtx = g_pstVgsCtx;
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    /* The per-channel flag turns away a second channel cancel while this one runs. The driver is
       given the same flag, and both are cleared together at the end. */
    pu32Canceling = VGS_QueueCancelingFlag(enModId, s32ChnId, pstCtx);
    if (*pu32Canceling) {
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VGS_TRACE(3, "Mod : %d ,DevID : %d now is canceling ,cannot cancel against\n", enModId, s32ChnId);
        return VX_ERR_VGS_NOT_PERM;
    }
    *pu32Canceling = 1;
    VGS_DrvCommSetCancelFlags(enModId, s32ChnId, 1);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);

    for (;;) {
        VgsJob *pstJob;
        osal_spin_lock_irqsave(&g_stVgsLock, &flags);
        if (VGS_QueryBusyJobNum(enModId, s32ChnId, pstCtx) == 0) {
            osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
            break;
        }
        /* The head of the busy list is taken each pass, so jobs go oldest first; a bypass job
           needs no driver cancel. */
        pstJob = VGS_QueryFirstJobFromBusyList(enModId, s32ChnId, pstCtx);
        /* A refused driver cancel ends the loop with the remaining jobs still busy. The flags are
           still cleared below and 0 is returned. */
        if (pstJob->stJobData.enJobType == VGS_JOB_TYPE_NORMAL && VGS_DrvCommCancelJob(pstJob->s32Handle) != 0) {
            VGS_TRACE(3, "mod %d dev %d cancel job:%d failed\n", enModId, s32ChnId, pstJob->s32Handle);
            osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
            break;
        }
        VGS_GetJobFromBusyList(enModId, s32ChnId, pstCtx, pstJob);
        VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_PROCED);
        osal_wakeup(&pstJob->stWait);
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        VGS_CompleteCanceledJob(pstJob, VX_FALSE);
    }

    /* Clearing both flags lets a later channel cancel run. */
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    *pu32Canceling = 0;
    VGS_DrvCommSetCancelFlags(enModId, s32ChnId, 0);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    return 0;
}
