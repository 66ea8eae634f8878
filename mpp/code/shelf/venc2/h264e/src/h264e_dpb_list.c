/* Reference lists of P and B pictures built from the decoded picture buffer, the
 * reference-type prediction, and the picture order count restore. */
#include "h264e.h"

/* Ordering predicate that returns true when a belongs before b. */
typedef VX_BOOL (*H264eFrameLess)(const H264eFrame *a, const H264eFrame *b);

/* Bubble sort that swaps only on strict order: equal keys keep buffer order. */
static VX_VOID H264eSortFrames(H264eFrame **ppList, VX_S32 s32Num, H264eFrameLess pfnBefore)
{
    VX_S32 i, j;
    /* Quadratic, but n is at most H264E_DPB_LIST_MAX_SIZE. */
    for (i = 0; i < s32Num - 1; i++) {
        for (j = 0; j < s32Num - 1 - i; j++) {
            if (pfnBefore(ppList[j + 1], ppList[j])) {
                H264eFrame *t = ppList[j];
                ppList[j] = ppList[j + 1];
                ppList[j + 1] = t;
            }
        }
    }
}

/* Short-term order for P lists: higher PicNum, meaning more recent after wrapping, comes first. */
static VX_BOOL H264ePicNumHigher(const H264eFrame *a, const H264eFrame *b) { return a->PicNum > b->PicNum; }
/* Long-term frames go in ascending LongTermPicNum. */
static VX_BOOL H264eLongNumLower(const H264eFrame *a, const H264eFrame *b)
{
    return a->LongTermPicNum < b->LongTermPicNum;
}
static VX_BOOL H264ePocHigher(const H264eFrame *a, const H264eFrame *b) { return a->Poc > b->Poc; }
static VX_BOOL H264ePocLower(const H264eFrame *a, const H264eFrame *b) { return a->Poc < b->Poc; }

/* Splits the held frames into the short-term and long-term lists, numbering the
 * short-term ones against the current frame_num. */
static VX_VOID H264eDpbSplitRefs(H264eChnCtx *pstCtx)
{
    H264eDpb *d = &pstCtx->stDpb;
    const VALG_Queue *q = &d->stQueue;
    /* MaxFrameNum is 2^(log2_max_frame_num_minus4 + 4): a value of 0 gives 16. */
    VX_U32 u32MaxFrameNum = 1u << (pstCtx->stSps.log2_max_frame_num_minus4 + 4);
    VX_U32 u32Curr = H264E_CURR_FRAME_NUM(pstCtx);
    VX_U32 i;

    d->s32ShortRefNum = 0;
    d->s32LongRefNum = 0;
    for (i = 0; i < q->u32Count; i++) {
        H264eFrame *f = (H264eFrame *)q->ppBase[(q->u32Head + i) % q->u32Capacity];
        /* Every held frame must be in use here, since marking and compaction have already removed
           the others. */
        H264E_ASSERT_TEXT(f->Used == H264E_USE_FRAME, "USE_FRAME == pFrame->Used");
        /* Frames past list capacity are skipped without notice. */
        if (f->u32Ref == H264E_REF_SHORT && d->s32ShortRefNum < H264E_DPB_LIST_MAX_SIZE) {
            /* A FrameNum above the current one comes from before the wrap, so it is shifted below.
               With MaxFrameNum 16 and current 2, FrameNum 15 becomes −1 and 1 stays 1, which puts
               1 ahead of 15. */
            f->FrameNumWrap = (f->FrameNum > u32Curr) ? (VX_S32)f->FrameNum - (VX_S32)u32MaxFrameNum
                                                       : (VX_S32)f->FrameNum;
            f->PicNum = f->FrameNumWrap;
            f->LongTermPicNum = H264E_NO_PICNUM;
            d->apShortRef[d->s32ShortRefNum++] = f;
        } else if (f->u32Ref == H264E_REF_LONG && d->s32LongRefNum < H264E_DPB_LIST_MAX_SIZE) {
            f->PicNum = H264E_NO_PICNUM;
            d->apLongRef[d->s32LongRefNum++] = f;
        }
    }
    H264E_ASSERT_TEXT(d->s32ShortRefNum + d->s32LongRefNum < H264E_DPB_LIST_MAX_SIZE,
                      "(pstDpb->s32ShortRefNum + pstDpb->s32LongRefNum) < H264E_DPB_LIST_MAX_SIZE");
    /* Only the long-term list is sorted here; each caller orders the short-term list its own way. */
    H264eSortFrames(d->apLongRef, d->s32LongRefNum, H264eLongNumLower);
}

/* Copies up to s32Num entries but stops at list capacity, and returns the new length. Chained
   calls therefore concatenate and truncate at H264E_DPB_LIST_MAX_SIZE. */
static VX_S32 H264eAppend(H264eFrame **ppDst, VX_S32 s32At, H264eFrame *const *ppSrc, VX_S32 s32Num)
{
    VX_S32 i;
    for (i = 0; i < s32Num && s32At < H264E_DPB_LIST_MAX_SIZE; i++) {
        ppDst[s32At++] = ppSrc[i];
    }
    return s32At;
}

/* Nulls the slots past the list size so pointers from an earlier picture do not linger there. */
static VX_VOID H264eClearFrom(H264eFrame **ppList, VX_S32 s32From)
{
    VX_S32 i;
    for (i = s32From; i < H264E_DPB_LIST_MAX_SIZE; i++) {
        ppList[i] = VX_NULL;
    }
}

/* List 0 holds short-term frames by descending PicNum, then long-term frames. List 1 is emptied
   only by its size; its slots are not cleared here. */
VX_VOID H264eDpbInitRefList_P(H264eChnCtx *pstCtx)
{
    H264eDpb *d = &pstCtx->stDpb;
    H264eDpbSplitRefs(pstCtx);
    H264eSortFrames(d->apShortRef, d->s32ShortRefNum, H264ePicNumHigher);
    d->List0Size = H264eAppend(d->RefPicList0, 0, d->apShortRef, d->s32ShortRefNum);
    d->List0Size = H264eAppend(d->RefPicList0, d->List0Size, d->apLongRef, d->s32LongRefNum);
    d->List1Size = 0;
    H264eClearFrom(d->RefPicList0, d->List0Size);
}

/* List 0: short-term frames before the current POC, latest first, then those
 * after it, earliest first; list 1 the other way round; long-term frames by
 * their number after both. */
VX_VOID H264eDpbInitRefList_B(H264eChnCtx *pstCtx)
{
    H264eDpb *d = &pstCtx->stDpb;
    H264eFrame *apBefore[H264E_DPB_LIST_MAX_SIZE], *apAfter[H264E_DPB_LIST_MAX_SIZE];
    VX_S32 i, s32Before = 0, s32After = 0, s32Poc = pstCtx->stPoc.s32Poc;

    H264eDpbSplitRefs(pstCtx);
    for (i = 0; i < d->s32ShortRefNum; i++) {
        /* A frame whose POC equals the current one falls on the after side. */
        if (d->apShortRef[i]->Poc < s32Poc) {
            apBefore[s32Before++] = d->apShortRef[i];
        } else {
            apAfter[s32After++] = d->apShortRef[i];
        }
    }
    H264eSortFrames(apBefore, s32Before, H264ePocHigher);
    H264eSortFrames(apAfter, s32After, H264ePocLower);

    d->List0Size = H264eAppend(d->RefPicList0, 0, apBefore, s32Before);
    d->List0Size = H264eAppend(d->RefPicList0, d->List0Size, apAfter, s32After);
    d->List0Size = H264eAppend(d->RefPicList0, d->List0Size, d->apLongRef, d->s32LongRefNum);
    d->List1Size = H264eAppend(d->RefPicList1, 0, apAfter, s32After);
    d->List1Size = H264eAppend(d->RefPicList1, d->List1Size, apBefore, s32Before);
    d->List1Size = H264eAppend(d->RefPicList1, d->List1Size, d->apLongRef, d->s32LongRefNum);
    H264eClearFrom(d->RefPicList0, d->List0Size);
    H264eClearFrom(d->RefPicList1, d->List1Size);
}

/* Predicts the next picture's reference type on a copy of the channel's state. */
VX_S32 H264eGetRefType(VX_U32 u32FramesSinceIdr, H264eRefState *pstState, VX_U32 *pu32Type)
{
    /* Advances pstState in place, which is why the frame start passes a copy to look ahead without
       moving the channel's counters. */
    H264eRefState *st = pstState;
    VX_U32 u32Type;

    /* The first picture after an IDR, still at enRefType 0, is type 0. */
    if (u32FramesSinceIdr == 0 && st->enRefType == 0) {
        *pu32Type = 0;
        return VX_SUCCESS;
    }
    /* With prediction on and both cycle lengths 1, every picture is type 2. */
    if (st->bEnablePred == 1 && st->u32Enhance == 1 && st->u32Base == 1) {
        st->enRefType = 2;
        *pu32Type = 2;
        return VX_SUCCESS;
    }
    /* u32EnhanceCnt cycles from 0 to u32Enhance − 1, and each wrap counts one base step. Example
       with u32Enhance 3, u32Base 2 and prediction off: the types come out 4, 5, 3, 4, 5, 2.
       Without prediction u32BaseCnt is never reset, so base steps after that give 3. */
    if (st->u32EnhanceCnt + 1 == st->u32Enhance) {
        st->u32EnhanceCnt = 0;
        st->u32BaseCnt++;
    } else {
        st->u32EnhanceCnt++;
    }
    if (st->u32EnhanceCnt != 0) {
        u32Type = (st->u32EnhanceCnt + 1 == st->u32Enhance) ? 5 : 4;
    } else {
        u32Type = (st->u32BaseCnt == st->u32Base) ? 2 : 3;
    }
    st->enRefType = u32Type;
    if (st->bEnablePred == 1 && st->u32BaseCnt == st->u32Base) {
        st->u32BaseCnt = 0;
    }
    *pu32Type = u32Type;
    return VX_SUCCESS;
}

/* Restores the POC and its lsb from the saved values, so a discarded or re-encoded picture leaves
   the numbering as it was before. */
VX_S32 H264eBackupPoc(H264eChnCtx *pstCtx)
{
    pstCtx->stPoc.s32Poc = pstCtx->stPoc.s32SavedPoc;
    pstCtx->stPoc.pic_order_cnt_lsb = pstCtx->stPoc.s32SavedLsb;
    return VX_SUCCESS;
}
