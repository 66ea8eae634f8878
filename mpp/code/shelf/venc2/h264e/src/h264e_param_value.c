/* Single values and unchecked records set by the framework: stream count, unique
 * id, colour-to-grey, ROI background rates, P-skip, intra refresh, SmartP, low
 * power and scene mode. Every record pointer is tested, checked or not, so a
 * null one is refused instead of dereferenced. */
#include "h264e.h"
#include "h264e_drv.h"
#include "h264e_set.h"

/* Runs `body` on the channel's context under its lock, then bumps the unique id
 * (1), the intra-update counter (2) or neither (0). */
#define H264E_LOCKED(chn, counter, body)                              \
    do {                                                              \
        H264eChnCtx *pstCtx_ = H264E_CTX(chn);                        \
        unsigned long flags_;                                         \
        osal_spin_lock_irqsave(&pstCtx_->stLock, &flags_);            \
        body;                                                         \
        if ((counter) == 1) u32H264eChnUniqeIndex[chn]++;             \
        if ((counter) == 2) u32H264IntraUpdateIndex[chn]++;           \
        osal_spin_unlock_irqrestore(&pstCtx_->stLock, &flags_);       \
    } while (0)

#define H264E_CHECK_CHN_EXIST(chn) \
    do {                           \
        H264E_CHECK_CHN(chn);      \
        H264E_CHECK_EXIST(chn);    \
    } while (0)

VX_S32 H264E_SetMaxStreamCnt(VX_S32 s32Chn, VX_U32 u32MaxCnt)
{
    H264E_CHECK_CHN_EXIST(s32Chn);
    H264E_LOCKED(s32Chn, 1, pstCtx_->u32MaxStreamCnt = u32MaxCnt);
    return VX_SUCCESS;
}

VX_S32 H264E_GetMaxStreamCnt(VX_S32 s32Chn, VX_U32 *pu32MaxCnt)
{
    H264E_GET_PROLOGUE(s32Chn, pu32MaxCnt);
    *pu32MaxCnt = H264E_CTX(s32Chn)->u32MaxStreamCnt;
    return VX_SUCCESS;
}

/* The framework may set the id of a channel that does not exist yet. */
VX_S32 H264E_SetUniqueID(VX_S32 s32Chn, VX_U32 u32Id)
{
    H264E_CHECK_CHN(s32Chn);
    u32H264eChnUniqeIndex[s32Chn] = u32Id;
    return VX_SUCCESS;
}

VX_S32 H264E_GetUniqueID(VX_S32 s32Chn, VX_U32 *pu32Id)
{
    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_PTR(pu32Id);
    *pu32Id = u32H264eChnUniqeIndex[s32Chn];
    return VX_SUCCESS;
}

VX_S32 H264E_SetColor2Grey(VX_S32 s32Chn, const H264eColor2GreyCfg *pstColor2Grey)
{
    H264E_CHECK_CHN_EXIST(s32Chn);
    H264E_ASSERT_TEXT(pstColor2Grey != VX_NULL, "VX_NULL != pstColor2Grey");
    if (pstColor2Grey == VX_NULL) {
        return VX_ERR_H264E_NULL_PTR;
    }
    H264E_LOCKED(s32Chn, 1, pstCtx_->stColor2Grey = *pstColor2Grey);
    H264eAskIdr(s32Chn, H264E_CTX(s32Chn), VX_FALSE);
    return VX_SUCCESS;
}

VX_S32 H264E_GetColor2Grey(VX_S32 s32Chn, H264eColor2GreyCfg *pstColor2Grey)
{
    H264E_CHECK_CHN_EXIST(s32Chn);
    H264E_ASSERT_TEXT(pstColor2Grey != VX_NULL, "VX_NULL != pstColor2Grey");
    if (pstColor2Grey == VX_NULL) {
        return VX_ERR_H264E_NULL_PTR;
    }
    *pstColor2Grey = H264E_CTX(s32Chn)->stColor2Grey;
    return VX_SUCCESS;
}

VX_S32 H264E_SetRoiBgFrameRate(VX_S32 s32Chn, const H264eRoiBgFrameRate *pstCfg)
{
    H264E_GET_PROLOGUE(s32Chn, pstCfg);
    H264E_LOCKED(s32Chn, 1, {
        pstCtx_->stRoiBg = *pstCfg;
        pstCtx_->s32RoiBgDiff = pstCfg->s32BgSrcFrmRate - pstCfg->s32BgTarFrmRate;
    });
    return VX_SUCCESS;
}

VX_S32 H264E_EnableInterPskip(VX_S32 s32Chn, VX_U32 bEnable)
{
    H264E_CHECK_CHN_EXIST(s32Chn);
    if (bEnable > 1) {
        H264E_ERR("User EnablePskip(%d)  error \n", bEnable);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    H264E_LOCKED(s32Chn, 1, pstCtx_->bPskipEnable = bEnable);
    return VX_SUCCESS;
}

/* Stored as given: a line count of 0 reads as 1 where the window advances. */
VX_S32 H264E_SetIntraRefresh(VX_S32 s32Chn, const H264eIntraRefreshCfg *pstCfg)
{
    H264E_GET_PROLOGUE(s32Chn, pstCfg);
    H264E_LOCKED(s32Chn, 2, pstCtx_->stIntraRefresh = *pstCfg);
    return VX_SUCCESS;
}

VX_S32 H264E_GetIntraRefresh(VX_S32 s32Chn, H264eIntraRefreshCfg *pstCfg)
{
    H264E_GET_PROLOGUE(s32Chn, pstCfg);
    *pstCfg = H264E_CTX(s32Chn)->stIntraRefresh;
    return VX_SUCCESS;
}

/* Only the second word of the record is the parameter; it is only stored. */
VX_S32 H264E_SetSmartPParamEx(VX_S32 s32Chn, const VX_U32 *pu32Param)
{
    H264E_GET_PROLOGUE(s32Chn, pu32Param);
    H264E_LOCKED(s32Chn, 2, pstCtx_->u32SmartPParam = pu32Param[1]);
    return VX_SUCCESS;
}

VX_S32 H264eSetLowerPowerEx(VX_S32 s32Chn, const H264eLowPowerCfg *pstCfg)
{
    H264E_GET_PROLOGUE(s32Chn, pstCfg);
    H264E_LOCKED(s32Chn, 0, {
        pstCtx_->stLowPower = *pstCfg;
        pstCtx_->bLowPowerChanged = 1;
    });
    return VX_SUCCESS;
}

VX_S32 H264eGetLowerPowerEx(VX_S32 s32Chn, H264eLowPowerCfg *pstCfg)
{
    H264E_GET_PROLOGUE(s32Chn, pstCfg);
    H264E_LOCKED(s32Chn, 0, *pstCfg = pstCtx_->stLowPower);
    return VX_SUCCESS;
}

VX_S32 H264E_EnableAdvSmartP(VX_S32 s32Chn, VX_U32 bEnable)
{
    VX_U32 enGopMode;

    H264E_CHECK_CHN_EXIST(s32Chn);
    enGopMode = H264E_CTX(s32Chn)->stGopAttr.enGopMode;
    if (enGopMode != H264E_GOPMODE_SMARTP) {
        H264E_ERR("chn %d GopMode %u not support set SmartPParam!\n", s32Chn, enGopMode);
        return VX_ERR_H264E_NOT_SUPPORT;
    }
    H264E_LOCKED(s32Chn, 2, pstCtx_->bAdvSmartP = bEnable);
    return VX_SUCCESS;
}

/* Mode 2 switches the power-saving words off, mode 0 restores the defaults; both
 * mark the record changed so that the register image takes it. */
VX_S32 H264E_SetSceneMode(VX_S32 s32Chn, const VX_S32 *ps32Mode)
{
    static const VX_U32 au32PowerSwitch[] = {0, 24, 34, 37, 43, 50};
    VX_U32 i;

    H264E_GET_PROLOGUE(s32Chn, ps32Mode);
    if (H264E_CTX(s32Chn)->s32SceneMode == *ps32Mode) {
        return VX_SUCCESS;
    }
    H264E_LOCKED(s32Chn, 0, {
        pstCtx_->s32SceneMode = *ps32Mode;
        if (*ps32Mode == 2) {
            for (i = 0; i < sizeof(au32PowerSwitch) / sizeof(au32PowerSwitch[0]); i++) {
                pstCtx_->stLowPower.au32Word[au32PowerSwitch[i]] = 0;
            }
            pstCtx_->bLowPowerChanged = 1;
        } else if (*ps32Mode == 0) {
            H264E_DRV_InitLowerPower(&pstCtx_->stLowPower);
            pstCtx_->bLowPowerChanged = 1;
        }
    });
    return VX_SUCCESS;
}

VX_S32 H264E_GetSceneMode(VX_S32 s32Chn, VX_S32 *ps32Mode)
{
    H264E_GET_PROLOGUE(s32Chn, ps32Mode);
    *ps32Mode = H264E_CTX(s32Chn)->s32SceneMode;
    return VX_SUCCESS;
}
