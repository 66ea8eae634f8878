/* Per-channel start values: the encoding run-time state and the coding-parameter
 * defaults a new channel takes. */
#include "h264e.h"
#include "h264e_drv.h"

/* Resets the picture order count syntax. B modes signal nonzero deltas with a reference offset of
   twice the B-frame count: 3 B frames give 6. Other modes keep deltas zero with an offset of 2. */
VX_VOID H264eInitPoc(H264eChnCtx *pstCtx)
{
    H264ePoc *p = &pstCtx->stPoc;
    VX_BOOL bB = (pstCtx->stGopAttr.enGopMode == H264E_GOPMODE_BMODE ||
                  pstCtx->stGopAttr.enGopMode == H264E_GOPMODE_LOWDELAYB);

    osal_memset(p, 0, sizeof(*p));
    p->pending_pic_order_cnt_type = 0;
    p->pic_order_cnt_type = 0;
    p->log2_max_pic_order_cnt_lsb_minus4 = 0;
    /* 16 matches log2_max_pic_order_cnt_lsb_minus4 = 0, since 2^(0+4) = 16. */
    p->MaxPicOrderCntLsb = 16;
    p->offset_for_non_ref_pic = 1;
    p->offset_for_top_to_bottom_field = 0;
    p->num_ref_frames_in_pic_order_cnt_cycle = 1;
    p->delta_pic_order_always_zero_flag = bB ? 0 : 1;
    p->offset_for_ref_frame0 = bB ? (VX_S32)(2 * pstCtx->stGopAttr.u32BFrmNum) : 2;
    p->bottom_field_pic_order_in_frame_present_flag = 0;
}

VX_VOID H264eInitIdrPicIdCfg(H264eIdrPicIdCfg *pstCfg)
{
    pstCfg->enH264eIdrPicIdMode = 0;
    pstCfg->u32H264eIdrPicId = 0;
}

/* Starts with one base layer and no enhance layer. Profile 3 with any mode other than SmartP uses
   two base and one enhance layer. BMODE alone, not LOWDELAYB, takes the B-frame count as enhance
   layers. */
static VX_VOID H264eDefaultRefParam(H264eChnCtx *pstCtx)
{
    H264eRefParam *r = &pstCtx->stRefParam;
    r->u32Base = 1;
    r->u32Enhance = 0;
    r->bEnablePred = 1;
    if (pstCtx->stAttr.u32Profile == 3 && pstCtx->stGopAttr.enGopMode != H264E_GOPMODE_SMARTP) {
        r->u32Base = 2;
        r->u32Enhance = 1;
    } else if (pstCtx->stGopAttr.enGopMode == H264E_GOPMODE_BMODE) {
        r->u32Enhance = pstCtx->stGopAttr.u32BFrmNum;
    }
}

/* Profiles 0 and 1 get mode 1 and flat scaling lists of 16. Higher profiles get mode 0 and the
   default 8x8 tables. Either way the lists start marked invalid. */
static VX_VOID H264eDefaultTrans(H264eChnCtx *pstCtx)
{
    H264eTransCfg *t = &pstCtx->stTrans;
    osal_memset(t, 0, sizeof(*t));
    if (pstCtx->stAttr.u32Profile <= 1) {
        t->IntraTransMode = 1;
        t->InterTransMode = 1;
        osal_memset(t->au8IntraScalingList8x8, 16, sizeof(t->au8IntraScalingList8x8));
        osal_memset(t->au8InterScalingList8x8, 16, sizeof(t->au8InterScalingList8x8));
    } else {
        t->IntraTransMode = 0;
        t->InterTransMode = 0;
        osal_memcpy(t->au8IntraScalingList8x8, au8DefaultIntra8x8Scaling, 64);
        osal_memcpy(t->au8InterScalingList8x8, au8DefaultInter8x8Scaling, 64);
    }
    t->bScalingListValid = 0;
    t->chroma_qp_index_offset = 0;
}

/* bAll: creation. Otherwise the syntax defaults of a size change, which keep the
 * search window, the SmartP parameters, the scene mode, the low-power and the
 * prediction-mode configuration. */
VX_VOID H264eSetDefaults(H264eChnCtx *pstCtx, VX_BOOL bAll)
{
    /* The B-frame entropy mode is read first so it survives the call unchanged. */
    VX_U32 u32ModeB = pstCtx->stEntropy.u32EntropyEncModeB;

    /* Every call, including a size change, turns slice split off. */
    pstCtx->stSliceSplit.bSplitEnable = 0;
    pstCtx->stSliceSplit.SplitMode = 1;
    pstCtx->stSliceSplit.SliceSize = 1;

    if (bAll) {
        pstCtx->stInterPred.u32HWSize = 0;
        pstCtx->stInterPred.u32VWSize = 0;
    }
    pstCtx->stInterPred.bInter16x16PredEn = 1;
    pstCtx->stInterPred.bInter16x8PredEn = 1;
    pstCtx->stInterPred.bInter8x16PredEn = 1;
    pstCtx->stInterPred.bInter8x8PredEn = 1;
    pstCtx->stInterPred.bExtedgeEn = 1;

    pstCtx->stIntraPred.Intra16x16PredEn = 1;
    pstCtx->stIntraPred.IntraNxNPredEn = 1;
    pstCtx->stIntraPred.constrained_intra_pred_flag = 0;
    H264E_DRV_InitIpcm(&pstCtx->stIntraPred.bIpcm);

    pstCtx->stIntraPredEx.bIntra16DCEn = 1;
    pstCtx->stIntraPredEx.bIntra4Mod3En = 0;
    pstCtx->stIntraPredEx.bIntra8Mod3En = 0;
    pstCtx->stIntraPredEx.bIntra16Mod3En = 0;
    pstCtx->stIntraPredEx.u32Rsv = 1;

    H264eDefaultTrans(pstCtx);

    /* Profile 0 gets entropy mode 0, others mode 1. P slices follow I. */
    pstCtx->stEntropy.u32EntropyEncModeI = (pstCtx->stAttr.u32Profile == 0) ? 0 : 1;
    pstCtx->stEntropy.u32EntropyEncModeP = pstCtx->stEntropy.u32EntropyEncModeI;
    pstCtx->stEntropy.u32EntropyEncModeB = u32ModeB;
    pstCtx->stEntropy.cabac_stuff_en = 0;
    pstCtx->stEntropy.cabac_init_idc = 0;

    osal_memset(&pstCtx->stDblk, 0, sizeof(pstCtx->stDblk));
    H264eDefaultRefParam(pstCtx);
    H264eInitPoc(pstCtx);
    H264E_DRV_InitVuiCfg(&pstCtx->stVui);
    H264eInitIdrPicIdCfg(&pstCtx->stIdrPicId);

    pstCtx->u32MaxStreamCnt = 200;
    pstCtx->stColor2Grey.bColor2GreyEn = 0;
    pstCtx->stRoiBg.s32BgSrcFrmRate = -1;
    pstCtx->stRoiBg.s32BgTarFrmRate = -1;
    pstCtx->u32RoiBgCnt = 0;

    if (bAll) {
        pstCtx->u32SmartPParam = 3;
        pstCtx->bAdvSmartP = 1;
        pstCtx->s32SceneMode = 0;
        H264E_DRV_InitLowerPower(&pstCtx->stLowPower);
        pstCtx->bLowPowerChanged = 1;
        osal_memset(&pstCtx->stPredMode, 0, sizeof(pstCtx->stPredMode));
    }
}

/* Restarts the run-time encoding state: counters, picture types, the picture in progress,
   intra-refresh geometry and macroblock sizes, all from pstAttr. It does not touch
   coding-parameter records, the ring or the DPB. */
VX_VOID H264eInitCtx(H264eChnCtx *pstCtx, VX_S32 s32Chn, const H264eChnAttr *pstAttr, VX_U32 u32IdrQp)
{
    osal_timeval_t tv;

    osal_gettimeofday(&tv);
    /* The SEI counter is seeded from the microsecond clock modulo 65536. 10 s and 5 us give
       10000005 % 65536 = 38533. */
    pstCtx->u32SeiByteCnt = (VX_U32)(((VX_U64)tv.tv_sec * 1000000u + (VX_U64)tv.tv_usec) % 65536u);
    pstCtx->frame_num = 0;
    pstCtx->s32ChnId = s32Chn;
    pstCtx->u32StartCnt = 0;
    pstCtx->u32SuccessCnt = 0;
    pstCtx->u32LostCnt = 0;
    pstCtx->u32DiscardCnt = 0;
    pstCtx->u32PskipCnt = 0;
    pstCtx->u32RecodeCnt = 0;
    pstCtx->u32FramesInRing = 0;
    pstCtx->u32FramesReleased = 0;
    pstCtx->bLastCommitted = 1;
    pstCtx->u32PicType = H264E_PIC_IDR;
    pstCtx->u32LastPicType = H264E_PIC_IDR;
    /* With no ring control block yet, the free-space snapshot is 0. */
    pstCtx->u32FreeAtLastEnd = (pstCtx->pstCB != VX_NULL) ? H264eRingFree(pstCtx->pstCB) : 0;
    pstCtx->bSseChanged = 0;
    pstCtx->u32FramesSinceIdr = 0;
    pstCtx->stRefState.enRefType = 0;
    pstCtx->pstRcnPic = VX_NULL;
    pstCtx->u32RcnFailCnt = 0;
    pstCtx->bPskipEnable = 1;
    pstCtx->bPskipConvert = 0;
    pstCtx->bIntraRefreshPic = 0;
    pstCtx->bRefreshEntropy = 0;
    pstCtx->bMarkSeiPending = 0;
    pstCtx->pMarkSeiByte = VX_NULL;
    pstCtx->u32FixedQp = 0xFFFF;
    pstCtx->stIntraRefresh.bIntraRefreshEn = 0;
    pstCtx->stIntraRefresh.bIsliceEn = 0;
    /* For a 1080-line picture the refresh line is (1080+15)/64 = 17. */
    pstCtx->stIntraRefresh.u32RefreshLine = (pstAttr->u32PicHeight + 15) / 64;
    pstCtx->stIntraRefresh.u32QpOfIdr = u32IdrQp;
    /* A 1920x1080 picture has 120 macroblock columns and 120*68 = 8160 macroblocks in total. */
    pstCtx->u32MbWidth = (pstAttr->u32PicWidth + 15) / 16;
    pstCtx->u32RefreshStep = H264E_REFRESH_LINES(pstCtx) * pstCtx->u32MbWidth;
    pstCtx->u32MbTotal = pstCtx->u32MbWidth * ((pstAttr->u32PicHeight + 15) / 16);
    pstCtx->u32RefreshPos = 0;
}
