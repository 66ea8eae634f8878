/* The user device's commands. User space names jobs by handle only, so every
 * command that acts on a job first makes sure it is a user job (module 43): a
 * handle of another module's job is refused, not acted on. */
#include "vgs_ioctl.h"

#include "vgs_check.h"
#include "vgs_hal.h"
#include "vgs_task_online.h"

/* UsrEndJob waits in slices of this many milliseconds and rechecks its condition after each slice. */
#define VGS_USR_WAIT_MS 100

/* The checks run in order: handle range (0 to max_vgs_job - 1, with negatives refused before the
   cast), then module readiness, then ownership. bReadyOnly skips the ownership test. A job of
   another module is refused with the illegal-parameter code. */
VX_S32 VgsUsrJobCheck(VX_S32 s32Handle, VX_BOOL bReadyOnly)
{
    VgsJob *pstJob;
    if (s32Handle < 0 || (VX_U32)s32Handle >= max_vgs_job) {
        VGS_TRACE(3, "input illegal param: job handle %d\n", s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (__atomic_load_n(&g_enVgsModState, __ATOMIC_RELAXED) != VGS_MOD_STATE_READY) {
        VGS_TRACE(3, "vgs mod not ready\n");
        return VX_ERR_VGS_NOTREADY;
    }
    if (bReadyOnly) {
        return 0;
    }
    pstJob = g_pstVgsCtx->ppstJobIndex[s32Handle];
    if (__atomic_load_n(&pstJob->enModId, __ATOMIC_RELAXED) != VGS_USR_MOD) {
        VGS_TRACE(3, "job %d is not a user job\n", s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* Returns nonzero when waiting should stop. A null parameter returns 0. A changed generation, or a
   FREE, PROCED or PROCERR state, ends the wait. Otherwise the wait ends only when the module
   leaves ready, so exit can release the waiters. */
int VGS_WaitConditionCallBack(const void *pParam)
{
    const VgsUsrWait *w = pParam;
    VX_U32 u32State;
    if (w == VX_NULL || w->pstJob == VX_NULL) {
        VGS_TRACE(3, "pParam is NULL !\n");
        return 0;
    }
    /* A record taken by a newer job since: the awaited job is long done. */
    if (__atomic_load_n(&w->pstJob->u32Generation, __ATOMIC_RELAXED) != w->u32Generation) {
        return 1;
    }
    u32State = __atomic_load_n(&w->pstJob->enJobState, __ATOMIC_RELAXED);
    if (u32State == VGS_JOB_STATE_FREE || u32State == VGS_JOB_STATE_PROCED || u32State == VGS_JOB_STATE_PROCERR) {
        return 1;
    }
    return __atomic_load_n(&g_enVgsModState, __ATOMIC_RELAXED) != VGS_MOD_STATE_READY;
}

VX_S32 VGS_UsrEndJob(VX_S32 s32Handle)
{
    VgsUsrWait stWait;
    VX_S32 s32Ret = VgsUsrJobCheck(s32Handle, VX_FALSE);
    int ret;
    if (s32Ret != 0) {
        return s32Ret;
    }
    stWait.pstJob = g_pstVgsCtx->ppstJobIndex[s32Handle];
    /* The generation is captured before VGS_EndJob, so a record that finishes and is reused during
       the wait still ends the wait. */
    stWait.u32Generation = __atomic_load_n(&stWait.pstJob->u32Generation, __ATOMIC_RELAXED);
    s32Ret = VGS_EndJob(s32Handle, 1, VX_NULL);
    if (s32Ret != 0) {
        VGS_TRACE(3, "usr end job with handle %d failed \n", s32Handle);
        return s32Ret;
    }
    /* A timed-out slice simply loops again. A negative return, such as from a signal, ends with
       VGS_USR_ERESTARTSYS. The return value is 0 whether the job ended PROCED or PROCERR. */
    while (!VGS_WaitConditionCallBack(&stWait)) {
        ret = osal_wait_timeout_interruptible(&stWait.pstJob->stWait, VGS_WaitConditionCallBack, &stWait,
                                              VGS_USR_WAIT_MS);
        if (ret < 0) {
            VGS_TRACE(1, "wait_event_interruptible err,line:%d, %d %d %d %d \n", __LINE__,
                      __atomic_load_n(&stWait.pstJob->enJobState, __ATOMIC_RELAXED),
                      __atomic_load_n(&g_enVgsModState, __ATOMIC_RELAXED),
                      __atomic_load_n(&stWait.pstJob->u32Generation, __ATOMIC_RELAXED), stWait.u32Generation);
            return VGS_USR_ERESTARTSYS;
        }
    }
    return 0;
}

VX_S32 VGS_UsrCancelJob(VX_S32 s32Handle)
{
    VX_S32 s32Ret = VgsUsrJobCheck(s32Handle, VX_FALSE);
    return s32Ret != 0 ? s32Ret : VGS_CancelJob(s32Handle);
}

/* Whether [addr, addr + len) lies whole in one video-buffer block. */
VX_BOOL VgsUsrInOneBlock(VX_U32 u32Addr, VX_U64 u64Len)
{
    /* The video-buffer module is looked up on every call. If it is absent, nothing counts as
       inside a block. */
    const VX_EXPORT_FN *pVb = CMPI_GetModuleFuncById(VX_ID_VB);
    VX_U32 hBlk;
    VX_U64 u64End;

    if (pVb == VX_NULL) {
        return VX_FALSE;
    }
    hBlk = ((FN_VB_PhysAddrToHandle)pVb[VB_SLOT_PHYS_TO_HANDLE])(u32Addr);
    if (hBlk == VB_INVALID_HANDLE) {
        return VX_FALSE;
    }
    /* The end is summed in 64 bits so base plus size cannot wrap. For example, a block at 0x1000
       of size 0x2000 ends at 0x3000: address 0x2800 with length 0x800 fits exactly, while length
       0x801 is refused. */
    u64End = (VX_U64)((FN_VB_HandleToU32)pVb[VB_SLOT_HANDLE_TO_PHYS])(hBlk) +
             ((FN_VB_HandleToU32)pVb[VB_SLOT_HANDLE_TO_SIZE])(hBlk);
    return (VX_U64)u32Addr + u64Len <= u64End ? VX_TRUE : VX_FALSE;
}

/* A user picture's planes come from user space unchecked: each must lie whole in
 * one video-buffer block, or the engine would write over memory it was never given.
 * A compressed input (modes 1 and 2) is read through its header planes as well. */
VX_S32 VgsUsrCheckPlanes(const VIDEO_FRAME_INFO_S *pstImg, VX_BOOL bInput)
{
    const VIDEO_FRAME_S *f = &pstImg->stVFrame;
    /* Pixel format 29 is checked as one plane and every other format as two. Format 23 counts half
       the rows for plane 1. For example, stride 1920 and height 1080 give 2073600 bytes for plane
       0 and 1036800 for plane 1. */
    VX_U32 i, u32Planes = f->enPixelFormat == 29 ? 1 : 2;
    VX_BOOL bHeader = bInput && (f->enCompressMode == 1 || f->enCompressMode == 2);

    for (i = 0; i < u32Planes; i++) {
        VX_U32 u32Rows = (i == 1 && f->enPixelFormat == 23) ? f->u32Height / 2 : f->u32Height;
        VX_U64 u64Len = (VX_U64)f->u32Stride[i] * u32Rows;
        if (!VgsUsrInOneBlock(f->u32PhyAddr[i], u64Len)) {
            VGS_TRACE(3, "illegal param: img plane %d (addr 0x%x, %llu bytes) not in one vb block\n", i,
                      f->u32PhyAddr[i], (unsigned long long)u64Len);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        /* Header planes use the header stride over the same rows. They are checked only for a
           compressed input. */
        u64Len = (VX_U64)f->u32HeaderStride[i] * u32Rows;
        if (bHeader && !VgsUsrInOneBlock(f->u32HeaderPhyAddr[i], u64Len)) {
            VGS_TRACE(3, "illegal param: img header %d (addr 0x%x, %llu bytes) not in one vb block\n", i,
                      f->u32HeaderPhyAddr[i], (unsigned long long)u64Len);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
    }
    return 0;
}

/* The checks run from cheap to costly: null data, then the job, compress support, a linear output,
   an input video format of at most 2, each picture alone, the block bounds of the planes, and
   finally the pair together in the HAL. The zeroed options and two-pass info add the scale with no
   extra settings. */
VX_S32 VGS_UsrAddScaleTask(VX_S32 s32Handle, const VgsTaskData *pstTask)
{
    const VIDEO_FRAME_S *in, *out;
    VgsOnlineOpt stOpt;
    VgsTwoPassInfo stPass;
    VX_S32 s32Ret;

    if (pstTask == VX_NULL) {
        VGS_TRACE(3, "input NULL Ptr\n");
        return VX_ERR_VGS_NULL_PTR;
    }
    s32Ret = VgsUsrJobCheck(s32Handle, VX_FALSE);
    if (s32Ret != 0) {
        return s32Ret;
    }
    in = &pstTask->stImgIn.stVFrame;
    out = &pstTask->stImgOut.stVFrame;
    if (!VGS_HAL_IsSupportCompress() && out->enCompressMode != 0) {
        VGS_TRACE(3, "Task's stImgOut.stVFrame.enCompressMode %d err ,must be COMPRESS_MODE_NONE\n",
                  out->enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (out->enVideoFormat != 0) {
        VGS_TRACE(3, "Task's stImgOut.stVFrame.enVideoFormat %d err ,must be VIDEO_FORMAT_LINEAR\n",
                  out->enVideoFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (in->enVideoFormat > 2) {
        VGS_TRACE(3, "input illegal param: in img VideoFormat %d\n", in->enVideoFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (VGS_CheckImage(&pstTask->stImgIn) != 0) {
        VGS_TRACE(3, "job (%d ) from user check input img err \n", s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (VGS_CheckImage(&pstTask->stImgOut) != 0) {
        VGS_TRACE(3, "job (%d ) from user check output img err \n", s32Handle);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (VgsUsrCheckPlanes(&pstTask->stImgIn, VX_TRUE) != 0 || VgsUsrCheckPlanes(&pstTask->stImgOut, VX_FALSE) != 0) {
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    s32Ret = VGS_HAL_CheckImage(&pstTask->stImgIn, &pstTask->stImgOut);
    if (s32Ret != 0) {
        VGS_TRACE(3, "job (%d) from user hal check input img err \n", s32Handle);
        return s32Ret;
    }
    osal_memset(&stOpt, 0, sizeof(stOpt));
    osal_memset(&stPass, 0, sizeof(stPass));
    return VGS_AddOnlineTaskEx(s32Handle, pstTask, &stOpt, &stPass);
}

/* Only the pictures come from user space; every other field starts at zero or a fixed value. The
   caller module is the user module with channel 0. */
static VX_VOID VgsUsrTaskData(const VgsUsrTask *pstUsr, VgsTaskData *pstTask)
{
    osal_memset(pstTask, 0, sizeof(*pstTask));
    pstTask->u32ImgOwn = VGS_IMG_OWN_LOOKUP;
    pstTask->stImgIn = pstUsr->stImgIn;
    pstTask->stImgOut = pstUsr->stImgOut;
    pstTask->enCallModId = VGS_USR_MOD;
    pstTask->s32CallChnId = 0;
}

long VgsIoctl(unsigned int u32Cmd, unsigned long arg)
{
    VgsJobData stJobData;
    VgsTaskData stTask;
    /* arg is used directly as a pointer to the command's structure. Begin writes the new handle
       through it; the other job commands read a handle from it. */
    VX_S32 *ps32Handle = (VX_S32 *)arg;

    switch (u32Cmd) {
        case VGS_BEGIN_JOB_CTRL:
            osal_memset(&stJobData, 0, sizeof(stJobData));
            stJobData.enJobType = VGS_JOB_TYPE_NORMAL;
            /* The job is opened under the user module id, so the later commands on its handle pass
               VgsUsrJobCheck. */
            return VGS_BeginJob(ps32Handle, 0, VGS_USR_MOD, 0, &stJobData);
        case VGS_CANCEL_JOB_CTRL:
            return VGS_UsrCancelJob(*ps32Handle);
        case VGS_END_JOB_CTRL:
            return VGS_UsrEndJob(*ps32Handle);
        case VGS_ADD_SCALE_TASK_CTRL:
            VgsUsrTaskData((const VgsUsrTask *)arg, &stTask);
            /* The handle comes from the same structure as the pictures. */
            return VGS_UsrAddScaleTask(((const VgsUsrTask *)arg)->s32Handle, &stTask);
        case VGS_ADD_DRAW_LINE_TASK_CTRL: {
            const VgsUsrLineTask *r = (const VgsUsrLineTask *)arg;
            VgsUsrTaskData(&r->stHead, &stTask);
            return VGS_UsrAddDrawlineTask(r->stHead.s32Handle, &stTask, r->astLine, r->u32ArraySize);
        }
        case VGS_ADD_COVER_TASK_CTRL: {
            const VgsUsrCoverTask *r = (const VgsUsrCoverTask *)arg;
            VgsUsrTaskData(&r->stHead, &stTask);
            return VGS_UsrAddCoverTask(r->stHead.s32Handle, &stTask, r->astCover, r->u32ArraySize);
        }
        case VGS_ADD_OSD_TASK_CTRL: {
            const VgsUsrOsdTask *r = (const VgsUsrOsdTask *)arg;
            VgsUsrTaskData(&r->stHead, &stTask);
            return VGS_UsrAddOsdTask(r->stHead.s32Handle, &stTask, r->astOsd, r->u32ArraySize);
        }
        /* An unknown command returns -1. */
        default:
            VGS_TRACE(3, "ERR IOCTL CMD 0x%x\n", u32Cmd);
            return -1;
    }
}

/* The last command out after the state left ready wakes the exit waiting for it. */
static VX_VOID VgsUserLeave(VX_VOID)
{
    /* Only the decrement that reaches 0 while the state is not ready wakes the waiter. Commands
       that end while the module is ready wake nothing. */
    if (osal_atomic_dec_return(&s_stVgsUserRef) == 0 &&
        __atomic_load_n(&g_enVgsModState, __ATOMIC_SEQ_CST) != VGS_MOD_STATE_READY) {
        osal_wakeup(&s_stVgsUserWait);
    }
}

/* The count goes up before the state is read: the exit, which leaves ready and then
 * waits for the count to come back to 0, never frees what a command still uses. */
long VGS_Ioctl(unsigned int u32Cmd, unsigned long arg, void *private_data)
{
    long ret;
    (void)private_data;
    osal_atomic_inc_return(&s_stVgsUserRef);
    if (__atomic_load_n(&g_enVgsModState, __ATOMIC_SEQ_CST) != VGS_MOD_STATE_READY) {
        /* A refused command also leaves through VgsUserLeave, so the count stays balanced on every
           path. */
        VgsUserLeave();
        return VX_ERR_VGS_NOTREADY;
    }
    ret = VgsIoctl(u32Cmd, arg);
    VgsUserLeave();
    return ret;
}
