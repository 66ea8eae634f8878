/* Stream ring: control block, consistency, the packet writer, and the hand-out
 * and release of packets to the video encoder framework. */
#include "h264e.h"

#define H264E_BUFSTAT_MIN_FREE 896u
#define H264E_MAX_MERGE_PACKETS 8

VX_VOID H264eRingInit(H264eChnCtx *pstCtx)
{
    /* The control block sits in the same allocation, after the stream area plus one header length.
       Zeroing it puts all four positions at 0 (an empty ring), and it records the addresses of its
       own position fields. */
    VALG_CB *cb = (VALG_CB *)(pstCtx->pu8BufVirAddr + pstCtx->u32BufLen + H264E_NALU_HEAD_LEN);

    osal_memset(cb, 0, sizeof(*cb));
    cb->u32RdHeadAddr = VX_ADDR_TO_U32(&cb->u32RdHead);
    cb->u32RdTailAddr = VX_ADDR_TO_U32(&cb->u32RdTail);
    cb->u32WrHeadAddr = VX_ADDR_TO_U32(&cb->u32WrHead);
    cb->u32WrTailAddr = VX_ADDR_TO_U32(&cb->u32WrTail);
    cb->u32BufVirAddr = VX_ADDR_TO_U32(pstCtx->pu8BufVirAddr);
    cb->u32BufLen = pstCtx->u32BufLen;
    cb->u32HeadLen = H264E_NALU_HEAD_LEN;
    pstCtx->pstCB = cb;
}

VX_BOOL H264eRingConsistent(const VALG_CB *cb)
{
    /* Positions must be in range and follow one another cyclically as RT, RH, WT, WH. RT to RH is
       handed out but not released, RH to WT is committed but not handed out, WT to WH is written
       but not committed, and WH back to RT is free. Each term is one rotation of that order. */
    VX_U32 rt = cb->u32RdTail, rh = cb->u32RdHead, wt = cb->u32WrTail, wh = cb->u32WrHead, s = cb->u32BufLen;

    if (rt >= s || rh >= s || wt >= s || wh >= s) {
        return VX_FALSE;
    }
    return ((rt <= rh && rh <= wt && wt <= wh) || (wh <= rt && rt <= rh && rh <= wt) ||
            (wt <= wh && wh <= rt && rt <= rh) || (rh <= wt && wt <= wh && wh <= rt))
               ? VX_TRUE
               : VX_FALSE;
}

VX_VOID H264eRingCheck(const VALG_CB *cb, const VX_CHAR *pFunc, VX_S32 s32Line)
{
    /* A failure is logged; the positions are then read again, and only a second failure panics. */
    if (!H264eRingConsistent(cb)) {
        VX_LOG(3, VX_ID_H264E,
               "stream buffer abnomal, %s %d write head: %d,write tail:%d,read head:%d,read tail:%d\n", pFunc,
               s32Line, cb->u32WrHead, cb->u32WrTail, cb->u32RdHead, cb->u32RdTail);
        if (!H264eRingConsistent(cb)) {
            osal_panic("ASSERT %s %s %d %s\n", __FILE__, pFunc, s32Line, "stream buffer consistent");
        }
    }
}
#define H264E_RING_CHECK(cb) H264eRingCheck((cb), __FUNCTION__, __LINE__)

VX_U32 H264eRingFree(const VALG_CB *cb)
{
    /* Free bytes run from WH forward to RT, and equal positions mean the whole buffer. One header
       length is held back so that WH never reaches RT and a full ring is never read as empty.
       Length 1000, RT 100 and WH 900 give a gap of 200. */
    VX_U32 rt = cb->u32RdTail, wh = cb->u32WrHead, s = cb->u32BufLen;
    VX_U32 gap = (rt > wh) ? rt - wh : rt + s - wh;
    return (gap > H264E_NALU_HEAD_LEN) ? gap - H264E_NALU_HEAD_LEN : 0;
}

/* Copies at the write head without checks; the caller has checked the room. */
static VX_VOID H264eRingPut(VALG_CB *cb, const VX_U8 *pData, VX_U32 u32Len)
{
    VX_U8 *pArea = (VX_U8 *)VX_U32_TO_ADDR(cb->u32BufVirAddr);
    VX_U32 s = cb->u32BufLen, wh = cb->u32WrHead;
    /* The copy splits at the end of the area: with length 1000, WH 990 and 20 bytes, 10 bytes go
       to 990..999 and 10 to 0..9, and WH becomes 10. A null pData writes zeros, which serve as
       padding. */
    VX_U32 first = (u32Len < s - wh) ? u32Len : s - wh;

    if (pData != VX_NULL) {
        osal_memcpy(pArea + wh, pData, first);
        osal_memcpy(pArea, pData + first, u32Len - first);
    } else {
        osal_memset(pArea + wh, 0, first);
        osal_memset(pArea, 0, u32Len - first);
    }
    cb->u32WrHead = (wh + u32Len) % s;
}

static VX_S32 H264eRingRoom(const VALG_CB *cb, VX_U32 u32Len)
{
    /* Lengths must be whole 32-bit words and fit in the free space; on either failure the ring is
       left unchanged. */
    if (u32Len % 4) {
        VX_LOG(3, H264E_RING_LOG_MOD, "\nLenght writing in must be multiples of work (32-bit)!");
        return VX_FAILURE;
    }
    if (u32Len > H264eRingFree(cb)) {
        VX_LOG(4, H264E_RING_LOG_MOD, "\nWarning! Buffer left is small than the data writing in!");
        return VX_FAILURE;
    }
    return VX_SUCCESS;
}

VX_S32 H264eRingWrite(VALG_CB *cb, const VX_VOID *pData, VX_U32 u32Len)
{
    if (H264eRingRoom(cb, u32Len) != VX_SUCCESS) {
        return VX_FAILURE;
    }
    H264eRingPut(cb, (const VX_U8 *)pData, u32Len);
    return VX_SUCCESS;
}

/* Appends one packet as a unit: the room for header and data is checked first, so
 * the ring never holds a header whose data is missing. */
VX_S32 H264eRingWritePacket(H264eChnCtx *pstCtx, const H264eNaluHead *pstHead, const VX_VOID *pData,
                            VX_U32 u32DataLen, VX_U32 u32PadTo)
{
    VALG_CB *cb = pstCtx->pstCB;
    /* The data must not exceed the padded length, and header plus padded length must be a word
       multiple. WH then moves by exactly that sum. */
    if (u32DataLen > u32PadTo || H264eRingRoom(cb, H264E_NALU_HEAD_LEN + u32PadTo) != VX_SUCCESS) {
        return VX_FAILURE;
    }
    H264eRingPut(cb, (const VX_U8 *)pstHead, H264E_NALU_HEAD_LEN);
    H264eRingPut(cb, (const VX_U8 *)pData, u32DataLen);
    H264eRingPut(cb, VX_NULL, u32PadTo - u32DataLen);
    return VX_SUCCESS;
}

VX_VOID H264eInitNaluHead(VX_S32 s32Chn, VX_U32 u32PackLen, VX_U32 u32Padding, VX_U8 u8Type,
                          H264eNaluHead *pstHead, VX_U64 u64PTS)
{
    pstHead->u32PackLen = u32PackLen;
    pstHead->u32Padding = u32Padding;
    pstHead->u8Type = u8Type;
    pstHead->u8Rsv = 0;
    pstHead->u8Mark = 0;
    pstHead->bLastSlice = 0;
    pstHead->s32ChnID = s32Chn;
    pstHead->u64PTS = u64PTS;
}

static VX_U32 H264ePackType(const H264eNaluHead *h)
{
    /* Only non-IDR slices (type 1) get a derived type, from bits 6 and 7 of bLastSlice: 0 gives 2,
       2 gives 0, and 1 or 3 give 1. Bit 0 of the same field is the frame-end flag read at
       hand-out. */
    VX_U32 kind = (h->bLastSlice >> 6) & 3u;
    if (h->u8Type != 1) {
        return h->u8Type;
    }
    return (kind == 0) ? 2 : (kind == 2) ? 0 : 1;
}

/* The stream-mark payload byte of a picture that starts with a non-IDR slice carries
 * the slice length, folded through the shift register. */
static VX_VOID H264eRewriteMark(H264eChnCtx *pstCtx, VX_U8 *pu8Byte, VX_U32 u32SliceNalLen)
{
    /* Only the low byte of the NAL length minus one is used, so a 300-byte slice NAL feeds 43. The
       two bytes of the 16-bit result are folded together with XOR into the one byte written. */
    VX_U16 s = h264eEncrypt((VX_U8)((u32SliceNalLen - 1) % 256), (VX_U32)pstCtx->stSps.pic_width_in_mbs_minus1,
                            (VX_U32)pstCtx->stSps.pic_height_in_map_units_minus1);
    *pu8Byte = (VX_U8)((s ^ (s >> 8)) & 0xFF);
}

/* Tracks the stream-mark SEI and the slice after it for one handed-out packet. */
static VX_VOID H264eTrackMark(H264eChnCtx *pstCtx, VX_U32 u32Pos, const H264eNaluHead *h)
{
    VX_U32 s = pstCtx->u32BufLen;
    /* A marked SEI is handed out before its slice, so the byte seven into its NAL data, wrapped at
       the buffer end, is remembered. The next type 1 packet writes its length there, and an IDR
       (type 5) drops the pending rewrite. The SEI's bytes stay in the ring until
       H264E_PutBitStream moves RT past them. */
    if (h->u8Type == 6 && h->u8Mark == 1) {
        VX_U32 data = (u32Pos + H264E_NALU_HEAD_LEN) % s;
        pstCtx->pMarkSeiByte = pstCtx->pu8BufVirAddr + (data + 7) % s;
        pstCtx->bMarkSeiPending = 1;
    } else if (h->u8Type == 1 && pstCtx->bMarkSeiPending) {
        H264eRewriteMark(pstCtx, pstCtx->pMarkSeiByte, h->u32PackLen - h->u32Padding - H264E_NALU_HEAD_LEN);
        pstCtx->bMarkSeiPending = 0;
    } else if (h->u8Type == 5) {
        pstCtx->bMarkSeiPending = 0;
    }
}

/* A packet from RH of the given length stays within what is committed. */
static VX_BOOL H264eWithinCommitted(const VALG_CB *cb, VX_U32 u32From, VX_U32 u32Len)
{
    VX_U32 s = cb->u32BufLen, wt = cb->u32WrTail;
    /* Committed bytes from u32From run up to WT, modulo the length; starting at WT itself, none
       are available. */
    VX_U32 avail = (wt + s - u32From) % s;
    return (u32Len <= avail) ? VX_TRUE : VX_FALSE;
}

static VX_BOOL H264eHeadSane(const H264eNaluHead *h, VX_U32 s)
{
    /* A packet must span at least its header, be word aligned and shorter than the buffer, and its
       padding must fit after the header. */
    return (h->u32PackLen >= H264E_NALU_HEAD_LEN && h->u32PackLen % 4 == 0 && h->u32PackLen < s &&
            h->u32Padding <= h->u32PackLen - H264E_NALU_HEAD_LEN)
               ? VX_TRUE
               : VX_FALSE;
}

static VX_S32 H264eHandOutOne(H264eChnCtx *pstCtx, H264eStreamDesc *d)
{
    VALG_CB *cb = pstCtx->pstCB;
    VX_U32 rh = cb->u32RdHead, s = cb->u32BufLen;
    H264eNaluHead *h = (H264eNaluHead *)(pstCtx->pu8BufVirAddr + rh);

    if (!H264eHeadSane(h, s) || !H264eWithinCommitted(cb, rh, h->u32PackLen)) {
        VX_LOG(4, VX_ID_H264E, "stream buffer error!\n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    d->pstNaluHead = h;
    /* u32Len counts the header but not the padding. H264E_PutBitStream adds the padding back, so
       the release advances RT by exactly u32PackLen. */
    d->u32Len = h->u32PackLen - h->u32Padding;
    d->u64PTS = h->u64PTS;
    d->bFrameEnd = h->bLastSlice & 1u;
    d->u32PackType = H264ePackType(h);
    d->u32Offset = 0;
    d->u32SubPackNum = 0;
    H264eTrackMark(pstCtx, rh, h);
    /* The statistics word counts NAL payload only, without header or padding. */
    pstCtx->au32StreamInfo[0] += h->u32PackLen - H264E_NALU_HEAD_LEN - h->u32Padding;
    /* RH moves past the packet; RT stays put until release. */
    cb->u32RdHead = (rh + h->u32PackLen) % s;
    return VX_SUCCESS;
}

/* Copies n bytes inside the ring from position src to position dst, last byte first,
 * so a destination above the source never overwrites bytes still to be read. */
static VX_VOID H264eRingMoveUp(VX_U8 *pArea, VX_U32 s, VX_U32 dst, VX_U32 src, VX_U32 n)
{
    while (n > 0) {
        n--;
        pArea[(dst + n) % s] = pArea[(src + n) % s];
    }
}

/* Parameter sets, SEI and the first slice of a picture out as one pack list. Every
 * length and sub-pack comes from the packets themselves: the parameter-set cache may
 * already hold a later picture's sets. */
static VX_S32 H264eHandOutMerged(H264eChnCtx *pstCtx, H264eStreamDesc *d)
{
    VALG_CB *cb = pstCtx->pstCB;
    VX_U8 *pArea = pstCtx->pu8BufVirAddr;
    VX_U32 s = cb->u32BufLen, rh = cb->u32RdHead, pos = rh, wt = cb->u32WrTail;
    VX_U32 au32Pos[H264E_MAX_MERGE_PACKETS], u32N = 0, u32Skipped = 0, u32P = 0, i, u32Dst, u32Mark = 0;
    VX_BOOL bMark = VX_FALSE;
    H264eNaluHead *h, *pstSlice, *pstFirst = (H264eNaluHead *)(pArea + rh);

    /* The walk gathers the non-slice packets from RH up to the first slice (type 1 or 5). If WT
       comes first, nothing is consumed and the call can be repeated once the slice is committed. */
    for (;;) {
        if (pos == wt) {
            return VX_ERR_H264E_BUF_EMPTY; /* the picture's first slice is not committed yet */
        }
        h = (H264eNaluHead *)(pArea + pos);
        if (!H264eHeadSane(h, s) || !H264eWithinCommitted(cb, pos, h->u32PackLen)) {
            VX_LOG(4, VX_ID_H264E, "stream buffer error!\n");
            return VX_ERR_H264E_ILLEGAL_PARAM;
        }
        if (h->u8Type == 1 || h->u8Type == 5) {
            break;
        }
        if (u32N == H264E_MAX_MERGE_PACKETS) {
            H264E_ASSERT(u32N < H264E_MAX_MERGE_PACKETS);
            return VX_ERR_H264E_ILLEGAL_PARAM;
        }
        au32Pos[u32N++] = pos;
        u32Skipped += h->u32PackLen;
        u32P += h->u32PackLen - H264E_NALU_HEAD_LEN - h->u32Padding;
        /* The mark byte is recorded seven bytes into the SEI's NAL data, as in the single
           hand-out. */
        if (h->u8Type == 6 && h->u8Mark == 1) {
            bMark = VX_TRUE;
            u32Mark = (pos + H264E_NALU_HEAD_LEN + 7) % s;
        }
        pos = (pos + h->u32PackLen) % s;
    }
    pstSlice = h;
    if (u32N > H264E_MAX_SUBPACK) {
        H264E_ASSERT(u32N <= H264E_MAX_SUBPACK);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }

    /* Only a non-IDR slice gets its length written into the mark; the pending state is cleared in
       either case. */
    if (bMark && pstSlice->u8Type == 1) {
        H264eRewriteMark(pstCtx, pArea + u32Mark,
                         pstSlice->u32PackLen - pstSlice->u32Padding - H264E_NALU_HEAD_LEN);
    }
    pstCtx->bMarkSeiPending = 0;

    /* Sub-packs first: the headers are about to be overwritten. */
    d->u32SubPackNum = u32N;
    {
        VX_U32 u32Off = 0;
        /* Offsets are cumulative payload lengths: payloads of 20 and 8 bytes get offsets 0 and 20. */
        for (i = 0; i < u32N; i++) {
            h = (H264eNaluHead *)(pArea + au32Pos[i]);
            d->astSubPack[i].u32Type = h->u8Type;
            d->astSubPack[i].u32Offset = u32Off;
            d->astSubPack[i].u32Len = h->u32PackLen - H264E_NALU_HEAD_LEN - h->u32Padding;
            u32Off += d->astSubPack[i].u32Len;
        }
    }
    /* Move the NAL units up so they end where the slice's NAL unit begins. */
    u32Dst = (pos + H264E_NALU_HEAD_LEN + s - u32P) % s;
    /* Each payload's destination is at or above its source, because the skipped headers and
       padding lie between them. Moving the last packet first stops an earlier packet's move from
       overwriting bytes not yet moved. Payloads of 20 and 8 bytes end up at u32Dst and u32Dst +
       20. */
    for (i = u32N; i > 0; i--) {
        const H264eSubPack *sp = &d->astSubPack[i - 1];
        H264eRingMoveUp(pArea, s, (u32Dst + sp->u32Offset) % s, (au32Pos[i - 1] + H264E_NALU_HEAD_LEN) % s,
                        sp->u32Len);
    }

    d->pstNaluHead = pstFirst;
    /* Header length plus this offset, counted from the first header, lands on u32Dst, since u32Dst
       is RH + u32Skipped + header length - u32P. The first header is never overwritten, because
       u32Skipped - u32P covers at least one header. */
    d->u32Offset = u32Skipped - u32P;
    d->u32Len = u32Skipped + pstSlice->u32PackLen - pstSlice->u32Padding;
    d->u64PTS = pstSlice->u64PTS;
    d->bFrameEnd = pstSlice->bLastSlice & 1u;
    d->u32PackType = H264ePackType(pstSlice);
    pstCtx->au32StreamInfo[0] += pstSlice->u32PackLen - H264E_NALU_HEAD_LEN - pstSlice->u32Padding + u32P;
    cb->u32RdHead = (pos + pstSlice->u32PackLen) % s;

    /* The first header now describes the whole merged packet. */
    {
        VX_U32 u32Pad = pstSlice->u32Padding, u32SliceLen = pstSlice->u32PackLen;
        pstFirst->u32PackLen = u32Skipped + u32SliceLen;
        pstFirst->u32Padding = u32Pad;
    }
    return VX_SUCCESS;
}

VX_S32 H264E_GetBitStream(VX_S32 s32Chn, H264eStreamDesc *pstDesc)
{
    H264eChnCtx *pstCtx;
    VALG_CB *cb;
    H264eNaluHead *h;
    unsigned long flags;
    VX_S32 s32Ret;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstDesc);
    pstCtx = H264E_CTX(s32Chn);
    cb = pstCtx->pstCB;

    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    H264E_RING_CHECK(cb);
    /* The ring counts as empty when nothing is committed beyond RH, that is, when WT equals RH. */
    if ((cb->u32WrTail + cb->u32BufLen - cb->u32RdHead) % cb->u32BufLen == 0) {
        osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
        return VX_ERR_H264E_BUF_EMPTY;
    }
    h = (H264eNaluHead *)(pstCtx->pu8BufVirAddr + cb->u32RdHead);
    /* The header at RH must belong to the calling channel. */
    if (h->s32ChnID != s32Chn) {
        VX_LOG(0, VX_ID_H264E, "Bitatream channel error!\n");
        osal_printk("BitStream channel error! s32ChnID : %d ,pstNaluHead->s32ChnID : %d  u8Type:0x%x bLastSlice:%d\n",
                    s32Chn, h->s32ChnID, h->u8Type, h->bLastSlice);
        H264E_ASSERT(h->s32ChnID == s32Chn);
        osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* Merging happens only in one-stream-buffer mode, and only when the packet at RH is a sequence
       parameter set (type 7). */
    if (H264eOneStreamBuffer == 1 && h->u8Type == 7) {
        s32Ret = H264eHandOutMerged(pstCtx, pstDesc);
    } else {
        s32Ret = H264eHandOutOne(pstCtx, pstDesc);
    }
    H264E_RING_CHECK(cb);
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return s32Ret;
}

VX_S32 H264E_PutBitStream(VX_S32 s32Chn, const H264eStreamDesc *pstDesc)
{
    H264eChnCtx *pstCtx;
    VALG_CB *cb;
    unsigned long flags;
    VX_U32 rt, rh, s, u32Len;
    VX_BOOL bRecycle;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstDesc);
    pstCtx = H264E_CTX(s32Chn);
    cb = pstCtx->pstCB;

    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    H264E_RING_CHECK(cb);
    rt = cb->u32RdTail;
    rh = cb->u32RdHead;
    s = cb->u32BufLen;
    /* Packets are released in hand-out order, so the descriptor's header must be the one at RT. */
    if ((VX_U8 *)pstDesc->pstNaluHead != pstCtx->pu8BufVirAddr + rt) {
        VX_LOG(4, VX_ID_H264E, "bs ptr error frmAddr:0x%x RdTail:0x%x!\n",
               VX_ADDR_TO_U32(pstDesc->pstNaluHead), rt);
        osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
        return VX_ERR_H264E_NOT_PERM;
    }
    /* For a merged packet the padding read here is the one the merged hand-out wrote into the
       first header, so the length reaches the end of the slice. */
    u32Len = pstDesc->u32Len + pstDesc->pstNaluHead->u32Padding;
    /* The cache invalidation is split at the buffer end, like a wrapped write. */
    if (VencBufferCache == 1 && u32Len <= s) {
        VX_U32 first = (u32Len < s - rt) ? u32Len : s - rt;
        vxl_mmb_invalid_cache_byaddr(pstCtx->pu8BufVirAddr + rt, pstCtx->u32BufPhyAddr + rt, first);
        if (u32Len > first) {
            vxl_mmb_invalid_cache_byaddr(pstCtx->pu8BufVirAddr, pstCtx->u32BufPhyAddr, u32Len - first);
        }
    }
    /* The release must be word aligned and lie within the handed-out span from RT to RH. */
    if (u32Len % 4 || u32Len > (rh + s - rt) % s) {
        if (u32Len % 4) {
            VX_LOG(3, H264E_RING_LOG_MOD, "%s err! Len must be multiples of word(32-bit)!", "VALG_CB_UpdateRp");
        }
        VX_LOG(4, VX_ID_H264E, "bs ptr error!\n");
        osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
        return VX_ERR_H264E_NOT_PERM;
    }
    cb->u32RdTail = (rt + u32Len) % s;
    if (pstDesc->bFrameEnd) {
        if (pstCtx->u32FramesInRing > 0) {
            pstCtx->u32FramesInRing--;
        }
        pstCtx->u32FramesReleased++;
    }
    H264E_RING_CHECK(cb);
    /* bRecycle is read under the lock, and the recycle runs after the lock is dropped. */
    bRecycle = pstCtx->bRecycle;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);

    if (FrameBufRecycle == 1 && H264eVBSource == 1 && bRecycle) {
        (void)H264E_FrameBufRecycle(s32Chn);
    }
    return VX_SUCCESS;
}

VX_S32 H264E_GetStreamLen(VX_S32 s32Chn)
{
    const VALG_CB *cb;
    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    cb = H264E_CTX(s32Chn)->pstCB;
    /* Committed bytes not yet handed out, read without taking the lock. */
    return (VX_S32)((cb->u32WrTail + cb->u32BufLen - cb->u32RdHead) % cb->u32BufLen);
}

VX_S32 H264E_GetStreamBufStat(VX_S32 s32Chn)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;
    VX_U32 u32Free;
    VX_S32 s32Ok;

    if ((VX_U32)s32Chn >= H264E_MAX_CHN_NUM || H264E_CTX(s32Chn) == VX_NULL) {
        H264E_ERR("h264e chn(%d) not exist!\n", s32Chn);
        return 0;
    }
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    u32Free = H264eRingFree(pstCtx->pstCB);
    /* Returns 1 when free space exceeds H264E_BUFSTAT_MIN_FREE, fewer frames than u32MaxStreamCnt
       are in the ring, and one of three holds: the last write is committed, the ring is drained
       (RT equals WH), or free space has changed since the last frame end. A bad channel also gives
       0. */
    s32Ok = (u32Free > H264E_BUFSTAT_MIN_FREE && pstCtx->u32FramesInRing < pstCtx->u32MaxStreamCnt &&
             (pstCtx->bLastCommitted || pstCtx->pstCB->u32RdTail == pstCtx->pstCB->u32WrHead ||
              u32Free != pstCtx->u32FreeAtLastEnd))
                ? 1
                : 0;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return s32Ok;
}

VX_S32 H264E_InsertUserData(VX_S32 s32Chn, const VX_U8 *pu8UserData, VX_U32 u32Len)
{
    H264eChnCtx *pstCtx;
    H264eUserDataNode *pstNode;
    VX_U8 *pu8Tmp;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pu8UserData);
    pstCtx = H264E_CTX(s32Chn);
    /* User data may be 1 to 1024 bytes. It is copied from user space before the lock is taken, and
       the temporary copy is freed on every path. */
    if (u32Len == 0 || u32Len > 1024) {
        H264E_ERR("too large sei! \n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    pu8Tmp = (VX_U8 *)osal_kmalloc(u32Len, 0);
    if (pu8Tmp == VX_NULL) {
        H264E_ERR("Malloc memeoy Err! \n");
        return VX_ERR_H264E_NOMEM;
    }
    if (osal_copy_from_user(pu8Tmp, pu8UserData, u32Len) != 0) {
        H264E_ERR("copy from user failed! \n");
        osal_kfree(pu8Tmp);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* A node comes from the tail of the free queue, and the call fails with BUF_FULL when none is
       free. The SEI built in the node goes to the head of the ready queue. */
    pstNode = (H264eUserDataNode *)VALG_QueueGetFromTail(&pstCtx->stUserFreeQueue);
    if (pstNode == VX_NULL) {
        osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
        osal_kfree(pu8Tmp);
        H264E_ERR("No sei memory! \n");
        return VX_ERR_H264E_BUF_FULL;
    }
    (void)H264eWriteSEI(pstNode->pu8Buf, pu8Tmp, u32Len, &pstNode->u32Len);
    if (VALG_QueuePutToHead(&pstCtx->stUserReadyQueue, pstNode) != VX_SUCCESS) {
        H264E_ASSERT(0);
    }
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    osal_kfree(pu8Tmp);
    return VX_SUCCESS;
}

/* Word 0 counts bytes handed out since the last query; the hand-out adds to it
 * under the channel lock, so the read-and-clear takes the lock too. */
VX_S32 H264E_GetStreamInfo(VX_S32 s32Chn, VX_U32 *pu32Info)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    if (pu32Info == VX_NULL) {
        H264E_ASSERT(pu32Info != VX_NULL);
        return VX_ERR_H264E_NULL_PTR;
    }
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    osal_memcpy(pu32Info, pstCtx->au32StreamInfo, sizeof(pstCtx->au32StreamInfo));
    /* The other words are copied out and left unchanged. */
    pstCtx->au32StreamInfo[0] = 0;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

VX_S32 H264E_GetStreamAdvanceInfo(VX_S32 s32Chn, VX_U32 *pu32Info)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    if (pu32Info == VX_NULL) {
        H264E_ASSERT(pu32Info != VX_NULL);
        return VX_ERR_H264E_NULL_PTR;
    }
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* The advance info is copied under the lock and is never cleared. */
    osal_memcpy(pu32Info, pstCtx->au32AdvStreamInfo, sizeof(pstCtx->au32AdvStreamInfo));
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}
