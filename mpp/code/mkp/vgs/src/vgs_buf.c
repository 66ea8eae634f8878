/* Job and task pools: the caller queue table, the module-id map, building and
 * freeing the pools, and the list operations. The list operations take no lock:
 * their callers hold g_stVgsLock around every change. */
#include "vgs.h"

/* Maps each inner module index to a module id. Position, not value, is the inner id:
   VGS_VxModId2InnerModId searches this table and VGS_InnerModId2VxModId indexes it.
   s_as32CallerChn below must keep the same order. */
static const VX_S32 s_as32InnerToMod[VGS_INNER_MOD_NUM] = {0, 3, 5, 7, 8, 15, 16, 26, 43, 39, 9, 45};
/* Channel count for each inner module, in the order of s_as32InnerToMod. Each module has one
   device, so this is also its number of busy and proc queues. The sum sizes the shared queue
   buffer: 1+1+64+256+128+10+35+128+1+5+128+1 = 758 queues. */
static const VX_S32 s_as32CallerChn[VGS_INNER_MOD_NUM] = {1, 1, 64, 256, 128, 10, 35, 128, 1, 5, 128, 1};

/* VGS_InitCallerCtx must fill this before VgsInitQueues reads s32TotalQueues and the per-module
   queue counts. */
VgsCallerCtx g_stVgsCallerCtx;

/* Rebuilds the table from scratch. The total is reset to zero, each module gets one device, so its
   queue count equals its channel count, and the total is the sum of those counts. */
VX_VOID VGS_InitCallerCtx(VgsCallerCtx *pstCaller)
{
    VX_S32 i;
    pstCaller->s32TotalQueues = 0;
    for (i = 0; i < VGS_INNER_MOD_NUM; i++) {
        VgsCallerInfo *pstInfo = &pstCaller->astCaller[i];
        pstInfo->s32DevNum = 1;
        pstInfo->s32ChnNum = s_as32CallerChn[i];
        pstInfo->s32DevChnNum = pstInfo->s32DevNum * pstInfo->s32ChnNum;
        pstInfo->s32QueueNum = pstInfo->s32DevChnNum;
        pstCaller->s32TotalQueues += pstInfo->s32QueueNum;
    }
}

/* Linear search that returns the position of the first matching entry, or VGS_INNER_MOD_NONE for
   an id that has no entry. */
VX_S32 VGS_VxModId2InnerModId(VX_S32 enModId)
{
    VX_S32 i;
    for (i = 0; i < VGS_INNER_MOD_NUM; i++) {
        if (s_as32InnerToMod[i] == enModId) {
            return i;
        }
    }
    return VGS_INNER_MOD_NONE;
}

/* Any index outside [0, VGS_INNER_MOD_NUM) gives VX_ID_BUTT instead of reading past the table. */
VX_S32 VGS_InnerModId2VxModId(VX_S32 s32InnerId)
{
    if (s32InnerId < 0 || s32InnerId >= VGS_INNER_MOD_NUM) {
        return VX_ID_BUTT;
    }
    return s_as32InnerToMod[s32InnerId];
}

/* A module id with no entry yields 0 channels instead of an error. */
VX_S32 VGS_CallerChnNum(VX_S32 enModId)
{
    VX_S32 s32Inner = VGS_VxModId2InnerModId(enModId);
    return s32Inner == VGS_INNER_MOD_NONE ? 0 : s_as32CallerChn[s32Inner];
}

/* Queue number within the id's range; every caller uses device 0. */
static VX_S32 VgsQueueIndex(VX_S32 enModId, VX_S32 s32Chn, VX_S32 *ps32Inner)
{
    *ps32Inner = VGS_VxModId2InnerModId(enModId);
    /* If the assertion returns, an unknown id falls back to inner module 0, queue 0, so the caller
       still indexes an existing list. */
    VGS_ASSERT_PANIC(*ps32Inner != VGS_INNER_MOD_NONE);
    if (*ps32Inner == VGS_INNER_MOD_NONE) {
        *ps32Inner = 0;
        return 0;
    }
    /* The queue index is the channel number itself. The caller must keep s32Chn within [0, channel
       count of the module), because no range check is made here. */
    return s32Chn + 0 * s_as32CallerChn[*ps32Inner];
}

/* Shared undo path for the partial builds of VGS_InitBuf. It destroys only the first s32WaitNum
   job wait objects, the ones already initialised, then frees each buffer that exists and nulls its
   pointer. Pass 0 when no job wait was ever initialised. */
static VX_VOID VgsFreeJobs(VgsCtx *pstCtx, VX_S32 s32WaitNum)
{
    VX_S32 i;
    for (i = 0; i < s32WaitNum; i++) {
        osal_wait_destory(&pstCtx->pstJobs[i].stWait);
    }
    if (pstCtx->pstJobs != VX_NULL) {
        osal_vfree(pstCtx->pstJobs);
        pstCtx->pstJobs = VX_NULL;
    }
    if (pstCtx->ppstJobIndex != VX_NULL) {
        osal_vfree(pstCtx->ppstJobIndex);
        pstCtx->ppstJobIndex = VX_NULL;
    }
    if (pstCtx->pQueueBuf != VX_NULL) {
        osal_vfree(pstCtx->pQueueBuf);
        pstCtx->pQueueBuf = VX_NULL;
    }
}

/* Carves every busy and proc list head and three counter arrays out of one allocation, laid out as
   [busy heads][proc heads][canceling][busy counts][proc counts], each s32Total entries long. Each
   module's pointers then address its own slice: with the table above, module 2 starts at entry 2
   and module 3 at entry 66. */
static VX_S32 VgsInitQueues(VgsCtx *pstCtx)
{
    VX_S32 s32Total = g_stVgsCallerCtx.s32TotalQueues;
    /* Each queue takes two list heads and three 32-bit counters. */
    VX_U32 u32Bytes = (VX_U32)s32Total * (2 * sizeof(struct osal_list_head) + 3 * sizeof(VX_U32));
    struct osal_list_head *pstBusy, *pstProc;
    VX_U32 *pu32Cancel, *pu32Busy, *pu32Proc;
    VX_S32 i, s32Start = 0;

    pstCtx->pQueueBuf = osal_vmalloc(u32Bytes);
    if (pstCtx->pQueueBuf == VX_NULL) {
        VGS_TRACE(1, "malloc buf(%ubyte) for VGS err\n", u32Bytes);
        return VX_ERR_VGS_NOMEM;
    }
    /* Zeroing the buffer makes every canceling flag and every count start at 0. */
    osal_memset(pstCtx->pQueueBuf, 0, u32Bytes);
    pstBusy = (struct osal_list_head *)pstCtx->pQueueBuf;
    pstProc = pstBusy + s32Total;
    pu32Cancel = (VX_U32 *)(pstProc + s32Total);
    pu32Busy = pu32Cancel + s32Total;
    pu32Proc = pu32Busy + s32Total;
    for (i = 0; i < s32Total; i++) {
        OSAL_INIT_LIST_HEAD(&pstBusy[i]);
        OSAL_INIT_LIST_HEAD(&pstProc[i]);
    }
    /* s32Start is the running sum of queue counts, so module i's slice begins after the slices of
       modules 0 to i-1. */
    for (i = 0; i < VGS_INNER_MOD_NUM; i++) {
        pstCtx->apstBusyHead[i] = pstBusy + s32Start;
        pstCtx->apstProcHead[i] = pstProc + s32Start;
        pstCtx->apu32Canceling[i] = pu32Cancel + s32Start;
        pstCtx->apu32BusyNum[i] = pu32Busy + s32Start;
        pstCtx->apu32ProcNum[i] = pu32Proc + s32Start;
        s32Start += g_stVgsCallerCtx.astCaller[i].s32QueueNum;
    }
    return 0;
}

/* pstCtx is wiped first, so every failure path can hand it to VgsFreeJobs with unset pointers
   still null. The build order is queues, job index, job array, then the task pool. Each job's
   handle equals its array index, and every job and task starts on its free list. On failure the
   function frees what it built and returns VX_ERR_VGS_NOMEM. */
VX_S32 VGS_InitBuf(VgsCtx *pstCtx, VgsTaskPool *pstPool, VX_S32 s32JobNum, VX_S32 s32TaskNum)
{
    VX_S32 i, s32Ret;

    osal_memset(pstCtx, 0, sizeof(*pstCtx));
    OSAL_INIT_LIST_HEAD(&pstCtx->stFreeJobList);
    OSAL_INIT_LIST_HEAD(&pstCtx->stCreatedJobList);

    s32Ret = VgsInitQueues(pstCtx);
    if (s32Ret != 0) {
        return s32Ret;
    }
    pstCtx->ppstJobIndex = osal_vmalloc((unsigned long)s32JobNum * sizeof(VgsJob *));
    if (pstCtx->ppstJobIndex == VX_NULL) {
        VGS_TRACE(1, "malloc job index buf(%d*%dbyte) for VGS err\n", s32JobNum, (VX_S32)sizeof(VgsJob *));
        /* No wait object exists yet, so 0 are destroyed; this call frees only the queue buffer. */
        VgsFreeJobs(pstCtx, 0);
        return VX_ERR_VGS_NOMEM;
    }
    pstCtx->pstJobs = osal_vmalloc((unsigned long)s32JobNum * sizeof(VgsJob));
    if (pstCtx->pstJobs == VX_NULL) {
        VGS_TRACE(1, "malloc JobList buf(%d*%dbyte) for VGS err\n", s32JobNum, (VX_S32)sizeof(VgsJob));
        VgsFreeJobs(pstCtx, 0);
        return VX_ERR_VGS_NOMEM;
    }
    osal_memset(pstCtx->pstJobs, 0, (unsigned long)s32JobNum * sizeof(VgsJob));
    for (i = 0; i < s32JobNum; i++) {
        VgsJob *pstJob = &pstCtx->pstJobs[i];
        (void)osal_wait_init(&pstJob->stWait);
        /* The index table turns a handle back into its job by direct lookup. */
        pstCtx->ppstJobIndex[i] = pstJob;
        pstJob->s32Handle = i;
        OSAL_INIT_LIST_HEAD(&pstJob->stTaskList);
        /* Putting the job on the free list also sets the rest of its state to free and raises
           u32FreeJobNum. */
        VGS_PutJobToFreeList(pstCtx, pstJob);
    }
    pstCtx->s32JobNum = s32JobNum;

    OSAL_INIT_LIST_HEAD(&pstPool->stFreeList);
    pstPool->u32FreeNum = 0;
    pstPool->pstNodes = osal_vmalloc((unsigned long)s32TaskNum * sizeof(VgsTaskNode));
    if (pstPool->pstNodes == VX_NULL) {
        VGS_TRACE(1, "malloc TaskList buf(%d*%dbyte) for VGS err\n", s32TaskNum, (VX_S32)sizeof(VgsTaskNode));
        /* All s32JobNum wait objects exist by now, so all of them are destroyed along with the job
           buffers. */
        VgsFreeJobs(pstCtx, s32JobNum);
        pstCtx->s32JobNum = 0;
        return VX_ERR_VGS_NOMEM;
    }
    osal_memset(pstPool->pstNodes, 0, (unsigned long)s32TaskNum * sizeof(VgsTaskNode));
    for (i = 0; i < s32TaskNum; i++) {
        /* Each node's s32TmpBlk starts at -1 instead of the 0 left by the memset. */
        pstPool->pstNodes[i].s32TmpBlk = -1;
        VGS_PutTaskToFreeList(pstPool, &pstPool->pstNodes[i]);
    }
    return 0;
}

/* Frees in the reverse of VGS_InitBuf's order and nulls each pointer. It expects a complete build,
   because it destroys s32JobNum wait objects through pstJobs. */
VX_VOID VGS_DeInitBuf(VgsCtx *pstCtx, VgsTaskPool *pstPool)
{
    VX_S32 i;
    for (i = 0; i < pstCtx->s32JobNum; i++) {
        osal_wait_destory(&pstCtx->pstJobs[i].stWait);
    }
    VX_LOG(7, VX_ID_VGS_MOD, "to free queue buff:%p\n", pstCtx->pQueueBuf);
    osal_vfree(pstCtx->pQueueBuf);
    pstCtx->pQueueBuf = VX_NULL;
    for (i = 0; i < VGS_INNER_MOD_NUM; i++) {
        pstCtx->apstBusyHead[i] = VX_NULL;
        pstCtx->apstProcHead[i] = VX_NULL;
        pstCtx->apu32Canceling[i] = VX_NULL;
        pstCtx->apu32BusyNum[i] = VX_NULL;
        pstCtx->apu32ProcNum[i] = VX_NULL;
    }
    VX_LOG(7, VX_ID_VGS_MOD, "to free job index buff:%p\n", (void *)pstCtx->ppstJobIndex);
    osal_vfree(pstCtx->ppstJobIndex);
    pstCtx->ppstJobIndex = VX_NULL;
    VX_LOG(7, VX_ID_VGS_MOD, "to free job node buff:%p\n", (void *)pstCtx->pstJobs);
    osal_vfree(pstCtx->pstJobs);
    pstCtx->pstJobs = VX_NULL;
    pstCtx->s32JobNum = 0;
    VX_LOG(7, VX_ID_VGS_MOD, "to free task node buff:%p\n", (void *)pstPool->pstNodes);
    osal_vfree(pstPool->pstNodes);
    pstPool->pstNodes = VX_NULL;
}

VX_U32 VGS_QueryFreeJobNum(const VgsCtx *pstCtx)
{
    /* A relaxed atomic load gives a snapshot that can be read outside g_stVgsLock and may be
       stale. Changes are still made under the lock. */
    return __atomic_load_n(&pstCtx->u32FreeJobNum, __ATOMIC_RELAXED);
}

/* Takes from the head and returns jobs to the tail, so released jobs are reused in order of
   release. Returns VX_NULL when the list is empty. */
VgsJob *VGS_GetJobFromFreeList(VgsCtx *pstCtx)
{
    VgsJob *pstJob;
    if (osal_list_empty(&pstCtx->stFreeJobList)) {
        return VX_NULL;
    }
    pstJob = osal_list_entry(pstCtx->stFreeJobList.next, VgsJob, stList);
    osal_list_del(&pstJob->stList);
    /* The old count is read plainly and stored atomically. The caller's lock makes the decrement
       correct, and the atomic store keeps lock-free readers from seeing a torn value. */
    __atomic_store_n(&pstCtx->u32FreeJobNum, pstCtx->u32FreeJobNum - 1, __ATOMIC_RELAXED);
    return pstJob;
}

/* Clears the module, finish status, task counts, private data, callback and cancel flag before
   queueing the job, so a job taken from the free list starts blank. */
VX_VOID VGS_PutJobToFreeList(VgsCtx *pstCtx, VgsJob *pstJob)
{
    VGS_JOB_SET(pstJob, enModId, VX_ID_BUTT);
    pstJob->stJobData.u32JobFinishStat = VGS_JOB_FINISH_FREE;
    pstJob->s32TaskNum = 0;
    pstJob->s32VpssTaskNum = 0;
    pstJob->s32BypassTaskNum = 0;
    pstJob->bNeedVpss = 0;
    VGS_JOB_SET(pstJob, enJobState, VGS_JOB_STATE_FREE);
    osal_memset(pstJob->stJobData.au32PrivateData, 0, sizeof(pstJob->stJobData.au32PrivateData));
    pstJob->stJobData.pJobCallBack = VX_NULL;
    pstJob->bCanceling = 0;
    osal_list_add_tail(&pstJob->stList, &pstCtx->stFreeJobList);
    __atomic_store_n(&pstCtx->u32FreeJobNum, pstCtx->u32FreeJobNum + 1, __ATOMIC_RELAXED);
}

VX_U32 VGS_QueryCreatedJobNum(const VgsCtx *pstCtx)
{
    return __atomic_load_n(&pstCtx->u32CreatedJobNum, __ATOMIC_RELAXED);
}

VX_VOID VGS_PutJobToCreatedList(VgsCtx *pstCtx, VgsJob *pstJob)
{
    /* Created jobs wait here in arrival order. */
    osal_list_add_tail(&pstJob->stList, &pstCtx->stCreatedJobList);
    __atomic_store_n(&pstCtx->u32CreatedJobNum, pstCtx->u32CreatedJobNum + 1, __ATOMIC_RELAXED);
}

/* Unlinks the given job from wherever it sits in the created list. The job must be on that list,
   or u32CreatedJobNum drifts from the real length. */
VX_VOID VGS_GetJobFromCreatedList(VgsCtx *pstCtx, VgsJob *pstJob)
{
    osal_list_del(&pstJob->stList);
    __atomic_store_n(&pstCtx->u32CreatedJobNum, pstCtx->u32CreatedJobNum - 1, __ATOMIC_RELAXED);
}

/* Appends to the tail of the queue for this module and channel, and raises both that queue's count
   and u32BusyTotal. VGS_GetJobFromBusyList must undo exactly this. */
VX_VOID VGS_PutJobToBusyList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx, VgsJob *pstJob)
{
    VX_S32 s32Inner, q = VgsQueueIndex(enModId, s32Chn, &s32Inner);
    osal_list_add_tail(&pstJob->stList, &pstCtx->apstBusyHead[s32Inner][q]);
    pstCtx->apu32BusyNum[s32Inner][q]++;
    __atomic_store_n(&pstCtx->u32BusyTotal, pstCtx->u32BusyTotal + 1, __ATOMIC_RELAXED);
}

VX_VOID VGS_GetJobFromBusyList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx, VgsJob *pstJob)
{
    VX_S32 s32Inner, q = VgsQueueIndex(enModId, s32Chn, &s32Inner);
    osal_list_del(&pstJob->stList);
    pstCtx->apu32BusyNum[s32Inner][q]--;
    __atomic_store_n(&pstCtx->u32BusyTotal, pstCtx->u32BusyTotal - 1, __ATOMIC_RELAXED);
}

/* Returns the oldest job in the queue without removing it, or VX_NULL when the queue is empty. */
VgsJob *VGS_QueryFirstJobFromBusyList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx)
{
    VX_S32 s32Inner, q = VgsQueueIndex(enModId, s32Chn, &s32Inner);
    struct osal_list_head *pstHead = &pstCtx->apstBusyHead[s32Inner][q];
    if (osal_list_empty(pstHead)) {
        VGS_TRACE(4, "job busylist[%d][%d] empty\n", enModId, s32Chn);
        return VX_NULL;
    }
    return osal_list_entry(pstHead->next, VgsJob, stList);
}

/* Pops the oldest busy job and lowers both counts. On an empty queue it returns VX_NULL and
   changes nothing. */
VgsJob *VGS_GetFirstJobFromBusyList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx)
{
    VgsJob *pstJob = VGS_QueryFirstJobFromBusyList(enModId, s32Chn, pstCtx);
    if (pstJob != VX_NULL) {
        VGS_GetJobFromBusyList(enModId, s32Chn, pstCtx, pstJob);
    }
    return pstJob;
}

VX_U32 VGS_QueryBusyJobNum(VX_S32 enModId, VX_S32 s32Chn, const VgsCtx *pstCtx)
{
    VX_S32 s32Inner, q = VgsQueueIndex(enModId, s32Chn, &s32Inner);
    /* The per-queue count is a plain read, unlike the atomic totals. */
    return pstCtx->apu32BusyNum[s32Inner][q];
}

VX_U32 VGS_QueryBusyTotalJobNum(const VgsCtx *pstCtx)
{
    return __atomic_load_n(&pstCtx->u32BusyTotal, __ATOMIC_RELAXED);
}

/* Same scheme as the busy queues, for jobs being processed, with its own per-queue counts and
   u32ProcTotal. */
VX_VOID VGS_PutJobToProcList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx, VgsJob *pstJob)
{
    VX_S32 s32Inner, q = VgsQueueIndex(enModId, s32Chn, &s32Inner);
    osal_list_add_tail(&pstJob->stList, &pstCtx->apstProcHead[s32Inner][q]);
    pstCtx->apu32ProcNum[s32Inner][q]++;
    __atomic_store_n(&pstCtx->u32ProcTotal, pstCtx->u32ProcTotal + 1, __ATOMIC_RELAXED);
}

VX_VOID VGS_GetJobFromProcList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx, VgsJob *pstJob)
{
    VX_S32 s32Inner, q = VgsQueueIndex(enModId, s32Chn, &s32Inner);
    osal_list_del(&pstJob->stList);
    pstCtx->apu32ProcNum[s32Inner][q]--;
    __atomic_store_n(&pstCtx->u32ProcTotal, pstCtx->u32ProcTotal - 1, __ATOMIC_RELAXED);
}

VgsJob *VGS_QueryFirstJobFromProcList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx)
{
    VX_S32 s32Inner, q = VgsQueueIndex(enModId, s32Chn, &s32Inner);
    struct osal_list_head *pstHead = &pstCtx->apstProcHead[s32Inner][q];
    return osal_list_empty(pstHead) ? VX_NULL : osal_list_entry(pstHead->next, VgsJob, stList);
}

VX_U32 VGS_QueryProcJobNum(VX_S32 enModId, VX_S32 s32Chn, const VgsCtx *pstCtx)
{
    VX_S32 s32Inner, q = VgsQueueIndex(enModId, s32Chn, &s32Inner);
    return pstCtx->apu32ProcNum[s32Inner][q];
}

VX_U32 VGS_QueryProcTotalJobNum(const VgsCtx *pstCtx)
{
    return __atomic_load_n(&pstCtx->u32ProcTotal, __ATOMIC_RELAXED);
}

/* Returns a pointer into the shared canceling array, so the caller can set or test the queue's
   flag in place. The pointer is valid until VGS_DeInitBuf frees the buffer. */
VX_U32 *VGS_QueueCancelingFlag(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx)
{
    VX_S32 s32Inner, q = VgsQueueIndex(enModId, s32Chn, &s32Inner);
    return &pstCtx->apu32Canceling[s32Inner][q];
}

VX_U32 VGS_QueryFreeTaskNum(const VgsTaskPool *pstPool)
{
    return __atomic_load_n(&pstPool->u32FreeNum, __ATOMIC_RELAXED);
}

VgsTaskNode *VGS_GetTaskFromFreeList(VgsTaskPool *pstPool)
{
    VgsTaskNode *pstTask;
    if (osal_list_empty(&pstPool->stFreeList)) {
        VGS_TRACE(4, "job free list empty");
        return VX_NULL;
    }
    pstTask = osal_list_entry(pstPool->stFreeList.next, VgsTaskNode, stList);
    osal_list_del(&pstTask->stList);
    __atomic_store_n(&pstPool->u32FreeNum, pstPool->u32FreeNum - 1, __ATOMIC_RELAXED);
    return pstTask;
}

/* Clears the cover and overlay counts so a reused node carries no areas from its previous task. */
VX_VOID VGS_PutTaskToFreeList(VgsTaskPool *pstPool, VgsTaskNode *pstTask)
{
    pstTask->stOpt.u32CoverNum = 0;
    pstTask->stOpt.u32OsdNum = 0;
    osal_list_add_tail(&pstTask->stList, &pstPool->stFreeList);
    __atomic_store_n(&pstPool->u32FreeNum, pstPool->u32FreeNum + 1, __ATOMIC_RELAXED);
}

VX_S32 VGS_QueryTaskNumInJob(const VgsJob *pstJob)
{
    return pstJob->s32TaskNum;
}

/* A bypass task is counted in both s32TaskNum and s32BypassTaskNum. VGS_GetTaskFromJob lowers
   both, so tasks must enter and leave through this pair. */
VX_VOID VGS_PutTaskToJob(VgsTaskNode *pstTask, VgsJob *pstJob)
{
    osal_list_add_tail(&pstTask->stList, &pstJob->stTaskList);
    pstJob->s32TaskNum++;
    if (pstTask->enTaskType == VGS_TASK_TYPE_BYPASS) {
        pstJob->s32BypassTaskNum++;
    }
}

/* Tasks leave the job in the order they were added; returns VX_NULL for an empty job. */
VgsTaskNode *VGS_GetTaskFromJob(VgsJob *pstJob)
{
    VgsTaskNode *pstTask;
    if (osal_list_empty(&pstJob->stTaskList)) {
        VGS_TRACE(4, "task list of job %p empty\n", (void *)pstJob);
        return VX_NULL;
    }
    pstTask = osal_list_entry(pstJob->stTaskList.next, VgsTaskNode, stList);
    osal_list_del(&pstTask->stList);
    pstJob->s32TaskNum--;
    if (pstTask->enTaskType == VGS_TASK_TYPE_BYPASS) {
        pstJob->s32BypassTaskNum--;
    }
    return pstTask;
}
