/* Online tasks: one engine pass that scales, crops, masks, overlays, letterboxes,
 * sharpens and adjusts contrast; and the two-pass scale through a borrowed block. */
#include "vgs_task_online.h"

#include "vgs_check.h"
#include "vgs_complete.h"
#include "vgs_hal.h"

/* Format values matched against enPixelFormat in VgsFmtBytes; only these three yield a nonzero
   block size. */
#define VGS_FMT_422 22u
#define VGS_FMT_420 23u
#define VGS_FMT_400 29u

/* One option record shared by every VGS_Add2ScaleTask call. It is zeroed first and given to both
   passes, so those tasks carry no cover, overlay or crop options. */
VgsOnlineOpt g_stOnlineOpt;

/* Carries the caller's options, the pass info and the enabled cover and overlay counts from
   VgsAddOnline into VgsFillOnline as the fill context. */
typedef struct {
    const VgsOnlineOpt *pstOpt;
    const VgsTwoPassInfo *pstPass;
    VX_U32 u32CoverNum;
    VX_U32 u32OsdNum;
} VgsOnlineFill;

/* When covers are on, the cover count must be 1 to 4; when overlays are on, the overlay count must
   be 1 to 8. Each overlay whose bOsdEn is exactly 1 is then fitted into the crop size when
   cropping, or into the picture otherwise. pUnused is ignored. */
VX_S32 VGS_AdjustOnlineRect(const VIDEO_FRAME_INFO_S *pstIn, const VX_VOID *pUnused, VgsOnlineOpt *pstOpt,
                            VX_U32 u32CoverNum, VX_U32 u32OsdNum)
{
    VX_U32 i, u32W = pstIn->stVFrame.u32Width, u32H = pstIn->stVFrame.u32Height;
    (void)pUnused;
    if (pstOpt->bCover && (u32CoverNum < 1 || u32CoverNum > 4)) {
        VGS_TRACE(3, "illegal param: u32CoverNum(%d) err, should be [1,4]\n", u32CoverNum);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (!pstOpt->bOsd) {
        return 0;
    }
    if (u32OsdNum < 1 || u32OsdNum > 8) {
        VGS_TRACE(3, "illegal param: u32OsdNum(%d) err, should be [1,8]\n", u32OsdNum);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* For example, with a 640×480 crop, an overlay at x 600 with width 100 is cut to width 40, and
       one at x 700 is switched off. */
    if (pstOpt->bCrop) {
        u32W = pstOpt->stCropRect.u32Width;
        u32H = pstOpt->stCropRect.u32Height;
    }
    for (i = 0; i < 8; i++) {
        VgsRect *r = &pstOpt->astOsd[i].stRect;
        if (pstOpt->astOsd[i].bOsdEn != 1) {
            continue;
        }
        /* Inside the picture but beyond the crop: nothing of it is left to draw, and
         * shortening it would give a negative size. */
        if ((VX_U32)r->s32X >= u32W || (VX_U32)r->s32Y >= u32H) {
            pstOpt->astOsd[i].bOsdEn = VX_FALSE;
            VGS_TRACE(4, "vgs online task, all the osd area of osd:%d is out of image!\n", i);
            continue;
        }
        if ((VX_U32)r->s32X + r->u32Width > u32W) {
            r->u32Width = u32W - (VX_U32)r->s32X;
        }
        if ((VX_U32)r->s32Y + r->u32Height > u32H) {
            r->u32Height = u32H - (VX_U32)r->s32Y;
        }
    }
    return 0;
}

/* Copies the counts, options and pass mode into the node; only a second pass also gets the
   borrowed block and the caller's original input picture. Covers and overlays starting outside the
   input are switched off. VGS_AdjustOnlineRect then fits the overlays on the node copy, and its
   return value is ignored. */
static VX_VOID VgsFillOnline(VgsTaskNode *pstNode, const VX_VOID *pCtx)
{
    const VgsOnlineFill *f = pCtx;
    VgsOnlineOpt *o = &pstNode->stOpt.stOnlineOpt;
    VX_U32 i, u32W = pstNode->stTask.stImgIn.stVFrame.u32Width, u32H = pstNode->stTask.stImgIn.stVFrame.u32Height;

    pstNode->stOpt.u32CoverNum = f->u32CoverNum;
    pstNode->stOpt.u32OsdNum = f->u32OsdNum;
    osal_memcpy(o, f->pstOpt, sizeof(*o));
    pstNode->stOpt.u32PassMode = f->pstPass->u32PassMode;
    if (f->pstPass->u32PassMode == VGS_PASS_SECOND) {
        pstNode->s32TmpBlk = f->pstPass->s32TmpBlk;
        pstNode->stOpt.stCallerImgIn = f->pstPass->stCallerImgIn;
    }
    for (i = 0; i < 4; i++) {
        if (o->astCover[i].bCoverEn == 1 &&
            ((VX_U32)o->astCover[i].stDstRect.s32X >= u32W || (VX_U32)o->astCover[i].stDstRect.s32Y >= u32H)) {
            o->astCover[i].bCoverEn = VX_FALSE;
            VGS_TRACE(4, "vgs online task, all the cover area of cover:%d is out of image!\n", i);
        }
    }
    for (i = 0; i < 8; i++) {
        if (o->astOsd[i].bOsdEn == 1 &&
            ((VX_U32)o->astOsd[i].stRect.s32X >= u32W || (VX_U32)o->astOsd[i].stRect.s32Y >= u32H)) {
            o->astOsd[i].bOsdEn = VX_FALSE;
            VGS_TRACE(4, "vgs online task, all the osd area of osd:%d is out of image!\n", i);
        }
    }
    (void)VGS_AdjustOnlineRect(&pstNode->stTask.stImgIn, VX_NULL, o, f->u32CoverNum, f->u32OsdNum);
}

/* Rejects bypass jobs and checks both pictures through the driver and the engine. It counts the
   enabled covers (of 4) and overlays (of 8) into pstFill, then checks the options against those
   counts. *ppstJob is set only when everything passes. */
static VX_S32 VgsCheckOnline(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsOnlineOpt *pstOpt, VgsJob **ppstJob,
                             VgsOnlineFill *pstFill)
{
    VgsJob *pstJob;
    const VIDEO_FRAME_INFO_S *in, *out;
    VX_U32 i;
    VX_S32 s32Ret = VGS_CheckJobHead(s32Handle, pstOpt == VX_NULL ? VX_NULL : pstTask, &pstJob);
    if (s32Ret != 0) {
        return s32Ret;
    }
    if (pstJob->stJobData.enJobType == VGS_JOB_TYPE_BYPASS) {
        VGS_TRACE(3, "The online task cannot add to a %s job .\n", g_stJobTypeName[VGS_JOB_TYPE_BYPASS]);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    in = &pstTask->stImgIn;
    out = &pstTask->stImgOut;
    /* Either failure becomes VX_ERR_VGS_ILLEGAL_PARAM; the codes those checks returned are
       dropped. */
    if (VGS_CheckOnlineImage(in) != 0 || VGS_HAL_CheckImage(in, out) != 0) {
        VGS_TRACE(3, "job (%d ) from mod[%d] dev[%d] check input img err \n", s32Handle, pstJob->enModId,
                  pstJob->s32ChnId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (VGS_HAL_CheckOnlineImage(in, out) != 0) {
        VGS_TRACE(3, "job (%d) from mod[%d] dev[%d] hal check input img err \n", s32Handle, pstJob->enModId,
                  pstJob->s32ChnId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Both counts are reset before summing, because pstFill arrives uninitialised from
       VgsAddOnline. */
    pstFill->u32CoverNum = pstFill->u32OsdNum = 0;
    for (i = 0; i < 4; i++) {
        pstFill->u32CoverNum += pstOpt->astCover[i].bCoverEn != 0;
    }
    for (i = 0; i < 8; i++) {
        pstFill->u32OsdNum += pstOpt->astOsd[i].bOsdEn != 0;
    }
    s32Ret = VGS_CheckOnlineInfo(in, out, pstOpt, pstFill->u32CoverNum, pstFill->u32OsdNum);
    if (s32Ret != 0) {
        VGS_TRACE(3, "job (%d ) from mod[%d] dev[%d] check online info err \n", s32Handle, pstJob->enModId,
                  pstJob->s32ChnId);
        return s32Ret;
    }
    s32Ret = VGS_HAL_OnlineCheckImage(in, out, pstOpt);
    if (s32Ret != 0) {
        VGS_TRACE(3, "job (%d) from mod[%d] dev[%d] hal check online task err \n", s32Handle, pstJob->enModId,
                  pstJob->s32ChnId);
        return s32Ret;
    }
    *ppstJob = pstJob;
    return 0;
}

static VX_U32 VgsArea(const VIDEO_FRAME_INFO_S *pstImg)
{
    /* Width times height in 32-bit arithmetic; it is used to add and later subtract the same work
       amounts. */
    return pstImg->stVFrame.u32Width * pstImg->stVFrame.u32Height;
}

/* Checks the task, adds the node, then under g_stVgsLock counts a video-process task and may flag
   the job for the video-process engine. The input and output picture areas are added as work. When
   ppstNode is given, it receives the node so a caller can take it back. */
static VX_S32 VgsAddOnline(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsOnlineOpt *pstOpt,
                           const VgsTwoPassInfo *pstPass, VgsTaskNode **ppstNode)
{
    unsigned long flags;
    VgsJob *pstJob;
    VgsOnlineFill stFill;
    VX_S32 s32Ret = VgsCheckOnline(s32Handle, pstTask, pstOpt, &pstJob, &stFill);
    if (s32Ret != 0) {
        return s32Ret;
    }
    stFill.pstOpt = pstOpt;
    stFill.pstPass = pstPass;
    s32Ret = VGS_AddTaskNodeEx(pstJob, pstTask, VGS_TASK_TYPE_ONLINE, VgsFillOnline, &stFill, ppstNode);
    if (s32Ret != 0) {
        return s32Ret;
    }
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    pstJob->s32VpssTaskNum++;
    /* The 2-D engine draws one overlay area a pass: more go to the video-process engine. */
    if (stFill.u32OsdNum > 1 || stFill.u32CoverNum > 4) {
        pstJob->bNeedVpss = VX_TRUE;
    }
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    VGS_AddJobProcArea(&pstJob->stProcInfo, VgsArea(&pstTask->stImgIn), VgsArea(&pstTask->stImgOut));
    return 0;
}

VX_S32 VGS_AddOnlineTaskEx(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsOnlineOpt *pstOpt,
                           const VgsTwoPassInfo *pstPass)
{
    return VgsAddOnline(s32Handle, pstTask, pstOpt, pstPass, VX_NULL);
}

VX_S32 VGS_AddOnlineTask(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsOnlineOpt *pstOpt)
{
    VgsTwoPassInfo stPass;
    osal_memset(&stPass, 0, sizeof(stPass));
    /* A plain online task gets an all-zero pass record, so VgsFillOnline skips the second-pass
       fields. */
    return VgsAddOnline(s32Handle, pstTask, pstOpt, &stPass, VX_NULL);
}

/* Takes a first pass back off its job when the second cannot follow: alone it would
 * write into a block given back at once. */
static VX_VOID VgsTakeBackNode(VX_S32 s32Handle, VgsTaskNode *pstNode)
{
    unsigned long flags;
    VgsJob *pstJob = g_pstVgsCtx->ppstJobIndex[s32Handle];

    VGS_VbSubImg(pstNode, &pstNode->stTask.stImgIn, "inimg");
    VGS_VbSubImg(pstNode, &pstNode->stTask.stImgOut, "Outimg");
    pstJob->stProcInfo.s32TaskNum--;
    pstJob->stProcInfo.u32InSize -= VgsArea(&pstNode->stTask.stImgIn);
    pstJob->stProcInfo.u32OutSize -= VgsArea(&pstNode->stTask.stImgOut);
    osal_spin_lock_irqsave(&g_stVgsLock, &flags);
    osal_list_del(&pstNode->stList);
    pstJob->s32TaskNum--;
    pstJob->s32VpssTaskNum--;
    VGS_PutTaskToFreeList(&g_pstVgsCtx->stTaskPool, pstNode);
    osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
}

/* Returns the bytes needed for a picture of this stride and height: 1.5, 2 or 1 bytes per stride
   unit for the three known formats, and 0 for any other. For example, stride 640 and height 360
   give 345600, 460800 or 230400. */
static VX_U32 VgsFmtBytes(VX_U32 u32Fmt, VX_U32 u32Stride, VX_U32 u32Height)
{
    switch (u32Fmt) {
        case VGS_FMT_420:
            return u32Stride * u32Height * 3 / 2;
        case VGS_FMT_422:
            return u32Stride * u32Height * 2;
        case VGS_FMT_400:
            return u32Stride * u32Height;
        default:
            return 0;
    }
}

/* When the driver reports that one pass is enough, adds one online task with zeroed options.
   Otherwise it borrows a block for an intermediate picture, adds a first pass into it and a second
   pass from it to the caller's output. On failure after borrowing, the block's user is dropped and
   any first pass already added is taken back. */
VX_S32 VGS_Add2ScaleTask(VX_S32 s32Handle, const VgsTaskData *pstTask)
{
    const VX_EXPORT_FN *pVb = CMPI_GetModuleFuncById(VX_ID_VB);
    const VX_EXPORT_FN *pSys = CMPI_GetModuleFuncById(VX_ID_SYS);
    VX_MPP_CHN_S stChn = {VX_ID_VGS_MOD, 0, 0};
    const VX_CHAR *pszZone = VX_NULL;
    VgsTaskData stLocal;
    VgsTwoPassInfo stPass;
    VgsSize stIn, stOut;
    VgsTaskNode *pstFirst = VX_NULL;
    VX_U32 u32W, u32H, u32Stride, u32Size, u32OutSize, hBlk, u32Pool, u32Phys;
    VIDEO_FRAME_S *t;
    VX_S32 s32Ret;

    if (pstTask == VX_NULL) {
        VGS_TRACE(3, "input NULL Ptr\n");
        return VX_ERR_VGS_NULL_PTR;
    }
    /* The work is done on a copy, so the caller's task record is never changed. */
    osal_memcpy(&stLocal, pstTask, sizeof(stLocal));
    osal_memset(&g_stOnlineOpt, 0, sizeof(g_stOnlineOpt));
    osal_memset(&stPass, 0, sizeof(stPass));
    stIn.u32Width = pstTask->stImgIn.stVFrame.u32Width;
    stIn.u32Height = pstTask->stImgIn.stVFrame.u32Height;
    stOut.u32Width = pstTask->stImgOut.stVFrame.u32Width;
    stOut.u32Height = pstTask->stImgOut.stVFrame.u32Height;
    if (!VGS_DRV_IsNeed2Scale(&stIn, &stOut)) {
        return VGS_AddOnlineTaskEx(s32Handle, &stLocal, &g_stOnlineOpt, &stPass);
    }
    VGS_DRV_CalTempSize(&u32W, &u32H, &stIn, &stOut);
    /* Stride is rounded up to a multiple of 16; for example, width 1000 gives 1008. */
    u32Stride = (u32W + 15u) & ~15u;
    /* The zone name stays null when the system module is not available. */
    if (pSys != VX_NULL) {
        (void)((FN_SYS_GetMmzName)pSys[SYS_SLOT_GET_MMZ_NAME])(&stChn, &pszZone);
    }
    /* An input format without a known size is refused before any block is borrowed. */
    u32Size = VgsFmtBytes(pstTask->stImgIn.stVFrame.enPixelFormat, u32Stride, u32H);
    if (u32Size == 0) {
        VGS_TRACE(3, "input illegal param: in img fmt %d\n", pstTask->stImgIn.stVFrame.enPixelFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* The temporary picture takes the output's format: a 4:2:2 one from a 4:2:0
     * input needs the larger block. */
    u32OutSize = VgsFmtBytes(pstTask->stImgOut.stVFrame.enPixelFormat, u32Stride, u32H);
    if (u32OutSize > u32Size) {
        u32Size = u32OutSize;
    }
    /* A missing buffer module is treated as a failed allocation. */
    hBlk = (pVb == VX_NULL) ? VB_INVALID_HANDLE
                            : ((FN_VB_GetBlkBySize)pVb[VB_SLOT_GET_BLK_BY_SIZE])(u32Size, VGS_VB_USER, pszZone);
    if (hBlk == VB_INVALID_HANDLE) {
        VGS_TRACE(3, "Get VB(%dByte) fail\n", u32Size);
        return VX_ERR_VGS_NOMEM;
    }
    u32Pool = ((FN_VB_HandleToU32)pVb[VB_SLOT_HANDLE_TO_POOL])(hBlk);
    u32Phys = ((FN_VB_HandleToU32)pVb[VB_SLOT_HANDLE_TO_PHYS])(hBlk);
    t = &stLocal.stImgOut.stVFrame;
    t->u32Width = u32W;
    t->u32Height = u32H;
    t->u32Stride[0] = t->u32Stride[1] = t->u32Stride[2] = u32Stride;
    stLocal.stImgOut.u32PoolId = u32Pool;
    t->u32PhyAddr[0] = u32Phys;
    /* The chroma planes start right after the luma plane, at base plus stride times height, and
       planes 1 and 2 share that address. */
    t->u32PhyAddr[1] = t->u32PhyAddr[2] = u32Phys + u32Stride * u32H;
    t->pVirAddr[0] = ((FN_VB_HandleToKernAddr)pVb[VB_SLOT_HANDLE_TO_KERN])(hBlk);
    /* A null kernel address for the block leaves all three virtual addresses null. */
    t->pVirAddr[1] = t->pVirAddr[2] = t->pVirAddr[0] == VX_NULL ? VX_NULL : (VX_U8 *)t->pVirAddr[0] + u32Stride * u32H;

    /* The first pass gets no callback; only the second pass carries the caller's callback. */
    stLocal.pCallBack = VX_NULL;
    /* The block handle is left at zero for the first pass, so only the second pass node records
       the borrowed block. */
    stPass.s32TmpBlk = 0;
    stPass.u32PassMode = VGS_PASS_FIRST;
    s32Ret = VgsAddOnline(s32Handle, &stLocal, &g_stOnlineOpt, &stPass, &pstFirst);
    if (s32Ret == 0) {
        stPass.s32TmpBlk = (VX_S32)hBlk;
        stPass.u32PassMode = VGS_PASS_SECOND;
        stPass.stCallerImgIn = pstTask->stImgIn;
        /* The second pass reads the intermediate picture and writes the caller's real output,
           while stCallerImgIn keeps the original input. */
        stLocal.stImgIn = stLocal.stImgOut;
        stLocal.stImgOut = pstTask->stImgOut;
        stLocal.pCallBack = pstTask->pCallBack;
        s32Ret = VgsAddOnline(s32Handle, &stLocal, &g_stOnlineOpt, &stPass, VX_NULL);
        if (s32Ret != 0) {
            VgsTakeBackNode(s32Handle, pstFirst);
        }
    }
    /* On any failure the borrowed block's user is dropped here; on success the second pass node
       carries the block handle instead. */
    if (s32Ret != 0) {
        (void)((FN_VB_User)pVb[VB_SLOT_SUB_USER])(u32Pool, u32Phys, VGS_VB_USER);
    }
    return s32Ret;
}
