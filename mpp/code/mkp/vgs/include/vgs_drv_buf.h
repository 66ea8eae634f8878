/* The driver layer's records: one driver job per job handle, driver tasks, and the
 * hardware nodes with their register images in uncached media memory. The list
 * operations take no lock; their callers hold g_stVgsLock. */
#ifndef VGS_DRV_BUF_H
#define VGS_DRV_BUF_H

#include "vgs.h"
#include "vgs_hal_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of one node's register image; each node addresses one such image in its pool's uncached
   media memory. */
#define VGS_NODE_IMAGE_SIZE 1648u
#define VGS_NODE_ALIGN 16u
/* The busy lists are indexed first by engine (0 the 2-D engine, 1 the video-process engine, as in
   VgsDrvTask) and then by that engine's working queue. */
#define VGS_ENGINE_NUM 2
#define VGS_WORKQUE_NUM 2

/* Driver record of one job handle. stList places it on the free list, the wait list or one busy
   list of VgsDrvJobBuf. stTaskList chains its driver tasks. u32Weight is its share of the start
   budget that VGS_DrvCommStartWaitlist spends. */
typedef struct VgsDrvJob {
    struct osal_list_head stList;
    struct osal_list_head stTaskList;
    VX_S32 enJobState;
    VX_S32 s32TaskNum;
    VX_U32 u32VgsTaskNum;
    VX_U32 u32VpssTaskNum;
    VX_U32 u32FinishedTaskNum;
    VX_U32 u32Status0Num;
    VX_S32 enModId;
    VX_S32 s32ChnId;
    VX_U32 u32SortFlag;
    VX_U32 bMixed;
    VX_U32 bNeedVpss;
    VX_U32 u32SubmitMode;
    VX_S32 s32JobIdx;
    VX_S32 s32NodeNum;
    VX_S32 s32VgsNodeNum;
    VX_U32 u32Weight;
} VgsDrvJob;

/* stHalNodeList chains the nodes whose images carry this task; a split task's stripes are written
   one image per stripe i by VGS_DRV_SetVgsReg. */
typedef struct VgsDrvTask {
    struct osal_list_head stList;
    struct osal_list_head stHalNodeList;
    VX_U32 u32Engine; /* 0 the 2-D engine, 1 the video-process engine */
    VX_S32 s32NodeNum;
    VX_U32 enTaskType;
    VgsHalHwInfo stHwInfo;
} VgsDrvTask;

/* pVirAddr and u32PhyAddr name the same image: the driver writes through the first, and the engine
   follows the second when nodes are chained with VGS_HAL_SetNext and a list is started. */
typedef struct VgsNode {
    struct osal_list_head stList;
    VX_U32 u32PhyAddr;
    VX_VOID *pVirAddr;
    VX_U32 u32NodeId;
} VgsNode;

/* ppstJobIndex finds a handle's driver job. Each list has its own counter, and u32BusyTotal covers
   all engines and working queues together. */
typedef struct {
    VgsDrvJob *pstJobs;
    VgsDrvJob **ppstJobIndex;
    struct osal_list_head stFreeJobList;
    struct osal_list_head stWaitJobList;
    struct osal_list_head stBusyJobList[VGS_ENGINE_NUM][VGS_WORKQUE_NUM];
    VX_U32 u32FreeNum;
    VX_U32 u32WaitNum;
    VX_U32 au32BusyNum[VGS_ENGINE_NUM][VGS_WORKQUE_NUM];
    VX_U32 u32BusyTotal;
} VgsDrvJobBuf;

typedef struct {
    VgsDrvTask *pstTasks;
    struct osal_list_head stFreeTaskList;
    VX_U32 u32FreeNum;
} VgsDrvTaskBuf;

/* pVirAddr and u32PhyAddr are the base of the pool's image memory; VGS_DrvInitBuf sets up one node
   pool for the 2-D engine and one for the video-process engine. */
typedef struct {
    VgsNode *pstNodes;
    struct osal_list_head stFreeNodeList;
    VX_U32 u32PhyAddr;
    VX_VOID *pVirAddr;
    VX_U32 u32FreeNum;
} VgsDrvNodeBuf;

VX_S32 VGS_DrvInitBuf(VgsDrvJobBuf *pJobBuf, VgsDrvTaskBuf *pTaskBuf, VgsDrvNodeBuf *pVgsNodeBuf,
                      VgsDrvNodeBuf *pVpssNodeBuf, VX_S32 s32JobNum, VX_S32 s32TaskNum, VX_S32 s32NodeNum);
VX_VOID VGS_DrvDeInitBuf(VgsDrvJobBuf *pJobBuf, VgsDrvTaskBuf *pTaskBuf, VgsDrvNodeBuf *pVgsNodeBuf,
                         VgsDrvNodeBuf *pVpssNodeBuf);

/* A Get names the record it takes, so that record must already be on the list named; the matching
   Put then moves it to its next list. */
VX_VOID VGS_DrvGetJobFromFreeList(VgsDrvJobBuf *pJobBuf, VgsDrvJob *pJob);
VX_VOID VGS_DrvPutJobToFreeList(VgsDrvJobBuf *pJobBuf, VgsDrvJob *pJob);
VX_VOID VGS_DrvGetJobFromWaitList(VgsDrvJobBuf *pJobBuf, VgsDrvJob *pJob);
VX_VOID VGS_DrvPutJobToWaitList(VgsDrvJobBuf *pJobBuf, VgsDrvJob *pJob);
VX_VOID VGS_DrvGetJobFromBusyList(VgsDrvJobBuf *pJobBuf, VgsDrvJob *pJob, VX_U32 u32VgsId, VX_U32 u32WorkingQueId);
VX_VOID VGS_DrvPutJobToBusyList(VgsDrvJobBuf *pJobBuf, VgsDrvJob *pJob, VX_U32 u32VgsId, VX_U32 u32WorkingQueId);
VgsDrvTask *VGS_DrvGetTaskFromFreeList(VgsDrvTaskBuf *pTaskBuf);
VX_VOID VGS_DrvPutTaskToFreeList(VgsDrvTaskBuf *pTaskBuf, VgsDrvTask *pTask);
VX_VOID VGS_DrvGetTaskFromJob(VgsDrvJob *pJob, VgsDrvTask *pTask);
VX_VOID VGS_DrvPutTaskToJob(VgsDrvTask *pTask, VgsDrvJob *pJob);
VgsNode *VGS_DrvGetNodeFromFreeList(VgsDrvNodeBuf *pNodeBuf);
VX_VOID VGS_DrvPutNodeToFreeList(VgsDrvNodeBuf *pNodeBuf, VgsNode *pNode);
VX_VOID VGS_DrvGetNodeFromTask(VgsDrvTask *pTask, VgsNode *pNode);
VX_VOID VGS_DrvPutNodeToTask(VgsNode *pNode, VgsDrvTask *pTask);

VX_U32 VGS_DrvQueryFreeJobNum(const VgsDrvJobBuf *pJobBuf);
VX_U32 VGS_DrvQueryWaitJobNum(const VgsDrvJobBuf *pJobBuf);
VX_U32 VGS_DrvQueryBusyJobNum(const VgsDrvJobBuf *pJobBuf, VX_U32 u32VgsId, VX_U32 u32WorkingQueId);
VX_U32 VGS_DrvQueryBusyTotalJobNum(const VgsDrvJobBuf *pJobBuf);
VX_U32 VGS_DrvQueryFreeTaskNum(const VgsDrvTaskBuf *pTaskBuf);
VX_S32 VGS_DrvQueryTaskNumInJob(const VgsDrvJob *pJob);
VX_U32 VGS_DrvQueryFreeNodeNum(const VgsDrvNodeBuf *pNodeBuf);

#ifdef __cplusplus
}
#endif

#endif
