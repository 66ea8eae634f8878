/* Module frame: parameters, load and unload, the registration record and export
 * table, and the base's init, exit, query and notify calls. */
#include "vgs_complete.h"
#include "vgs_drv_comm.h"
#include "vgs_dev.h"
#include "vgs_task.h"
#include "vgs_task_online.h"

/* Load-time parameters. VGS_CheckModuleParam puts any out-of-range value back to these defaults
   before the module registers. */
VX_U32 max_vgs_job = 128;
VX_U32 max_vgs_task = 200;
VX_U32 max_vgs_node = 200;
VX_U32 weight_threshold = 6;
VX_U32 vgs_irq = 67;
VX_VOID *pVgsReg[2];

/* Starts at exit. VGS_Init sets it to ready, VgsLeaveReady to exiting, and VGS_Exit back to exit. */
VX_U32 g_enVgsModState = VGS_MOD_STATE_EXIT;
VgsCtx *g_pstVgsCtx;
osal_spinlock_t g_stVgsLock;
/* Counts user commands inside the module. VGS_Exit sleeps on s_stVgsUserWait until it reads 0, and
   VGS_QueryState reports busy while it is non-zero. */
osal_atomic_t s_stVgsUserRef;
osal_wait_t s_stVgsUserWait;
/* Set by VGS_Init when timing mode is on. */
osal_timeval_t DbgTslProcTime;

static osal_dev_t *g_stVgsumapd;
static osal_proc_entry_t *s_pstVgsProc;
/* Set by a load that went through: remove after a failed load undoes nothing twice. */
static VX_BOOL s_bVgsLoaded;

/* Every export is cast to the generic VX_EXPORT_FN, so a user of the table must cast a slot back
   to that function's own type. */
#define SLOT(fn) ((VX_EXPORT_FN)(fn))

/* Entries are placed by explicit index. Users fetch a function by its slot number, so moving an
   entry changes which function they call. */
const VX_EXPORT_FN s_stExportFuncs[17] = {
    [0] = SLOT(VGS_BeginJob),
    [1] = SLOT(VGS_CancelJob),
    [2] = SLOT(VGS_CancelJobByModDev),
    [3] = SLOT(VGS_EndJob),
    [4] = SLOT(VGS_AddFrameTask),
    [5] = SLOT(VGS_AddCoverTask),
    [6] = SLOT(VGS_AddRotateTask),
    [7] = SLOT(VGS_AddOSDTask),
    [8] = SLOT(VGS_AddBypassTask),
    [9] = SLOT(VGS_AddGetLumaStatTask),
    [10] = SLOT(VGS_AddOnlineTask),
    [11] = SLOT(VGS_AddLineTask),
    [12] = SLOT(VGS_AddQuickCopyTask),
    [13] = SLOT(VGS_GetMaxJobNum),
    [14] = SLOT(VGS_GetMaxTaskNum),
    [15] = SLOT(VGS_DRV_ProcessExternInts),
    [16] = SLOT(VGS_Add2ScaleTask),
};

/* Registration record passed to CMPI_RegisterModule in VGS_ModInit and removed by module id in
   VGS_ModExit. */
static MediaModule s_stModule = {
    .aModName = "vgs",
    .enModId = VX_ID_VGS_MOD,
    .pfnInit = VGS_Init,
    .pfnExit = VGS_Exit,
    .pfnQueryState = VGS_QueryState,
    .pfnNotify = VGS_Notify,
    .pfnVerChecker = VGS_GetVerMagic,
    .pstExportFuncs = s_stExportFuncs,
};

VX_U32 VGS_GetVerMagic(VX_VOID)
{
    return VGS_VER_MAGIC;
}

VX_S32 VGS_AddFrameTask(VX_VOID)
{
    return 0;
}

VX_VOID VGS_GetMaxJobNum(VX_U32 *pu32Num)
{
    *pu32Num = max_vgs_job;
}

VX_VOID VGS_GetMaxTaskNum(VX_U32 *pu32Num)
{
    *pu32Num = max_vgs_task;
}

/* Each parameter outside its range is reset to its default with a message. For example,
   max_vgs_job 10 becomes 128, while 20 and 400 are kept. */
VX_VOID VGS_CheckModuleParam(VX_VOID)
{
    if (max_vgs_job < 20 || max_vgs_job > 400) {
        max_vgs_job = 128;
        osal_printk("param error, vgs job num is [20,400],now set default %d\n", max_vgs_job);
    }
    if (max_vgs_task < 20 || max_vgs_task > 800) {
        max_vgs_task = 200;
        osal_printk("param error, vgs task num is [20,800],now set default %d\n", max_vgs_task);
    }
    if (max_vgs_node < 20 || max_vgs_node > 800) {
        max_vgs_node = 200;
        osal_printk("param error, vgs node num is [20,800],now set default %d\n", max_vgs_node);
    }
    if (weight_threshold < 1 || weight_threshold > 100) {
        weight_threshold = 6;
        osal_printk("param error, vgs weight threshold is [1,100],now set default %d\n", weight_threshold);
    }
}

/* Load order is: user count and wait queue, device node, parameter check, module registration,
   proc entry. Each failure undoes only the steps already done and returns -1; s_bVgsLoaded turns
   true only at the end. */
VX_S32 VGS_ModInit(VX_VOID)
{
    s_bVgsLoaded = VX_FALSE;
    /* The user count and its wait queue exist before the node does: a command may
     * come in as soon as "/dev/vgs" is registered. */
    (void)osal_atomic_init(&s_stVgsUserRef);
    osal_atomic_set(&s_stVgsUserRef, 0);
    (void)osal_wait_init(&s_stVgsUserWait);
    g_stVgsumapd = osal_createdev("vgs");
    if (g_stVgsumapd == VX_NULL) {
        VGS_TRACE(3, "Regist device err. \n");
        goto fail_user;
    }
    g_stVgsumapd->minor = VGS_DEV_MINOR;
    g_stVgsumapd->fops = &vgs_fops;
    g_stVgsumapd->osal_pmops = &stVgsDrvOps;
    if (osal_registerdevice(g_stVgsumapd) < 0) {
        VGS_TRACE(3, "Regist device err. \n");
        goto fail;
    }
    /* Parameters are checked before the module is registered, because VGS_Init reads them to size
       the buffers and open the driver. */
    VGS_CheckModuleParam();
    /* A failed registration deregisters the device here, because the shared fail label only
       destroys it. */
    if (CMPI_RegisterModule(&s_stModule) != 0) {
        osal_deregisterdevice(g_stVgsumapd);
        osal_printk("load vgs.ko for %s...FAILURE!\n", "VX8800");
        goto fail;
    }
    s_pstVgsProc = osal_create_proc_entry("vgs", VX_NULL);
    if (s_pstVgsProc == VX_NULL) {
        osal_printk("Vgs module create proc failed\n");
        CMPI_UnRegisterModule(VX_ID_VGS_MOD);
        osal_deregisterdevice(g_stVgsumapd);
        goto fail;
    }
    s_pstVgsProc->read = VGS_ProcShow;
    s_bVgsLoaded = VX_TRUE;
    osal_printk("load vgs.ko ...OK!\n");
    return 0;

fail:
    (void)osal_destroydev(g_stVgsumapd);
    g_stVgsumapd = VX_NULL;
fail_user:
    osal_wait_destory(&s_stVgsUserWait);
    osal_atomic_destory(&s_stVgsUserRef);
    osal_printk("load vgs.ko ....fail!\n");
    return -1;
}

/* Undoes a completed load in reverse order; a load that failed left s_bVgsLoaded false, so this
   returns at once. */
VX_VOID VGS_ModExit(VX_VOID)
{
    if (!s_bVgsLoaded) {
        return;
    }
    osal_remove_proc_entry("vgs", VX_NULL);
    s_pstVgsProc = VX_NULL;
    CMPI_UnRegisterModule(VX_ID_VGS_MOD);
    osal_deregisterdevice(g_stVgsumapd);
    (void)osal_destroydev(g_stVgsumapd);
    g_stVgsumapd = VX_NULL;
    osal_wait_destory(&s_stVgsUserWait);
    osal_atomic_destory(&s_stVgsUserRef);
    s_bVgsLoaded = VX_FALSE;
    osal_printk("unload vgs.ko ...OK!\n");
}

/* Builds the context, job and task buffers, lock and driver in that order, and unwinds in reverse
   on a failure. Returns 0 at once when the module is already ready. */
VX_S32 VGS_Init(VX_VOID *pArgs)
{
    VX_S32 s32Ret;
    VgsCtx *pstCtx;

    (void)pArgs;
    if (g_enVgsModState == VGS_MOD_STATE_READY) {
        return 0;
    }
    pstCtx = osal_vmalloc(sizeof(VgsCtx));
    if (pstCtx == VX_NULL) {
        VGS_TRACE(3, "vmalloc for g_pstVgsCtx(size = %d)failed!!  \n", (VX_S32)sizeof(VgsCtx));
        return -1;
    }
    VGS_InitCallerCtx(&g_stVgsCallerCtx);
    s32Ret = VGS_InitBuf(pstCtx, &pstCtx->stTaskPool, (VX_S32)max_vgs_job, (VX_S32)max_vgs_task);
    if (s32Ret != 0) {
        VGS_TRACE(3, "open hal err = %X\n", s32Ret);
        osal_vfree(pstCtx);
        return s32Ret;
    }
    /* g_pstVgsCtx is published before the driver opens and set back to null on each later failure. */
    g_pstVgsCtx = pstCtx;
    s32Ret = osal_spin_lock_init(&g_stVgsLock);
    if (s32Ret != 0) {
        VGS_DeInitBuf(pstCtx, &pstCtx->stTaskPool);
        osal_vfree(pstCtx);
        g_pstVgsCtx = VX_NULL;
        return -1;
    }
    s32Ret = VGS_DrvCommOpen((VX_S32)max_vgs_job, (VX_S32)max_vgs_task, (VX_S32)max_vgs_node, weight_threshold);
    if (s32Ret != 0) {
        VGS_TRACE(3, "open drv err = %X\n", s32Ret);
        VGS_DeInitBuf(pstCtx, &pstCtx->stTaskPool);
        osal_spin_lock_destory(&g_stVgsLock);
        osal_vfree(pstCtx);
        g_pstVgsCtx = VX_NULL;
        return s32Ret;
    }
    osal_memset(&s_stVgsDbgInfo, 0, sizeof(s_stVgsDbgInfo));
    if (g_proc_all == VGS_PROC_ALL_TIMING) {
        osal_gettimeofday(&DbgTslProcTime);
    }
    /* The state turns ready last, after every resource exists, so VgsReady passes only once
       g_pstVgsCtx and the driver are in place. */
    __atomic_store_n(&g_enVgsModState, VGS_MOD_STATE_READY, __ATOMIC_RELAXED);
    return 0;
}

/* Leaves ready and wakes the waiter of every job record: an end-and-wait answers as
 * soon as the state is not ready, instead of at its next timeout. */
static VX_VOID VgsLeaveReady(VX_VOID)
{
    VX_U32 i;
    /* A sequentially consistent store, so a waiter woken below and rechecking the state sees
       EXITING. */
    __atomic_store_n(&g_enVgsModState, VGS_MOD_STATE_EXITING, __ATOMIC_SEQ_CST);
    for (i = 0; i < max_vgs_job; i++) {
        osal_wakeup(&g_pstVgsCtx->pstJobs[i].stWait);
    }
}

static int VgsNoUser(const void *param)
{
    (void)param;
    return osal_atomic_read(&s_stVgsUserRef) == 0;
}

/* Order: leave ready so no new work starts, wait for user commands to drain, close the driver,
   free the buffers and context, then destroy the lock. */
VX_VOID VGS_Exit(VX_VOID)
{
    if (g_enVgsModState == VGS_MOD_STATE_EXIT) {
        return;
    }
    /* A user command still inside (an end-and-wait asleep on a job's queue) uses the
     * job records: they are freed only after the last one has left. */
    if (__atomic_load_n(&g_enVgsModState, __ATOMIC_SEQ_CST) == VGS_MOD_STATE_READY) {
        /* A stop notification may already have left ready; in that case only the wait and the
           teardown remain. */
        VgsLeaveReady();
    }
    (void)osal_wait_uninterruptible(&s_stVgsUserWait, VgsNoUser, VX_NULL);
    (void)VGS_DrvCommClose();
    VGS_DeInitBuf(g_pstVgsCtx, &g_pstVgsCtx->stTaskPool);
    osal_vfree(g_pstVgsCtx);
    __atomic_store_n(&g_enVgsModState, VGS_MOD_STATE_EXIT, __ATOMIC_RELAXED);
    g_pstVgsCtx = VX_NULL;
    osal_spin_lock_destory(&g_stVgsLock);
    VGS_TRACE(6, "VGS exit successfully...\n");
}

/* Reports busy while user commands are inside, free once exited, and otherwise free only when
   every job record is on the free list. With 128 jobs and 127 free, the state is busy. */
VX_VOID VGS_QueryState(VX_S32 *ps32State)
{
    VX_U32 u32Free;

    if (osal_atomic_read(&s_stVgsUserRef) != 0) {
        *ps32State = VGS_STATE_BUSY;
        return;
    }
    if (__atomic_load_n(&g_enVgsModState, __ATOMIC_RELAXED) == VGS_MOD_STATE_EXIT) {
        *ps32State = VGS_STATE_FREE;
        return;
    }
    u32Free = VGS_QueryFreeJobNum(g_pstVgsCtx);
    VGS_TRACE(7, "vgs was query state:job num:%d, free job num:%d\n", u32Free, max_vgs_job);
    *ps32State = u32Free == max_vgs_job ? VGS_STATE_FREE : VGS_STATE_BUSY;
}

/* Only the stop event acts, and only if the module has not exited. It leaves ready, tells the
   driver to stop, then cancels busy jobs before created ones. */
VX_VOID VGS_Notify(VX_S32 enEvent)
{
    if (enEvent != VGS_EVENT_STOP) {
        return;
    }
    VGS_TRACE(6, "VGS was notified to exit ...\n");
    if (g_enVgsModState == VGS_MOD_STATE_EXIT) {
        return;
    }
    VgsLeaveReady();
    VGS_DrvCommNotify(1);
    VGS_DrvCommExit();
    VGS_CancelAllBusyJob();
    VGS_CancelAllCreatedJob();
}
