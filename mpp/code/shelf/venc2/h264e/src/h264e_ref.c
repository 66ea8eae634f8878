/* Reference handling per GOP mode: whether the current picture is a reference,
 * which stored frames the engine predicts from, the list modifications that put
 * them first, and the marking the decoded picture buffer applies on storing. */
#include "h264e.h"

#include "h264e_ref.h"

/* Scans the short-term references from the last stored entry back and returns the first whose
   PicNum matches, or VX_NULL. PicNum can be negative for a frame stored before a frame_num wrap. */
H264eFrame *H264eFindShort(const H264eDpb *d, VX_S32 s32PicNum)
{
    VX_S32 i;
    for (i = d->s32ShortRefNum - 1; i >= 0; i--) {
        if (d->apShortRef[i]->PicNum == s32PicNum) {
            return d->apShortRef[i];
        }
    }
    return VX_NULL;
}

/* Same backward scan over the long-term references, matching LongTermPicNum; VX_NULL when absent. */
H264eFrame *H264eFindLong(const H264eDpb *d, VX_S32 s32LongNum)
{
    VX_S32 i;
    for (i = d->s32LongRefNum - 1; i >= 0; i--) {
        if (d->apLongRef[i]->LongTermPicNum == s32LongNum) {
            return d->apLongRef[i];
        }
    }
    return VX_NULL;
}

/* Writes one list-modification entry for list 0 or 1 at *pu32Index and applies it to that list at
   once. The chosen picture moves to that position, its later copy is removed and *pu32Index
   advances by one. */
VX_VOID H264eSetReorderEx(H264eChnCtx *pstCtx, VX_U32 u32Value, VX_U32 u32Idc, VX_U32 *pu32Index, VX_U32 u32List)
{
    H264eSlcHdr *h = &pstCtx->stSlcHdr;
    H264eDpb *d = &pstCtx->stDpb;
    H264eListMod *m = &h->astListMod[u32List ? 1 : 0];
    H264eFrame **ppList = u32List ? d->RefPicList1 : d->RefPicList0;
    VX_S32 *ps32Size = u32List ? &d->List1Size : &d->List0Size;
    VX_S32 *ps32Pred = u32List ? &h->s32PicNumPredL1 : &h->s32PicNumPred;
    VX_U32 u32Active = u32List ? h->num_ref_idx_l1_active_minus1 : h->num_ref_idx_l0_active_minus1;
    VX_U32 u32Idx = *pu32Index, u32Bound, c, n;
    H264eFrame *pPic = VX_NULL;

    H264E_ASSERT_TEXT(u32Idc < H264E_REORDER_MODE_BUTT, "pic_nums_idc < H264E_REORDER_MODE_BUTT");
    if (u32Idx >= H264E_REORDER_MAX) {
        return;
    }
    /* The idc is stored before the end check, so an end marker (idc 3) is recorded without the
       list being touched. */
    m->modification_of_pic_nums_idc[u32Idx] = u32Idc;
    if (u32Idc == H264E_MOD_END || u32Idc >= H264E_REORDER_MODE_BUTT) {
        return;
    }
    if (u32Idc == H264E_MOD_SHORT) {
        /* MaxFrameNum is 2 to the power log2_max_frame_num. */
        VX_S32 s32Max = 1 << (pstCtx->stSps.log2_max_frame_num_minus4 + 4);
        /* picNumNoWrap is predicted from the previous entry as pred - (abs_diff + 1), wrapped into
           [0, MaxFrameNum). With pred 5 and value 0 it is 4; with pred 2, value 2 and MaxFrameNum
           16 it is -1 + 16 = 15. */
        VX_S32 s32NoWrap = *ps32Pred - (VX_S32)(u32Value + 1);
        if (s32NoWrap < 0) {
            s32NoWrap += s32Max;
        } else if (s32NoWrap >= s32Max) {
            s32NoWrap -= s32Max;
        }
        *ps32Pred = s32NoWrap;
        m->abs_diff_pic_num_minus1[u32Idx] = u32Value;
        /* A wrapped value above the current frame_num belongs to a frame stored before the wrap,
           so it is looked up as NoWrap - MaxFrameNum. With current frame_num 2, 15 becomes PicNum
           -1. */
        pPic = H264eFindShort(d, s32NoWrap > (VX_S32)H264E_CURR_FRAME_NUM(pstCtx) ? s32NoWrap - s32Max : s32NoWrap);
    } else if (u32Idc == H264E_MOD_LONG) {
        m->long_term_pic_num[u32Idx] = u32Value;
        /* For idc 2 the value is the long-term picture number itself, with no prediction. */
        pPic = H264eFindLong(d, (VX_S32)u32Value);
    }
    H264E_ASSERT_TEXT(pPic != VX_NULL, "pPic != VX_NULL");

    /* The list may grow by one entry while it is rearranged. */
    u32Bound = u32Active + 1;
    /* u32Bound is the last slot the shift may touch: the active size, raised to the list's current
       length and kept below H264E_DPB_LIST_MAX_SIZE. With num_ref_idx_active_minus1 0 and three
       entries it is 3. */
    if (u32Bound > H264E_DPB_LIST_MAX_SIZE - 1) {
        u32Bound = H264E_DPB_LIST_MAX_SIZE - 1;
    }
    if ((VX_U32)*ps32Size > u32Bound) {
        u32Bound = (VX_U32)*ps32Size;
    }
    if (u32Bound > H264E_DPB_LIST_MAX_SIZE - 1) {
        u32Bound = H264E_DPB_LIST_MAX_SIZE - 1;
    }
    if (u32Idx >= H264E_DPB_LIST_MAX_SIZE) {
        return;
    }
    /* Entries from u32Idx up to u32Bound - 1 move up one slot to free u32Idx for the chosen
       picture. */
    for (c = u32Bound; c > u32Idx; c--) {
        ppList[c] = ppList[c - 1];
    }
    ppList[u32Idx++] = pPic;
    *pu32Index = u32Idx;
    /* Compacts the slots after the insertion point, dropping the chosen picture's old copy so that
       it appears once. A null pPic keeps every entry. */
    n = u32Idx;
    for (c = u32Idx; c <= u32Bound; c++) {
        if (ppList[c] != pPic || pPic == VX_NULL) {
            ppList[n++] = ppList[c];
        }
    }
    /* Slots past the compacted end are cleared so that no frame pointer is left behind. */
    for (c = n; c < H264E_DPB_LIST_MAX_SIZE; c++) {
        ppList[c] = VX_NULL;
    }
    /* The list keeps its length; a missing frame only shifted it. */
    while (*ps32Size > 0 && ppList[*ps32Size - 1] == VX_NULL) {
        (*ps32Size)--;
    }
}

/* Writes the modifications of list 0 and ends them with idc 3. */
VX_VOID H264eModify(H264eChnCtx *pstCtx, const H264eMod *pstMods, VX_U32 u32Num)
{
    VX_U32 i, u32Idx = 0;
    if (u32Num == 0) {
        return;
    }
    /* List 0's modification flag is set only when there is at least one entry;
       H264eSlcHdrMarkReorder clears it again for every picture. */
    pstCtx->stSlcHdr.astListMod[0].ref_pic_list_modification_flag = 1;
    for (i = 0; i < u32Num; i++) {
        /* Each entry takes the next slot even when H264eSetReorderEx returns without advancing the
           index, so the end marker always lands at index u32Num. */
        VX_U32 u32At = u32Idx;
        H264eSetReorderEx(pstCtx, pstMods[i].u32Value, pstMods[i].u32Idc, &u32Idx, 0);
        u32Idx = u32At + 1;
    }
    H264eSetReorderEx(pstCtx, 0, H264E_MOD_END, &u32Idx, 0);
}

/* List 0 gets long-term picture n at its head, followed by the end marker. */
VX_VOID H264eModLong(H264eChnCtx *pstCtx, VX_U32 n)
{
    const H264eMod m = {H264E_MOD_LONG, n};
    H264eModify(pstCtx, &m, 1);
}

/* The given modification goes first, then long-term picture 0. With H264E_MOD_SHORT and value 0
   the head is the short-term frame whose PicNum is one below the current frame_num. */
VX_VOID H264eModTwo(H264eChnCtx *pstCtx, VX_U32 u32Idc0, VX_U32 u32Val0)
{
    const H264eMod m[2] = {{u32Idc0, u32Val0}, {H264E_MOD_LONG, 0}};
    H264eModify(pstCtx, m, 2);
}

/* Marking list ended by operation 0. An operation 1 whose target is not held is
 * left out: the decoder would reject unmarking a picture it does not have. */
VX_VOID H264eMarkList(H264eChnCtx *pstCtx, const H264eMmco *pstOps, VX_U32 u32Num)
{
    H264eMark *m = &pstCtx->stSlcHdr.stMark;
    VX_U32 i, n = 0;
    /* The loop stops one slot short of H264E_MMCO_MAX so that a slot always remains for the
       terminating operation 0. */
    for (i = 0; i < u32Num && n < H264E_MMCO_MAX - 1; i++) {
        /* For operation 1 the argument is difference_of_pic_nums_minus1, so the target PicNum is
           the current frame_num minus (arg + 1). Arg 0 names the frame just before. */
        if (pstOps[i].u32Op == 1 &&
            H264eFindShort(&pstCtx->stDpb, (VX_S32)H264E_CURR_FRAME_NUM(pstCtx) - (VX_S32)(pstOps[i].u32Arg + 1)) ==
                VX_NULL) {
            continue;
        }
        m->memory_management_control_operation[n] = pstOps[i].u32Op;
        m->au32Arg[n] = pstOps[i].u32Arg;
        n++;
    }
    /* If nothing was kept, the adaptive flag stays at its per-picture reset value of 0, so
       sliding-window marking applies. */
    if (n == 0) {
        return;
    }
    m->adaptive_ref_pic_marking_mode_flag = 1;
    m->memory_management_control_operation[n] = 0;
    m->au32Arg[n] = 0;
}

/* The reconstruction picture is marked long-term with LongTermPicNum n; nothing happens when none
   is attached. */
VX_VOID H264eBecomeLong(H264eChnCtx *pstCtx, VX_S32 n)
{
    if (pstCtx->pstRcnPic != VX_NULL) {
        pstCtx->pstRcnPic->u32Ref = H264E_REF_LONG;
        pstCtx->pstRcnPic->LongTermPicNum = n;
    }
}

/* nal_ref_idc 0 in the header, and the reconstruction picture is flagged as no reference. */
VX_VOID H264eNotRef(H264eChnCtx *pstCtx)
{
    pstCtx->stSlcHdr.nal_ref_idc = 0;
    if (pstCtx->pstRcnPic != VX_NULL) {
        pstCtx->pstRcnPic->u32Ref = 0;
    }
}

/* ONE (u32Num 1), TWO (2) or NONE (0): the engine's references from list 0. */
VX_VOID H264eUseRefs(H264eChnCtx *pstCtx, VX_U32 u32Num)
{
    /* The engine's references are taken from the head of list 0 after any modification. A cleared
       second entry later makes num_ref_idx_l0_active_minus1 0. */
    pstCtx->pReorderRef[0] = u32Num >= 1 ? pstCtx->stDpb.RefPicList0[0] : VX_NULL;
    pstCtx->pReorderRef[1] = u32Num >= 2 ? pstCtx->stDpb.RefPicList0[1] : VX_NULL;
    if (u32Num >= 1) {
        H264E_ASSERT_TEXT(pstCtx->pReorderRef[0] != VX_NULL, "pstCtx->pReorderRef[0] != VX_NULL");
    }
    if (u32Num >= 2) {
        H264E_ASSERT_TEXT(pstCtx->pReorderRef[1] != VX_NULL, "pstCtx->pReorderRef[1] != VX_NULL");
    }
}

/* The IDR has no references. With bLong it is stored as long-term picture 0 through
   long_term_reference_flag, which later pictures fetch with a modification to long-term 0. */
VX_VOID H264eIdr(H264eChnCtx *pstCtx, VX_BOOL bLong)
{
    pstCtx->stSlcHdr.no_output_of_prior_pics_flag = 0;
    pstCtx->stSlcHdr.long_term_reference_flag = bLong ? 1 : 0;
    if (bLong) {
        H264eBecomeLong(pstCtx, 0);
    }
    pstCtx->stRefState.enRefType = 0;
    H264eUseRefs(pstCtx, 0);
}

/* The counter step of the general-parameter rows; VX_TRUE for a base frame. */
VX_BOOL H264eStepCounters(H264eRefState *st, VX_BOOL bSaveLongPoc)
{
    /* The counters are saved before the step so that H264eBackupRef can undo it. With u32Enhance 3
       the enhance counter runs 1, 2, 0, and only the step back to 0 increments the base counter
       and returns VX_TRUE. */
    st->u32SavedBaseCnt = st->u32BaseCnt;
    st->u32SavedEnhanceCnt = st->u32EnhanceCnt;
    if (bSaveLongPoc) {
        st->s32SavedLongTermPoc = st->s32LongTermPoc;
    }
    st->u32EnhanceCnt++;
    if (st->u32EnhanceCnt == st->u32Enhance) {
        st->u32EnhanceCnt = 0;
        st->u32BaseCnt++;
    }
    return st->u32EnhanceCnt == 0 ? VX_TRUE : VX_FALSE;
}

VX_VOID H264eTail(H264eChnCtx *pstCtx)
{
    H264eRefState *st = &pstCtx->stRefState;
    /* The enhancement picture after which the next step wraps the counter (count 2 of 3) becomes a
       non-reference picture of type 5. */
    if (st->enRefType == 4 && st->u32EnhanceCnt + 1 == st->u32Enhance) {
        st->enRefType = 5;
        H264eNotRef(pstCtx);
    }
    /* With prediction on, the base counter restarts once it reaches u32Base; this runs after the
       period-end marking has tested it. */
    if (st->bEnablePred == 1 && st->u32BaseCnt == st->u32Base) {
        st->u32BaseCnt = 0;
    }
}

VX_BOOL H264eIsIdrKind(VX_U32 u32Kind) { return u32Kind == H264E_PIC_IDR || u32Kind == H264E_PIC_IDR5; }

VX_VOID H264eSetSlcHdrRefNormal(H264eChnCtx *pstCtx)
{
    H264eRefState *st = &pstCtx->stRefState;
    VX_U32 u32Kind = pstCtx->u32PicType;

    /* With one enhancement per base, every P picture predicts from the head of list 0 (type 2). */
    if (st->bEnablePred == 1 && st->u32Enhance == 1 && st->u32Base == 1) {
        if (H264eIsIdrKind(u32Kind)) {
            H264eIdr(pstCtx, VX_FALSE);
        } else {
            st->enRefType = 2;
            H264eUseRefs(pstCtx, 1);
        }
        return;
    }
    /* With two enhancements per base, the parity of u32FramesSinceIdr alternates the pictures: odd
       ones are non-reference unless they carry intra refresh. The counters are saved and set
       directly here rather than stepped. */
    if (st->bEnablePred == 1 && st->u32Enhance == 2 && st->u32Base == 1) {
        st->u32SavedBaseCnt = st->u32BaseCnt;
        st->u32SavedEnhanceCnt = st->u32EnhanceCnt;
        st->u32BaseCnt = 0;
        if (H264eIsIdrKind(u32Kind)) {
            H264eIdr(pstCtx, VX_FALSE);
            st->u32EnhanceCnt = 0;
        } else if ((pstCtx->u32FramesSinceIdr & 1u) && !pstCtx->bIntraRefreshPic) {
            st->enRefType = 5;
            H264eNotRef(pstCtx);
            st->u32EnhanceCnt = 1;
            H264eUseRefs(pstCtx, 1);
        } else {
            st->enRefType = 2;
            st->u32EnhanceCnt = 0;
            H264eUseRefs(pstCtx, 1);
        }
        return;
    }
    /* In the general case the IDR is stored as long-term 0. */
    if (H264eIsIdrKind(u32Kind)) {
        H264eIdr(pstCtx, VX_TRUE);
        return;
    }
    /* An enhancement picture (the step did not wrap) without intra refresh uses one reference in
       default list order (type 4). */
    if (!H264eStepCounters(st, VX_FALSE) && !pstCtx->bIntraRefreshPic) {
        st->enRefType = 4;
        H264eUseRefs(pstCtx, 1);
    } else if (pstCtx->bIntraRefreshPic) {
        static const H264eMmco ops[] = {{5, 0}, {4, 1}, {6, 0}};
        st->u32BaseCnt = 0;
        st->u32EnhanceCnt = 0;
        st->enRefType = 2;
        H264eModLong(pstCtx, 0);
        H264eMarkList(pstCtx, ops, 3);
        H264eBecomeLong(pstCtx, 0);
        st->bFrameNumRestart = 1;
        H264eUseRefs(pstCtx, 1);
    } else if (st->bEnablePred == 1 && st->u32BaseCnt == st->u32Base) {
        static const H264eMmco ops[] = {{2, 0}, {1, 0}, {4, 1}, {6, 0}};
        st->enRefType = 2;
        H264eModLong(pstCtx, 0);
        H264eMarkList(pstCtx, ops, 4);
        H264eBecomeLong(pstCtx, 0);
        H264eUseRefs(pstCtx, 1);
    } else {
        /* Other base pictures predict from long-term 0 only and stay short-term references. */
        st->enRefType = 3;
        H264eModLong(pstCtx, 0);
        H264eUseRefs(pstCtx, 1);
    }
    H264eTail(pstCtx);
}

VX_VOID H264eSetSlcHdrRefDualP2(H264eChnCtx *pstCtx)
{
    /* Unmark long-term 0, then store the current picture as long-term 0. */
    static const H264eMmco spOps[] = {{2, 0}, {6, 0}};
    H264eRefState *st = &pstCtx->stRefState;
    const H264eDpb *d = &pstCtx->stDpb;
    VX_U32 u32Kind = pstCtx->u32PicType, I = pstCtx->stGopAttr.u32SPInterval;
    VX_BOOL bBase;

    /* With one enhancement per base and no SP interval, the IDR stays short-term. P pictures use
       one reference when exactly one short-term frame is stored, otherwise two. */
    if (st->bEnablePred == 1 && st->u32Enhance == 1 && st->u32Base == 1) {
        if (H264eIsIdrKind(u32Kind)) {
            H264eIdr(pstCtx, I != 0 ? VX_TRUE : VX_FALSE);
            return;
        }
        st->enRefType = 2;
        if (I == 0) {
            H264eUseRefs(pstCtx, d->s32ShortRefNum == 1 ? 1 : 2);
        } else if (u32Kind == H264E_PIC_P8) {
            H264eMarkList(pstCtx, spOps, 2);
            H264eBecomeLong(pstCtx, 0);
            H264eUseRefs(pstCtx, 2);
        } else {
            H264eUseRefs(pstCtx, d->s32ShortRefNum != 0 ? 2 : 1);
        }
        return;
    }
    if (H264eIsIdrKind(u32Kind)) {
        H264eIdr(pstCtx, VX_TRUE);
        return;
    }
    /* The long-term POC is saved along with the counters so that a re-encode can restore it. */
    bBase = H264eStepCounters(st, VX_TRUE);
    if (bBase || u32Kind == H264E_PIC_P8) {
        /* At a base period end (enhance counter back at 0, base counter at u32Base), the picture
           becomes long-term 0 and its POC is kept. */
        if (st->bEnablePred == 1 && st->u32EnhanceCnt == 0 && st->u32BaseCnt == st->u32Base) {
            st->enRefType = 2;
            H264eMarkList(pstCtx, spOps, 2);
            H264eBecomeLong(pstCtx, 0);
            st->s32LongTermPoc = pstCtx->stPoc.s32Poc;
        } else {
            st->enRefType = 3;
        }
        /* Every base or P8 picture predicts from long-term 0 alone. */
        H264eModLong(pstCtx, 0);
        H264eUseRefs(pstCtx, 1);
    } else {
        st->enRefType = 4;
        /* A picture whose POC is one above the stored long-term POC uses only long-term 0. */
        if (pstCtx->stPoc.s32Poc == st->s32LongTermPoc + 1) {
            H264eModLong(pstCtx, 0);
            H264eUseRefs(pstCtx, 1);
        } else if (I != 0 || (st->u32EnhanceCnt == 2 && st->u32BaseCnt == 0)) {
            H264eModTwo(pstCtx, H264E_MOD_SHORT, 0);
            H264eUseRefs(pstCtx, 2);
        } else {
            /* Otherwise the default order is kept: one reference on the first enhancement after a
               base picture, two after that. */
            H264eUseRefs(pstCtx, st->u32EnhanceCnt == 1 ? 1 : 2);
        }
    }
    H264eTail(pstCtx);
}
