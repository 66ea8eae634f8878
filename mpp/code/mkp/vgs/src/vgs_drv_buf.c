/* Driver job, task and node pools and their list operations. */
#include "vgs_drv_buf.h"

/* Checks a condition and, when it fails, panics and returns from the enclosing function; the bare
   return means it fits only functions that return void. */
#define VGS_DRV_CHECK(cond)                                            \
    do {                                                               \
        if (!(cond)) {                                                 \
            osal_panic("%s", __FILE__, __func__, __LINE__, #cond);   \
            return;                                                    \
        }                                                              \
    } while (0)

/* Puts a job back to its idle values. An s32NodeNum of -1 means no node count has been worked out
   yet, and the task and weight counters restart at zero. The list link, the task list head and
   s32JobIdx are left alone, so a reset job stays where it is linked and keeps its slot number. */
static VX_VOID VgsDrvResetJob(VgsDrvJob *pJob)
{
    pJob->enModId = VX_ID_BUTT;
    pJob->s32NodeNum = -1;
    pJob->enJobState = VGS_JOB_STATE_FREE;
    pJob->s32TaskNum = 0;
    pJob->u32VgsTaskNum = 0;
    pJob->u32VpssTaskNum = 0;
    pJob->u32FinishedTaskNum = 0;
    pJob->u32Status0Num = 0;
    pJob->bMixed = 0;
    pJob->bNeedVpss = 0;
    pJob->u32Weight = 0;
}

/* Each pointer is freed only when set and is then cleared, so this can run on a half-built pool
   from a failed init, and a second call does nothing. */
static VX_VOID VgsDrvFreeJobBuf(VgsDrvJobBuf *pJobBuf)
{
    if (pJobBuf->ppstJobIndex != VX_NULL) {
        VX_LOG(7, VX_ID_VGS_MOD, "to free job index buff:%p\n", (void *)pJobBuf->ppstJobIndex);
        osal_vfree(pJobBuf->ppstJobIndex);
        pJobBuf->ppstJobIndex = VX_NULL;
    }
    if (pJobBuf->pstJobs != VX_NULL) {
        VX_LOG(7, VX_ID_VGS_MOD, "to free job node buff:%p\n", (void *)pJobBuf->pstJobs);
        osal_vfree(pJobBuf->pstJobs);
        pJobBuf->pstJobs = VX_NULL;
    }
}

static VX_VOID VgsDrvFreeTaskBuf(VgsDrvTaskBuf *pTaskBuf)
{
    if (pTaskBuf->pstTasks != VX_NULL) {
        VX_LOG(7, VX_ID_VGS_MOD, "to free task node buff:%p\n", (void *)pTaskBuf->pstTasks);
        osal_vfree(pTaskBuf->pstTasks);
        pTaskBuf->pstTasks = VX_NULL;
    }
}

/* Frees the descriptor array, then the DMA memory that holds the node register images, and zeroes
   the address fields afterwards. */
static VX_VOID VgsDrvFreeNodeBuf(VgsDrvNodeBuf *pNodeBuf)
{
    if (pNodeBuf->pstNodes != VX_NULL) {
        VX_LOG(7, VX_ID_VGS_MOD, "to free task node buff:%p\n", (void *)pNodeBuf->pstNodes);
        osal_vfree(pNodeBuf->pstNodes);
        pNodeBuf->pstNodes = VX_NULL;
    }
    CMPI_MmzFree(pNodeBuf->u32PhyAddr, pNodeBuf->pVirAddr);
    pNodeBuf->u32PhyAddr = 0;
    pNodeBuf->pVirAddr = VX_NULL;
}

/* Builds the job pool as one array plus an index of pointers into it. Slot i always holds
   &pstJobs[i], and that job's s32JobIdx is i, so a job handle can be used directly as an index.
   Every job ends on the free list, so u32FreeNum equals s32JobNum on success. */
static VX_S32 VgsDrvInitJobBuf(VgsDrvJobBuf *pJobBuf, VX_S32 s32JobNum)
{
    VX_S32 i, e, q;

    /* The zeroing also clears every counter, and the Put calls below count up from zero. */
    osal_memset(pJobBuf, 0, sizeof(*pJobBuf));
    OSAL_INIT_LIST_HEAD(&pJobBuf->stFreeJobList);
    OSAL_INIT_LIST_HEAD(&pJobBuf->stWaitJobList);
    for (e = 0; e < VGS_ENGINE_NUM; e++) {
        for (q = 0; q < VGS_WORKQUE_NUM; q++) {
            OSAL_INIT_LIST_HEAD(&pJobBuf->stBusyJobList[e][q]);
        }
    }
    pJobBuf->ppstJobIndex = osal_vmalloc((unsigned long)s32JobNum * sizeof(VgsDrvJob *));
    /* Nothing else has been allocated at this point, so returning is enough. */
    if (pJobBuf->ppstJobIndex == VX_NULL) {
        VGS_TRACE(1, "malloc job index buf(%d*%dbyte) for VGS err\n", s32JobNum, (VX_S32)sizeof(VgsDrvJob *));
        return VX_ERR_VGS_NOMEM;
    }
    pJobBuf->pstJobs = osal_vmalloc((unsigned long)s32JobNum * sizeof(VgsDrvJob));
    if (pJobBuf->pstJobs == VX_NULL) {
        VGS_TRACE(1, "malloc JobList buf(%d*%dbyte) for VGS err\n", s32JobNum, (VX_S32)sizeof(VgsDrvJob));
        /* The index array is already held here, so it is released through VgsDrvFreeJobBuf before
           returning. */
        VgsDrvFreeJobBuf(pJobBuf);
        return VX_ERR_VGS_NOMEM;
    }
    osal_memset(pJobBuf->ppstJobIndex, 0, (unsigned long)s32JobNum * sizeof(VgsDrvJob *));
    osal_memset(pJobBuf->pstJobs, 0, (unsigned long)s32JobNum * sizeof(VgsDrvJob));
    for (i = 0; i < s32JobNum; i++) {
        VgsDrvJob *pJob = &pJobBuf->pstJobs[i];
        pJobBuf->ppstJobIndex[i] = pJob;
        pJob->s32JobIdx = i;
        /* Each job's task list must be a valid empty list before any task is added to it. */
        OSAL_INIT_LIST_HEAD(&pJob->stTaskList);
        VGS_DrvPutJobToFreeList(pJobBuf, pJob);
    }
    return 0;
}

/* Same pattern for tasks: one zeroed array, each entry's node list made empty, and each entry put
   on the free list, so u32FreeNum ends equal to s32TaskNum. */
static VX_S32 VgsDrvInitTaskBuf(VgsDrvTaskBuf *pTaskBuf, VX_S32 s32TaskNum)
{
    VX_S32 i;

    osal_memset(pTaskBuf, 0, sizeof(*pTaskBuf));
    OSAL_INIT_LIST_HEAD(&pTaskBuf->stFreeTaskList);
    pTaskBuf->pstTasks = osal_vmalloc((unsigned long)s32TaskNum * sizeof(VgsDrvTask));
    if (pTaskBuf->pstTasks == VX_NULL) {
        VGS_TRACE(1, "malloc TaskList buf(%d*%dbyte) for VGS err\n", s32TaskNum, (VX_S32)sizeof(VgsDrvTask));
        return VX_ERR_VGS_NOMEM;
    }
    osal_memset(pTaskBuf->pstTasks, 0, (unsigned long)s32TaskNum * sizeof(VgsDrvTask));
    for (i = 0; i < s32TaskNum; i++) {
        OSAL_INIT_LIST_HEAD(&pTaskBuf->pstTasks[i].stHalNodeList);
        VGS_DrvPutTaskToFreeList(pTaskBuf, &pTaskBuf->pstTasks[i]);
    }
    return 0;
}

/* Allocates only the descriptor array. No node is put on the free list, so this pool reports zero
   free nodes until nodes are added. */
static VX_S32 VgsDrvInitNodeDesc(VgsDrvNodeBuf *pNodeBuf, VX_S32 s32NodeNum)
{
    osal_memset(pNodeBuf, 0, sizeof(*pNodeBuf));
    OSAL_INIT_LIST_HEAD(&pNodeBuf->stFreeNodeList);
    pNodeBuf->pstNodes = osal_vmalloc((unsigned long)s32NodeNum * sizeof(VgsNode));
    if (pNodeBuf->pstNodes == VX_NULL) {
        VGS_TRACE(1, "malloc NodeList buf(%d*%dbyte) for VGS err\n", s32NodeNum, (VX_S32)sizeof(VgsNode));
        return VX_ERR_VGS_NOMEM;
    }
    osal_memset(pNodeBuf->pstNodes, 0, (unsigned long)s32NodeNum * sizeof(VgsNode));
    return 0;
}

static VX_S32 VgsDrvInitNodeBuf(VgsDrvNodeBuf *pNodeBuf, VX_S32 s32NodeNum)
{
    /* The length includes VGS_NODE_ALIGN bytes of slack, so rounding the start up to the alignment
       still leaves room for all s32NodeNum images. */
    VX_U32 u32Len = (VX_U32)s32NodeNum * VGS_NODE_IMAGE_SIZE + VGS_NODE_ALIGN;
    VX_U32 u32Aligned;
    VX_S32 i;

    if (VgsDrvInitNodeDesc(pNodeBuf, s32NodeNum) != 0) {
        return VX_ERR_VGS_NOMEM;
    }
    if (CMPI_MmzMallocNocache(VX_NULL, "VGS_NodeBuf", &pNodeBuf->u32PhyAddr, &pNodeBuf->pVirAddr, u32Len) != 0) {
        /* On a DMA failure only the descriptor array exists, so that alone is freed and the
           address fields are cleared. */
        VGS_TRACE(0, "alloc VGS_NodeBuf dma buf failure\n");
        osal_vfree(pNodeBuf->pstNodes);
        pNodeBuf->pstNodes = VX_NULL;
        pNodeBuf->u32PhyAddr = 0;
        pNodeBuf->pVirAddr = VX_NULL;
        return VX_ERR_VGS_NOMEM;
    }
    osal_memset(pNodeBuf->pVirAddr, 0, u32Len);
    /* Rounds the physical base up to the next multiple of VGS_NODE_ALIGN; the mask form needs that
       value to be a power of two. If it were 0x100 with a base of 0x1234, u32Aligned would be
       0x1300 and the first 0xCC bytes would go unused. */
    u32Aligned = (pNodeBuf->u32PhyAddr + VGS_NODE_ALIGN - 1) & ~(VGS_NODE_ALIGN - 1);
    for (i = 0; i < s32NodeNum; i++) {
        VgsNode *pNode = &pNodeBuf->pstNodes[i];
        pNode->u32PhyAddr = u32Aligned + (VX_U32)i * VGS_NODE_IMAGE_SIZE;
        /* The virtual address is moved by the same skip as the physical one, so a node's two
           addresses always refer to the same bytes. */
        pNode->pVirAddr = (VX_U8 *)pNodeBuf->pVirAddr + (u32Aligned - pNodeBuf->u32PhyAddr) +
                          (VX_U32)i * VGS_NODE_IMAGE_SIZE;
        /* Every node image starts from the default register set before it is handed out. */
        VGS_DrvInitDefaultRegs(pNode->pVirAddr);
        VGS_DrvPutNodeToFreeList(pNodeBuf, pNode);
    }
    return 0;
}

/* Builds the four pools in order. On any failure it frees only the pools already built, in reverse
   order, so a failed call leaves nothing allocated. The video-process pool gets descriptors only. */
VX_S32 VGS_DrvInitBuf(VgsDrvJobBuf *pJobBuf, VgsDrvTaskBuf *pTaskBuf, VgsDrvNodeBuf *pVgsNodeBuf,
                      VgsDrvNodeBuf *pVpssNodeBuf, VX_S32 s32JobNum, VX_S32 s32TaskNum, VX_S32 s32NodeNum)
{
    if (VgsDrvInitJobBuf(pJobBuf, s32JobNum) != 0) {
        return VX_ERR_VGS_NOMEM;
    }
    if (VgsDrvInitTaskBuf(pTaskBuf, s32TaskNum) != 0) {
        VgsDrvFreeJobBuf(pJobBuf);
        return VX_ERR_VGS_NOMEM;
    }
    if (VgsDrvInitNodeBuf(pVgsNodeBuf, s32NodeNum) != 0) {
        VgsDrvFreeTaskBuf(pTaskBuf);
        VgsDrvFreeJobBuf(pJobBuf);
        return VX_ERR_VGS_NOMEM;
    }
    /* The video-process engine gets descriptors but no nodes: its free count stays 0. */
    if (VgsDrvInitNodeDesc(pVpssNodeBuf, s32NodeNum) != 0) {
        VgsDrvFreeNodeBuf(pVgsNodeBuf);
        VgsDrvFreeTaskBuf(pTaskBuf);
        VgsDrvFreeJobBuf(pJobBuf);
        return VX_ERR_VGS_NOMEM;
    }
    return 0;
}

/* The first three pools must be given. The video-process pool may be null and is then skipped. */
VX_VOID VGS_DrvDeInitBuf(VgsDrvJobBuf *pJobBuf, VgsDrvTaskBuf *pTaskBuf, VgsDrvNodeBuf *pVgsNodeBuf,
                         VgsDrvNodeBuf *pVpssNodeBuf)
{
    VGS_DRV_CHECK(NULL != pJobBuf);
    VGS_DRV_CHECK(NULL != pTaskBuf);
    VGS_DRV_CHECK(NULL != pVgsNodeBuf);
    VgsDrvFreeJobBuf(pJobBuf);
    VgsDrvFreeTaskBuf(pTaskBuf);
    VgsDrvFreeNodeBuf(pVgsNodeBuf);
    if (pVpssNodeBuf != VX_NULL) {
        VgsDrvFreeNodeBuf(pVpssNodeBuf);
    }
}

/* Unlinks the job passed in, not the list head. The check only proves the free list is not empty,
   so the caller must know this job is on it, or u32FreeNum stops matching the list. */
VX_VOID VGS_DrvGetJobFromFreeList(VgsDrvJobBuf *pDrvBuf, VgsDrvJob *pJob)
{
    VGS_DRV_CHECK(!osal_list_empty(&pDrvBuf->stFreeJobList));
    osal_list_del(&pJob->stList);
    pDrvBuf->u32FreeNum--;
}

/* The job is linked first and then reset. The reset leaves the link alone, so the order does not
   matter for the list. */
VX_VOID VGS_DrvPutJobToFreeList(VgsDrvJobBuf *pDrvBuf, VgsDrvJob *pJob)
{
    VGS_DRV_CHECK(pJob != VX_NULL);
    osal_list_add_tail(&pJob->stList, &pDrvBuf->stFreeJobList);
    VgsDrvResetJob(pJob);
    pDrvBuf->u32FreeNum++;
}

/* Like the free-list version, this removes the given job and only checks that the wait list has
   some entry. */
VX_VOID VGS_DrvGetJobFromWaitList(VgsDrvJobBuf *pDrvBuf, VgsDrvJob *pJob)
{
    VGS_DRV_CHECK(!osal_list_empty(&pDrvBuf->stWaitJobList));
    osal_list_del(&pJob->stList);
    pDrvBuf->u32WaitNum--;
}

/* Appending keeps the wait list in submission order, which the start path walks from front to
   back. */
VX_VOID VGS_DrvPutJobToWaitList(VgsDrvJobBuf *pDrvBuf, VgsDrvJob *pJob)
{
    osal_list_add_tail(&pJob->stList, &pDrvBuf->stWaitJobList);
    pDrvBuf->u32WaitNum++;
}

/* Each engine and working queue has its own busy list and count. u32BusyTotal changes together
   with every per-queue count, so it stays equal to their sum. */
VX_VOID VGS_DrvGetJobFromBusyList(VgsDrvJobBuf *pDrvBuf, VgsDrvJob *pJob, VX_U32 u32VgsId, VX_U32 u32WorkingQueId)
{
    VGS_DRV_CHECK(!osal_list_empty(&pDrvBuf->stBusyJobList[u32VgsId][u32WorkingQueId]));
    osal_list_del(&pJob->stList);
    pDrvBuf->au32BusyNum[u32VgsId][u32WorkingQueId]--;
    pDrvBuf->u32BusyTotal--;
}

VX_VOID VGS_DrvPutJobToBusyList(VgsDrvJobBuf *pDrvBuf, VgsDrvJob *pJob, VX_U32 u32VgsId, VX_U32 u32WorkingQueId)
{
    osal_list_add_tail(&pJob->stList, &pDrvBuf->stBusyJobList[u32VgsId][u32WorkingQueId]);
    pDrvBuf->au32BusyNum[u32VgsId][u32WorkingQueId]++;
    pDrvBuf->u32BusyTotal++;
}

/* Takes the head entry; because tasks are added at the tail on put, they are reused in the order
   they were freed. It returns null on an empty list rather than panicking, so callers must check
   the result. */
VgsDrvTask *VGS_DrvGetTaskFromFreeList(VgsDrvTaskBuf *pTaskBuf)
{
    VgsDrvTask *pTask;
    if (osal_list_empty(&pTaskBuf->stFreeTaskList)) {
        VGS_TRACE(4, "Task free list empty");
        return VX_NULL;
    }
    pTask = osal_list_entry(pTaskBuf->stFreeTaskList.next, VgsDrvTask, stList);
    osal_list_del(&pTask->stList);
    pTaskBuf->u32FreeNum--;
    return pTask;
}

VX_VOID VGS_DrvPutTaskToFreeList(VgsDrvTaskBuf *pTaskBuf, VgsDrvTask *pTask)
{
    /* The engine is reset to 0, so a reused task starts out assigned to the first engine. */
    pTask->u32Engine = 0;
    osal_list_add_tail(&pTask->stList, &pTaskBuf->stFreeTaskList);
    pTaskBuf->u32FreeNum++;
}

VX_VOID VGS_DrvGetTaskFromJob(VgsDrvJob *pJob, VgsDrvTask *pTask)
{
    /* On an empty task list this only logs and returns, leaving s32TaskNum unchanged. */
    if (osal_list_empty(&pJob->stTaskList)) {
        VGS_TRACE(4, "task list of job %p empty\n", (void *)pJob);
        return;
    }
    osal_list_del(&pTask->stList);
    pJob->s32TaskNum--;
}

VX_VOID VGS_DrvPutTaskToJob(VgsDrvTask *pTask, VgsDrvJob *pJob)
{
    osal_list_add_tail(&pTask->stList, &pJob->stTaskList);
    pJob->s32TaskNum++;
}

VgsNode *VGS_DrvGetNodeFromFreeList(VgsDrvNodeBuf *pNodeBuf)
{
    VgsNode *pNode;
    if (osal_list_empty(&pNodeBuf->stFreeNodeList)) {
        VGS_TRACE(4, "node free list empty");
        return VX_NULL;
    }
    pNode = osal_list_entry(pNodeBuf->stFreeNodeList.next, VgsNode, stList);
    osal_list_del(&pNode->stList);
    pNodeBuf->u32FreeNum--;
    return pNode;
}

VX_VOID VGS_DrvPutNodeToFreeList(VgsDrvNodeBuf *pNodeBuf, VgsNode *pNode)
{
    osal_list_add_tail(&pNode->stList, &pNodeBuf->stFreeNodeList);
    pNodeBuf->u32FreeNum++;
}

/* Removing a node does not change the task's s32NodeNum; the caller keeps that count itself. */
VX_VOID VGS_DrvGetNodeFromTask(VgsDrvTask *pTask, VgsNode *pNode)
{
    VGS_DRV_CHECK(!osal_list_empty(&pTask->stHalNodeList));
    osal_list_del(&pNode->stList);
}

VX_VOID VGS_DrvPutNodeToTask(VgsNode *pNode, VgsDrvTask *pTask)
{
    osal_list_add_tail(&pNode->stList, &pTask->stHalNodeList);
}

/* These queries read the counters as they stand and take no lock. */
VX_U32 VGS_DrvQueryFreeJobNum(const VgsDrvJobBuf *pJobBuf)
{
    return pJobBuf->u32FreeNum;
}

VX_U32 VGS_DrvQueryWaitJobNum(const VgsDrvJobBuf *pJobBuf)
{
    return pJobBuf->u32WaitNum;
}

VX_U32 VGS_DrvQueryBusyJobNum(const VgsDrvJobBuf *pJobBuf, VX_U32 u32VgsId, VX_U32 u32WorkingQueId)
{
    return pJobBuf->au32BusyNum[u32VgsId][u32WorkingQueId];
}

VX_U32 VGS_DrvQueryBusyTotalJobNum(const VgsDrvJobBuf *pJobBuf)
{
    return pJobBuf->u32BusyTotal;
}

VX_U32 VGS_DrvQueryFreeTaskNum(const VgsDrvTaskBuf *pTaskBuf)
{
    return pTaskBuf->u32FreeNum;
}

VX_S32 VGS_DrvQueryTaskNumInJob(const VgsDrvJob *pJob)
{
    return pJob->s32TaskNum;
}

VX_U32 VGS_DrvQueryFreeNodeNum(const VgsDrvNodeBuf *pNodeBuf)
{
    return pNodeBuf->u32FreeNum;
}
