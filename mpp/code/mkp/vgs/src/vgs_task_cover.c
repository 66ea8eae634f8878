/* The cover task: its checks, the fitting of the area to the picture, and the work
 * it counts. */
#include "vgs_task.h"

#include "vgs_check.h"

/* Pixel-format value that VGS_CheckTaskJob refuses on either picture; it is compared directly
   against enPixelFormat. */
#define VGS_FMT_400 29u

/* Steps S5 to S8 of a picture task, logged under the operation's name. */
VX_S32 VGS_CheckTaskJob(const char *pszOp, const char *pszTask, const VgsJob *pstJob, const VgsTaskData *pstTask,
                        VX_BOOL bNormalOnly)
{
    VX_U32 enType = pstJob->stJobData.enJobType;

    /* With bNormalOnly set, only a normal job is accepted; otherwise every job type except bypass
       is accepted. The index into the type-name table is clamped to VGS_JOB_TYPE_BUTT, so an
       out-of-range type never indexes past that entry. */
    if (bNormalOnly ? enType != VGS_JOB_TYPE_NORMAL : enType == VGS_JOB_TYPE_BYPASS) {
        VGS_TRACE_AS(3, pszOp, "The %s task cannot add to a %s job .\n", pszTask,
                     g_stJobTypeName[enType < VGS_JOB_TYPE_BUTT ? enType : VGS_JOB_TYPE_BUTT]);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* The task must come from the module and channel that own the job. The two fields are tested
       separately so the log names the one that differs. */
    if (pstTask->enCallModId != pstJob->enModId) {
        VGS_TRACE_AS(3, pszOp, "input illegal param: task callmodid %d (not equal job modid:%d)\n",
                     pstTask->enCallModId, pstJob->enModId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstTask->s32CallChnId != pstJob->s32ChnId) {
        VGS_TRACE_AS(3, pszOp, "input illegal param: task devid %d (not equal job devid:%d)\n", pstTask->s32CallChnId,
                     pstJob->s32ChnId);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Either picture in this format fails the check, whatever the other picture's format is. */
    if (pstTask->stImgIn.stVFrame.enPixelFormat == VGS_FMT_400 ||
        pstTask->stImgOut.stVFrame.enPixelFormat == VGS_FMT_400) {
        VGS_TRACE_AS(3, pszOp, "input or output illegal param: in img fmt %d, out img fmt %d\n",
                     pstTask->stImgIn.stVFrame.enPixelFormat, pstTask->stImgOut.stVFrame.enPixelFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* Check G: a drawing task's output has the input's geometry and format. */
VX_S32 VGS_CheckSameImage(const char *pszOp, VX_S32 s32Handle, const VgsJob *pstJob, const VgsTaskData *pstTask)
{
    const VIDEO_FRAME_S *in = &pstTask->stImgIn.stVFrame;
    const VIDEO_FRAME_S *out = &pstTask->stImgOut.stVFrame;

    /* Only the first two stride entries are compared; a third plane's stride is not checked. A
       size mismatch is reported before a format mismatch, so a task wrong in both logs only the
       first. */
    if (in->u32Width != out->u32Width || in->u32Height != out->u32Height || in->u32Stride[0] != out->u32Stride[0] ||
        in->u32Stride[1] != out->u32Stride[1]) {
        VGS_TRACE_AS(3, pszOp,
                     "job(%d) from mod[%d] dev[%d] input img(w:%d, h:%d, stride0:%d, stride1:%d) not the same with "
                     "out img(w:%d, h:%d, stride0:%d, stride1:%d)\n",
                     s32Handle, pstJob->enModId, pstJob->s32ChnId, in->u32Width, in->u32Height, in->u32Stride[0],
                     in->u32Stride[1], out->u32Width, out->u32Height, out->u32Stride[0], out->u32Stride[1]);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (in->enPixelFormat != out->enPixelFormat) {
        VGS_TRACE_AS(3, pszOp, "job(%d) from mod[%d] dev[%d] input pixelformat(%d) not the same with out pixelformat(%d)\n",
                     s32Handle, pstJob->enModId, pstJob->s32ChnId, in->enPixelFormat, out->enPixelFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* Runs the cover checks in a fixed order and stops at the first failure. *ppstJob is written only
   when every check passes, so callers must not read it on error. A null pstCover reaches
   VGS_CheckJobHead as a null task, and pstCover is first dereferenced only after VGS_CheckCover. */
static VX_S32 VgsCheckCoverTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsCoverOpt *pstCover,
                                VgsJob **ppstJob)
{
    static const char *const op = "VGS_AddCoverTask";
    const VIDEO_FRAME_INFO_S *in = &pstTask->stImgIn;
    const VIDEO_FRAME_INFO_S *out = &pstTask->stImgOut;
    VgsJob *pstJob;
    VX_S32 s32Ret = VGS_CheckJobHead(s32Handle, pstCover == VX_NULL ? VX_NULL : pstTask, &pstJob);

    if (s32Ret == 0) {
        s32Ret = VGS_CheckTaskJob(op, "cover", pstJob, pstTask, VX_FALSE);
    }
    if (s32Ret == 0) {
        s32Ret = VGS_CheckImage(in);
    }
    /* The head, job and input-image failures are returned without a line of their own here; each
       later failure adds a line naming the job. */
    if (s32Ret != 0) {
        return s32Ret;
    }
    if ((s32Ret = VGS_HAL_CheckImage(in, out)) != 0) {
        VGS_TRACE_AS(3, op, "job (%d) from mod[%d] dev[%d] hal check input img err \n", s32Handle, pstJob->enModId,
                     pstJob->s32ChnId);
        return s32Ret;
    }
    if ((s32Ret = VGS_CheckCover(pstCover)) != 0) {
        return s32Ret;
    }
    /* Hollow four-point covers (type 1 without bSolid) need a zero video format on the input and a
       zero compress mode on both pictures. Solid four-point covers and rectangle covers skip these
       tests. */
    if (pstCover->enCoverType == 1 && !pstCover->stQuadRangle.bSolid) {
        if (in->stVFrame.enVideoFormat != 0) {
            VGS_TRACE_AS(3, op, "hollow cover task input img video format:%d is not support!\n",
                         in->stVFrame.enVideoFormat);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if (in->stVFrame.enCompressMode != 0) {
            VGS_TRACE_AS(3, op, "hollow cover task input img compress mode:%d is not support!\n",
                         in->stVFrame.enCompressMode);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if (out->stVFrame.enCompressMode != 0) {
            VGS_TRACE_AS(3, op, "hollow cover task output img compress mode:%d is not support!\n",
                         out->stVFrame.enCompressMode);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
    }
    if ((s32Ret = VGS_HAL_CoverCheckImage(in, out, pstCover)) != 0) {
        VGS_TRACE_AS(3, op, "job(%d) from mod[%d] dev[%d] check cover param err \n", s32Handle, pstJob->enModId,
                     pstJob->s32ChnId);
        return s32Ret;
    }
    /* The cover is drawn on a picture of the input's geometry, so the output must match the input
       in size, first two strides and format. */
    if ((s32Ret = VGS_CheckSameImage(op, s32Handle, pstJob, pstTask)) != 0) {
        return s32Ret;
    }
    *ppstJob = pstJob;
    return 0;
}

/* Fits one axis of a rectangle cover to the picture. A cover lying wholly before
 * the picture by more than its own size is left as the caller gave it: shortening
 * would store a negative size in the caller's record. */
static VX_VOID VgsFitCoverAxis(VX_S32 *ps32Pos, VX_U32 *pu32Len, VX_U32 u32Size)
{
    /* The end is formed in 64 bits so a large length added to the position cannot wrap. */
    VX_S64 s64End = (VX_S64)*ps32Pos + *pu32Len;

    /* For a negative start whose end lies past zero, the part before zero is cut off: pos -10 and
       len 30 give pos 0 and len 20. An end at or before zero leaves the axis unchanged. This
       branch does not trim the far end; VgsFillCover does that on the node copy. */
    if (*ps32Pos < 0 && s64End != 0) {
        if (s64End > 0) {
            *pu32Len = (VX_U32)s64End;
            *ps32Pos = 0;
        }
    } else if ((VX_U32)*ps32Pos < u32Size && (VX_U32)*ps32Pos + *pu32Len > u32Size) {
        *pu32Len = u32Size - (VX_U32)*ps32Pos;
    }
}

/* Switches off only the node's copy of the options; the caller's record keeps bCoverEn as it was. */
static VX_VOID VgsCoverOff(VgsCoverOpt *pstCopy)
{
    pstCopy->bCoverEn = VX_FALSE;
    VGS_TRACE(4, "vgs cover task, all the cover area is out of image!\n");
}

/* Fill callback handed to VGS_AddTaskNodeEx. It copies the caller's cover options into the node,
   then either trims the rectangle to the picture or disables the node's cover when nothing of it
   starts inside. */
static VX_VOID VgsFillCover(VgsTaskNode *pstNode, const VX_VOID *pCtx)
{
    VgsCoverOpt *c = &pstNode->stOpt.stCoverOpt;
    VX_U32 u32W = pstNode->stTask.stImgIn.stVFrame.u32Width;
    VX_U32 u32H = pstNode->stTask.stImgIn.stVFrame.u32Height;
    VX_U32 i;

    osal_memcpy(c, pCtx, sizeof(*c));
    if (c->enCoverType == 1) {
        /* A four-point cover stays on if any one corner lies inside the picture. Casting to
           unsigned turns negative coordinates into large values that fail the test. A cover whose
           four corners all lie outside is switched off even if its edges cross the picture. */
        for (i = 0; i < 4; i++) {
            if ((VX_U32)c->stQuadRangle.stPoint[i].s32X < u32W && (VX_U32)c->stQuadRangle.stPoint[i].s32Y < u32H) {
                return;
            }
        }
        VgsCoverOff(c);
        return;
    }
    /* The rectangle stays on only if its start is inside the picture and its end is past zero.
       After VgsFitCoverAxis, a negative start remains only when the cover lies wholly before the
       picture, and the cast then fails the first test. */
    if ((VX_U32)c->stDstRect.s32X < u32W && (VX_U32)c->stDstRect.s32Y < u32H &&
        (VX_S64)c->stDstRect.s32X + c->stDstRect.u32Width > 0 && (VX_S64)c->stDstRect.s32Y + c->stDstRect.u32Height > 0) {
        /* Trims the far edges. For example, x 0 and width 190 in a 120-wide picture become width
           120, which covers what the negative-start fit left untrimmed. */
        if ((VX_U32)c->stDstRect.s32X + c->stDstRect.u32Width > u32W) {
            c->stDstRect.u32Width = u32W - (VX_U32)c->stDstRect.s32X;
        }
        if ((VX_U32)c->stDstRect.s32Y + c->stDstRect.u32Height > u32H) {
            c->stDstRect.u32Height = u32H - (VX_U32)c->stDstRect.s32Y;
        }
        return;
    }
    VgsCoverOff(c);
}

/* Counts the bounding box of the four points, with each side widened by 2, as both input and
   output work. A nonzero compress mode counts the full picture width instead of the box width. For
   example, points spanning x 10..50 and y 20..40 give 42 × 22 = 924, or 22 × u32Width when
   compressed. */
VX_VOID VGS_AddQuadRangleCoverJobProcArea(VgsJobProcInfo *pstInfo, VX_U32 u32Width, const VgsQuadRangle *pstQuad,
                                          VX_U32 u32CompressMode)
{
    VX_S32 s32MinX = pstQuad->stPoint[0].s32X, s32MaxX = s32MinX;
    VX_S32 s32MinY = pstQuad->stPoint[0].s32Y, s32MaxY = s32MinY;
    VX_U32 i, u32H, u32Area;

    for (i = 1; i < 4; i++) {
        const VgsPoint *p = &pstQuad->stPoint[i];
        s32MinX = p->s32X < s32MinX ? p->s32X : s32MinX;
        s32MaxX = p->s32X > s32MaxX ? p->s32X : s32MaxX;
        s32MinY = p->s32Y < s32MinY ? p->s32Y : s32MinY;
        s32MaxY = p->s32Y > s32MaxY ? p->s32Y : s32MaxY;
    }
    u32H = (VX_U32)(s32MaxY - s32MinY + 2);
    u32Area = u32CompressMode != 0 ? u32Width * u32H : u32H * (VX_U32)(s32MaxX - s32MinX + 2);
    VGS_AddJobProcArea(pstInfo, u32Area, u32Area);
}

/* Rectangle covers are fitted in the caller's own pstCover record before it is copied into the
   node, so the caller sees the fitted position and size. */
VX_S32 VGS_AddCoverTask(VX_S32 s32Handle, const VgsTaskData *pstTask, VgsCoverOpt *pstCover)
{
    unsigned long flags;
    const VIDEO_FRAME_S *in;
    const VgsCoverOpt *c;
    VgsTaskNode *pstNode;
    VgsJob *pstJob;
    VX_U32 u32Area;
    VX_S32 s32Ret = VgsCheckCoverTask(s32Handle, pstTask, pstCover, &pstJob);

    if (s32Ret != 0) {
        return s32Ret;
    }
    in = &pstTask->stImgIn.stVFrame;
    if (pstCover->enCoverType == 0) {
        VgsFitCoverAxis(&pstCover->stDstRect.s32X, &pstCover->stDstRect.u32Width, in->u32Width);
        VgsFitCoverAxis(&pstCover->stDstRect.s32Y, &pstCover->stDstRect.u32Height, in->u32Height);
    }
    s32Ret = VGS_AddTaskNodeEx(pstJob, pstTask, VGS_TASK_TYPE_COVER, VgsFillCover, pstCover, &pstNode);
    if (s32Ret != 0) {
        return s32Ret;
    }
    c = &pstNode->stOpt.stCoverOpt;
    /* Rectangle covers and solid four-point covers raise s32VpssTaskNum under g_stVgsLock; hollow
       four-point covers do not. For type 0 the short-circuit skips reading bSolid. */
    if (c->enCoverType == 0 || c->stQuadRangle.bSolid) {
        osal_spin_lock_irqsave(&g_stVgsLock, &flags);
        pstJob->s32VpssTaskNum++;
        osal_spin_unlock_irqrestore(&g_stVgsLock, &flags);
    }
    /* Counted work reads the node copy, so a cover switched off by VgsFillCover is still counted.
       A nonzero input video format counts the whole picture, and a four-point cover counts its
       widened box. A rectangle counts its height times its width, or times the picture width when
       compressed. For example, 100×50 gives 5000, or 50 × 1920 = 96000 compressed. */
    if (in->enVideoFormat != 0) {
        u32Area = in->u32Width * in->u32Height;
    } else if (c->enCoverType == 1) {
        VGS_AddQuadRangleCoverJobProcArea(&pstJob->stProcInfo, in->u32Width, &c->stQuadRangle, in->enCompressMode);
        return 0;
    } else {
        u32Area = c->stDstRect.u32Height * (in->enCompressMode != 0 ? in->u32Width : c->stDstRect.u32Width);
    }
    VGS_AddJobProcArea(&pstJob->stProcInfo, u32Area, u32Area);
    return 0;
}
