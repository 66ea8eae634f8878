/* Decoded picture buffer: the reference frames a channel holds, their marking,
 * the P and B reference lists, and the reference-type prediction. Runs inside the
 * frame cycle's locked sections; the buffer has no lock of its own. */
#include "h264e.h"


/* Adds or drops one user count on the frame's video buffer through the VB peer, keyed by the
   frame's pool id and the physical address of its first plane; u32Slot chooses add or subtract. */
static VX_S32 H264eVbUser(VX_U32 u32Slot, const H264eFrame *pstFrame)
{
    return H264E_PEER(VX_ID_VB, u32Slot, FN_VB_User)(pstFrame->stPic.u32PoolId, pstFrame->stPic.au32PhyAddr[0],
                                                      H264E_VB_USER);
}

/* Puts a frame back to neither in use nor referenced, with every picture number set to
   H264E_NO_PICNUM. H264eDpbFind and the list builders then no longer match it, and H264eDpbCompact
   releases frames left in this state. */
VX_VOID H264eDpbUnmark(H264eFrame *pstFrame)
{
    pstFrame->Used = 0;
    pstFrame->u32Ref = 0;
    pstFrame->FrameNum = H264E_NO_PICNUM;
    pstFrame->FrameNumWrap = H264E_NO_PICNUM;
    pstFrame->PicNum = H264E_NO_PICNUM;
    pstFrame->LongTermPicNum = H264E_NO_PICNUM;
}

/* Leaves the queue empty and every list slot and count at zero. s32MaxDpbSize is not reset here:
   the IDR start sets it before flushing. */
VX_VOID H264eDpbInit(H264eDpb *pstDpb)
{
    VX_U32 i;
    VALG_QueueInit(&pstDpb->stQueue, (VX_VOID **)pstDpb->apFrameStore, H264E_DPB_STORE);
    for (i = 0; i < H264E_DPB_LIST_MAX_SIZE; i++) {
        pstDpb->apShortRef[i] = VX_NULL;
        pstDpb->apLongRef[i] = VX_NULL;
        pstDpb->RefPicList0[i] = VX_NULL;
        pstDpb->RefPicList1[i] = VX_NULL;
    }
    pstDpb->List0Size = 0;
    pstDpb->List1Size = 0;
    pstDpb->s32UsedSize = 0;
    pstDpb->s32ShortRefNum = 0;
    pstDpb->s32LongRefNum = 0;
}

/* Every held frame is dropped even when one release fails: a frame left held
 * after an IDR would stay a prediction source the decoder no longer has, and a
 * long-term one would never slide out. The first failure is returned. */
VX_S32 H264eDpbFlush(H264eDpb *pstDpb)
{
    VX_S32 s32First = VX_SUCCESS;
    H264eFrame *f;

    /* Taking from the tail until the queue returns null visits every held frame. Each frame is
       unmarked before its buffer user is dropped. */
    while ((f = (H264eFrame *)VALG_QueueGetFromTail(&pstDpb->stQueue)) != VX_NULL) {
        VX_S32 s32Ret;
        H264eDpbUnmark(f);
        s32Ret = H264eVbUser(VB_SLOT_SUB_USER, f);
        if (s32Ret != VX_SUCCESS) {
            H264E_ERR("%s: vb sub fail for 0x%x!\n", __FUNCTION__, (VX_U32)s32Ret);
            if (s32First == VX_SUCCESS) {
                s32First = s32Ret;
            }
        }
    }
    /* The re-init clears apShortRef, apLongRef and both reference lists, which would otherwise
       still point at frames released above. */
    H264eDpbInit(pstDpb);
    return s32First;
}

/* First held frame, from the head, that is in use with this reference kind and
 * number (PicNum for short-term, LongTermPicNum for long-term). */
static H264eFrame *H264eDpbFind(H264eDpb *pstDpb, VX_U32 u32Ref, VX_S32 s32Num, H264eFrame **ppLast)
{
    const VALG_Queue *q = &pstDpb->stQueue;
    VX_U32 i;
    /* Walks the ring in place, at index (head + i) mod capacity, without removing anything. When
       ppLast is given, it ends on the match or, with no match, on the tail frame. On an empty
       queue it keeps the caller's value. */
    for (i = 0; i < q->u32Count; i++) {
        H264eFrame *f = (H264eFrame *)q->ppBase[(q->u32Head + i) % q->u32Capacity];
        if (ppLast != VX_NULL) {
            *ppLast = f;
        }
        if (f->Used == H264E_USE_FRAME && f->u32Ref == u32Ref &&
            (u32Ref == H264E_REF_SHORT ? f->PicNum : f->LongTermPicNum) == s32Num) {
            return f;
        }
    }
    return VX_NULL;
}

/* Applies the slice header's i-th marking operation. Code 1 drops a short-term frame by PicNum and
   code 2 a long-term one by LongTermPicNum. Code 4 drops long-term frames numbered at or above the
   argument, and code 5 flushes the whole buffer. Code 6 hands the argument's long-term number to
   the current frame, first dropping any held frame that already has it. Any other code reaches the
   assertion. */
static VX_VOID H264eDpbMarkOne(const H264eSlcHdr *pstSlcHdr, H264eDpb *pstDpb, H264eFrame *pstFrame, VX_U32 i)
{
    VX_U32 u32Arg = pstSlcHdr->stMark.au32Arg[i];
    const VALG_Queue *q = &pstDpb->stQueue;
    H264eFrame *f, *pLast = VX_NULL;
    VX_U32 k;

    switch (pstSlcHdr->stMark.memory_management_control_operation[i]) {
        case 1: {
            /* PicNumX is frame_num minus (difference + 1): frame_num 7 with argument 2 gives 4. */
            VX_S32 s32PicNumX = (VX_S32)pstSlcHdr->frame_num - (VX_S32)(u32Arg + 1);
            f = H264eDpbFind(pstDpb, H264E_REF_SHORT, s32PicNumX, &pLast);
            if (f != VX_NULL) {
                H264eDpbUnmark(f);
            }
            /* pLast serves only this trace, so with no match the trace shows the tail frame
               instead of a dropped one. */
            if (pLast != VX_NULL) {
                H264E_TRACE(6, "UnMark ShortRef (%d,%d) u32Ref:%d pic_num %d, diff %d, s32LongTermPicNum:%d \n",
                            s32PicNumX, pLast->PicNum, pLast->u32Ref, pstSlcHdr->frame_num, u32Arg,
                            pLast->LongTermPicNum);
            }
            break;
        }
        case 2:
            f = H264eDpbFind(pstDpb, H264E_REF_LONG, (VX_S32)u32Arg, VX_NULL);
            if (f != VX_NULL) {
                H264eDpbUnmark(f);
            }
            break;
        case 4:
            /* LongTermPicNum > arg − 1 keeps numbers below the argument: with argument 2, frames
               numbered 0 and 1 stay, and 2 and up are dropped. */
            for (k = 0; k < q->u32Count; k++) {
                f = (H264eFrame *)q->ppBase[(q->u32Head + k) % q->u32Capacity];
                if (f->Used == H264E_USE_FRAME && f->u32Ref == H264E_REF_LONG &&
                    f->LongTermPicNum > (VX_S32)u32Arg - 1) {
                    H264eDpbUnmark(f);
                }
            }
            break;
        /* The current frame is not queued yet, so the flush releases only older frames;
           H264eDpbInserFrame appends the current one afterwards. */
        case 5:
            (void)H264eDpbFlush(pstDpb);
            break;
        case 6:
            /* Op 6 assumes the current frame is already marked long-term and in use; only its
               number is set here. */
            H264E_ASSERT_TEXT(pstFrame->u32Ref == H264E_REF_LONG && pstFrame->Used == H264E_USE_FRAME,
                              "REF_LONG == pFrame->u32Ref && USE_FRAME == pFrame->Used");
            f = H264eDpbFind(pstDpb, H264E_REF_LONG, (VX_S32)u32Arg, VX_NULL);
            if (f != VX_NULL) {
                H264eDpbUnmark(f);
            }
            pstFrame->LongTermPicNum = (VX_S32)u32Arg;
            break;
        default:
            H264E_ASSERT(0);
            break;
    }
}

/* Frames left neither in use nor referenced leave the buffer; the rest keep
 * their order. */
static VX_VOID H264eDpbCompact(H264eDpb *pstDpb)
{
    VX_S32 i;
    /* Rotates exactly s32UsedSize frames, so the caller must set it to the queue length first.
       Kept frames go back to the tail in their old order. A flush by code 5 empties the queue, and
       the null check ends the loop early. */
    for (i = 0; i < pstDpb->s32UsedSize; i++) {
        H264eFrame *f = (H264eFrame *)VALG_QueueGetFromHead(&pstDpb->stQueue);
        if (f == VX_NULL) {
            break;
        }
        if (f->Used == 0 && f->u32Ref == 0) {
            VX_S32 s32Ret = H264eVbUser(VB_SLOT_SUB_USER, f);
            if (s32Ret != VX_SUCCESS) {
                H264E_ERR("%s %d: vb sub fail for 0x%x!\n", __FUNCTION__, __LINE__, (VX_U32)s32Ret);
            }
        } else {
            (void)VALG_QueuePutToTail(&pstDpb->stQueue, f);
        }
    }
}

/* Releases the first short-term frame from the head, the oldest one, and rotates the rest back in
   order. If no short-term frame is held, for example when all are long-term, nothing leaves the
   buffer. */
static VX_VOID H264eDpbSlidingWindow(H264eDpb *pstDpb)
{
    VX_S32 i;
    VX_BOOL bRemoved = VX_FALSE;
    for (i = 0; i < pstDpb->s32UsedSize; i++) {
        H264eFrame *f = (H264eFrame *)VALG_QueueGetFromHead(&pstDpb->stQueue);
        if (f == VX_NULL) {
            break;
        }
        if (!bRemoved && f->Used == H264E_USE_FRAME && f->u32Ref == H264E_REF_SHORT) {
            VX_S32 s32Ret;
            bRemoved = VX_TRUE;
            H264eDpbUnmark(f);
            s32Ret = H264eVbUser(VB_SLOT_SUB_USER, f);
            if (s32Ret != VX_SUCCESS) {
                H264E_ERR("%s %d: vb sub fail for 0x%x!\n", __FUNCTION__, __LINE__, (VX_U32)s32Ret);
            }
        } else {
            (void)VALG_QueuePutToTail(&pstDpb->stQueue, f);
        }
    }
}

VX_S32 H264eDpbInserFrame(H264eSlcHdr *pstSlcHdr, H264eDpb *pstDpb, H264eFrame *pstFrame)
{
    VX_S32 s32Ret;
    VX_U32 i;

    /* The length is taken first because both Compact and SlidingWindow rotate exactly this many
       frames. */
    pstDpb->s32UsedSize = (VX_S32)VALG_QueueGetRealLen(&pstDpb->stQueue);
    if (pstSlcHdr->stMark.adaptive_ref_pic_marking_mode_flag) {
        /* Operations run in header order and stop at the first code 0. */
        for (i = 0; i < H264E_MMCO_MAX; i++) {
            if (pstSlcHdr->stMark.memory_management_control_operation[i] == 0) {
                break;
            }
            H264eDpbMarkOne(pstSlcHdr, pstDpb, pstFrame, i);
        }
        /* Reaching H264E_MMCO_MAX means the operation list had no terminating 0. */
        if (i >= H264E_MMCO_MAX) {
            H264E_ASSERT_TEXT(0, "i < 10 && MARKING_OPERATION_END == "
                                 "pstSlcHdr->stMark.memory_management_control_operation[i]");
        }
        H264eDpbCompact(pstDpb);
        /* Recounted after compaction; the assertion checks the count before the current frame is
           appended. */
        pstDpb->s32UsedSize = (VX_S32)VALG_QueueGetRealLen(&pstDpb->stQueue);
        H264E_ASSERT(pstDpb->s32UsedSize <= pstDpb->s32MaxDpbSize);
    } else if (pstDpb->s32UsedSize >= pstDpb->s32MaxDpbSize && pstDpb->s32UsedSize > 0) {
        H264eDpbSlidingWindow(pstDpb);
    }

    (void)VALG_QueuePutToTail(&pstDpb->stQueue, pstFrame);
    /* The frame is queued before its buffer user is added. On failure it stays queued and the
       error goes back to the caller. */
    s32Ret = H264eVbUser(VB_SLOT_ADD_USER, pstFrame);
    if (s32Ret != VX_SUCCESS) {
        H264E_ERR("%s %d: vb add fail for 0x%x!\n", __FUNCTION__, __LINE__, (VX_U32)s32Ret);
        return s32Ret;
    }
    return VX_SUCCESS;
}
