/* Coding-parameter records set by the framework: slice split, prediction,
 * transform, entropy, VUI and RDO offsets. Each Set checks its record first and
 * stores nothing when the check fails. */
#include "h264e.h"
#include "h264e_set.h"

/* Requests an IDR from rate control only while intra refresh is enabled. A failed request is
   logged only when bLogFailure is set. */
VX_VOID H264eAskIdr(VX_S32 s32Chn, const H264eChnCtx *pstCtx, VX_BOOL bLogFailure)
{
    if (pstCtx->stIntraRefresh.bIntraRefreshEn == 1 &&
        H264E_PEER(VX_ID_RC, RC_SLOT_REQUEST_IDR, FN_RC_RequestIdr)(s32Chn, 1) != VX_SUCCESS && bLogFailure) {
        H264E_WARN("rc requiring Idr failed \n");
    }
}

/* Stores a record under the lock, raises its changed flag (if any) and bumps the
 * unique id (immediate effect) or the intra-update counter (next IDR). */
VX_VOID H264eStore(VX_S32 s32Chn, VX_VOID *pDst, const VX_VOID *pSrc, VX_U32 u32Size, VX_U32 *pbChanged,
                   VX_BOOL bImmediate)
{
    H264eChnCtx *pstCtx = H264E_CTX(s32Chn);
    unsigned long flags;

    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* The copy happens under the channel lock, so the frame cycle never reads a half-written
       record. */
    osal_memcpy(pDst, pSrc, u32Size);
    if (pbChanged != VX_NULL) {
        *pbChanged = 1;
    }
    if (bImmediate) {
        u32H264eChnUniqeIndex[s32Chn]++;
    } else {
        u32H264IntraUpdateIndex[s32Chn]++;
    }
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
}

/* Defines a getter that checks its arguments through the prologue and copies one context record
   out without the lock. */
#define H264E_GETTER(name, type, field)                  \
    VX_S32 name(VX_S32 s32Chn, type *pstCfg)             \
    {                                                    \
        H264E_GET_PROLOGUE(s32Chn, pstCfg);              \
        *pstCfg = H264E_CTX(s32Chn)->field;              \
        return VX_SUCCESS;                               \
    }

/* The slice-split check reads the picture size, so it runs under the lock. */
VX_S32 H264E_SetSliceSplit(VX_S32 s32Chn, const H264eSliceSplitCfg *pstCfg)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;
    VX_S32 s32Ret;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstCfg);
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    s32Ret = H264eCheckSliceSplitCfg(pstCtx, pstCfg);
    if (s32Ret == VX_SUCCESS) {
        pstCtx->stSliceSplit = *pstCfg;
        /* Slice split takes effect at once through the unique index. The error is logged only
           after the lock is released. */
        u32H264eChnUniqeIndex[s32Chn]++;
    }
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    if (s32Ret != VX_SUCCESS) {
        H264E_ERR("User slice split cfg is invalid \n");
    }
    return s32Ret;
}
H264E_GETTER(H264E_GetSliceSplit, H264eSliceSplitCfg, stSliceSplit)

VX_S32 H264E_SetInterPred(VX_S32 s32Chn, const H264eInterPredCfg *pstCfg)
{
    /* Inter prediction applies immediately and raises bInterPredChanged. */
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckInterPredCfg(pstCfg), "User inter prediction cfg is invalid \n");
    H264eStore(s32Chn, &H264E_CTX(s32Chn)->stInterPred, pstCfg, sizeof(*pstCfg),
               &H264E_CTX(s32Chn)->bInterPredChanged, VX_TRUE);
    return VX_SUCCESS;
}
H264E_GETTER(H264E_GetInterPred, H264eInterPredCfg, stInterPred)

VX_S32 H264E_SetIntraPred(VX_S32 s32Chn, const H264eIntraPredCfg *pstCfg)
{
    /* Intra prediction waits for the next IDR, which is then requested if intra refresh is on. */
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckIntraPredCfg(pstCfg), "User intra prediction cfg is invalid \n");
    H264eStore(s32Chn, &H264E_CTX(s32Chn)->stIntraPred, pstCfg, sizeof(*pstCfg), VX_NULL, VX_FALSE);
    H264eAskIdr(s32Chn, H264E_CTX(s32Chn), VX_TRUE);
    return VX_SUCCESS;
}
H264E_GETTER(H264E_GetIntraPred, H264eIntraPredCfg, stIntraPred)

VX_S32 H264E_SetIntraPredEx(VX_S32 s32Chn, const H264eIntraPredExCfg *pstCfg)
{
    /* This record waits for the next IDR without requesting one. */
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckIntraPredExCfg(pstCfg),
                       "User intra prediction ex cfg is invalid \n");
    H264eStore(s32Chn, &H264E_CTX(s32Chn)->stIntraPredEx, pstCfg, sizeof(*pstCfg), VX_NULL, VX_FALSE);
    return VX_SUCCESS;
}
H264E_GETTER(H264E_GetIntraPredEx, H264eIntraPredExCfg, stIntraPredEx)

VX_S32 H264E_SetTrans(VX_S32 s32Chn, const H264eTransCfg *pstCfg)
{
    /* The transform check depends on the stored profile. The record raises bTransChanged, waits
       for the next IDR and requests it. */
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckTransCfg(pstCfg, H264E_CTX(s32Chn)->stAttr.u32Profile),
                       "User trans cfg is invalid \n");
    H264eStore(s32Chn, &H264E_CTX(s32Chn)->stTrans, pstCfg, sizeof(*pstCfg), &H264E_CTX(s32Chn)->bTransChanged,
               VX_FALSE);
    H264eAskIdr(s32Chn, H264E_CTX(s32Chn), VX_TRUE);
    return VX_SUCCESS;
}
H264E_GETTER(H264E_GetTrans, H264eTransCfg, stTrans)

VX_S32 H264E_SetEntropy(VX_S32 s32Chn, const H264eEntropyCfg *pstCfg)
{
    /* The entropy check also depends on the profile. It waits for the next IDR and requests one. */
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckEntropyCfg(pstCfg, H264E_CTX(s32Chn)->stAttr.u32Profile),
                       "User entropy cfg is invalid \n");
    H264eStore(s32Chn, &H264E_CTX(s32Chn)->stEntropy, pstCfg, sizeof(*pstCfg), VX_NULL, VX_FALSE);
    H264eAskIdr(s32Chn, H264E_CTX(s32Chn), VX_TRUE);
    return VX_SUCCESS;
}
H264E_GETTER(H264E_GetEntropy, H264eEntropyCfg, stEntropy)

VX_S32 H264E_SetVui(VX_S32 s32Chn, const H264eVuiCfg *pstCfg)
{
    /* VUI takes effect at the next IDR, which is requested when intra refresh is on. */
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckVuiCfg(pstCfg), "User Vui cfg is invalid \n");
    H264eStore(s32Chn, &H264E_CTX(s32Chn)->stVui, pstCfg, sizeof(*pstCfg), VX_NULL, VX_FALSE);
    H264eAskIdr(s32Chn, H264E_CTX(s32Chn), VX_TRUE);
    return VX_SUCCESS;
}
H264E_GETTER(H264E_GetVui, H264eVuiCfg, stVui)

/* RDO offsets are read per picture: only the changed flag tells the image. */
VX_S32 H264E_SetPredModeCfg(VX_S32 s32Chn, const H264ePredModeCfg *pstCfg)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;

    /* Only bPredModeChanged is raised, and neither counter is bumped. */
    H264E_SET_PROLOGUE(s32Chn, pstCfg, H264eCheckPredMode(pstCfg), "H264eCheckPredMode err \n");
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    pstCtx->stPredMode = *pstCfg;
    pstCtx->bPredModeChanged = 1;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}
H264E_GETTER(H264E_GetPredModeCfg, H264ePredModeCfg, stPredMode)
