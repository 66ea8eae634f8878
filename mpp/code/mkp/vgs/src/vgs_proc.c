/* /proc "vgs": parameters, the last finished jobs, the costliest job, and the job,
 * task, node, interrupt and memory counters. Reads without the lock: a report
 * taken while jobs complete may mix values from before and after. */
#include "vgs_dev.h"
#include "vgs_drv_comm.h"

/* One name per job state up to BUTT; VgsProcJobRow shows any state beyond BUTT as BUTT. */
static const char *const s_apszStateName[VGS_JOB_STATE_BUTT + 1] = {
    "    Free", "   Begin", "  EndJob", "  Summit", "WaitProc", " Procing", "  Proced", " ProcErr", "    Butt"};

/* Column heads, each padded to the width of its column in VgsProcJobRow. */
static const char *const s_apszJobHead[] = {"   SeqNo", " ModName", "  JobHdl", " TaskNum",
                                            "   bSort", "   State", "    InSize", "   OutSize"};

/* Prints the cells back to back with no separator; each cell carries its own padding. */
static VX_VOID VgsProcCells(osal_proc_entry_t *e, const char *const *ppszCells, VX_U32 u32Num)
{
    VX_U32 i;
    for (i = 0; i < u32Num; i++) {
        osal_seq_printf(e, "%s", ppszCells[i]);
    }
}

static VX_VOID VgsProcJobHead(osal_proc_entry_t *e, VX_BOOL bTiming)
{
    VgsProcCells(e, s_apszJobHead, sizeof(s_apszJobHead) / sizeof(s_apszJobHead[0]));
    /* The cost column appears only in timing mode, matching the extra field VgsProcJobRow prints. */
    if (bTiming) {
        osal_seq_printf(e, "%s", " CostTime");
    }
}

static VX_VOID VgsProcJobRow(osal_proc_entry_t *e, VX_S32 s32Seq, const VgsJobProcInfo *p, VX_BOOL bTiming)
{
    /* The clamp keeps an out-of-range state from indexing past the name table. */
    const char *pszState = s_apszStateName[p->enJobState <= VGS_JOB_STATE_BUTT ? p->enJobState : VGS_JOB_STATE_BUTT];
    /* Widths follow the heads: 8 characters per column and 10 for the two sizes. */
    if (bTiming) {
        osal_seq_printf(e, "\n%8d%8s%8d%8d%8d%8s%10d%10d%8d", s32Seq, CMPI_GetModuleName(p->enModId), p->s32Handle,
                        p->s32TaskNum, p->u32SortFlag, pszState, p->u32InSize, p->u32OutSize, p->u32CostTime);
    } else {
        osal_seq_printf(e, "\n%8d%8s%8d%8d%8d%8s%10d%10d", s32Seq, CMPI_GetModuleName(p->enModId), p->s32Handle,
                        p->s32TaskNum, p->u32SortFlag, pszState, p->u32InSize, p->u32OutSize);
    }
}

/* Prints the parameters and the recent-job head, then stops unless the module is ready; the
   context and counters are read only when it is. */
int VGS_ProcShow(osal_proc_entry_t *e)
{
    static const char *const apszJobStat[] = {"   Success", "      Fail", "    Cancel", "  AllJobNum",
                                              "    FreeNum", "   BeginNum", "    BusyNum", " ProcingNum"};
    static const char *const apszTaskStat[] = {"   Success", "      Fail", "    Cancel",
                                               " AllTaskNum", "    FreeNum", "    BusyNum"};
    static const char *const apszInt[] = {"    IntNum", "     IntTm", " HalProcTm"};
    static const char *const apszMem[] = {"     ReqOk", "    FreeOk", "   ReqFail", "  FreeFail"};
    VX_BOOL bTiming = g_proc_all == VGS_PROC_ALL_TIMING ? VX_TRUE : VX_FALSE;
    const VgsDbgInfo *d = &s_stVgsDbgInfo;
    const VgsDrvCommProc *pstDrv;
    VgsCtx *pstCtx = g_pstVgsCtx;
    VX_S32 i, s32Rows = 0;
    VX_U32 u32Slot;

    osal_seq_printf(e, "\n[VGS] Version: [VX8800_MPP_V1.0.5.0 B040 Release], Build Time[Nov 12 2018, 12:31:56]\n");
    osal_seq_printf(e, "\n");
    osal_seq_printf(e, "\n-----MODULE PARAM--------------------------------------------------------------\n");
    osal_seq_printf(e, "%15s%15s%15s%19s\n", "max_vgs_job", "max_vgs_task", "max_vgs_node", "weight_threshold");
    osal_seq_printf(e, "%15u%15u%15u%19u\n", max_vgs_job, max_vgs_task, max_vgs_node, weight_threshold);
    osal_seq_printf(e, "\n-----RECENT JOB INFO-----------------------------------------------------------\n");
    VgsProcJobHead(e, bTiming);
    /* When not ready, g_pstVgsCtx may be null, so nothing after this point is printed. */
    if (__atomic_load_n(&g_enVgsModState, __ATOMIC_RELAXED) != VGS_MOD_STATE_READY) {
        osal_seq_printf(e, "\r\n\n");
        return 0;
    }

    /* The walk starts at u32RingIdx and steps backward, newest first. For N slots and a ring index
       of 2, it visits 1, 0, then N-1 down to 2. An index of 0 or above N restarts at N-1, and
       invalid slots are skipped. */
    u32Slot = d->u32RingIdx;
    for (i = 0; i < VGS_PROC_RING_NUM; i++) {
        u32Slot = (u32Slot == 0 || u32Slot > VGS_PROC_RING_NUM) ? VGS_PROC_RING_NUM - 1 : u32Slot - 1;
        if (d->astJobProcInfo[u32Slot].bValid) {
            VgsProcJobRow(e, s32Rows++, &d->astJobProcInfo[u32Slot], bTiming);
        }
    }

    osal_seq_printf(e, "\r\n");
    osal_seq_printf(e, "\n-----MAX WASTE TIME JOB INFO---------------------------------------------------\n");
    VgsProcJobHead(e, bTiming);
    if (d->stMaxCostJob.bValid) {
        /* The costliest job takes the next sequence number after the recent rows. */
        VgsProcJobRow(e, s32Rows, &d->stMaxCostJob, bTiming);
    }

    osal_seq_printf(e, "\r\n");
    osal_seq_printf(e, "\n-----VGS JOB STATUS------------------------------------------------------------\n");
    VgsProcCells(e, apszJobStat, sizeof(apszJobStat) / sizeof(apszJobStat[0]));
    osal_seq_printf(e, "\n%10d%10d%10d", d->u32JobFinished, 0, d->u32CancelJob);
    osal_seq_printf(e, "%10d%10d%10d%10d%10d", max_vgs_job, VGS_QueryFreeJobNum(pstCtx), VGS_QueryCreatedJobNum(pstCtx),
                    VGS_QueryBusyTotalJobNum(pstCtx), VGS_QueryProcTotalJobNum(pstCtx));

    osal_seq_printf(e, "\r\n");
    osal_seq_printf(e, "\n-----VGS TASK STATUS-----------------------------------------------------------\n");
    VgsProcCells(e, apszTaskStat, sizeof(apszTaskStat) / sizeof(apszTaskStat[0]));
    osal_seq_printf(e, "\n%10d%10d%10d", d->u32JobTaskFinished, 0, d->u32CancelTask);
    /* Busy tasks are the pool size minus the free count. The free count is read twice without the
       lock, so the two columns can disagree while tasks move. */
    osal_seq_printf(e, "%10d%10d%10d", max_vgs_task, VGS_QueryFreeTaskNum(&pstCtx->stTaskPool),
                    max_vgs_task - VGS_QueryFreeTaskNum(&pstCtx->stTaskPool));

    osal_seq_printf(e, "\r\n");
    osal_seq_printf(e, "\n-----VGS NODE STATUS-----------------------------------------------------------\n");
    osal_seq_printf(e, "%13s%13s%14s%14s%15s%10s%12s%10s\n", "AllNodeNum", "VgsBusyNum", "VpssBusyNum", "VgsMinFree",
                    "VpssMinFree", "MaxInJob", "SubmitFail", "IntFail");
    pstDrv = VGS_DrvCommGetProc();
    /* Busy node counts are max_vgs_node minus the driver's free counts for each engine. */
    osal_seq_printf(e, "%13d%13d%14d%14d%15d%10d%12d%10d\n", max_vgs_node, max_vgs_node - pstDrv->u32VgsFreeNode,
                    max_vgs_node - pstDrv->u32VpssFreeNode, pstDrv->s32VgsMinFree, pstDrv->s32VpssMinFree,
                    pstDrv->u32MaxNodeInJob, pstDrv->u32SubmitFail, pstDrv->u32Res);

    osal_seq_printf(e, "\r\n");
    osal_seq_printf(e, "\n-----VGS INT STATUS------------------------------------------------------------\n");
    VgsProcCells(e, apszInt, sizeof(apszInt) / sizeof(apszInt[0]));
    osal_seq_printf(e, "\n%10d%10d%11d", d->u32IntCallBackCnt, 0, 0);

    osal_seq_printf(e, "\r\n");
    osal_seq_printf(e, "\n-----VGS MEM REQ STATUS -------------------------------------------------------\n");
    VgsProcCells(e, apszMem, sizeof(apszMem) / sizeof(apszMem[0]));
    osal_seq_printf(e, "\n%10d%10d%10d%10d\n", 0, 0, 0, 0);
    return 0;
}
