/* SSE regions: eight per channel, each checked against the picture before it is
 * stored in the slot its record names. */
#include "h264e.h"
#include "h264e_drv.h"

VX_S32 H264eCheckSseCfg(VX_S32 s32Chn, const H264eSseCfg *c)
{
    const H264eChnAttr *a;
    VX_U32 W, H, i;

    H264E_CHECK_PTR(c);
    /* The context is read without a channel check, so callers must validate the channel first.
       H264E_SetSseCfg does this through its CHECK macros before calling here. */
    a = &H264E_CTX(s32Chn)->stAttr;
    W = a->u32PicWidth;
    H = a->u32PicHeight;
    i = c->u32Index;
    /* bEnable must be exactly 0 or 1. Any other nonzero value is refused rather than treated as
       true. */
    if (c->bEnable > 1) {
        H264E_ERR("SSE %d bEnable(%d) error! Should be   VX_TRUE or VX_FALSE!\n", i, c->bEnable);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* A disabled region is accepted whatever its geometry, so an off-picture record can still be
       stored as long as bEnable is 0. */
    if (c->bEnable == 0) {
        return VX_SUCCESS;
    }
    /* A width or height of 0 passes this modulo test. Only the range check below rejects it. */
    if (c->u32Width % 16 || c->u32Height % 16) {
        H264E_ERR("SSE %d (width(%d),height(%d)) error! Should be multi of 16!\n", i, c->u32Width, c->u32Height);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (c->StartX % 16 || c->StartY % 16) {
        H264E_ERR("SSE %d (StartX(%d),StartY(%d)) error! Should be multi of 16!\n", i, c->StartX, c->StartY);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* Each size must be at least 16 and no larger than the picture, and each start must lie inside
       the picture. Whether the region also fits is left to the next test. */
    if (!(c->u32Width >= 16 && c->u32Width <= W && c->StartX <= W - 1 && c->u32Height >= 16 && c->u32Height <= H &&
          c->StartY <= H - 1)) {
        H264E_ERR("SSE %d (width(%d),height(%d)) (StartX(%d),StartY(%d)) error!Should be in "
                  "(0,picwidth(%d)),(0,picheight(%d))!\n",
                  i, c->u32Width, c->u32Height, c->StartX, c->StartY, W, H);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* Example with a 1920x1080 picture and a 16x16 region at (1904, 1072). Every earlier test
       passes. Then 1904+16 = 1920 fits, but 1072+16 = 1088 > 1080, so the region is refused. */
    if (c->StartX + c->u32Width > W || c->StartY + c->u32Height > H) {
        H264E_ERR("SSE %d out of the pic!\n", i);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

/* An index of 8 or more names no slot: refused before anything is written. */
static VX_S32 H264eCheckSseIndex(VX_S32 s32Chn, VX_U32 u32Index)
{
    if (u32Index >= VENC_MAX_SSE_NUM) {
        H264E_ERR("Chnl:%d,SSE index %u out of [0,%d)\n", s32Chn, u32Index, VENC_MAX_SSE_NUM);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

/* Checks run in this order: channel, existence, pointer, index, geometry, then driver support.
   Nothing is written unless all of them pass. */
VX_S32 H264E_SetSseCfg(VX_S32 s32Chn, const H264eSseCfg *pstCfg)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;
    VX_S32 s32Ret;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstCfg);
    pstCtx = H264E_CTX(s32Chn);
    /* The index is checked before the geometry, because the geometry check uses it only in
       messages, while the store below uses it as an array subscript. */
    s32Ret = H264eCheckSseIndex(s32Chn, pstCfg->u32Index);
    if (s32Ret == VX_SUCCESS) {
        s32Ret = H264eCheckSseCfg(s32Chn, pstCfg);
    }
    if (s32Ret != VX_SUCCESS) {
        H264E_ERR("Chnl:%d,User SSE cfg is invalid \n", s32Chn);
        return s32Ret;
    }
    if (!H264E_DRV_CheckSse()) {
        H264E_ERR("Chnl:%d,Not Support SSE\n", s32Chn);
        return VX_ERR_H264E_NOT_SUPPORT;
    }
    /* The record, the changed flag and the channel's counter are updated in one critical section.
       Code taking the same lock therefore sees all three change together. */
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    pstCtx->astSse[pstCfg->u32Index] = *pstCfg;
    pstCtx->bSseChanged = 1;
    u32H264eChnUniqeIndex[s32Chn]++;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

/* The slot is named by the u32Index already in the caller's record. The whole record, index
   included, is then overwritten with the stored copy. */
VX_S32 H264E_GetSseCfg(VX_S32 s32Chn, H264eSseCfg *pstCfg)
{
    VX_S32 s32Ret;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstCfg);
    s32Ret = H264eCheckSseIndex(s32Chn, pstCfg->u32Index);
    if (s32Ret != VX_SUCCESS) {
        return s32Ret;
    }
    *pstCfg = H264E_CTX(s32Chn)->astSse[pstCfg->u32Index];
    return VX_SUCCESS;
}
