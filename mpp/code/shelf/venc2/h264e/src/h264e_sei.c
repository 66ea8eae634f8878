/* The driver's own SEI messages on the ring writer: user data and the stream mark. */
#include "h264e.h"

#define H264E_MARK_SEI_LEN 9u
#define H264E_MARK_PACK_LEN 128u

/* Writes start code, NAL header 6, a fixed payload type byte, the payload size as one 0xFF per
   full 255 plus the remainder (u32Len 300 gives FF 2D), then the data with emulation prevention
   and a final 0x80. *pu32OutLen gets every byte written, while the return value leaves out the
   final 0x80; with u32Len 0 the output is 8 bytes and 7 is returned. */
VX_U32 H264eWriteSEI(VX_U8 *pu8Dst, const VX_U8 *pu8Data, VX_U32 u32Len, VX_U32 *pu32OutLen)
{
    VX_U32 o = 0, i, rem = u32Len, z;

    pu8Dst[o++] = 0x00;
    pu8Dst[o++] = 0x00;
    pu8Dst[o++] = 0x00;
    pu8Dst[o++] = 0x01;
    pu8Dst[o++] = 0x06;
    pu8Dst[o++] = 0xF0;
    while (rem >= 255) {
        pu8Dst[o++] = 0xFF;
        rem -= 255;
    }
    pu8Dst[o++] = (VX_U8)rem;
    /* the last size byte counts as a zero when it is one */
    z = (rem == 0) ? 1 : 0;
    for (i = 0; i < u32Len; i++) {
        VX_U8 c = pu8Data[i];
        /* z counts the zeros just written; after two zeros, a data byte of 0 to 3 gets a 0x03
           before it and the count restarts from that byte, so 00 00 00 becomes 00 00 03 00. */
        if (z == 2 && c <= 3) {
            pu8Dst[o++] = 0x03;
            z = (c == 0) ? 1 : 0;
        } else {
            z = (c == 0) ? z + 1 : 0;
        }
        pu8Dst[o++] = c;
    }
    pu8Dst[o++] = 0x80;
    *pu32OutLen = o;
    return o - 1;
}

/* Sends the oldest ready user-data node, putting it back at the queue tail on any failure so the
   same node is tried first on the next call. Returns VX_FAILURE when the queue is empty, space is
   short or the write fails. */
VX_S32 H264eWrStrBufSEI(VX_S32 s32Chn, VX_U64 u64PTS)
{
    H264eChnCtx *pstCtx = H264E_CTX(s32Chn);
    VALG_CB *cb = pstCtx->pstCB;
    H264eUserDataNode *pstNode;
    H264eNaluHead stHead;
    VX_U32 u32Round;

    H264eRingCheck(cb, __FUNCTION__, __LINE__);
    pstNode = (H264eUserDataNode *)VALG_QueueGetFromTail(&pstCtx->stUserReadyQueue);
    if (pstNode == VX_NULL) {
        return VX_FAILURE;
    }
    /* Packets are padded to 64 bytes and need 128 bytes of headroom on top: a 100-byte node rounds
       to 128 and needs 256 free bytes. */
    u32Round = H264E_ALIGN_UP(pstNode->u32Len, 64u);
    if (H264eRingFree(cb) < u32Round + 128) {
        /* it waits for a later picture, still first in line */
        (void)VALG_QueuePutToTail(&pstCtx->stUserReadyQueue, pstNode);
        return VX_FAILURE;
    }
    osal_memset(&stHead, 0, sizeof(stHead));
    /* The total length counts the rounded data plus the NALU head, and the padding argument is the
       rounding slack (28 in that example). */
    H264eInitNaluHead(s32Chn, u32Round + H264E_NALU_HEAD_LEN, u32Round - pstNode->u32Len, 6, &stHead, u64PTS);
    if (H264eRingWritePacket(pstCtx, &stHead, pstNode->pu8Buf, pstNode->u32Len, u32Round) != VX_SUCCESS) {
        (void)VALG_QueuePutToTail(&pstCtx->stUserReadyQueue, pstNode);
        return VX_FAILURE;
    }
    /* committed at once: it stays even when the picture is dropped */
    cb->u32WrTail = cb->u32WrHead;
    H264eRingCheck(cb, __FUNCTION__, __LINE__);
    /* The node returns to the free queue only after a successful write; a failed put is treated as
       impossible. */
    if (VALG_QueuePutToHead(&pstCtx->stUserFreeQueue, pstNode) != VX_SUCCESS) {
        H264E_ASSERT(0);
    }
    return VX_SUCCESS;
}

/* A 16-bit shift register seeded with the byte repeated in both halves (0x12 gives 0x1212) and
   stepped (a + b) % 32 times; each step shifts right and feeds the parity of bits 0, 1, 2, 4, 6
   and 15 into bit 15. */
VX_U16 h264eEncrypt(VX_U8 u8Byte, VX_U32 a, VX_U32 b)
{
    VX_U32 s = (VX_U32)u8Byte * 257u, n = (a + b) % 32, i;
    for (i = 0; i < n; i++) {
        VX_U32 f = (s ^ (s >> 1) ^ (s >> 2) ^ (s >> 4) ^ (s >> 6) ^ (s >> 15)) & 1u;
        s = ((f << 15) | (s >> 1)) & 0xFFFFu;
    }
    return (VX_U16)s;
}

/* Writes the fixed 9-byte mark SEI, with a per-call byte at offset 7, as a padded packet flagged
   with u8Mark, and appends the same 9 bytes to the SPS cache. It also sets u32AutoIdrPicId, which
   H264eInitSlcHdr uses as idr_pic_id when the IDR pic id mode is 0, so an IDR's id follows the
   last mark written. */
VX_VOID H264eWrEncryptSEI(VX_S32 s32Chn)
{
    H264eChnCtx *pstCtx = H264E_CTX(s32Chn);
    VALG_CB *cb = pstCtx->pstCB;
    VX_U8 au8Sei[H264E_MARK_SEI_LEN] = {0x00, 0x00, 0x00, 0x01, 0x06, 0xE5, 0x01, 0x00, 0x80};
    H264eNaluHead stHead;
    VX_U8 b;

    H264eRingCheck(cb, __FUNCTION__, __LINE__);
    /* The counter advances by 2 per call and only its low 8 bits are used, so the byte repeats
       every 128 calls. */
    b = (VX_U8)(pstCtx->u32SeiByteCnt & 0xFF);
    pstCtx->u32SeiByteCnt += 2;
    au8Sei[7] = b;
    /* The step count comes from the SPS size: width minus1 119 and height minus1 67 give 186 % 32
       = 26 steps. */
    pstCtx->u32AutoIdrPicId = h264eEncrypt(b, (VX_U32)pstCtx->stSps.pic_width_in_mbs_minus1,
                                           (VX_U32)pstCtx->stSps.pic_height_in_map_units_minus1);
    osal_memset(&stHead, 0, sizeof(stHead));
    /* The packet is always 128 bytes: the head, the 9 SEI bytes and the rest as padding. The write
       result is not checked, and the cache copy happens either way. */
    H264eInitNaluHead(s32Chn, H264E_MARK_PACK_LEN, H264E_MARK_PACK_LEN - H264E_NALU_HEAD_LEN - H264E_MARK_SEI_LEN, 6,
                      &stHead, pstCtx->pstPicInfo ? pstCtx->pstPicInfo->stFrame.stVFrame.u64PTS : 0);
    stHead.u8Mark = 1;
    (void)H264eRingWritePacket(pstCtx, &stHead, au8Sei, H264E_MARK_SEI_LEN,
                               H264E_MARK_PACK_LEN - H264E_NALU_HEAD_LEN);
    H264E_ASSERT(pstCtx->u32TotalLen + H264E_MARK_SEI_LEN <= H264E_SPS_CACHE_LEN);
    /* The test skips the cache copy when the 9 bytes would not fit. */
    if (pstCtx->u32TotalLen + H264E_MARK_SEI_LEN <= H264E_SPS_CACHE_LEN) {
        osal_memcpy(pstCtx->au8SPSCache + pstCtx->u32TotalLen, au8Sei, H264E_MARK_SEI_LEN);
        pstCtx->u32TotalLen += H264E_MARK_SEI_LEN;
    }
    H264eRingCheck(cb, __FUNCTION__, __LINE__);
}

/* Pictures until the intra refresh has covered the whole picture, less one, in
 * pictures of the stream (all layers). */
VX_U32 H264eRecoveryFrameCnt(const H264eChnCtx *pstCtx)
{
    /* Rows are 16-line macroblock rows rounded up, and the cycle is refresh passes rounded up:
       height 1080 gives 68 rows, and 4 lines per picture gives 17 pictures. With base 1 and
       enhance 0 the count is 16; enhance 1 doubles it. */
    VX_U32 u32Lines = H264E_REFRESH_LINES(pstCtx);
    VX_U32 u32Rows = (pstCtx->stAttr.u32PicHeight + 15) / 16;
    VX_U32 u32Cycle = (u32Rows + u32Lines - 1) / u32Lines;
    return (u32Cycle - 1) * pstCtx->stRefParamWork.u32Base * (pstCtx->stRefParamWork.u32Enhance + 1);
}

/* Builds a recovery point SEI in the SPS bit buffer, inserts emulation prevention into au8Nal,
   stores its length in u32RecoverSeiLen, writes it padded to 64 bytes and appends it to the SPS
   cache. A failed ring write only warns, and the cache copy still happens. */
VX_VOID H264eWrRecoverPointSEI(VX_S32 s32Chn)
{
    H264eChnCtx *pstCtx = H264E_CTX(s32Chn);
    BS_STREAM_S stStream;
    VX_U8 *pu8Raw = (VX_U8 *)pstCtx->au32SpsBitBuf;
    VX_U8 au8Nal[H264E_RECOVERY_SEI_MAX];
    VX_U32 u32RawLen, u32Len, u32Pad;
    H264eNaluHead stHead;

    H264eRingCheck(pstCtx->pstCB, __FUNCTION__, __LINE__);
    BS_INIT(&stStream, pstCtx->au32SpsBitBuf);
    BS_PUT_BITS(&stStream, 1, 32);
    BS_PUT_BITS(&stStream, 0x06, 8);
    BS_PUT_BITS(&stStream, 0x06, 8);
    BS_PUT_BITS(&stStream, 3, 8); /* payload size, patched below */
    /* A count of 16 takes 9 bits as ue(v), so with the four flag bits that follow, the payload
       holds 13 bits before alignment. */
    BS_PUT_UE(&stStream, H264eRecoveryFrameCnt(pstCtx));
    BS_PUT_BITS(&stStream, 1, 1); /* exact_match_flag */
    BS_PUT_BITS(&stStream, 0, 1); /* broken_link_flag */
    BS_PUT_BITS(&stStream, 0, 2); /* changing_slice_group_idc */
    /* Payload alignment adds a 1 bit, then zeros up to the byte edge: 13 bits become 16 (2 bytes),
       and an already aligned payload gets nothing. */
    if (stStream.udwNumBits % 8 != 0) {
        BS_PUT_BITS(&stStream, 1, 1);
        if (stStream.udwNumBits % 8 != 0) {
            BS_PUT_BITS(&stStream, 0, 8 - stStream.udwNumBits % 8);
        }
    }
    /* The length is taken before the trailing bits so that the payload size leaves them out. */
    u32RawLen = stStream.udwNumBits / 8;
    H264ePutRbspTrailingBits(&stStream);
    /* The size byte sits at offset 6, after four start-code bytes, the NAL header and the payload
       type, so the size is bytes so far minus 7; the example gives 9 - 7 = 2. */
    pu8Raw[6] = (VX_U8)(u32RawLen - 7);
    u32Len = H264eScanAndAdd03(pu8Raw, au8Nal, stStream.udwNumBits / 8, 4);

    pstCtx->u32RecoverSeiLen = u32Len;
    u32Pad = H264E_ALIGN_UP(u32Len, 64);
    osal_memset(&stHead, 0, sizeof(stHead));
    H264eInitNaluHead(s32Chn, u32Pad + H264E_NALU_HEAD_LEN, u32Pad - u32Len, 6, &stHead,
                      pstCtx->pstPicInfo ? pstCtx->pstPicInfo->stFrame.stVFrame.u64PTS : 0);
    /* Header and data go in as one packet or not at all. */
    if (H264eRingWritePacket(pstCtx, &stHead, au8Nal, u32Len, u32Pad) != VX_SUCCESS) {
        H264E_WARN("\nWarning! Buffer left is small than the data writing in!\n");
    }
    H264E_ASSERT_TEXT(pstCtx->u32TotalLen + u32Len <= H264E_SPS_CACHE_LEN,
                      "pstCtx->u32TotalLen <= sizeof(pstCtx->au8SPSCache)");
    if (pstCtx->u32TotalLen + u32Len <= H264E_SPS_CACHE_LEN) {
        osal_memcpy(pstCtx->au8SPSCache + pstCtx->u32TotalLen, au8Nal, u32Len);
        pstCtx->u32TotalLen += u32Len;
    }
    H264eRingCheck(pstCtx->pstCB, __FUNCTION__, __LINE__);
}
