/* SmartP (long-term background) and B-picture reference rules, the per-picture
 * entry of the reference handling, and the restore after a re-encode. */
#include "h264e_ref.h"

/* Marking of a frame that closes a base period or is a kind-9 picture: the listed
 * operations, then 6(1) unless the background is held. */
static VX_VOID H264eBgMark(H264eChnCtx *pstCtx, const H264eMmco *pstOps, VX_U32 u32Num, VX_U32 u32Hold)
{
    /* The local copy leaves room for the appended operation; at most H264E_MMCO_MAX - 1 listed
       operations are copied. */
    H264eMmco ops[H264E_MMCO_MAX];
    VX_U32 i;
    for (i = 0; i < u32Num && i < H264E_MMCO_MAX - 1; i++) {
        ops[i] = pstOps[i];
    }
    /* Unless the background is held, the current picture becomes long-term 1 and its POC is
       recorded, so the next picture can tell that it directly follows. */
    if (!u32Hold) {
        ops[i].u32Op = 6;
        ops[i].u32Arg = 1;
        i++;
        H264eBecomeLong(pstCtx, 1);
        pstCtx->stRefState.s32LongTermPoc = pstCtx->stPoc.s32Poc;
    }
    H264eMarkList(pstCtx, ops, i);
}

static VX_VOID H264eBgBase(H264eChnCtx *pstCtx, VX_U32 u32Hold)
{
    H264eRefState *st = &pstCtx->stRefState;
    const H264eDpb *d = &pstCtx->stDpb;
    VX_BOOL bShort = d->s32ShortRefNum != 0;

    if (d->s32LongRefNum != 1) {
        H264E_ASSERT_TEXT(d->s32LongRefNum == 2, "pstCtx->stDpb.s32LongRefNum == 2");
    }
    /* Between period ends, base pictures are type 3 and send no marking. */
    if (st->u32BaseCnt != st->u32Base) {
        st->enRefType = 3;
    } else {
        st->enRefType = 2;
        /* With one long-term frame: the previous short-term frame is unmarked when there is one,
           and the long-term limit is raised to two indices (4 with arg 2). With no short-term
           frame and a held background, nothing is sent. */
        if (d->s32LongRefNum == 1) {
            static const H264eMmco shortOps[] = {{1, 0}, {4, 2}};
            static const H264eMmco noShortOps[] = {{4, 2}};
            if (bShort) {
                H264eBgMark(pstCtx, shortOps, 2, u32Hold);
            } else if (!u32Hold) {
                H264eBgMark(pstCtx, noShortOps, 1, u32Hold);
            }
        } else {
            /* With two long-term frames, the old background (long-term 1) is unmarked first. */
            static const H264eMmco shortOps[] = {{1, 0}, {2, 1}, {4, 2}};
            static const H264eMmco noShortOps[] = {{2, 1}, {4, 2}};
            H264eBgMark(pstCtx, bShort ? shortOps : noShortOps, bShort ? 3 : 2, u32Hold);
        }
    }
    /* References come from the DPB as it is before this picture's marking applies: long-term 0
       alone, or long-term 1 followed by long-term 0. */
    if (d->s32LongRefNum == 1) {
        H264eModLong(pstCtx, 0);
        H264eUseRefs(pstCtx, 1);
    } else {
        H264eModTwo(pstCtx, H264E_MOD_LONG, 1);
        H264eUseRefs(pstCtx, 2);
    }
}

VX_VOID H264eSetSlcHdrRefBg(H264eChnCtx *pstCtx, VX_U32 u32Hold)
{
    H264eRefState *st = &pstCtx->stRefState;
    const H264eDpb *d = &pstCtx->stDpb;
    VX_U32 u32Kind = pstCtx->u32PicType;

    if (H264eIsIdrKind(u32Kind)) {
        H264eIdr(pstCtx, VX_TRUE);
        return;
    }
    /* With one enhancement per base, P9 and P pictures predict from long-term 0 alone and other
       kinds from the default two entries. */
    if (st->u32Enhance == 1 && st->u32Base == 1) {
        if (u32Kind == H264E_PIC_P9 || u32Kind == H264E_PIC_P) {
            st->enRefType = u32Kind == H264E_PIC_P9 ? 1 : 2;
            H264eModLong(pstCtx, 0);
            H264eUseRefs(pstCtx, 1);
        } else {
            st->enRefType = 2;
            H264eUseRefs(pstCtx, 2);
        }
        return;
    }
    /* A P9 picture restarts the period and zeroes both counters. It drops long-term indices above
       0 (4 with arg 1) and then allows two again (4 with arg 2); when only one long-term frame and
       no short-term frame exist, only the second operation is sent. */
    if (u32Kind == H264E_PIC_P9) {
        (void)H264eStepCounters(st, VX_TRUE);
        st->enRefType = 1;
        if (d->s32LongRefNum == 1 && d->s32ShortRefNum == 0) {
            static const H264eMmco ops[] = {{4, 2}};
            H264eBgMark(pstCtx, ops, 1, u32Hold);
        } else {
            static const H264eMmco ops[] = {{1, 0}, {4, 1}, {4, 2}};
            H264eBgMark(pstCtx, ops, 3, u32Hold);
        }
        H264eModLong(pstCtx, 0);
        H264eUseRefs(pstCtx, 1);
        st->u32BaseCnt = 0;
        st->u32EnhanceCnt = 0;
    } else if (!H264eStepCounters(st, VX_TRUE)) {
        st->enRefType = 4;
        if (d->s32LongRefNum == 1 && d->s32ShortRefNum == 0) {
            H264eModLong(pstCtx, 0);
            H264eUseRefs(pstCtx, 1);
        } else if (d->s32LongRefNum == 2 && pstCtx->stPoc.s32Poc == st->s32LongTermPoc + 1) {
            H264eModTwo(pstCtx, H264E_MOD_LONG, 1);
            H264eUseRefs(pstCtx, 2);
        } else if (d->s32ShortRefNum != 0) {
            H264eModTwo(pstCtx, H264E_MOD_SHORT, 0);
            H264eUseRefs(pstCtx, 2);
        }
    } else {
        H264eBgBase(pstCtx, u32Hold);
    }
    H264eTail(pstCtx);
}

/* B pictures are never references; the engine uses the head of both lists. */
VX_VOID H264eSetSlcHdrRefB(H264eChnCtx *pstCtx)
{
    pstCtx->stRefState.enRefType = 5;
    H264eNotRef(pstCtx);
    pstCtx->pReorderRef[0] = pstCtx->stDpb.RefPicList0[0];
    pstCtx->pReorderRef[1] = pstCtx->stDpb.RefPicList1[0];
}

/* An IDR resets POC and lsb to 0. Other pictures save both for a re-encode and step them by one,
   the lsb wrapping at MaxPicOrderCntLsb: with 16, lsb 15 becomes 0 while the POC goes on counting. */
static VX_VOID H264eStepPoc(H264eChnCtx *pstCtx)
{
    H264ePoc *p = &pstCtx->stPoc;
    if (H264eIsIdrKind(pstCtx->u32PicType)) {
        p->s32Poc = 0;
        p->pic_order_cnt_lsb = 0;
        return;
    }
    p->s32SavedPoc = p->s32Poc;
    p->s32SavedLsb = p->pic_order_cnt_lsb;
    p->pic_order_cnt_lsb++;
    if (p->pic_order_cnt_lsb == p->MaxPicOrderCntLsb) {
        p->pic_order_cnt_lsb = 0;
    }
    p->s32Poc++;
}

VX_VOID H264eSlcHdrMarkReorder(H264eChnCtx *pstCtx, VX_U32 u32Hold)
{
    H264eSlcHdr *h = &pstCtx->stSlcHdr;
    VX_U32 u32Mode = pstCtx->stGopAttr.enGopMode, i;

    /* The POC is stepped here only for modes at or below H264E_GOPMODE_SMARTP in enum order. */
    if (u32Mode <= H264E_GOPMODE_SMARTP) {
        H264eStepPoc(pstCtx);
    }
    /* Defaults for every picture, which the mode rules then override: no marking, no list
       modification, a short-term reference with nal_ref_idc 3, and modification prediction
       starting at the current frame_num. */
    h->stMark.adaptive_ref_pic_marking_mode_flag = 0;
    for (i = 0; i < H264E_MMCO_MAX; i++) {
        h->stMark.memory_management_control_operation[i] = 0;
        h->stMark.au32Arg[i] = 0;
    }
    h->astListMod[0].ref_pic_list_modification_flag = 0;
    h->astListMod[1].ref_pic_list_modification_flag = 0;
    h->s32PicNumPred = (VX_S32)H264E_CURR_FRAME_NUM(pstCtx);
    h->s32PicNumPredL1 = (VX_S32)H264E_CURR_FRAME_NUM(pstCtx);
    h->nal_ref_idc = 3;
    h->no_output_of_prior_pics_flag = 0;
    h->long_term_reference_flag = 0;
    if (pstCtx->pstRcnPic != VX_NULL) {
        pstCtx->pstRcnPic->u32Ref = H264E_REF_SHORT;
    }
    pstCtx->stRefState.bFrameNumRestart = 0;

    switch (u32Mode) {
        case H264E_GOPMODE_NORMALP:
            H264eSetSlcHdrRefNormal(pstCtx);
            break;
        case H264E_GOPMODE_DUALP:
            H264eSetSlcHdrRefDualP2(pstCtx);
            break;
        case H264E_GOPMODE_SMARTP:
            H264eSetSlcHdrRefBg(pstCtx, u32Hold);
            break;
        case H264E_GOPMODE_BMODE:
            H264eSetSlcHdrRefB(pstCtx);
            break;
        default:
            H264E_ERR("GopType :%d,Not Support Type\n", u32Mode);
            H264E_ASSERT(0);
            break;
    }
    h->num_ref_idx_active_override_flag = 1;
    /* List 0 is active with two entries when the mode rule chose a second reference for a non-B
       picture, otherwise with one; list 1 always has one. */
    h->num_ref_idx_l0_active_minus1 =
        (pstCtx->u32PicType != H264E_PIC_B && pstCtx->pReorderRef[1] != VX_NULL) ? 1 : 0;
    h->num_ref_idx_l1_active_minus1 = 0;
}

/* The B-picture counters are words 11 and 12 of the state, saved in 13 and 14. */
VX_VOID H264eBackupRef(H264eRefState *pstState)
{
    /* Undoes the counter step of the picture being encoded again, using the copies saved before
       that step. */
    pstState->u32BaseCnt = pstState->u32SavedBaseCnt;
    pstState->u32EnhanceCnt = pstState->u32SavedEnhanceCnt;
    pstState->s32LongTermPoc = pstState->s32SavedLongTermPoc;
    pstState->au32BWords[0] = pstState->au32BWords[2];
    pstState->au32BWords[1] = pstState->au32BWords[3];
}
