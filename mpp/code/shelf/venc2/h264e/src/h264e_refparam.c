/* Reference parameters: their check, Set (with the pool growth they need) and Get. */
#include "h264e.h"

VX_S32 H264e_CheckRefParam(const H264eRefParam *pstRef, const H264eGopAttr *pstGop)
{
    H264E_CHECK_PTR(pstRef);
    if (pstGop == VX_NULL) {
        H264E_ASSERT_TEXT(0, "VX_NULL != pstGopAttr");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* u32Base must be at least 1, u32Enhance at most 255, and bEnablePred 0 or 1. */
    if (pstRef->u32Base == 0) {
        H264E_ERR("u32Base err, should larger than 0\n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (pstRef->u32Enhance > 255) {
        H264E_ERR("u32Enhance err, should in [0,255] \n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (pstRef->bEnablePred > 1) {
        H264E_ERR("bEnablePred err, should be VX_TRUE or VX_FALSE \n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* For DUALP except base 1 with enhancement 0 and prediction: no SP interval is accepted as it
       is. Otherwise, when u32Enhance is not 0, the interval must equal u32Base * (1 + u32Enhance),
       for example 8 for base 2 and enhancement 3, and prediction must be on. */
    if (pstGop->enGopMode == H264E_GOPMODE_DUALP &&
        !(pstRef->u32Base == 1 && pstRef->u32Enhance == 0 && pstRef->bEnablePred == 1)) {
        if (pstGop->u32SPInterval == 0) {
            return VX_SUCCESS;
        }
        if (pstRef->u32Enhance != 0 && pstGop->u32SPInterval != pstRef->u32Base * (1 + pstRef->u32Enhance)) {
            H264E_ERR("u32SPInterval:%u is err,should be %u!\n", pstGop->u32SPInterval,
                      pstRef->u32Base * (1 + pstRef->u32Enhance));
            return VX_ERR_H264E_ILLEGAL_PARAM;
        }
        if (pstRef->bEnablePred != 1) {
            H264E_ERR("when u32SPInterval:%u isn't equal to 0 ,this condition doesn't support that bEnablePred :%d is "
                      "false\n",
                      pstGop->u32SPInterval, pstRef->bEnablePred);
            return VX_ERR_H264E_ILLEGAL_PARAM;
        }
        return VX_SUCCESS;
    }
    if (pstGop->enGopMode == H264E_GOPMODE_SMARTP && pstRef->bEnablePred != 1) {
        H264E_ERR("When GopMode(%d) is SMARTP,bEnablePred should be VX_TRUE \n", pstGop->enGopMode);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* For B modes: with prediction on, at most 16 base pictures, and the GOP's B-frame count must
       equal u32Enhance. */
    if (pstGop->enGopMode == H264E_GOPMODE_BMODE && pstRef->bEnablePred == 1 && pstRef->u32Base > 16) {
        H264E_ERR("When GopMode(%d) is BIPREDB,u32Base should not larger than 16\n", 3);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if ((pstGop->enGopMode == H264E_GOPMODE_BMODE || pstGop->enGopMode == H264E_GOPMODE_LOWDELAYB) &&
        pstGop->u32BFrmNum != pstRef->u32Enhance) {
        H264E_ERR("u32BFrmNum:%u is err,should be equal to u32Enhance:%u!\n", pstGop->u32BFrmNum, pstRef->u32Enhance);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

/* Creates the pools above s32MaxRefSize up to c; on a failure the ones made here
 * are destroyed again, highest first. Pool creation sleeps: no lock is held. */
static VX_S32 H264eGrowPools(H264eChnCtx *pstCtx, VX_S32 s32Chn, VX_S32 c)
{
    /* Pools are indexed by reference count, and growth starts one above the current maximum. If
       that pool already exists, nothing is created. */
    VX_S32 i, s32From = pstCtx->stDpb.s32MaxRefSize + 1;
    const VX_CHAR *pZone;

    if (s32From >= H264E_MAX_FRAMENUM || pstCtx->as32PoolId[s32From] != -1) {
        return VX_SUCCESS;
    }
    pZone = H264eGetZone(s32Chn);
    /* Creation stops at c or at the last index below H264E_MAX_FRAMENUM. */
    for (i = s32From; i <= c && i < H264E_MAX_FRAMENUM; i++) {
        if (H264eCreateRcnPool(pstCtx, s32Chn, pZone, i, i) != VX_SUCCESS) {
            H264E_ERR("%s malloc vb for RCN and REF failed!\n", "H264E_SetRefParam");
            /* Rollback runs from i - 1 down to s32From; the pool that failed at i is not destroyed
               here, and an id whose destroy fails keeps its value. */
            while (--i >= s32From) {
                if (H264E_PEER(VX_ID_VB, VB_SLOT_DESTROY_POOL, FN_VB_DestroyPool)((VX_U32)pstCtx->as32PoolId[i]) ==
                    VX_SUCCESS) {
                    pstCtx->as32PoolId[i] = -1;
                }
            }
            return VX_ERR_H264E_NOMEM;
        }
    }
    return VX_SUCCESS;
}

VX_S32 H264E_SetRefParam(VX_S32 s32Chn, const H264eRefParam *pstRef, const H264eGopAttr *pstGop)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;
    VX_S32 c;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstRef);
    H264E_CHECK_PTR(pstGop);
    pstCtx = H264E_CTX(s32Chn);
    /* Profile 3 in NORMALP mode refuses any change of reference parameters. */
    if (pstCtx->stAttr.u32Profile == 3 && pstCtx->stGopAttr.enGopMode == H264E_GOPMODE_NORMALP) {
        H264E_ERR("Can't set ref param for svc profile! \n");
        return VX_ERR_H264E_NOT_PERM;
    }
    /* Pools are grown before the spinlock is taken. s32MaxRefSize only rises, and it rises even
       when no pools are grown because H264eVBSource is not 1. */
    c = H264eGetNumRefFrames(pstRef, pstGop);
    if (c > pstCtx->stDpb.s32MaxRefSize) {
        if (H264eVBSource == 1 && H264eGrowPools(pstCtx, s32Chn, c) != VX_SUCCESS) {
            return VX_ERR_H264E_NOMEM;
        }
        pstCtx->stDpb.s32MaxRefSize = c;
    }
    /* The new parameters, the recycle reset, disabling intra refresh and the bump of the channel's
       update index are applied together under the channel lock. */
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    pstCtx->stRefParam = *pstRef;
    pstCtx->bRecycle = 0;
    if (pstCtx->stIntraRefresh.bIntraRefreshEn) {
        pstCtx->stIntraRefresh.bIntraRefreshEn = 0;
        pstCtx->stIntraRefresh.bIsliceEn = 0;
        H264E_WARN("Intra Refresh is disable because Reference Mode is changed \n");
    }
    u32H264IntraUpdateIndex[s32Chn]++;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

VX_S32 H264E_GetRefParam(VX_S32 s32Chn, H264eRefParam *pstRef)
{
    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstRef);
    *pstRef = H264E_CTX(s32Chn)->stRefParam;
    return VX_SUCCESS;
}
