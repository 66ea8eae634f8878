/* The video graphics driver's own records: job and task records, the caller queue
 * table, the module context and its list operations, and the module globals. */
#ifndef VGS_H
#define VGS_H

#include "vgs_ext.h"
#include "vx_base.h"
#include "vx_list.h"
#include "vx_osal.h"
#include "vx_peer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VGS_INNER_MOD_NUM 12
#define VGS_INNER_MOD_NONE 12 /* not a caller */
#define VGS_MAX_PRI 2
#define VGS_VB_USER 2
#define VGS_VER_MAGIC 20181105u
#define VGS_PROC_ALL_TIMING 0xA090Cu

/* Answers of the query-state call and the base's stop event. */
#define VGS_STATE_FREE 17
#define VGS_STATE_BUSY 34
#define VGS_EVENT_STOP 17

typedef enum {
    VGS_MOD_STATE_EXIT = 0,
    VGS_MOD_STATE_READY = 1,
    VGS_MOD_STATE_EXITING = 2,
} VgsModState;

typedef struct {
    VX_U32 bValid;
    VX_S32 s32Handle;
    VX_U32 u32SortFlag;
    VX_S32 enModId;
    VX_S32 s32TaskNum;
    VX_U32 enJobState;
    VX_U32 u32InSize;
    VX_U32 u32OutSize;
    VX_U32 u32StartSec;
    VX_U32 u32StartUsec;
    VX_U32 u32EndSec;
    VX_U32 u32EndUsec;
    VX_U32 bTiming;
    VX_U32 u32CostTime;
} VgsJobProcInfo;

typedef struct VgsJob {
    struct osal_list_head stList;
    struct osal_list_head stTaskList;
    VX_U32 enJobState;
    VX_S32 s32TaskNum;
    VX_S32 s32VpssTaskNum;
    VX_S32 s32BypassTaskNum;
    VX_S32 enModId;
    VX_S32 s32ChnId;
    VgsJobData stJobData;
    VX_U32 u32Generation;
    osal_wait_t stWait;
    VX_S32 s32Handle;
    VX_U32 bCanceling;
    VX_U32 u32SortFlag;
    VX_U32 bNeedVpss;
    VgsJobProcInfo stProcInfo;
} VgsJob;

/* Pass of a scale task: single, or first or second pass of a two-pass scale. */
enum { VGS_PASS_SINGLE = 0, VGS_PASS_FIRST = 1, VGS_PASS_SECOND = 2 };

/* The options area of a task node, owned by the task operations. */
typedef struct {
    VX_U32 u32CoverNum;
    VX_U32 u32OsdNum;
    VgsOnlineOpt stOnlineOpt;
    VX_U32 u32PassMode;
    VIDEO_FRAME_INFO_S stCallerImgIn; /* the caller's input of a second pass */
    VgsCoverOpt stCoverOpt;
    VgsOsdOpt stOsdOpt;
    VgsLineOpt stLineOpt;
    VgsLumaStatOpt stLumaOpt;
    VgsRotateOpt stRotateOpt;
} VgsTaskOpt;

typedef struct VgsTaskNode {
    struct osal_list_head stList;
    VgsTaskData stTask;
    VX_S32 s32TmpBlk; /* borrowed video-buffer block, -1 none */
    VX_U32 enTaskType;
    VgsTaskOpt stOpt;
} VgsTaskNode;

typedef struct {
    VgsTaskNode *pstNodes;
    struct osal_list_head stFreeList;
    VX_U32 u32FreeNum;
} VgsTaskPool;

typedef struct {
    VX_S32 s32DevNum;
    VX_S32 s32ChnNum;
    VX_S32 s32DevChnNum;
    VX_S32 s32QueueNum;
} VgsCallerInfo;

typedef struct {
    VgsCallerInfo astCaller[VGS_INNER_MOD_NUM];
    VX_S32 s32TotalQueues;
} VgsCallerCtx;

typedef struct {
    VgsJob *pstJobs;
    VgsJob **ppstJobIndex;
    VX_S32 s32JobNum;

    /* One block for every caller queue: busy heads, processed heads, cancelling
     * flags, busy counts, processed counts. The counts are 32 bits wide: one queue
     * may hold every job of the pool. */
    VX_VOID *pQueueBuf;
    struct osal_list_head *apstBusyHead[VGS_INNER_MOD_NUM];
    struct osal_list_head *apstProcHead[VGS_INNER_MOD_NUM];
    VX_U32 *apu32Canceling[VGS_INNER_MOD_NUM];
    VX_U32 *apu32BusyNum[VGS_INNER_MOD_NUM];
    VX_U32 *apu32ProcNum[VGS_INNER_MOD_NUM];

    struct osal_list_head stFreeJobList;
    VX_U32 u32FreeJobNum;
    struct osal_list_head stCreatedJobList;
    VX_U32 u32CreatedJobNum;
    VX_U32 u32BusyTotal;
    VX_U32 u32ProcTotal;

    VgsTaskPool stTaskPool;
} VgsCtx;

#define VGS_PROC_RING_NUM 8

/* Statistics of /proc "vgs". */
typedef struct {
    VX_U32 u32TaskFinished;
    VX_U32 u32IntCallBackCnt;
    VX_U32 u32JobFinished;
    VX_U32 u32JobTaskFinished;
    VX_U32 u32CancelJob;
    VX_U32 u32CancelTask;
    VgsJobProcInfo astJobProcInfo[VGS_PROC_RING_NUM];
    VX_U32 u32RingIdx;
    VX_U32 u32FinishCnt;
    VgsJobProcInfo stMaxCostJob;
} VgsDbgInfo;

/* ---- module globals ---- */
extern VgsDbgInfo s_stVgsDbgInfo;
extern osal_timeval_t DbgTslProcTime;
extern VX_U32 max_vgs_job;
extern VX_U32 max_vgs_task;
extern VX_U32 max_vgs_node;
extern VX_U32 weight_threshold;
extern VX_U32 vgs_irq;
/* The engine's register window, mapped at probe; the register layer uses entry 0. */
extern VX_VOID *pVgsReg[2];
extern VX_U32 g_enVgsModState;
extern VgsCtx *g_pstVgsCtx;
extern osal_spinlock_t g_stVgsLock;
extern VgsCallerCtx g_stVgsCallerCtx;
extern osal_atomic_t s_stVgsUserRef;
/* Woken by the last user command to leave once the state is no longer ready. */
extern osal_wait_t s_stVgsUserWait;

/* ---- caller table and pools ---- */
VX_VOID VGS_InitCallerCtx(VgsCallerCtx *pstCaller);
VX_S32 VGS_VxModId2InnerModId(VX_S32 enModId);
VX_S32 VGS_InnerModId2VxModId(VX_S32 s32InnerId);
VX_S32 VGS_CallerChnNum(VX_S32 enModId); /* 0 for a non-caller */
VX_S32 VGS_InitBuf(VgsCtx *pstCtx, VgsTaskPool *pstPool, VX_S32 s32JobNum, VX_S32 s32TaskNum);
VX_VOID VGS_DeInitBuf(VgsCtx *pstCtx, VgsTaskPool *pstPool);

VX_U32 VGS_QueryFreeJobNum(const VgsCtx *pstCtx);
VgsJob *VGS_GetJobFromFreeList(VgsCtx *pstCtx);
VX_VOID VGS_PutJobToFreeList(VgsCtx *pstCtx, VgsJob *pstJob);
VX_U32 VGS_QueryCreatedJobNum(const VgsCtx *pstCtx);
VX_VOID VGS_PutJobToCreatedList(VgsCtx *pstCtx, VgsJob *pstJob);
VX_VOID VGS_GetJobFromCreatedList(VgsCtx *pstCtx, VgsJob *pstJob);
VX_VOID VGS_PutJobToBusyList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx, VgsJob *pstJob);
VX_VOID VGS_GetJobFromBusyList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx, VgsJob *pstJob);
VgsJob *VGS_GetFirstJobFromBusyList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx);
VgsJob *VGS_QueryFirstJobFromBusyList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx);
VX_U32 VGS_QueryBusyJobNum(VX_S32 enModId, VX_S32 s32Chn, const VgsCtx *pstCtx);
VX_U32 VGS_QueryBusyTotalJobNum(const VgsCtx *pstCtx);
VX_VOID VGS_PutJobToProcList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx, VgsJob *pstJob);
VX_VOID VGS_GetJobFromProcList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx, VgsJob *pstJob);
VgsJob *VGS_QueryFirstJobFromProcList(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx);
VX_U32 VGS_QueryProcJobNum(VX_S32 enModId, VX_S32 s32Chn, const VgsCtx *pstCtx);
VX_U32 VGS_QueryProcTotalJobNum(const VgsCtx *pstCtx);
VX_U32 *VGS_QueueCancelingFlag(VX_S32 enModId, VX_S32 s32Chn, VgsCtx *pstCtx);

VX_U32 VGS_QueryFreeTaskNum(const VgsTaskPool *pstPool);
VgsTaskNode *VGS_GetTaskFromFreeList(VgsTaskPool *pstPool);
VX_VOID VGS_PutTaskToFreeList(VgsTaskPool *pstPool, VgsTaskNode *pstTask);
VX_S32 VGS_QueryTaskNumInJob(const VgsJob *pstJob);
VX_VOID VGS_PutTaskToJob(VgsTaskNode *pstTask, VgsJob *pstJob);
VgsTaskNode *VGS_GetTaskFromJob(VgsJob *pstJob);

/* ---- job operations (export slots 0-3) and the driver layer's reports ---- */
VX_S32 VGS_BeginJob(VX_S32 *ps32Handle, VX_U32 u32Pri, VX_S32 enModId, VX_S32 s32ChnId,
                    const VgsJobData *pstJobData);
VX_S32 VGS_EndJob(VX_S32 s32Handle, VX_U32 u32SortFlag, const VgsJobData *pstJobData);
VX_S32 VGS_CancelJob(VX_S32 s32Handle);
VX_S32 VGS_CancelJobByModDev(VX_S32 enModId, VX_S32 s32ChnId);
VX_S32 VGS_ProcTaskInJob(VgsJob *pstJob, VX_U32 u32TaskStat);
VX_S32 VGS_DrvCallBack(VX_S32 s32Handle);
VX_VOID VGS_IntCallBack(VX_S32 s32Handle, VX_U32 enFinalState);
VX_VOID VGS_CancelAllBusyJob(VX_VOID);
VX_VOID VGS_CancelAllCreatedJob(VX_VOID);

/* ---- module frame ---- */
VX_S32 VGS_ModInit(VX_VOID);
VX_VOID VGS_ModExit(VX_VOID);
VX_S32 VGS_Init(VX_VOID *pArgs);
VX_VOID VGS_Exit(VX_VOID);
VX_VOID VGS_QueryState(VX_S32 *ps32State);
VX_VOID VGS_Notify(VX_S32 enEvent);
VX_U32 VGS_GetVerMagic(VX_VOID);
VX_VOID VGS_CheckModuleParam(VX_VOID);
VX_S32 VGS_AddFrameTask(VX_VOID);
VX_VOID VGS_GetMaxJobNum(VX_U32 *pu32Num);
VX_VOID VGS_GetMaxTaskNum(VX_U32 *pu32Num);
extern const VX_EXPORT_FN s_stExportFuncs[17];

/* A job's state and owner, written under g_stVgsLock; the end command's wait and the
 * user commands' owner check read them without it. */
#define VGS_JOB_SET(pstJob, field, value) __atomic_store_n(&(pstJob)->field, (value), __ATOMIC_RELAXED)

/* Levelled log with the "[%s]: %d," lead line of this module. */
#define VGS_TRACE(level, ...)                                              \
    do {                                                                   \
        VX_LOG((level), VX_ID_VGS_MOD, "[%s]: %d,", __func__, __LINE__); \
        VX_LOG((level), VX_ID_VGS_MOD, __VA_ARGS__);                     \
    } while (0)

/* The same two lines under a name given by the caller: shared steps report as the
 * operation or check they serve. */
#define VGS_TRACE_AS(level, name, ...)                                    \
    do {                                                                  \
        VX_LOG((level), VX_ID_VGS_MOD, "[%s]: %d,", (name), __LINE__);    \
        VX_LOG((level), VX_ID_VGS_MOD, __VA_ARGS__);                      \
    } while (0)

#define VGS_ASSERT_PANIC(cond)                                                     \
    do {                                                                           \
        if (!(cond)) osal_panic("%s", __FILE__, __func__, __LINE__, #cond);     \
    } while (0)

#ifdef __cplusplus
}
#endif

#endif
