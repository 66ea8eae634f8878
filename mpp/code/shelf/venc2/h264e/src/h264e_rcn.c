/* Reconstruction pictures: taking and releasing the current one from the channel's
 * pools (or the user's attached pool), pool growth for a GOP-mode change, recycling
 * of surplus pools, and the reference information of the stream information. */
#include "h264e.h"

/* Written into the field member of every reconstructed picture by H264eFillFrame. */
#define H264E_FIELD_FRAME 4u
/* Written into the pixel-format member of every reconstructed picture by H264eFillFrame. */
#define H264E_PIXEL_SP420 23u

/* Number of frames the DPB queue holds, used as the base for the in-use counts. */
static VX_U32 H264eFramesHeld(const H264eChnCtx *pstCtx) { return VALG_QueueGetRealLen(&pstCtx->stDpb.stQueue); }

/* Addresses of every plane and area of block B, by the current frame size. */
static VX_VOID H264eFillFrame(H264eChnCtx *pstCtx, H264eFrame *f, VX_U32 hBlock, VX_U32 u32Pool, VX_U32 B)
{
    /* Block layout from B is the luma header, then the chroma header, then the luma plane, then
       the chroma planes; with B=0x1000, YHead=0x100, CHead=0x80 and YSize=0x4000, luma starts at
       0x1180 and chroma at 0x5180. */
    const H264eFrameSize *z = &pstCtx->stFrameSize;
    VX_U32 u32Luma = B + z->u32YHeadSize + z->u32CHeadSize;
    VX_U32 u32Chroma = u32Luma + z->u32YSize;

    f->hBlock = hBlock;
    f->stPic.u32PoolId = u32Pool;
    f->stPic.enField = H264E_FIELD_FRAME;
    f->stPic.enPixelFormat = H264E_PIXEL_SP420;
    /* The picture's time reference is the channel's current frame_num. */
    f->stPic.u32TimeRef = pstCtx->frame_num;
    f->stPic.u32Width = pstCtx->stAttr.u32PicWidth;
    f->stPic.u32Height = pstCtx->stAttr.u32PicHeight;
    f->stPic.au32Stride[0] = z->u32YStride;
    f->stPic.au32Stride[1] = z->u32CStride;
    f->stPic.au32Stride[2] = z->u32CStride;
    f->stPic.au32PhyAddr[0] = u32Luma;
    f->stPic.au32PhyAddr[1] = u32Chroma;
    /* The second chroma plane starts half of CSize after the first, and both use CStride. */
    f->stPic.au32PhyAddr[2] = u32Chroma + z->u32CSize / 2;
    /* The luma header address is 0 when there is no luma header, while the chroma header address
       stays B+YHeadSize, which is B in that case. */
    f->stPic.au32HeaderPhyAddr[0] = z->u32YHeadSize != 0 ? B : 0;
    f->stPic.au32HeaderPhyAddr[1] = B + z->u32YHeadSize;
    f->stPic.au32HeaderStride[0] = z->u32YHeadStride;
    f->stPic.au32HeaderStride[1] = z->u32CHeadStride;
    /* The TMV, PME and PME-info areas follow one another from B+PicSize; the size check in
       H264eGetRcnPic against u32TotalSize is what keeps them inside the block. */
    f->u32TmvAddr = B + z->u32PicSize;
    f->u32PmeAddr = f->u32TmvAddr + z->u32TmvSize;
    f->u32PmeInfoAddr = f->u32PmeAddr + z->u32PmeSize;
}

VX_S32 H264eGetRcnPic(H264eChnCtx *pstCtx)
{
    /* hBlock starts invalid so the pool loop below stops at the first block it obtains. */
    VX_U32 hBlock = VB_INVALID_HANDLE, u32Pool, B, u32BlkSize, i, n;
    const VX_EXPORT_FN *vb = CMPI_GetModuleFuncById(VX_ID_VB);
    VALG_Queue *q = &pstCtx->stRcnQueue;

    /* The previous current picture must have been released with H264eSetRcnOutPic before a new one
       is taken. */
    H264E_ASSERT_TEXT(pstCtx->pstRcnPic == VX_NULL, "pstCtx->pstRcnPic == VX_NULL");
    if (VALG_QueueGetRealLen(q) == 0) {
        H264E_ERR("rcn pic buf cnt is %d!\n", VALG_QueueGetRealLen(q));
        return VX_FAILURE;
    }
    /* In user-VB mode, slot 0 must hold an attached pool, set by H264E_AttachVbPool. */
    if (H264eVBSource == 2 && pstCtx->as32PoolId[0] == -1) {
        H264E_ERR("UserVB, chn %d not attach any pool!\n", pstCtx->s32ChnId);
        return VX_FAILURE;
    }
    /* Pools are tried in slot order and slots holding -1 are skipped; with slots [5,-1,7] and pool
       5 exhausted, the block comes from pool 7. */
    for (i = 0; i < H264E_MAX_FRAMENUM && hBlock == VB_INVALID_HANDLE; i++) {
        if (pstCtx->as32PoolId[i] != -1) {
            hBlock = ((FN_VB_GetBlkFromPool)vb[VB_SLOT_GET_BLK_FROM_POOL])((VX_U32)pstCtx->as32PoolId[i], H264E_VB_USER);
        }
    }
    if (hBlock == VB_INVALID_HANDLE) {
        H264E_TRACE(4, "get vb for rcn pic fail!\n");
        return VX_FAILURE;
    }
    u32Pool = ((FN_VB_HandleToU32)vb[VB_SLOT_HANDLE_TO_POOL])(hBlock);
    B = ((FN_VB_HandleToU32)vb[VB_SLOT_HANDLE_TO_PHYS])(hBlock);
    u32BlkSize = ((FN_VB_HandleToU32)vb[VB_SLOT_HANDLE_TO_SIZE])(hBlock);
    /* A block smaller than the whole frame layout has its user reference dropped again before the
       failure is returned. */
    if (u32BlkSize < pstCtx->stFrameSize.u32TotalSize) {
        (void)((FN_VB_User)vb[VB_SLOT_SUB_USER])(u32Pool, B, H264E_VB_USER);
        H264E_ERR("pic size %d, vb size %d is not enough!\n", pstCtx->stFrameSize.u32TotalSize, u32BlkSize);
        return VX_FAILURE;
    }
    /* Counts the DPB frames plus the picture being taken now; the maximum is a high-water mark
       that is never lowered here. */
    pstCtx->stDpb.s32FrameInUse = (VX_S32)H264eFramesHeld(pstCtx) + 1;
    if (pstCtx->stDpb.s32FrameInUse > pstCtx->stDpb.s32MaxFrameInUse) {
        pstCtx->stDpb.s32MaxFrameInUse = pstCtx->stDpb.s32FrameInUse;
    }
    /* n is fixed first so each record is examined once: records are taken from the tail, used ones
       go back at the head, and the first unused one stays out of the queue as the current picture. */
    n = VALG_QueueGetRealLen(q);
    for (i = 0; i < n; i++) {
        H264eFrame *f = (H264eFrame *)VALG_QueueGetFromTail(q);
        if (f->Used == 0) {
            pstCtx->pstRcnPic = f;
            break;
        }
        (void)VALG_QueuePutToHead(q, f);
    }
    /* With no free record, the block obtained above has its user reference dropped so it is not
       held. */
    if (pstCtx->pstRcnPic == VX_NULL) {
        /* Cannot happen while the DPB holds at most four of the five records. */
        (void)((FN_VB_User)vb[VB_SLOT_SUB_USER])(u32Pool, B, H264E_VB_USER);
        H264E_ERR("rcn pic buf cnt is %d!\n", 0);
        return VX_FAILURE;
    }
    H264eFillFrame(pstCtx, pstCtx->pstRcnPic, hBlock, u32Pool, B);
    return VX_SUCCESS;
}

VX_VOID H264eSetRcnOutPic(H264eChnCtx *pstCtx)
{
    /* Harmless when no picture is current, so a repeated call does nothing. */
    H264eFrame *f = pstCtx->pstRcnPic;
    VX_S32 s32Ret;

    if (f == VX_NULL) {
        return;
    }
    /* The block is identified by its pool and luma-plane address as recorded by H264eFillFrame. */
    s32Ret = H264E_PEER(VX_ID_VB, VB_SLOT_SUB_USER, FN_VB_User)(f->stPic.u32PoolId, f->stPic.au32PhyAddr[0],
                                                                  H264E_VB_USER);
    /* A failed release is only logged; the record is still returned and cleared. */
    if (s32Ret != VX_SUCCESS) {
        osal_printk("func:%s line:%d vb sub fail for 0x%x!\n", __FUNCTION__, __LINE__, (VX_U32)s32Ret);
    }
    (void)VALG_QueuePutToHead(&pstCtx->stRcnQueue, f);
    pstCtx->pstRcnPic = VX_NULL;
    /* After release, the in-use count drops back to the DPB count alone. */
    pstCtx->stDpb.s32FrameInUse = (VX_S32)H264eFramesHeld(pstCtx);
}

VX_VOID H264eUpdateRefInfo(H264eChnCtx *pstCtx)
{
    const H264eRefParam *r = &pstCtx->stRefParamWork;
    /* E is u32Enhance plus one, so an Enhance of 0 gives E = 1. */
    VX_U32 T = pstCtx->stRefState.enRefType, E = r->u32Enhance + 1, B = r->u32Base;
    VX_U32 *w = pstCtx->au32StreamInfo;

    /* Word 7 is always updated; word 6 keeps its previous value when prediction is off. */
    w[7] = T;
    if (r->bEnablePred != 1) {
        return;
    }
    /* Base 1 with Enhance 0 gives 1; Base 1 with Enhance 1 and type 0 or 2 gives 2; Base 2 with
       Enhance 1 gives 5 for type 0 or 2 and 2 for type 3; every other case gives 6. */
    if (B == 1 && E == 1) {
        w[6] = 1;
    } else if (B == 1 && E == 2 && (T == 0 || T == 2)) {
        w[6] = 2;
    } else if (B == 2 && E == 2 && (T == 0 || T == 2)) {
        w[6] = 5;
    } else if (B == 2 && E == 2 && T == 3) {
        w[6] = 2;
    } else {
        w[6] = 6;
    }
}

VX_S32 H264E_FrameBufRecycle(VX_S32 s32Chn)
{
    H264eChnCtx *pstCtx;
    VX_S32 n, i, s32Destroyed = 0;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    pstCtx = H264E_CTX(s32Chn);
    /* Acts only when the module switch is 1, the VB source is 1 and the channel is flagged;
       otherwise it returns success with nothing changed. */
    if (FrameBufRecycle != 1 || H264eVBSource != 1 || pstCtx->bRecycle != 1) {
        return VX_SUCCESS;
    }
    n = H264eGetNumRefFrames(&pstCtx->stRefParam, &pstCtx->stGopAttr);
    if (n >= pstCtx->stDpb.s32MaxRefSize) {
        return VX_SUCCESS;
    }
    /* Destroys pools from slot MaxRefSize down to n+1: with MaxRefSize 4 and n 2, slots 4 and 3;
       empty slots and failed destroys are not counted. */
    for (i = pstCtx->stDpb.s32MaxRefSize; i >= n + 1; i--) {
        if (pstCtx->as32PoolId[i] != -1 &&
            H264E_PEER(VX_ID_VB, VB_SLOT_DESTROY_POOL, FN_VB_DestroyPool)((VX_U32)pstCtx->as32PoolId[i]) ==
                VX_SUCCESS) {
            pstCtx->as32PoolId[i] = -1;
            s32Destroyed++;
        }
    }
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* Shrinks by the number actually destroyed, so a failed destroy leaves the size above n, and
       the flag is cleared anyway, so no retry happens. */
    pstCtx->stDpb.s32MaxRefSize -= s32Destroyed;
    pstCtx->bRecycle = 0;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

VX_S32 H264E_AttachVbPool(VX_S32 s32Chn, VX_U32 u32PoolId)
{
    VB_POOL_QUERY_S stQuery;
    H264eChnCtx *pstCtx;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    pstCtx = H264E_CTX(s32Chn);
    /* -1 is the empty-slot marker in as32PoolId, so it cannot be attached. */
    if (u32PoolId == (VX_U32)-1) {
        H264E_ERR("venc:%d hPicVbPool(-1) is a invalid pool!\n", s32Chn);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    osal_memset(&stQuery, 0, sizeof(stQuery));
    stQuery.u32PoolId = u32PoolId;
    /* Pool existence and the user-pool flag are checked before the VB-source mode, so a bad pool
       reports an illegal parameter even in an unsupported mode. */
    if (H264E_PEER(VX_ID_VB, VB_SLOT_QUERY_POOL, FN_VB_QueryPool)(&stQuery) != VX_SUCCESS) {
        H264E_ERR("venc:%d hPicVbPool(%d) is a invalid pool!\n\n", s32Chn, u32PoolId);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (stQuery.bUserPool != 1) {
        H264E_ERR("venc:%d hPicVbPool(%d) is not a user pool!\n", s32Chn, u32PoolId);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (H264eVBSource != 2) {
        H264E_ERR("chn %d VBSource %u not support attach interface!\n", s32Chn, H264eVBSource);
        return VX_ERR_H264E_NOT_SUPPORT;
    }
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* Replaces any earlier attachment; only slot 0 is used in user-VB mode. */
    pstCtx->as32PoolId[0] = (VX_S32)u32PoolId;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

VX_S32 H264E_DetachVbPool(VX_S32 s32Chn)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    pstCtx = H264E_CTX(s32Chn);
    if (H264eVBSource != 2) {
        H264E_ERR("chn %d VBSource %u not support detach interface!\n", s32Chn, H264eVBSource);
        return VX_ERR_H264E_NOT_SUPPORT;
    }
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* A picture already taken keeps its block; the next H264eGetRcnPic in user-VB mode fails until
       a pool is attached again. */
    pstCtx->as32PoolId[0] = -1;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

/* Grows the pools for a GOP mode needing more references; never shrinks them.
 * Pool creation sleeps: no lock is held. */
VX_S32 H264E_ChangeGopModeAttr(VX_S32 s32Chn, const H264eGopAttr *pstGop)
{
    H264eChnCtx *pstCtx;
    H264eRefParam stRef;
    VX_S32 n, s32Next;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstGop);
    pstCtx = H264E_CTX(s32Chn);
    /* Reference needs are worked out as for Base 1, with Enhance equal to the B-frame count only
       in Bmode and LowdelayB. */
    stRef.u32Base = 1;
    stRef.u32Enhance = (pstGop->enGopMode == H264E_GOPMODE_BMODE || pstGop->enGopMode == H264E_GOPMODE_LOWDELAYB)
                           ? pstGop->u32BFrmNum
                           : 0;
    stRef.bEnablePred = 1;
    n = H264eGetNumRefFrames(&stRef, pstGop);
    if (n <= pstCtx->stDpb.s32MaxRefSize) {
        return VX_SUCCESS;
    }
    /* In user-VB mode only the size is raised; the attached pool is expected to supply the extra
       blocks. */
    if (H264eVBSource == 2) {
        pstCtx->stDpb.s32MaxRefSize = n;
        return VX_SUCCESS;
    }
    s32Next = pstCtx->stDpb.s32MaxRefSize + 1;
    /* At most one pool is created, in the next free slot, sized for n; if that slot is out of
       range or taken, the size is still raised to n. */
    if (s32Next < H264E_MAX_FRAMENUM && pstCtx->as32PoolId[s32Next] == -1) {
        if (H264eCreateRcnPool(pstCtx, s32Chn, H264eGetZone(s32Chn), n, s32Next) != VX_SUCCESS) {
            H264E_ERR("%s malloc vb for RCN and REF failed!\n", __FUNCTION__);
            return VX_ERR_H264E_NOMEM;
        }
    }
    pstCtx->stDpb.s32MaxRefSize = n;
    return VX_SUCCESS;
}
