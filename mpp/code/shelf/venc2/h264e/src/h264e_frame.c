/* Frame cycle: picture start, register set-up, read-back and the end of frame with
 * rate control's verdict. These run on the encode engine's interrupt path: only
 * the channel spin lock, never a sleeping call. */
#include "h264e.h"
#include "h264e_drv.h"

static const VX_U32 s_au32PicKind[9] = {
    H264E_PIC_IDR, H264E_PIC_P, H264E_PIC_BAD, H264E_PIC_P, H264E_PIC_B, H264E_PIC_IDR5, H264E_PIC_P9, H264E_PIC_P7,
    H264E_PIC_P8,
};

#define H264E_IS_IDR(kind) ((kind) == H264E_PIC_IDR || (kind) == H264E_PIC_IDR5)

/* Runs at each IDR. The lsb width is fixed at 16 bits (4 + 12, so MaxPicOrderCntLsb 65536) and the
   POC restarts at 0. u32Enhance is stored one above the configured value, so H264eGetRefType's
   cycle is the configured count + 1. enRefType 0 makes the next prediction, with no frames since
   the IDR, return type 0. */
VX_VOID H264eUpdatePocAndRefParam(H264eChnCtx *pstCtx)
{
    H264ePoc *p = &pstCtx->stPoc;
    H264eRefState *st = &pstCtx->stRefState;

    if (p->pending_pic_order_cnt_type != p->pic_order_cnt_type) {
        p->pic_order_cnt_type = p->pending_pic_order_cnt_type;
    }
    p->log2_max_pic_order_cnt_lsb_minus4 = 12;
    p->MaxPicOrderCntLsb = 65536;
    p->s32Poc = 0;
    p->pic_order_cnt_lsb = 0;

    pstCtx->stRefParamWork = pstCtx->stRefParam;
    st->u32Base = pstCtx->stRefParam.u32Base;
    st->u32Enhance = pstCtx->stRefParam.u32Enhance + 1;
    st->bEnablePred = pstCtx->stRefParam.bEnablePred;
    st->s32LongTermPoc = 0;
    st->u32BaseCnt = 0;
    st->u32EnhanceCnt = 0;
    st->u32SavedBaseCnt = 0;
    st->u32SavedEnhanceCnt = 0;
    st->s32SavedLongTermPoc = 0;
    st->enRefType = 0;
}

/* Folds the pending intra-update amount into the channel's unique index and zeroes it, so the same
   amount is never added twice. */
VX_VOID H264eUpdateIntraID(VX_S32 s32Chn)
{
    u32H264eChnUniqeIndex[s32Chn] += u32H264IntraUpdateIndex[s32Chn];
    u32H264IntraUpdateIndex[s32Chn] = 0;
}

/* The slice header's marking and reordering are built from the current lists before the header is
   written to hardware. */
static VX_VOID H264eFinishStart(H264eChnCtx *pstCtx, VX_U32 u32Hold)
{
    H264eSlcHdrMarkReorder(pstCtx, u32Hold);
    H264eWrHWSlcHdr(pstCtx);
    pstCtx->u32StartCnt++;
}

/* Steps 1 to 9 of a picture start, entered without the channel lock. */
static VX_S32 H264eStartPicAsFrame(VX_S32 s32Chn, H264eChnCtx *pstCtx, H264eFrameStartInfo *pstInfo)
{
    /* The channel lock is dropped around the rate-control start call and taken again afterwards,
       so state read in the first section can change before the second. */
    const H264ePicInfo *pic = pstInfo->pstPicInfo;
    VX_U32 u32Type = pstInfo->u32FrameType, u32Kind, u32Hold = 0, au32Dec[2] = {0, 0};
    VX_U32 bSkipEligible = 0, bRefresh;
    RC_FRAME_START_S stRc;
    unsigned long flags;
    VX_S32 s32Ret;

    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* After a dropped IDR the DPB is empty: whatever was asked, this one is an IDR. */
    if (pstCtx->bForceIdr) {
        /* bForceIdr is set when an IDR was discarded or its recycle failed. */
        u32Type = 0;
    }
    pstCtx->pstPicInfo = pic;
    /* The OSD and ROI pointers sit at fixed offsets inside the picture's region block. Without a
       region block all three stay null, and the refresh writes below are skipped. */
    if (pic->uRegion.pu8Region != VX_NULL) {
        pstCtx->pu32OsdRefresh = (VX_U32 *)(pic->uRegion.pu8Region + H264E_REGION_OSD_OFFSET);
        pstCtx->pu32RoiChanged = (VX_U32 *)(pic->uRegion.pu8Region + H264E_REGION_ROI_CHANGED_OFFSET);
        pstCtx->pu8RoiTable = pic->uRegion.pu8Region + H264E_REGION_ROI_TABLE_OFFSET;
    } else {
        pstCtx->pu32OsdRefresh = VX_NULL;
        pstCtx->pu32RoiChanged = VX_NULL;
        pstCtx->pu8RoiTable = VX_NULL;
    }
    pstCtx->u32BOrder = pstInfo->u32BOrder;
    /* Type 5, or a previous IDR5 picture, forces OSD and ROI refresh unless advanced smart P is
       on. */
    if ((u32Type == 5 || pstCtx->u32PicType == H264E_PIC_IDR5) && !pstCtx->bAdvSmartP &&
        pstCtx->pu32OsdRefresh != VX_NULL) {
        *pstCtx->pu32OsdRefresh = 1;
        *pstCtx->pu32RoiChanged = 1;
    }

    pstCtx->bPskipConvert = 0;
    if (u32Type != 6 && u32Type != 8 && pstCtx->stGopAttr.enGopMode != H264E_GOPMODE_BMODE) {
        /* The prediction runs on a copy so the channel's counters do not advance here. Both cycle
           lengths being 1 means a configured enhance of 0. */
        H264eRefState stCopy = pstCtx->stRefState;
        VX_U32 u32Pred = 0;
        (void)H264eGetRefType(pstCtx->u32FramesSinceIdr, &stCopy, &u32Pred);
        if (u32Pred > 3 || (pstCtx->stRefState.u32Base == 1 && pstCtx->stRefState.u32Enhance == 1)) {
            bSkipEligible = 1;
            if (pstInfo->u32AltFrameType == 3) {
                u32Type = 3;
                pstCtx->bPskipConvert = 1;
            }
        }
    }

    pstCtx->u32PicType = (u32Type == 5) ? H264E_PIC_IDR5 : H264E_PIC_BAD;
    H264E_DRV_UpdateOsdRoiConfigParam(s32Chn, bSkipEligible);
    H264E_DRV_UpdateSseConfigParam(s32Chn);
    /* The reconstruction picture is taken under the lock. On failure the frame counts as lost and
       rate control is never started. */
    s32Ret = H264eGetRcnPic(pstCtx);
    if (s32Ret != VX_SUCCESS) {
        H264E_WARN("chn %d get RcnPic fail for 0x%x\n", s32Chn, (VX_U32)s32Ret);
        pstCtx->u32LostCnt++;
        osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
        return VX_FAILURE;
    }
    /* Smart-P hold applies on request 1, or on request 2 when the stored cycle length is 2, that
       is a configured enhance of 1. */
    if (pstCtx->stGopAttr.enGopMode == H264E_GOPMODE_SMARTP &&
        (pstInfo->u32SmartPHold == 1 || (pstInfo->u32SmartPHold == 2 && pstCtx->stRefState.u32Enhance == 2))) {
        u32Hold = 1;
    }
    pstCtx->u32SmartPHold = u32Hold;
    bRefresh = pstCtx->stIntraRefresh.bIntraRefreshEn;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);

    stRc.u32Pic156 = pic->u32Rc156;
    /* Intra refresh clears the low-bit flag passed to rate control. */
    stRc.u32Flag = bRefresh ? 0 : (pic->u32Rc156 & 1u);
    stRc.u32Pic160 = pic->u32Rc160;
    stRc.u32Pic164 = pic->u32Rc164;
    stRc.pPicture = pic;
    stRc.u32FrameType = u32Type;
    (void)H264E_PEER(VX_ID_RC, RC_SLOT_START_FRAME, FN_RC_StartFrame)(s32Chn, &stRc, au32Dec);

    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    u32H264eChnUniqeIndex[s32Chn] += au32Dec[0];
    pstCtx->bIntraRefreshPic = 0;
    pstCtx->bRefreshEntropy = 0;
    pstCtx->u32FixedQp = 0xFFFF;
    /* With intra refresh on, a requested IDR after the first picture becomes a refresh P (type 1).
       It stays an IDR with the refresh QP only if rate control's second word is 1 or the picture
       requests 2. The refresh position restarts in both cases. */
    if (u32Type == 0 && pstCtx->u32FramesSinceIdr != 0 && pstCtx->stIntraRefresh.bIntraRefreshEn) {
        if (au32Dec[1] == 1 || pic->u32Request == 2) {
            pstCtx->u32FixedQp = pstCtx->stIntraRefresh.u32QpOfIdr;
        } else {
            u32Type = 1;
            pstCtx->bIntraRefreshPic = 1;
            pstCtx->bRefreshEntropy = 1;
        }
        pstCtx->u32RefreshPos = 0;
    }
    u32Kind = (u32Type < 9) ? s_au32PicKind[u32Type] : H264E_PIC_BAD;
    pstCtx->u32PicType = u32Kind;

    /* At an IDR the DPB window is sized to the reference count and flushed. A count below
       s32MaxRefSize recycles the reconstruction picture and takes a new one. */
    if (H264E_IS_IDR(u32Kind)) {
        VX_S32 s32Num;
        H264eUpdatePocAndRefParam(pstCtx);
        pstCtx->u32FramesSinceIdr = 0;
        s32Num = H264eGetNumRefFrames(&pstCtx->stRefParam, &pstCtx->stGopAttr);
        pstCtx->s32NumRefFrames = s32Num;
        pstCtx->stDpb.s32MaxDpbSize = s32Num;
        (void)H264eDpbFlush(&pstCtx->stDpb);
        if (s32Num < pstCtx->stDpb.s32MaxRefSize) {
            pstCtx->bRecycle = 1;
            H264eSetRcnOutPic(pstCtx);
            s32Ret = H264eGetRcnPic(pstCtx);
            if (s32Ret != VX_SUCCESS) {
                /* A failed start writes no packet of its own; the DPB is already empty. */
                osal_panic("ASSERT %s %s %d %s\n", __FILE__, __FUNCTION__, __LINE__, "H264eGetRcnPic");
                /* Rolling the write head back to the tail drops the bytes written for this start.
                   bForceIdr makes the next picture an IDR again. */
                pstCtx->pstCB->u32WrHead = pstCtx->pstCB->u32WrTail;
                pstCtx->bForceIdr = 1;
                pstCtx->u32LostCnt++;
                osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
                return s32Ret;
            }
        }
        (void)H264eInitParamSet(pstCtx);
        (void)H264eWrStrBufSPSPPS(s32Chn);
        H264eWrEncryptSEI(s32Chn);
        H264eFinishStart(pstCtx, u32Hold);
        H264eUpdateIntraID(s32Chn);
        pstCtx->bForceIdr = 0;
    } else if (u32Type == 3) {
        H264eDpbInitRefList_P(pstCtx);
        H264eFinishStart(pstCtx, u32Hold);
        pstCtx->u32PskipCnt++;
    } else if (u32Kind != H264E_PIC_BAD) {
        /* A refresh P repeats the parameter sets and adds a recovery-point SEI, so decoding can
           start from it. */
        if (pstCtx->bIntraRefreshPic) {
            (void)H264eInitParamSet(pstCtx);
            (void)H264eWrStrBufSPSPPS(s32Chn);
            H264eWrEncryptSEI(s32Chn);
            H264eWrRecoverPointSEI(s32Chn);
        }
        if (u32Kind == H264E_PIC_B) {
            H264eDpbInitRefList_B(pstCtx);
        } else {
            H264eDpbInitRefList_P(pstCtx);
        }
        H264eFinishStart(pstCtx, u32Hold);
    } else {
        H264E_ASSERT(u32Kind != H264E_PIC_BAD);
    }

    pstInfo->u32EncEnable = 1;
    H264E_DRV_UpdatePredModeAdaptive(s32Chn);
    H264E_DRV_UpdateRegConfigParam(s32Chn);
    /* The ROI-changed flag is cleared once the registers have taken it, except on a P-skip
       conversion. */
    if (!pstCtx->bPskipConvert && pstCtx->pu32RoiChanged != VX_NULL) {
        *pstCtx->pu32RoiChanged = 0;
    }
    pstCtx->au32StreamInfo[8] = u32H264eChnUniqeIndex[s32Chn];
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

VX_S32 H264E_StartOneFrame(VX_S32 s32Chn, H264eFrameStartInfo *pstInfo)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstInfo);
    H264E_CHECK_PTR(pstInfo->pstPicInfo);
    pstCtx = H264E_CTX(s32Chn);

    /* The PTS SEI is written in its own locked section, and the lock is released before
       H264eStartPicAsFrame takes it again itself. */
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    (void)H264eWrStrBufSEI(s32Chn, pstInfo->pstPicInfo->stFrame.stVFrame.u64PTS);
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return H264eStartPicAsFrame(s32Chn, pstCtx, pstInfo);
}

VX_S32 H264E_ConfigRegs(VX_S32 s32Chn, VX_VOID *pRegs, VX_VOID *pFwRecord, VX_VOID *pFwPtr)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_PTR(pRegs);
    H264E_CHECK_PTR(pFwRecord);
    H264E_CHECK_PTR(pFwPtr);
    H264E_CHECK_EXIST(s32Chn);
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* Word 0 of the register configuration carries the channel. Rate control then writes its
       registers with u32FixedQp, which each start resets to 0xFFFF. */
    pstCtx->au32RegCfg[0] = (VX_U32)s32Chn;
    (void)H264E_DRV_WriteRegs(pRegs, pstCtx->au32RegCfg, pFwRecord);
    (void)H264E_PEER(VX_ID_RC, RC_SLOT_CONFIG_REGS, FN_RC_ConfigRegs)(s32Chn, pRegs, &pstCtx->u32FixedQp);
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

VX_S32 H264E_ReadRegs(VX_S32 s32Chn, VX_VOID *pArg, VX_VOID *pReadBack)
{
    H264eChnCtx *pstCtx;
    RC_READ_STAT_S stStat;

    (void)pArg;
    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_PTR(pReadBack);
    H264E_CHECK_EXIST(s32Chn);
    pstCtx = H264E_CTX(s32Chn);
    (void)H264E_DRV_ReadRegs(pReadBack, pstCtx->au32ReadBack);
    stStat.bQpHstgrmEn = g_bH264QpHstgrmEn;
    stStat.pStreamInfo = pstCtx->au32StreamInfo;
    stStat.pAdvStreamInfo = pstCtx->au32AdvStreamInfo;
    (void)H264E_PEER(VX_ID_RC, RC_SLOT_READ_REGS, FN_RC_ReadRegs)(s32Chn, pReadBack, &stStat);
    return VX_SUCCESS;
}

static VX_U8 H264eIsVeduOK(const H264eChnCtx *pstCtx, VX_U32 u32Status)
{
    /* Status 1 gives 0 and any other nonzero status gives 0xFF. Status 0 starts from 0xFF and
       clears bits from read-back words 0 to 2: with {1, 1, 1} only 0x04 clears, giving 0xFB. */
    VX_U8 u8 = 0xFF;
    if (u32Status == 1) {
        return 0;
    }
    if (u32Status != 0) {
        H264E_ASSERT(u32Status == 0 || u32Status == 1);
        return 0xFF;
    }
    if (pstCtx->au32ReadBack[0] != 1) {
        u8 &= (VX_U8)~0x01u;
    }
    if (pstCtx->au32ReadBack[1] == 1) {
        u8 &= (VX_U8)~0x04u;
    }
    if (pstCtx->au32ReadBack[2] != 1) {
        u8 &= (VX_U8)~0x08u;
    }
    return u8;
}

static VX_VOID H264eCommit(H264eChnCtx *pstCtx)
{
    VALG_CB *cb = pstCtx->pstCB;
    VX_U32 wt = cb->u32WrTail, wh = cb->u32WrHead, s = cb->u32BufLen;

    /* Invalidates the cache over the bytes from tail to head, in two pieces when they wrap. With
       length 1000, tail 900 and head 100, that is 900 to 1000 and then 0 to 100. Moving the tail
       to head commits those bytes. */
    if (VencBufferCache == 1 && wt != wh) {
        if (wh > wt) {
            vxl_mmb_invalid_cache_byaddr(pstCtx->pu8BufVirAddr + wt, pstCtx->u32BufPhyAddr + wt, wh - wt);
        } else {
            vxl_mmb_invalid_cache_byaddr(pstCtx->pu8BufVirAddr + wt, pstCtx->u32BufPhyAddr + wt, s - wt);
            if (wh > 0) {
                vxl_mmb_invalid_cache_byaddr(pstCtx->pu8BufVirAddr, pstCtx->u32BufPhyAddr, wh);
            }
        }
    }
    cb->u32WrTail = wh;
}

VX_S32 H264E_IntProcess(VX_S32 s32Chn, VX_VOID *pArg, H264eIntInfo *pstIntInfo)
{
    H264eChnCtx *pstCtx;
    VX_U8 au8Status[4] = {0, 0, 0, 0};
    VX_U32 au32Verdict[3] = {0, 0, 0}, u32Status;
    unsigned long flags;

    (void)pArg;
    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstIntInfo);
    H264E_CHECK_PTR(pstIntInfo->pu32Status);
    pstCtx = H264E_CTX(s32Chn);
    u32Status = *pstIntInfo->pu32Status;

    au8Status[0] = H264eIsVeduOK(pstCtx, u32Status);
    if (H264E_PEER(VX_ID_RC, RC_SLOT_END_FRAME, FN_RC_EndFrame)(s32Chn, au8Status, au32Verdict) != VX_SUCCESS) {
        H264E_ASSERT(0);
    }
    /* A discard verdict on a status-1 picture becomes a re-encode. */
    if (au32Verdict[0] == 1 && u32Status == 1) {
        au32Verdict[0] = 2;
    }

    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    pstCtx->u32LastVerdict = au32Verdict[0];
    switch (au32Verdict[0]) {
        case 0:
            H264eCommit(pstCtx);
            pstCtx->bLastCommitted = 1;
            pstCtx->u32FreeAtLastEnd = H264eRingFree(pstCtx->pstCB);
            pstCtx->u32FramesInRing++;
            pstCtx->u32SuccessCnt++;
            pstIntInfo->u32RcWord2 = au32Verdict[2];
            pstIntInfo->bFinished = 1;
            pstIntInfo->u32Verdict = 0;
            if (pstCtx->pstRcnPic != VX_NULL) {
                H264eFrame *f = pstCtx->pstRcnPic;
                f->FrameNum = pstCtx->stSlcHdr.frame_num;
                f->Poc = pstCtx->stPoc.s32Poc;
                /* Only a picture with nal_ref_idc 3 enters the DPB. Others are marked unused, and
                   their reconstruction picture is handed back. */
                if (pstCtx->stSlcHdr.nal_ref_idc == 3) {
                    f->Used = 3;
                    (void)H264eDpbInserFrame(&pstCtx->stSlcHdr, &pstCtx->stDpb, f);
                } else {
                    f->Used = 0;
                }
                H264eSetRcnOutPic(pstCtx);
            }
            H264eUpdateStreamInfo(pstCtx);
            (void)H264eUpdateFrameNum(pstCtx);
            if (pstCtx->stRefState.enRefType == 2) {
                /* After a type-2 picture the refresh position advances by the refresh rows times
                   the width in macroblocks. */
                pstCtx->u32RefreshPos += H264E_REFRESH_LINES(pstCtx) * pstCtx->u32MbWidth;
            }
            pstCtx->u32LastPicType = pstCtx->u32PicType;
            break;
        case 1:
            /* A discard drops this picture's packet by moving the write head back to the tail. B
               pictures keep their POC and reference state. */
            pstCtx->pstCB->u32WrHead = pstCtx->pstCB->u32WrTail;
            pstCtx->bLastCommitted = 0;
            pstCtx->u32FreeAtLastEnd = H264eRingFree(pstCtx->pstCB);
            pstCtx->u32DiscardCnt++;
            pstCtx->u32LostCnt++;
            pstIntInfo->bFinished = 1;
            pstIntInfo->u32Verdict = 1;
            if (pstCtx->pstRcnPic != VX_NULL) {
                H264eSetRcnOutPic(pstCtx);
            }
            if (pstCtx->u32PicType != H264E_PIC_B) {
                (void)H264eBackupPoc(pstCtx);
                H264eBackupRef(&pstCtx->stRefState);
            }
            /* The IDR's start flushed the DPB; the next picture must be an IDR again. */
            if (H264E_IS_IDR(pstCtx->u32PicType)) {
                pstCtx->bForceIdr = 1;
            }
            break;
        case 2:
            /* A re-encode leaves the frame unfinished and restores POC and reference state so the
               next attempt starts from the same numbering. */
            pstCtx->pstCB->u32WrHead = pstCtx->pstCB->u32WrTail;
            pstIntInfo->bFinished = 0;
            pstIntInfo->u32Verdict = 2;
            pstCtx->u32RecodeCnt++;
            if (pstCtx->pstRcnPic != VX_NULL) {
                H264eSetRcnOutPic(pstCtx);
            }
            (void)H264eBackupPoc(pstCtx);
            H264eBackupRef(&pstCtx->stRefState);
            break;
        default:
            H264E_ASSERT(au32Verdict[0] <= 2);
            break;
    }
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    /* Called after the lock is released, whatever the verdict. */
    H264E_PEER(VX_ID_VENC, VENC_SLOT_FRAME_DONE, FN_VENC_FrameDone)(s32Chn);
    return VX_SUCCESS;
}
