/* The driver layer between the job operations and the engines: driver pools,
 * submission, the wait list, batch starts and the engine interrupt. The job
 * operations call it with g_stVgsLock held where said. */
#ifndef VGS_DRV_COMM_H
#define VGS_DRV_COMM_H

#include "vgs.h"
#include "vgs_drv_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Node statistics of /proc "vgs". */
typedef struct {
    VX_U32 u32VgsFreeNode;
    VX_U32 u32VpssFreeNode;
    VX_S32 s32VgsMinFree;  /* -1 before the first submission */
    VX_S32 s32VpssMinFree;
    VX_U32 u32MaxNodeInJob;
    VX_U32 u32SubmitFail;
    VX_U32 u32Res;
} VgsDrvCommProc;

/* Start budget unit: one 1920x1088 picture. */
#define VGS_WEIGHT_UNIT 0x1FE000u

typedef struct {
    VgsDrvJobBuf stDrvJobBuf;
    VgsDrvTaskBuf stDrvTaskBuf;
    VgsDrvNodeBuf stDrvVgsNodeBuf;
    VgsDrvNodeBuf stDrvVpssNodeBuf;
    VX_U32 *apbCancelFlags;
    VX_U32 *apu32CancelStart[VGS_INNER_MOD_NUM];
    VX_S32 s32MaxJob, s32MaxTask, s32MaxNode;
    VX_U32 u32WeightThreshold;
    VX_U32 u32Irq;
    VX_U32 au32WorkingQueId[VGS_ENGINE_NUM];
    VX_U32 u32DciCoefPhyAddr;
    VX_U32 u32ExpectNodeId;
    VX_U32 u32ActualNodeId;
    VX_U32 bBusy, bSubmitting, bExiting;
    osal_wait_t stWait;
    VX_U32 u32IntOk, u32IntErr, u32BusErr;
    VX_U32 au32NodeIdErr[VGS_ENGINE_NUM];
    VX_U32 u32StartRetry;
    /* A batch went to the engine but the engine never took its list address. */
    VX_U32 bStartRefused;
} VgsDrvCtx;

extern VgsDrvCtx *g_pstVgsDrvCtx;

/* Lock held: starts a batch of waiting jobs within the weight budget. When the
 * engine refuses the start, the batch stays on the working queue and
 * bStartRefused is set: the lock holder then runs VGS_DrvCommRecoverStart. */
VX_VOID VGS_DrvCommStartWaitlist(VX_U32 u32VgsId);
/* Lock not held: fails every batch whose start the engine refused, pulsing the
 * reset, and starts the next, until a start succeeds or nothing waits. */
VX_VOID VGS_DrvCommRecoverStart(VX_VOID);
/* The engine interrupt handler. */
int VGS_DrvCommIrqProc(int irq, void *dev_id);
/* Weight of one task in the start budget. */
VX_U32 VGS_DrvCommCalcWeight(const VgsTaskNode *pstTask);

VX_S32 VGS_DrvCommOpen(VX_S32 s32JobNum, VX_S32 s32TaskNum, VX_S32 s32NodeNum, VX_U32 u32WeightThreshold);
VX_S32 VGS_DrvCommClose(VX_VOID);
/* Sets the exiting flag; VGS_DrvCommExit then waits until no batch is on an engine. */
VX_VOID VGS_DrvCommNotify(VX_U32 u32Exiting);
VX_VOID VGS_DrvCommExit(VX_VOID);
/* Lock held. 0 accepted, -1 refused (the driver holds nothing of the job). */
VX_S32 VGS_DrvCommSubmitJob(VgsJob *pstJob);
/* Lock held. 0 when the driver holds nothing of the job (any more), -1 when it cannot cancel. */
VX_S32 VGS_DrvCommCancelJob(VX_S32 s32Handle);
/* Lock held. */
VX_VOID VGS_DrvCommSetCancelFlags(VX_S32 enModId, VX_S32 s32ChnId, VX_U32 u32Value);
/* Refreshes the free-node counts and returns the statistics. */
const VgsDrvCommProc *VGS_DrvCommGetProc(VX_VOID);
VX_S32 VGS_DRV_ProcessExternInts(VX_S32 s32Handle, VX_U32 u32Unused, VX_S32 s32Status);

#ifdef __cplusplus
}
#endif

#endif
