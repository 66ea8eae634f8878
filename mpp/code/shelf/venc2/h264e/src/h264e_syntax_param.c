/* Syntax parameters set by the framework: POC type, deblocking and idr_pic_id.
 * Each Set checks its record first and stores nothing when the check fails. */
#include "h264e.h"
#include "h264e_set.h"

static VX_S32 H264eCheckPocCfg(const H264ePocCfg *c)
{
    /* Valid values are 0, 1 and 2. The getter reads the stored field back as VX_U32. */
    if (c->pic_order_cnt_type > 2) {
        H264E_ERR("pic_order_cnt_type err, should in [0,2] \n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

static VX_S32 H264eCheckDblkCfg(const H264eDblkCfg *c)
{
    /* Valid idc values are 0 to 2. Both offsets below are then held to -6..6 inclusive. */
    if (c->disable_deblocking_filter_idc > 2) {
        H264E_ERR("disable_deblocking_filter_idc err, should in [0,2] \n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (c->slice_alpha_c0_offset_div2 < -6 || c->slice_alpha_c0_offset_div2 > 6) {
        H264E_ERR("slice_alpha_c0_offset_div2 err, should in [-6,6] \n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (c->slice_beta_offset_div2 < -6 || c->slice_beta_offset_div2 > 6) {
        H264E_ERR("slice_beta_offset_div2 err, should in [-6,6] \n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

static VX_S32 H264eCheckIdrPicId(const H264eIdrPicIdCfg *c)
{
    /* The mode must be 0 or 1, and a manual id must fit in 16 bits, at most 65535. */
    if (c->enH264eIdrPicIdMode >= 2) {
        H264E_ERR("enH264eIdrPicIdMode(%d) err! should be [0,%d) \n", c->enH264eIdrPicIdMode, 2);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (c->u32H264eIdrPicId > 65535) {
        H264E_ERR("u32H264eIdrPicId(%d) err! should be [0,%d] \n", c->u32H264eIdrPicId, 65535);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

VX_S32 H264E_SetPoc(VX_S32 s32Chn, const H264ePocCfg *pstCfg)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;

    /* The check expression is handed to the prologue macro, so a failing check returns before the
       lock is taken. */
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckPocCfg(pstCfg), "User poc cfg is invalid \n");
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* Only the pending type is written. The type in force is left alone here. */
    pstCtx->stPoc.pending_pic_order_cnt_type = (VX_S32)pstCfg->pic_order_cnt_type;
    /* The counter is bumped inside the same critical section as the pending type. */
    u32H264IntraUpdateIndex[s32Chn]++;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    /* The IDR request is made after the lock is released, with VX_TRUE. This gives the pending
       type the IDR it waits for. */
    H264eAskIdr(s32Chn, pstCtx, VX_TRUE);
    return VX_SUCCESS;
}

/* The pending type: the stream keeps the one in force until the next IDR. */
VX_S32 H264E_GetPoc(VX_S32 s32Chn, H264ePocCfg *pstCfg)
{
    H264E_GET_PROLOGUE(s32Chn, pstCfg);
    pstCfg->pic_order_cnt_type = (VX_U32)H264E_CTX(s32Chn)->stPoc.pending_pic_order_cnt_type;
    return VX_SUCCESS;
}

VX_S32 H264E_SetDblk(VX_S32 s32Chn, const H264eDblkCfg *pstCfg)
{
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckDblkCfg(pstCfg), "User deblocking cfg is invalid \n");
    /* H264eStore receives the destination, the record and its size, with VX_NULL and VX_TRUE as
       the last two arguments. */
    H264eStore(s32Chn, &H264E_CTX(s32Chn)->stDblk, pstCfg, sizeof(*pstCfg), VX_NULL, VX_TRUE);
    return VX_SUCCESS;
}

VX_S32 H264E_GetDblk(VX_S32 s32Chn, H264eDblkCfg *pstCfg)
{
    H264E_GET_PROLOGUE(s32Chn, pstCfg);
    *pstCfg = H264E_CTX(s32Chn)->stDblk;
    return VX_SUCCESS;
}

VX_S32 H264E_SetH264eIdrPicId(VX_S32 s32Chn, const H264eIdrPicIdCfg *pstCfg)
{
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckIdrPicId(pstCfg), "H264eCheckIdrPicId err \n");
    /* The record is stored the same way as deblocking: size taken from the record type, with
       VX_NULL and VX_TRUE. */
    H264eStore(s32Chn, &H264E_CTX(s32Chn)->stIdrPicId, pstCfg, sizeof(*pstCfg), VX_NULL, VX_TRUE);
    return VX_SUCCESS;
}

/* In automatic mode this is the last idr_pic_id the slices carried. */
VX_S32 H264E_GetH264eIdrPicId(VX_S32 s32Chn, H264eIdrPicIdCfg *pstCfg)
{
    H264E_GET_PROLOGUE(s32Chn, pstCfg);
    *pstCfg = H264E_CTX(s32Chn)->stIdrPicId;
    return VX_SUCCESS;
}
