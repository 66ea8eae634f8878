/* The engine's interrupt: status, node-id check, batch completion, the switch to
 * the other working queue with the next batch started at once, then completion
 * of the finished batch's jobs without the lock. */
#include "vgs_drv_comm.h"
#include "vgs_drv_node.h"
#include "vgs_hal.h"

/* Lock held: 1 when every job of the working queue has finished all its tasks. */
static VX_BOOL VgsDrvQueueDone(VgsDrvCtx *pCtx, VX_U32 u32VgsId)
{
    /* A job is done once u32FinishedTaskNum reaches s32TaskNum. A working queue with no jobs
       therefore reports done. */
    struct osal_list_head *head = &pCtx->stDrvJobBuf.stBusyJobList[u32VgsId][pCtx->au32WorkingQueId[u32VgsId]];
    struct osal_list_head *p;
    for (p = head->next; p != head; p = p->next) {
        VgsDrvJob *pJob = osal_list_entry(p, VgsDrvJob, stList);
        if (pJob->u32FinishedTaskNum < (VX_U32)pJob->s32TaskNum) {
            return VX_FALSE;
        }
    }
    return VX_TRUE;
}

/* Lock held: the nodes of every job of the working queue go back to their pools. */
static VX_VOID VgsDrvReleaseQueueNodes(VgsDrvCtx *pCtx, VX_U32 u32VgsId)
{
    struct osal_list_head *head = &pCtx->stDrvJobBuf.stBusyJobList[u32VgsId][pCtx->au32WorkingQueId[u32VgsId]];
    struct osal_list_head *p, *t;
    for (p = head->next; p != head; p = p->next) {
        VgsDrvJob *pJob = osal_list_entry(p, VgsDrvJob, stList);
        for (t = pJob->stTaskList.next; t != &pJob->stTaskList; t = t->next) {
            VgsDrvTask *pTask = osal_list_entry(t, VgsDrvTask, stList);
            /* The pool a node returns to depends on the task's engine: a nonzero u32Engine sends
               it to the VPSS node pool, and zero sends it to the VGS pool. s32NodeNum is reset
               afterwards to match the emptied list. */
            while (!osal_list_empty(&pTask->stHalNodeList)) {
                VgsNode *pNode = osal_list_entry(pTask->stHalNodeList.next, VgsNode, stList);
                VGS_DrvGetNodeFromTask(pTask, pNode);
                VGS_DrvPutNodeToFreeList(pTask->u32Engine ? &pCtx->stDrvVpssNodeBuf : &pCtx->stDrvVgsNodeBuf,
                                         pNode);
            }
            pTask->s32NodeNum = 0;
        }
    }
}

/* Under the lock, this flips the working queue (0 becomes 1 and 1 becomes 0) and starts the wait
   list, so the next batch runs before any callback of the finished one. Then it drains the
   previous queue one job at a time. The lock is dropped around each VGS_IntCallBack, so the
   callback may take the lock itself. Last, if engine 0's new working queue holds no busy job,
   bBusy is cleared with release ordering and waiters are woken. */
static VX_VOID VgsDrvProcInt(VgsDrvCtx *pCtx, VX_U32 u32VgsId, VX_U32 u32Err)
{
    unsigned long flags;
    VX_U32 u32Prev;
    struct osal_list_head *head;

    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    u32Prev = pCtx->au32WorkingQueId[u32VgsId];
    pCtx->au32WorkingQueId[u32VgsId] = u32Prev ^ 1u;
    /* While exiting, no new batch is started; the waiting jobs stay listed. */
    if (!pCtx->bExiting) {
        VGS_DrvCommStartWaitlist(u32VgsId);
    }
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);

    head = &pCtx->stDrvJobBuf.stBusyJobList[0][u32Prev];
    for (;;) {
        VgsDrvJob *pJob;
        VX_S32 s32Handle;
        osal_spin_lock_irqsave(&g_stVgsLock, &flags);
        if (osal_list_empty(head)) {
            osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
            break;
        }
        pJob = osal_list_entry(head->next, VgsDrvJob, stList);
        VGS_DrvGetJobFromBusyList(&pCtx->stDrvJobBuf, pJob, 0, u32Prev);
        while (!osal_list_empty(&pJob->stTaskList)) {
            VgsDrvTask *pTask = osal_list_entry(pJob->stTaskList.next, VgsDrvTask, stList);
            VGS_DrvGetTaskFromJob(pJob, pTask);
            VGS_DrvPutTaskToFreeList(&pCtx->stDrvTaskBuf, pTask);
        }
        /* The handle is read before the job goes back to the free list, where its record can be
           taken again. */
        s32Handle = pJob->s32JobIdx;
        VGS_DrvPutJobToFreeList(&pCtx->stDrvJobBuf, pJob);
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        /* Any nonzero error code marks every job of the batch PROCERR. */
        VGS_IntCallBack(s32Handle, u32Err ? VGS_JOB_STATE_PROCERR : VGS_JOB_STATE_PROCED);
    }

    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    if (VGS_DrvQueryBusyJobNum(&pCtx->stDrvJobBuf, 0, pCtx->au32WorkingQueId[0]) == 0) {
        __atomic_store_n(&pCtx->bBusy, 0, __ATOMIC_RELEASE);
        osal_wakeup(&pCtx->stWait);
    }
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
}

/* Each engine interrupt credits every job of the working queue with its u32VgsTaskNum. The batch
   completes only once external completions make up the rest. For example, a job with s32TaskNum 3
   and u32VgsTaskNum 2 stands at 2 after the interrupt and is done after one call of
   VGS_DRV_ProcessExternInts. */
static VX_VOID VgsDrvListInt(VgsDrvCtx *pCtx, VX_U32 u32VgsId, VX_U32 u32Err)
{
    unsigned long flags;
    struct osal_list_head *head, *p;

    if (u32Err) {
        pCtx->u32IntErr++;
    } else {
        pCtx->u32IntOk++;
    }
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    head = &pCtx->stDrvJobBuf.stBusyJobList[u32VgsId][pCtx->au32WorkingQueId[u32VgsId]];
    for (p = head->next; p != head; p = p->next) {
        VgsDrvJob *pJob = osal_list_entry(p, VgsDrvJob, stList);
        pJob->u32FinishedTaskNum += pJob->u32VgsTaskNum;
    }
    if (!VgsDrvQueueDone(pCtx, u32VgsId)) {
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        return;
    }
    VgsDrvReleaseQueueNodes(pCtx, u32VgsId);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    /* This is called after the unlock because VgsDrvProcInt takes the lock itself. */
    VgsDrvProcInt(pCtx, u32VgsId, u32Err);
}

int VGS_DrvCommIrqProc(int irq, void *dev_id)
{
    VgsDrvCtx *pCtx = g_pstVgsDrvCtx;
    VX_U32 u32VgsId, u32Status = 0, u32Err, u32NodeId = 0;

    (void)dev_id;
    if (pCtx == VX_NULL) {
        return 1;
    }
    /* An irq equal to u32Irq means engine 0; any other irq means engine 1. */
    u32VgsId = ((VX_U32)irq == pCtx->u32Irq) ? 0u : 1u;
    VGS_HAL_GetIntStatus(0, &u32Status);
    u32Err = VGS_DRV_IsWrongInt(u32Status);
    if (u32Err == VGS_INT_BUS_ERR) {
        pCtx->u32BusErr++;
    }
    VGS_HAL_ClrInt(0);
    VGS_HAL_GetNodeID(0, &u32NodeId);
    pCtx->u32ActualNodeId = u32NodeId;
    /* A node-id mismatch is only traced and counted; the interrupt is still processed. */
    if (u32NodeId != pCtx->u32ExpectNodeId) {
        VGS_TRACE(3, "Vgs:%d nodeid should be %d but actual %d\n", u32VgsId, pCtx->u32ExpectNodeId, u32NodeId);
        pCtx->au32NodeIdErr[u32VgsId]++;
    }
    /* On any error, the logic is reset before the batch is completed. */
    if (u32Err) {
        VGS_TRACE(3, "Vgs:%d err interrupt, reset logic!\n", u32VgsId);
        (void)VGS_DRV_AbolishReset();
    }
    VgsDrvListInt(pCtx, u32VgsId, u32Err);
    /* Once the batch is handled, any start of the next batch that was refused is retried. */
    VGS_DrvCommRecoverStart();
    return 1;
}

/* The loop runs until bStartRefused stays clear. Each round clears the flag under the lock, resets
   the logic, frees engine 0's queue nodes and completes the batch as a timeout. That completion
   starts the next batch, which may set the flag again and cause another round. */
VX_VOID VGS_DrvCommRecoverStart(VX_VOID)
{
    VgsDrvCtx *pCtx = g_pstVgsDrvCtx;
    unsigned long flags;

    if (pCtx == VX_NULL) {
        return;
    }
    for (;;) {
        osal_spin_lock_irqsave(&g_stVgsLock, &flags);
        if (!pCtx->bStartRefused) {
            osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
            return;
        }
        pCtx->bStartRefused = 0;
        VGS_TRACE(3, "Vgs:0 start refused, reset logic!\n");
        (void)VGS_DRV_AbolishReset();
        VgsDrvReleaseQueueNodes(pCtx, 0);
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        /* The refused batch completes as failed; the next batch is started,
         * which may be refused in turn. */
        VgsDrvProcInt(pCtx, 0, VGS_INT_TIMEOUT);
    }
}

VX_S32 VGS_DRV_ProcessExternInts(VX_S32 s32Handle, VX_U32 u32Unused, VX_S32 s32Status)
{
    unsigned long flags;
    VgsDrvCtx *pCtx = g_pstVgsDrvCtx;
    VgsDrvJob *pJob;

    (void)u32Unused;
    /* Valid handles run from 0 to s32MaxJob - 1. */
    if (pCtx == VX_NULL || s32Handle < 0 || s32Handle >= pCtx->s32MaxJob) {
        return -1;
    }
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    pJob = pCtx->stDrvJobBuf.ppstJobIndex[s32Handle];
    /* Each call counts one finished task of the job; a status of 0 is also counted in
       u32Status0Num. */
    pJob->u32FinishedTaskNum++;
    if (s32Status == 0) {
        pJob->u32Status0Num++;
    }
    if (!VgsDrvQueueDone(pCtx, 0)) {
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
        return 0;
    }
    VgsDrvReleaseQueueNodes(pCtx, 0);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    /* The status of the call that completes the queue decides the outcome for the whole batch: if
       it is nonzero, every job ends PROCERR. */
    VgsDrvProcInt(pCtx, 0, (VX_U32)s32Status);
    VGS_DrvCommRecoverStart();
    return 0;
}
