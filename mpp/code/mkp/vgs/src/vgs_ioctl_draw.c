/* The user device's drawing commands: lines, covers and overlays, each array
 * turned into tasks one element at a time. A failing element ends the command
 * with its code; the tasks added before it stay in the job. */
#include "vgs_check.h"
#include "vgs_hal.h"
#include "vgs_ioctl.h"
#include "vgs_task.h"

/* Handle, task data, readiness and a user job, as the scale command checks them. */
static VX_S32 VgsUsrHeadCheck(VX_S32 s32Handle, const VgsTaskData *pstTask)
{
    if (pstTask == VX_NULL) {
        VGS_TRACE(3, "input NULL Ptr\n");
        return VX_ERR_VGS_NULL_PTR;
    }
    return VgsUsrJobCheck(s32Handle, VX_FALSE);
}

static VX_S32 VgsUsrCompressCheck(const VgsTaskData *pstTask)
{
    VX_U32 u32Mode = pstTask->stImgOut.stVFrame.enCompressMode;
    if (!VGS_HAL_IsSupportCompress() && u32Mode != 0) {
        VGS_TRACE(3, "Task's stImgOut.stVFrame.enCompressMode %d err ,must be COMPRESS_MODE_NONE\n", u32Mode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* The engine writes what user space names: both pictures must lie in its blocks. */
static VX_S32 VgsUsrPicturesCheck(const VgsTaskData *pstTask)
{
    if (VgsUsrCheckPlanes(&pstTask->stImgIn, VX_TRUE) != 0 || VgsUsrCheckPlanes(&pstTask->stImgOut, VX_FALSE) != 0) {
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

VX_S32 VGS_UsrAddDrawlineTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsLine *pstLines, VX_U32 u32Num)
{
    VgsLineOpt stOpt;
    VX_U32 i, k;
    VX_S32 s32Ret = VgsUsrHeadCheck(s32Handle, pstTask);

    if (s32Ret != 0) {
        return s32Ret;
    }
    if (u32Num == 0 || u32Num > VGS_USR_MAX_ARRAY) {
        VGS_TRACE(3, "u32ArraySize:%d is bigger than max_line_array_size:%d, or u32ArraySize is 0!\n", u32Num,
                  VGS_USR_MAX_ARRAY);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if ((s32Ret = VgsUsrCompressCheck(pstTask)) != 0 || (s32Ret = VgsUsrPicturesCheck(pstTask)) != 0) {
        return s32Ret;
    }
    for (i = 0; i < u32Num; i += 4) {
        osal_memset(&stOpt, 0, sizeof(stOpt));
        for (k = 0; k < 4 && i + k < u32Num; k++) {
            stOpt.bLineEn[k] = VX_TRUE;
            stOpt.stLine[k] = pstLines[i + k];
        }
        if ((s32Ret = VGS_AddLineTask(s32Handle, pstTask, &stOpt)) != 0) {
            return s32Ret;
        }
    }
    return 0;
}

/* Covers and overlays on a tile input: element 0 goes from the input to the
 * output, the rest are drawn on the output in place, through uncompressed working
 * pictures; only the last write keeps the output's compress mode. A linear input
 * is its own output and every element keeps the task's pictures. */
static VX_VOID VgsUsrElementTask(const VgsTaskData *pstTask, VX_U32 i, VX_U32 u32Last, VgsTaskData *pstOut)
{
    *pstOut = *pstTask;
    if (pstTask->stImgIn.stVFrame.enVideoFormat == 0) {
        return;
    }
    if (i > 0) {
        pstOut->stImgIn = pstTask->stImgOut;
        pstOut->stImgIn.stVFrame.enCompressMode = 0;
    }
    if (i != u32Last) {
        pstOut->stImgOut.stVFrame.enCompressMode = 0;
    }
}

/* Elements to apply: a tile input applies element 0 even when the count is 0. */
static VX_U32 VgsUsrElementCount(const VgsTaskData *pstTask, VX_U32 u32Num)
{
    return (pstTask->stImgIn.stVFrame.enVideoFormat != 0 && u32Num == 0) ? 1 : u32Num;
}

VX_S32 VGS_UsrAddCoverTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsUsrCover *pstCovers, VX_U32 u32Num)
{
    VgsTaskData stTask;
    VgsCoverOpt stOpt;
    VX_U32 i, u32Count;
    VX_S32 s32Ret = VgsUsrHeadCheck(s32Handle, pstTask);

    if (s32Ret != 0) {
        return s32Ret;
    }
    if (u32Num > VGS_USR_MAX_ARRAY) {
        VGS_TRACE(3, "u32ArraySize:%d is too large, can't do all the cover in one task!\n", u32Num);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if ((s32Ret = VgsUsrCompressCheck(pstTask)) != 0 || (s32Ret = VgsUsrPicturesCheck(pstTask)) != 0) {
        return s32Ret;
    }
    u32Count = VgsUsrElementCount(pstTask, u32Num);
    for (i = 0; i < u32Count; i++) {
        const VgsUsrCover *c = &pstCovers[i];
        osal_memset(&stOpt, 0, sizeof(stOpt));
        stOpt.bCoverEn = VX_TRUE;
        stOpt.enCoverType = c->enCoverType;
        if (c->enCoverType == 0) {
            stOpt.stDstRect = c->stDstRect;
        } else {
            stOpt.stQuadRangle = c->stQuadRangle;
        }
        stOpt.u32Color = c->u32Color;
        VgsUsrElementTask(pstTask, i, u32Count - 1, &stTask);
        if ((s32Ret = VGS_AddCoverTask(s32Handle, &stTask, &stOpt)) != 0) {
            return s32Ret;
        }
    }
    return 0;
}

/* The rows of a bitmap the engine reads: stride apart, each at least as wide as
 * its area in the bitmap's format. */
static VX_S32 VgsUsrBitmapCheck(VX_U32 i, const VgsUsrOsd *o)
{
    VX_U64 u64Row = (VX_U64)o->stRect.u32Width * (o->enPixelFormat == 10 ? 4 : 2);
    VX_U64 u64Len = (u64Row > o->u32Stride ? u64Row : o->u32Stride);

    if (o->stRect.u32Height > 1) {
        u64Len += (VX_U64)o->u32Stride * (o->stRect.u32Height - 1);
    }
    if (!VgsUsrInOneBlock(o->u32PhyAddr, u64Len)) {
        VGS_TRACE(3, "illegal param: osd %u bitmap (addr 0x%x, %llu bytes) not in one vb block\n", i, o->u32PhyAddr,
                  (unsigned long long)u64Len);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

VX_S32 VGS_UsrAddOsdTask(VX_S32 s32Handle, const VgsTaskData *pstTask, const VgsUsrOsd *pstOsds, VX_U32 u32Num)
{
    VgsTaskData stTask;
    VgsOsdOpt stOpt;
    VX_U32 i, u32Count;
    VX_S32 s32Ret = VgsUsrHeadCheck(s32Handle, pstTask);

    if (s32Ret != 0) {
        return s32Ret;
    }
    if (u32Num > VGS_USR_MAX_ARRAY) {
        VGS_TRACE(3, "u32ArraySize:%d is too large, can't do all the osd in one task!\n", u32Num);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstTask->stImgOut.stVFrame.enCompressMode != 0) {
        VGS_TRACE(3, "Task's stImgOut.stVFrame.enCompressMode %d err ,must be COMPRESS_MODE_NONE\n",
                  pstTask->stImgOut.stVFrame.enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if ((s32Ret = VgsUsrPicturesCheck(pstTask)) != 0) {
        return s32Ret;
    }
    u32Count = VgsUsrElementCount(pstTask, u32Num);
    for (i = 0; i < u32Count; i++) {
        const VgsUsrOsd *o = &pstOsds[i];
        /* An alpha cut to its low byte would draw something else than asked:
         * refused, on every element. */
        if (o->enPixelFormat == 8 && (o->u32BgAlpha > 255 || o->u32FgAlpha > 255)) {
            VGS_TRACE(3, "astVgsAddOsd[%d], bgalpha %u or fgalpha %u error, must be [0,255]\n", i, o->u32BgAlpha,
                      o->u32FgAlpha);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        if ((s32Ret = VgsUsrBitmapCheck(i, o)) != 0) {
            return s32Ret;
        }
        osal_memset(&stOpt, 0, sizeof(stOpt));
        stOpt.bOsdEn = VX_TRUE;
        stOpt.u32Word4 = 255;
        stOpt.u32PhyAddr = o->u32PhyAddr;
        stOpt.enPixelFormat = o->enPixelFormat;
        stOpt.u32Stride = o->u32Stride;
        if (o->enPixelFormat == 8) {
            stOpt.bAlphaExt1555 = VX_TRUE;
            stOpt.u8BgAlpha = (VX_U8)o->u32BgAlpha;
            stOpt.u8FgAlpha = (VX_U8)o->u32FgAlpha;
        }
        stOpt.stRect = o->stRect;
        VgsUsrElementTask(pstTask, i, u32Count - 1, &stTask);
        if ((s32Ret = VGS_AddOSDTask(s32Handle, &stTask, &stOpt)) != 0) {
            return s32Ret;
        }
    }
    return 0;
}
