/* Driver layer: open and close, submission onto the wait list, batch starts within
 * the weight budget, driver cancel and exit. The interrupt path is in
 * vgs_drv_int.c. Nothing here allocates after open. */
#include "vgs_drv_comm.h"
#include "vgs_drv_node.h"
#include "vgs_hal.h"

/* The single driver context, set by VGS_DrvCommOpen and cleared by VGS_DrvCommClose. Apart from
   VGS_DrvCommGetProc and VGS_DrvCommClose, the entry points here use it without checking for null. */
VgsDrvCtx *g_pstVgsDrvCtx;
/* Statistics returned by VGS_DrvCommGetProc: submit failures, the largest node count seen in one
   job, and the lowest free-node counts, where -1 means not yet sampled. */
static VgsDrvCommProc g_VgsDrvCommProc;
/* Scaler settings and split result shared by every task in one VgsDrvPrepareNodes call. Each task
   overwrites them before its nodes are written, so two preparations must not run at once. */
static VgsSclCfg s_stSclCfg;
static VgsSplitOut s_stSplitOut;

#define VGS_MAX(a, b) ((a) > (b) ? (a) : (b))

/* Maps a module id to its block of per-channel cancel flags. Modules with no inner id have no flag
   and get null, which callers treat as never cancelled. s32ChnId is not range-checked here. */
static VX_U32 *VgsCancelFlag(VgsDrvCtx *pCtx, VX_S32 enModId, VX_S32 s32ChnId)
{
    VX_S32 s32Inner = VGS_VxModId2InnerModId(enModId);
    if (s32Inner == VGS_INNER_MOD_NONE) {
        return VX_NULL;
    }
    return &pCtx->apu32CancelStart[s32Inner][s32ChnId];
}

/* Tracks the lowest free count each node pool has reached. A stored value below zero counts as
   unset, so the first call always records. */
static VX_VOID VgsDrvUpdateMinima(VgsDrvCtx *pCtx)
{
    VX_S32 s32Vgs = (VX_S32)VGS_DrvQueryFreeNodeNum(&pCtx->stDrvVgsNodeBuf);
    VX_S32 s32Vpss = (VX_S32)VGS_DrvQueryFreeNodeNum(&pCtx->stDrvVpssNodeBuf);
    if (g_VgsDrvCommProc.s32VgsMinFree < 0 || s32Vgs < g_VgsDrvCommProc.s32VgsMinFree) {
        g_VgsDrvCommProc.s32VgsMinFree = s32Vgs;
    }
    if (g_VgsDrvCommProc.s32VpssMinFree < 0 || s32Vpss < g_VgsDrvCommProc.s32VpssMinFree) {
        g_VgsDrvCommProc.s32VpssMinFree = s32Vpss;
    }
}

static VX_U32 VgsArea(VX_U32 w, VX_U32 h)
{
    return w * h;
}

/* Whole-picture weight: input area plus output area. For example, 1920x1080 in and 1280x720 out
   gives 2073600 + 921600 = 2995200. */
static VX_U32 VgsPicWeight(const VgsTaskNode *pstTask)
{
    const VIDEO_FRAME_S *in = &pstTask->stTask.stImgIn.stVFrame;
    const VIDEO_FRAME_S *out = &pstTask->stTask.stImgOut.stVFrame;
    return VgsArea(in->u32Width, in->u32Height) + VgsArea(out->u32Width, out->u32Height);
}

static VX_BOOL VgsIsTile(const VIDEO_FRAME_S *pstPic)
{
    /* Formats 1 and 2 count as tiled, and tiled pictures are weighed whole for overlay and cover
       tasks. */
    return (pstPic->enVideoFormat == 1 || pstPic->enVideoFormat == 2) ? VX_TRUE : VX_FALSE;
}

/* Overlay and cover tasks touch only their region: weigh that, at least 32 (or, for
 * line-compressed pictures, whole lines of at least 64 rows). */
static VX_U32 VgsRegionWeight(const VgsTaskNode *pstTask, VX_U32 u32W, VX_U32 u32H)
{
    const VIDEO_FRAME_S *in = &pstTask->stTask.stImgIn.stVFrame;
    /* In compression mode 3, a 1920-wide picture with a 10-row region weighs 2*1920*64 = 245760.
       Otherwise, a 10x100 region weighs 2*32*100 = 6400. */
    if (in->enCompressMode == 3) {
        return 2u * in->u32Width * VGS_MAX(u32H, 64u);
    }
    return 2u * VGS_MAX(u32W, 32u) * VGS_MAX(u32H, 32u);
}

/* Cover type 0 is weighed by its rectangle; any other type is weighed by the bounding box of its
   four points. */
static VX_U32 VgsCoverWeight(const VgsTaskNode *pstTask)
{
    const VgsCoverOpt *c = &pstTask->stOpt.stCoverOpt;
    VX_S32 minx, maxx, miny, maxy, k;
    if (c->enCoverType == 0) {
        return VgsRegionWeight(pstTask, c->stDstRect.u32Width, c->stDstRect.u32Height);
    }
    /* For example, points (10,20), (50,20), (50,80) and (10,80) give a 40x60 box, weighed as
       2*40*60 = 4800. */
    minx = maxx = c->stQuadRangle.stPoint[0].s32X;
    miny = maxy = c->stQuadRangle.stPoint[0].s32Y;
    for (k = 1; k < 4; k++) {
        const VgsPoint *p = &c->stQuadRangle.stPoint[k];
        minx = p->s32X < minx ? p->s32X : minx;
        maxx = p->s32X > maxx ? p->s32X : maxx;
        miny = p->s32Y < miny ? p->s32Y : miny;
        maxy = p->s32Y > maxy ? p->s32Y : maxy;
    }
    return VgsRegionWeight(pstTask, (VX_U32)(maxx - minx), (VX_U32)(maxy - miny));
}

/* Gives the load one task puts on the engine. This is summed into the job weight that
   VGS_DrvCommStartWaitlist spends against its budget. Task types not listed weigh 0 and never
   count toward the budget. */
VX_U32 VGS_DrvCommCalcWeight(const VgsTaskNode *pstTask)
{
    const VIDEO_FRAME_S *in = &pstTask->stTask.stImgIn.stVFrame;
    const VIDEO_FRAME_S *out = &pstTask->stTask.stImgOut.stVFrame;

    switch (pstTask->enTaskType) {
    case VGS_TASK_TYPE_ONLINE:
    case VGS_TASK_TYPE_ROTATE:
    case VGS_TASK_TYPE_ROTATE_90_1:
    case VGS_TASK_TYPE_ROTATE_90_2:
        return VgsPicWeight(pstTask);
    case VGS_TASK_TYPE_OSD:
        if (VgsIsTile(in)) {
            return VgsPicWeight(pstTask);
        }
        return VgsRegionWeight(pstTask, pstTask->stOpt.stOsdOpt.stRect.u32Width,
                               pstTask->stOpt.stOsdOpt.stRect.u32Height);
    case VGS_TASK_TYPE_COVER:
        return VgsIsTile(in) ? VgsPicWeight(pstTask) : VgsCoverWeight(pstTask);
    case VGS_TASK_TYPE_LUMASTAT:
        /* Luma statistics weigh only the measured rectangle's area, without the factor of 2 and
           the minimums the region weights use. */
        return VgsArea(pstTask->stOpt.stLumaOpt.stRect.u32Width, pstTask->stOpt.stLumaOpt.stRect.u32Height);
    case VGS_TASK_TYPE_QUICKCOPY:
        /* Bytes moved: the pictures' own sizes, 4 bytes a pixel for format 10. */
        return (in->enPixelFormat == 10 ? 4u : 2u) * VgsArea(in->u32Width, in->u32Height) +
               (out->enPixelFormat == 10 ? 4u : 2u) * VgsArea(out->u32Width, out->u32Height);
    default:
        return 0;
    }
}

/* Gives back every node and driver task of a driver job, which is on no list. */
static VX_VOID VgsDrvReleaseTasks(VgsDrvCtx *pCtx, VgsDrvJob *pJob)
{
    /* Returns each task's nodes to the pool of the engine the task was given, so nodes never cross
       pools, then frees the task. The job itself stays off every list, and the caller decides
       where it goes. */
    while (!osal_list_empty(&pJob->stTaskList)) {
        VgsDrvTask *pTask = osal_list_entry(pJob->stTaskList.next, VgsDrvTask, stList);
        while (!osal_list_empty(&pTask->stHalNodeList)) {
            VgsNode *pNode = osal_list_entry(pTask->stHalNodeList.next, VgsNode, stList);
            VGS_DrvGetNodeFromTask(pTask, pNode);
            VGS_DrvPutNodeToFreeList(pTask->u32Engine ? &pCtx->stDrvVpssNodeBuf : &pCtx->stDrvVgsNodeBuf, pNode);
        }
        pTask->s32NodeNum = 0;
        VGS_DrvGetTaskFromJob(pJob, pTask);
        VGS_DrvPutTaskToFreeList(&pCtx->stDrvTaskBuf, pTask);
    }
}

/* Takes one driver task per caller task, in list order, converts it and adds its weight. On a
   shortage it stops with the tasks already taken still on the job, for the refuse path to give
   back. */
static VX_S32 VgsDrvPrepareHWInfo(VgsDrvCtx *pCtx, VgsJob *pstJob, VgsDrvJob *pJob)
{
    struct osal_list_head *p;
    for (p = pstJob->stTaskList.next; p != &pstJob->stTaskList; p = p->next) {
        VgsTaskNode *pstTask = osal_list_entry(p, VgsTaskNode, stList);
        VgsDrvTask *pTask = VGS_DrvGetTaskFromFreeList(&pCtx->stDrvTaskBuf);
        if (pTask == VX_NULL) {
            return -1;
        }
        (void)VGS_DrvCommConvertTaskInfo(0, pstTask, pTask);
        /* Every task starts on engine 0; VgsDrvSplitTasks may move it afterwards. */
        pTask->u32Engine = 0;
        pJob->u32Weight += VGS_DrvCommCalcWeight(pstTask);
        VGS_DrvPutTaskToJob(pTask, pJob);
    }
    return 0;
}

/* A task goes to engine 1 when the whole job needs the video-process engine, when it is a line
   task in mode 1, or when it is an online, overlay or solid-cover task at or past position
   s32SplitIdx. Every other task stays on engine 0. */
static VX_VOID VgsDrvSplitTasks(VgsDrvJob *pJob, VX_S32 s32SplitIdx)
{
    struct osal_list_head *p;
    VX_S32 i = 0;
    pJob->u32VgsTaskNum = 0;
    pJob->u32VpssTaskNum = 0;
    for (p = pJob->stTaskList.next; p != &pJob->stTaskList; p = p->next, i++) {
        VgsDrvTask *pTask = osal_list_entry(p, VgsDrvTask, stList);
        VX_U32 t = pTask->enTaskType;
        VX_BOOL bSolidCover = (t == VGS_TASK_TYPE_COVER && pTask->stHwInfo.astCover[0].bSolid) ? VX_TRUE : VX_FALSE;
        if (pJob->bNeedVpss || (t == VGS_TASK_TYPE_LINE && pJob->u32SubmitMode == 1) ||
            (i >= s32SplitIdx && (t == VGS_TASK_TYPE_ONLINE || t == VGS_TASK_TYPE_OSD || bSolidCover))) {
            pTask->u32Engine = 1;
            pJob->u32VpssTaskNum++;
        } else {
            pTask->u32Engine = 0;
            pJob->u32VgsTaskNum++;
        }
    }
    /* bMixed is set only when both engines got at least one task. */
    pJob->bMixed = (pJob->u32VgsTaskNum != 0 && pJob->u32VpssTaskNum != 0) ? 1 : 0;
}

static VX_S32 VgsDrvTaskNodeNum(const VgsDrvTask *pTask)
{
    /* One node per started 2048 pixels of width, rounded down to even: 1920 gives 1, 4096 gives 2,
       4100 gives 3, and 0 gives 0. */
    VX_U32 u32W = pTask->stHwInfo.u32ProcWidth & ~1u;
    return (VX_S32)((u32W + 2047u) / 2048u);
}

static VX_VOID VgsDrvCalcNodeNum(VgsDrvJob *pJob)
{
    struct osal_list_head *p;
    VX_S32 s32All = 0, s32Vgs = 0;
    for (p = pJob->stTaskList.next; p != &pJob->stTaskList; p = p->next) {
        VgsDrvTask *pTask = osal_list_entry(p, VgsDrvTask, stList);
        VX_S32 n = VgsDrvTaskNodeNum(pTask);
        s32All += n;
        if (pTask->u32Engine == 0) {
            s32Vgs += n;
        }
    }
    /* Both counts add one. For example, tasks of width 1920 and 4100, both on engine 0, give
       s32NodeNum = s32VgsNodeNum = 5. */
    pJob->s32NodeNum = s32All + 1;
    pJob->s32VgsNodeNum = s32Vgs + 1;
    if ((VX_U32)pJob->s32NodeNum > g_VgsDrvCommProc.u32MaxNodeInJob) {
        g_VgsDrvCommProc.u32MaxNodeInJob = (VX_U32)pJob->s32NodeNum;
    }
}

/* Fills the shared scaler settings for one task: through GenSclCfg when the task scales, otherwise
   by computing the step ratios directly on sizes divided by k. */
static VX_VOID VgsDrvSetSteps(const VgsHalHwInfo *hw)
{
    /* k is 4 when either width reaches 8192, and 2 below that. */
    VX_U32 k = (hw->u32OutWidth >= 8192u || hw->u32SclInWidth >= 8192u) ? 4u : 2u;
    VX_U32 u32OutW = hw->u32OutWidth / k, u32OutH = hw->u32OutHeight / k;
    if (VGS_DRV_IsNeedScale(hw)) {
        /* For format 23 pictures, GenSclCfg is given half the height as the second height
           argument. */
        const VX_U32 in23 = hw->pstCurPic != VX_NULL && hw->pstCurPic->enPixelFormat == 23;
        const VX_U32 out23 = hw->pstOutPic != VX_NULL && hw->pstOutPic->enPixelFormat == 23;
        (void)GenSclCfg(hw->u32SclInWidth, hw->u32SclInHeight, hw->u32SclInWidth,
                        in23 ? hw->u32SclInHeight >> 1 : hw->u32SclInHeight, hw->u32OutWidth, hw->u32OutHeight,
                        hw->u32OutWidth, out23 ? hw->u32OutHeight >> 1 : hw->u32OutHeight, &s_stSclCfg,
                        hw->bDeflicker);
        return;
    }
    /* The horizontal step is the input-to-output width ratio scaled by 2^20, and the vertical step
       is the height ratio scaled by 2^12. For 3840x2160 to 1920x1080 with k of 2, this gives
       (1920<<20)/960 = 0x200000 and 1080*0x1000/540 = 0x2000. A zero output size gives step 0
       instead of a division by zero. */
    s_stSclCfg.u32HLumaStep = u32OutW ? (VX_U32)(((VX_U64)(hw->u32SclInWidth / k) << 20) / u32OutW) : 0;
    s_stSclCfg.u32HLumaStep2 = s_stSclCfg.u32HLumaStep;
    s_stSclCfg.u32VStep = u32OutH ? (hw->u32SclInHeight / k) * 0x1000u / u32OutH : 0;
}

/* Builds every node of the job. A task whose stripes outnumber the nodes left, or
 * the splitter's limit, refuses the whole job; the caller gives the nodes back. */
static VX_S32 VgsDrvPrepareNodes(VgsDrvCtx *pCtx, VgsDrvJob *pJob)
{
    struct osal_list_head *p;
    osal_memset(&s_stSclCfg, 0, sizeof(s_stSclCfg));
    for (p = pJob->stTaskList.next; p != &pJob->stTaskList; p = p->next) {
        VgsDrvTask *pTask = osal_list_entry(p, VgsDrvTask, stList);
        /* Nodes come from the pool of the engine the task was given. */
        VgsDrvNodeBuf *pPool = pTask->u32Engine ? &pCtx->stDrvVpssNodeBuf : &pCtx->stDrvVgsNodeBuf;
        VX_S32 s32Num = 1, i;

        VgsDrvSetSteps(&pTask->stHwInfo);
        /* Without a split, a task gets one node. With a split, it gets the splitter's node_num,
           which must be between 1 and VGS_SPLIT_MAX. */
        if (VGS_DRV_IsNeedSplit(&pTask->stHwInfo)) {
            VGS_DRV_SplitTask(&pTask->stHwInfo, &s_stSclCfg, &s_stSplitOut);
            s32Num = s_stSplitOut.node_num;
            if (s32Num < 1 || s32Num > VGS_SPLIT_MAX) {
                VGS_TRACE(3, "vgs crop over max node num!\n");
                return -1;
            }
        }
        for (i = 0; i < s32Num; i++) {
            VgsNode *pNode = VGS_DrvGetNodeFromFreeList(pPool);
            if (pNode == VX_NULL) {
                /* More stripes than the node count foresaw: refused like a shortfall. */
                VGS_TRACE(3, "vgs has no free node for job(%d) from mod %d when submit,free node %d ,need %d !!\n",
                          pJob->s32JobIdx, pJob->enModId, 0, s32Num - i);
                return -1;
            }
            /* Only engine-0 nodes get register images written. A single-node task passes -1 as its
               stripe index; a split task passes its stripe number i. */
            if (pTask->u32Engine == 0) {
                (void)VGS_DRV_SetVgsReg(pNode->pVirAddr, &pTask->stHwInfo, 0, &s_stSclCfg, pNode->u32PhyAddr,
                                        pNode->u32NodeId, &s_stSplitOut, s32Num > 1 ? i : -1);
            }
            VGS_DrvPutNodeToTask(pNode, pTask);
            pTask->s32NodeNum++;
        }
    }
    return 0;
}

/* Checks the free pools against the counts from VgsDrvCalcNodeNum before any node is taken. The
   first engine is checked in mode 0, or when s32SplitIdx is above 0. In mode 1 the second engine
   must cover every node when s32SplitIdx is 0, and otherwise the nodes not counted for the first
   engine. */
static VX_S32 VgsDrvCheckNodes(VgsDrvCtx *pCtx, VgsDrvJob *pJob, VX_U32 u32Mode, VX_S32 s32SplitIdx)
{
    VX_U32 u32VgsFree = VGS_DrvQueryFreeNodeNum(&pCtx->stDrvVgsNodeBuf);
    VX_U32 u32VpssFree = VGS_DrvQueryFreeNodeNum(&pCtx->stDrvVpssNodeBuf);
    VX_BOOL bVgs = (u32Mode == 0 || s32SplitIdx > 0) ? VX_TRUE : VX_FALSE;
    VX_S32 s32VpssNeed = (u32Mode == 1 && s32SplitIdx == 0) ? pJob->s32NodeNum : pJob->s32NodeNum - pJob->s32VgsNodeNum;

    if (bVgs && (VX_U32)pJob->s32VgsNodeNum > u32VgsFree) {
        VGS_TRACE(3, "vgs has no free node for job(%d) from mod %d when submit,free node %d ,need %d !!\n",
                  pJob->s32JobIdx, pJob->enModId, u32VgsFree, pJob->s32VgsNodeNum);
        return -1;
    }
    if (u32Mode == 1 && s32VpssNeed > (VX_S32)u32VpssFree) {
        VGS_TRACE(3, "vpss has no free node for job(%d) from mod %d when submit,free node %d ,need %d !!\n",
                  pJob->s32JobIdx, pJob->enModId, u32VpssFree, s32VpssNeed);
        return -1;
    }
    return 0;
}

/* Fills the driver job in the caller job's handle slot, builds its tasks and nodes, and puts it on
   the wait list. Any failure gives every task and node back and returns the job to the free list.
   bSubmitting stays set while the job is half built, and waiters on stWait are woken at the end
   either way. */
static VX_S32 VgsDrvSubmitToEngine(VgsDrvCtx *pCtx, VgsJob *pstJob, VX_U32 u32Mode, VX_S32 s32SplitIdx)
{
    VgsDrvJob *pJob = pCtx->stDrvJobBuf.ppstJobIndex[pstJob->s32Handle];
    VX_U32 *pu32Cancel;

    pCtx->bSubmitting = 1;
    /* The job in the handle slot is taken from the free list, so the handle must name a free job. */
    VGS_DrvGetJobFromFreeList(&pCtx->stDrvJobBuf, pJob);
    pJob->enJobState = VGS_JOB_STATE_SUMMITTING;
    pJob->enModId = pstJob->enModId;
    pJob->s32ChnId = pstJob->s32ChnId;
    pJob->u32SortFlag = pstJob->u32SortFlag;
    pJob->bNeedVpss = pstJob->bNeedVpss;
    pJob->u32SubmitMode = u32Mode;
    pJob->u32Weight = 0;

    if (VgsDrvPrepareHWInfo(pCtx, pstJob, pJob) != 0) {
        goto refuse;
    }
    /* A negative split index becomes the task count, so no task reaches the position rule and
       every task stays on the first engine unless the other rules move it. */
    VgsDrvSplitTasks(pJob, s32SplitIdx < 0 ? pJob->s32TaskNum : s32SplitIdx);
    VgsDrvCalcNodeNum(pJob);
    /* The count check comes first, so a plain shortage is refused before any node is taken.
       VgsDrvPrepareNodes can still fail part way through, and the refuse path then returns the
       nodes already taken. */
    if (VgsDrvCheckNodes(pCtx, pJob, u32Mode, s32SplitIdx) != 0 || VgsDrvPrepareNodes(pCtx, pJob) != 0) {
        goto refuse;
    }
    VgsDrvUpdateMinima(pCtx);
    VGS_DrvPutJobToWaitList(&pCtx->stDrvJobBuf, pJob);
    pJob->enJobState = VGS_JOB_STATE_WAITPROC;

    pu32Cancel = VgsCancelFlag(pCtx, pJob->enModId, pJob->s32ChnId);
    /* Starts the wait list immediately only when the first engine's current queue has no busy job,
       the driver is not exiting, and this job's channel is not cancelled. Otherwise the job waits
       for a later start. */
    if (VGS_DrvQueryBusyJobNum(&pCtx->stDrvJobBuf, 0, pCtx->au32WorkingQueId[0]) == 0 && !pCtx->bExiting &&
        (pu32Cancel == VX_NULL || *pu32Cancel == 0)) {
        VGS_DrvCommStartWaitlist(0);
    }
    pCtx->bSubmitting = 0;
    osal_wakeup(&pCtx->stWait);
    return 0;

refuse:
    g_VgsDrvCommProc.u32SubmitFail++;
    VgsDrvReleaseTasks(pCtx, pJob);
    VGS_DrvPutJobToFreeList(&pCtx->stDrvJobBuf, pJob);
    pCtx->bSubmitting = 0;
    osal_wakeup(&pCtx->stWait);
    /* The minima are sampled after the nodes have gone back, so a refused job's temporary use is
       not recorded. */
    VgsDrvUpdateMinima(pCtx);
    return -1;
}

/* Chooses the engine mode and split point for a caller job, and rejects it while the driver is
   exiting. */
VX_S32 VGS_DrvCommSubmitJob(VgsJob *pstJob)
{
    VgsDrvCtx *pCtx = g_pstVgsDrvCtx;

    /* The sort flag is copied to the handle's driver job even when the submission is then refused. */
    pCtx->stDrvJobBuf.ppstJobIndex[pstJob->s32Handle]->u32SortFlag = pstJob->u32SortFlag;
    if (pCtx->bExiting) {
        VGS_TRACE(3, "VGS_DrvCommSubmitJob failed because vgs is exiting !\n");
        return -1;
    }
    if (pstJob->bNeedVpss) {
        if (pstJob->u32SortFlag != 1) {
            /* Not sorted: mode 1 with the split point at a quarter of the task count, so 8 tasks
               give index 2 and 7 give 1. */
            return VgsDrvSubmitToEngine(pCtx, pstJob, 1, pstJob->s32TaskNum / 4);
        }
        /* Sorted: accepted only when every task is for the video-process engine; all tasks then go
           there with split point 0. */
        if (pstJob->s32VpssTaskNum == pstJob->s32TaskNum) {
            return VgsDrvSubmitToEngine(pCtx, pstJob, 1, 0);
        }
        VGS_TRACE(3, "VGS_DrvCommSubmitJob failed, because neither vpss nor vgs can process all the task of job!\n");
        return -1;
    }
    /* Plain job: mode 0 and no split point, so every task stays on the first engine. */
    return VgsDrvSubmitToEngine(pCtx, pstJob, 0, -1);
}

/* Moves wait-list jobs, in order, onto the busy list of u32VgsId's current queue, chains all their
   nodes into one hardware list and starts it from the first node. Node ids restart at 0 on each
   call. */
VX_VOID VGS_DrvCommStartWaitlist(VX_U32 u32VgsId)
{
    VgsDrvCtx *pCtx = g_pstVgsDrvCtx;
    VX_U32 u32Wq = pCtx->au32WorkingQueId[u32VgsId];
    /* Weights are checked against the budget before each job is taken, so the job that crosses the
       budget is still taken. With a budget of 100 and weights 60, 60 and 60, two jobs start (taken
       120) and the third waits. A zero budget starts nothing. */
    VX_U64 u64Budget = (VX_U64)pCtx->u32WeightThreshold * VGS_WEIGHT_UNIT, u64Taken = 0;
    VgsNode *pFirst = VX_NULL, *pPrev = VX_NULL;
    VX_U32 u32NodeId = 0;
    struct osal_list_head *p, *n;

    for (p = pCtx->stDrvJobBuf.stWaitJobList.next; p != &pCtx->stDrvJobBuf.stWaitJobList; p = n) {
        VgsDrvJob *pJob = osal_list_entry(p, VgsDrvJob, stList);
        VX_U32 *pu32Cancel = VgsCancelFlag(pCtx, pJob->enModId, pJob->s32ChnId);
        struct osal_list_head *t, *q;
        /* The next entry is read before the job can move to the busy list, because the move
           rewrites its links. */
        n = p->next;
        /* Jobs of a cancelled channel are skipped but stay on the wait list, keeping their place
           until the flag clears. */
        if (pu32Cancel != VX_NULL && *pu32Cancel) {
            continue;
        }
        if (u64Taken >= u64Budget) {
            break;
        }
        VGS_DrvGetJobFromWaitList(&pCtx->stDrvJobBuf, pJob);
        VGS_DrvPutJobToBusyList(&pCtx->stDrvJobBuf, pJob, u32VgsId, u32Wq);
        pJob->enJobState = VGS_JOB_STATE_PROCING;
        u64Taken += pJob->u32Weight;
        for (t = pJob->stTaskList.next; t != &pJob->stTaskList; t = t->next) {
            VgsDrvTask *pTask = osal_list_entry(t, VgsDrvTask, stList);
            /* Video-process tasks never get here: that engine's node pool is empty. */
            VGS_ASSERT_PANIC(pTask->u32Engine == 0);
            for (q = pTask->stHalNodeList.next; q != &pTask->stHalNodeList; q = q->next) {
                VgsNode *pNode = osal_list_entry(q, VgsNode, stList);
                /* Each node gets the next id and is marked as having a successor. The previous
                   node is then pointed at this node's physical address, so nodes run in wait-list,
                   task and node order. */
                pNode->u32NodeId = u32NodeId++;
                VGS_HAL_SetNodeID(pNode->pVirAddr, pNode->u32NodeId);
                VGS_HAL_SetMask(pNode->pVirAddr, VGS_NODE_MASK_MORE);
                if (pPrev != VX_NULL) {
                    VGS_HAL_SetNext(pPrev->pVirAddr, pNode->u32PhyAddr);
                } else {
                    pFirst = pNode;
                }
                pPrev = pNode;
            }
        }
        (void)VGS_DrvCallBack(pJob->s32JobIdx);
    }
    /* When at least one node was chained, the chain is closed at the last node with the last mask
       and a zero next address, and that node's id is stored. */
    if (pPrev != VX_NULL) {
        VGS_HAL_SetMask(pPrev->pVirAddr, VGS_NODE_MASK_LAST);
        VGS_HAL_SetNext(pPrev->pVirAddr, 0);
        pCtx->u32ExpectNodeId = pPrev->u32NodeId;
        if (g_bVgsReset == 1) {
            (void)VGS_DRV_AbolishReset();
        }
        /* If the hardware layer refuses the start, this is only recorded in bStartRefused; bBusy
           is set either way. */
        if (!VGS_HAL_Start(0, pFirst->u32PhyAddr, 0, &pCtx->u32StartRetry)) {
            pCtx->bStartRefused = 1;
        }
        __atomic_store_n(&pCtx->bBusy, 1, __ATOMIC_RELEASE); /* the exit waits on it unlocked */
    }
    VgsDrvUpdateMinima(pCtx);
}

/* Only a job still on the wait list can be cancelled: its tasks and nodes go back and the job
   returns to the free list. A free job counts as success; every other state fails with -1. */
VX_S32 VGS_DrvCommCancelJob(VX_S32 s32Handle)
{
    VgsDrvCtx *pCtx = g_pstVgsDrvCtx;
    VgsDrvJob *pJob = pCtx->stDrvJobBuf.ppstJobIndex[s32Handle];

    switch (pJob->enJobState) {
    case VGS_JOB_STATE_FREE:
        VGS_TRACE(4, "vgs job with handle(%d)is free,cannot be canceled.\n", s32Handle);
        return 0;
    case VGS_JOB_STATE_WAITPROC:
        VGS_DrvGetJobFromWaitList(&pCtx->stDrvJobBuf, pJob);
        VgsDrvReleaseTasks(pCtx, pJob);
        VGS_DrvPutJobToFreeList(&pCtx->stDrvJobBuf, pJob);
        return 0;
    case VGS_JOB_STATE_BUSY:
        VGS_TRACE(3, "vgs job with handle(%d)is not in the wait list,cannot be canceled.\n", s32Handle);
        return -1;
    case VGS_JOB_STATE_SUMMITTING:
        VGS_TRACE(3, "vgs job with handle(%d)is summitting,cannot be canceled.\n", s32Handle);
        return -1;
    default:
        VGS_TRACE(3, "vgs job with handle(%d)is processing by hardware,cannot be canceled.\n", s32Handle);
        return -1;
    }
}

/* Sets or clears the cancel flag of one module channel; modules without an inner id are ignored. A
   set flag keeps that channel's jobs waiting in VGS_DrvCommStartWaitlist and stops a submission
   from starting the list. */
VX_VOID VGS_DrvCommSetCancelFlags(VX_S32 enModId, VX_S32 s32ChnId, VX_U32 u32Value)
{
    VX_U32 *pu32Flag = VgsCancelFlag(g_pstVgsDrvCtx, enModId, s32ChnId);
    if (pu32Flag != VX_NULL) {
        *pu32Flag = u32Value;
    }
}

/* Writes the exiting flag under g_stVgsLock. While it is set, submissions are refused and no
   submission starts the wait list. */
VX_VOID VGS_DrvCommNotify(VX_U32 u32Exiting)
{
    unsigned long flags;
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    __atomic_store_n(&g_pstVgsDrvCtx->bExiting, u32Exiting, __ATOMIC_RELEASE);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
}

/* Wait condition for VGS_DrvCommExit: true once bBusy reads zero. */
static int VgsDrvIdle(const void *param)
{
    const VgsDrvCtx *pCtx = param;
    return __atomic_load_n(&pCtx->bBusy, __ATOMIC_ACQUIRE) == 0;
}

/* Waits until the hardware is no longer busy, or until the wait itself returns an error. It then
   frees, under the lock, every job still waiting, along with its tasks and nodes. Busy jobs are
   not touched here. */
VX_VOID VGS_DrvCommExit(VX_VOID)
{
    unsigned long flags;
    VgsDrvCtx *pCtx = g_pstVgsDrvCtx;

    while (__atomic_load_n(&pCtx->bBusy, __ATOMIC_ACQUIRE)) {
        if (osal_wait_uninterruptible(&pCtx->stWait, VgsDrvIdle, pCtx) != 0) {
            break;
        }
    }
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    while (!osal_list_empty(&pCtx->stDrvJobBuf.stWaitJobList)) {
        VgsDrvJob *pJob = osal_list_entry(pCtx->stDrvJobBuf.stWaitJobList.next, VgsDrvJob, stList);
        VGS_DrvGetJobFromWaitList(&pCtx->stDrvJobBuf, pJob);
        VgsDrvReleaseTasks(pCtx, pJob);
        VGS_DrvPutJobToFreeList(&pCtx->stDrvJobBuf, pJob);
    }
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
}

/* Refreshes the two free-node counts only while a context exists; after close, the last values
   stay. */
const VgsDrvCommProc *VGS_DrvCommGetProc(VX_VOID)
{
    if (g_pstVgsDrvCtx != VX_NULL) {
        g_VgsDrvCommProc.u32VgsFreeNode = VGS_DrvQueryFreeNodeNum(&g_pstVgsDrvCtx->stDrvVgsNodeBuf);
        g_VgsDrvCommProc.u32VpssFreeNode = VGS_DrvQueryFreeNodeNum(&g_pstVgsDrvCtx->stDrvVpssNodeBuf);
    }
    return &g_VgsDrvCommProc;
}

/* Allocates the context and its pools, publishes the context, hooks the interrupt and opens the
   hardware layer. Any failure undoes the earlier steps in reverse and returns -1 with no context
   published. */
VX_S32 VGS_DrvCommOpen(VX_S32 s32JobNum, VX_S32 s32TaskNum, VX_S32 s32NodeNum, VX_U32 u32WeightThreshold)
{
    VgsDrvCtx *pCtx;
    VX_S32 s32Ret, i, s32Start = 0;
    VX_U32 u32Queues = (VX_U32)g_stVgsCallerCtx.s32TotalQueues;

    pCtx = osal_vmalloc(sizeof(VgsDrvCtx));
    if (pCtx == VX_NULL) {
        VGS_TRACE(3, "vmalloc for g_pstVgsCtx failed!!  \n");
        return -1;
    }
    osal_memset(pCtx, 0, sizeof(*pCtx));
    /* One flag per queue across all callers. Each module's block starts where the previous
       module's queues end, so queue counts of 2 and 3 put the second module's flags at index 2. */
    pCtx->apbCancelFlags = osal_vmalloc(u32Queues * sizeof(VX_U32));
    if (pCtx->apbCancelFlags == VX_NULL) {
        VGS_TRACE(3, "osal_vmalloc for apbCancelFlags[] failed!!\n");
        goto free_ctx;
    }
    osal_memset(pCtx->apbCancelFlags, 0, u32Queues * sizeof(VX_U32));
    for (i = 0; i < VGS_INNER_MOD_NUM; i++) {
        pCtx->apu32CancelStart[i] = pCtx->apbCancelFlags + s32Start;
        s32Start += g_stVgsCallerCtx.astCaller[i].s32QueueNum;
    }
    s32Ret = VGS_DrvInitBuf(&pCtx->stDrvJobBuf, &pCtx->stDrvTaskBuf, &pCtx->stDrvVgsNodeBuf, &pCtx->stDrvVpssNodeBuf,
                            s32JobNum, s32TaskNum, s32NodeNum);
    if (s32Ret != 0) {
        VGS_TRACE(3, "VGS_DrvInitBuf err = %X\n", s32Ret);
        goto free_flags;
    }
    pCtx->s32MaxJob = s32JobNum;
    pCtx->s32MaxTask = s32TaskNum;
    pCtx->s32MaxNode = s32NodeNum;
    pCtx->u32Irq = vgs_irq;
    pCtx->u32WeightThreshold = u32WeightThreshold;
    (void)osal_wait_init(&pCtx->stWait);
    /* The context is published before the interrupt is requested, so the handler finds it set from
       its first call. */
    g_pstVgsDrvCtx = pCtx;
    if (VGS_DRV_RequestIrq(VGS_DrvCommIrqProc) != 0) {
        goto free_bufs;
    }
    pCtx->au32WorkingQueId[0] = pCtx->au32WorkingQueId[1] = 0;
    /* A missing coefficient address is only logged; opening continues. */
    if (VGS_DrvGetDciCoef(&pCtx->u32DciCoefPhyAddr) != 0) {
        VGS_TRACE(0, "get dcicoef addr fail!\n");
    }
    s32Ret = VGS_HAL_Open();
    if (s32Ret != 0) {
        VGS_TRACE(3, "VGS_HAL_Open err = %X\n", s32Ret);
        (void)VGS_DRV_FreetIrq();
        goto free_bufs;
    }
    (void)VGS_DRV_AbolishReset();
    /* Statistics restart on each successful open, with the minima set to -1 as unsampled. */
    osal_memset(&g_VgsDrvCommProc, 0, sizeof(g_VgsDrvCommProc));
    g_VgsDrvCommProc.s32VgsMinFree = -1;
    g_VgsDrvCommProc.s32VpssMinFree = -1;
    return 0;

free_bufs:
    g_pstVgsDrvCtx = VX_NULL;
    osal_wait_destory(&pCtx->stWait);
    VGS_DrvDeInitBuf(&pCtx->stDrvJobBuf, &pCtx->stDrvTaskBuf, &pCtx->stDrvVgsNodeBuf, &pCtx->stDrvVpssNodeBuf);
free_flags:
    osal_vfree(pCtx->apbCancelFlags);
free_ctx:
    osal_vfree(pCtx);
    return -1;
}

/* Clears the global before anything is freed, then releases the pools and context. The hardware is
   reset and closed, and its interrupt freed, even when no context was open. */
VX_S32 VGS_DrvCommClose(VX_VOID)
{
    VgsDrvCtx *pCtx = g_pstVgsDrvCtx;
    g_pstVgsDrvCtx = VX_NULL;
    if (pCtx != VX_NULL) {
        osal_wait_destory(&pCtx->stWait);
        VGS_DrvDeInitBuf(&pCtx->stDrvJobBuf, &pCtx->stDrvTaskBuf, &pCtx->stDrvVgsNodeBuf, &pCtx->stDrvVpssNodeBuf);
        osal_vfree(pCtx->apbCancelFlags);
        osal_vfree(pCtx);
    }
    (void)VGS_DRV_Reset();
    (void)VGS_HAL_Close();
    (void)VGS_DRV_FreetIrq();
    return 0;
}
