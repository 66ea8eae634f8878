/* Slice header of every picture: the record, frame_num and POC bookkeeping, and
 * the bit strings the engine copies into each slice it writes. */
#include "h264e.h"

/* These are the values written as slice_type: 0 for P, 1 for B, 2 for I. */
#define H264E_SLICE_P 0u
#define H264E_SLICE_B 1u
#define H264E_SLICE_I 2u

static VX_BOOL H264eIsIdrPic(const H264eChnCtx *pstCtx)
{
    return pstCtx->u32PicType == H264E_PIC_IDR || pstCtx->u32PicType == H264E_PIC_IDR5;
}

/* Computes delta_pic_order_cnt[0] for POC type 1 with one reference-frame offset per cycle, so the
   expected POC is absFrameNum * offset_for_ref_frame0. Example: offset 2, FrameNumOffset 0 and
   frame_num 5 on a reference picture with s32Poc 10 give expected 10 and delta 0. A non-reference
   picture drops abs to 4 and adds offset_for_non_ref_pic. */
static VX_VOID H264ePocType1(H264eChnCtx *pstCtx, VX_U32 u32MaxFrameNum)
{
    H264ePoc *p = &pstCtx->stPoc;
    H264eSlcHdr *h = &pstCtx->stSlcHdr;
    VX_S32 s32Abs, s32Expected = 0;

    if (H264eIsIdrPic(pstCtx)) {
        p->FrameNumOffset = 0;
    } else if ((VX_U32)p->prevFrameNum > h->frame_num) {
        /* A frame_num below the previous one means it wrapped, so the offset grows by MaxFrameNum,
           which is 16 when log2_max_frame_num_minus4 is 0. */
        p->FrameNumOffset = p->prevFrameNumOffset + (VX_S32)u32MaxFrameNum;
    } else {
        p->FrameNumOffset = p->prevFrameNumOffset;
    }
    s32Abs = p->FrameNumOffset + (VX_S32)h->frame_num;
    if (h->nal_ref_idc == 0 && s32Abs > 0) {
        s32Abs--;
    }
    if (s32Abs > 0) {
        s32Expected = s32Abs * p->offset_for_ref_frame0;
    }
    if (h->nal_ref_idc == 0) {
        s32Expected += p->offset_for_non_ref_pic;
    }
    p->delta_pic_order_cnt[0] = p->s32Poc - s32Expected;
    p->delta_pic_order_cnt[1] = 0;
}

/* Fills the slice header record for the current picture from the channel context; H264eWrHWSlcHdr
   calls it first and turns the record into engine bit strings. */
VX_VOID H264eInitSlcHdr(H264eChnCtx *pstCtx, H264eSlcHdr *h)
{
    VX_U32 u32Kind = pstCtx->u32PicType;
    VX_U32 u32MaxFrameNum = 1u << (pstCtx->stSps.log2_max_frame_num_minus4 + 4);
    VX_BOOL bIdr = H264eIsIdrPic(pstCtx);
    H264ePoc *p = &pstCtx->stPoc;

    h->pstSps = &pstCtx->stSps;
    h->pstPps = &pstCtx->stPpsI;
    /* Non-IDR pictures switch to the P PPS when the I PPS entropy mode differs from the snapshot
       mode for this picture kind (B or P). */
    if (!bIdr) {
        VX_U32 u32Mode = (u32Kind == H264E_PIC_B) ? pstCtx->stEntropySnap.u32EntropyEncModeB
                                                  : pstCtx->stEntropySnap.u32EntropyEncModeP;
        if ((VX_U32)pstCtx->stPpsI.entropy_coding_mode_flag != u32Mode) {
            h->pstPps = &pstCtx->stPpsP;
        }
    }
    h->pic_parameter_set_id = (VX_U32)h->pstPps->pic_parameter_set_id;
    if (bIdr) {
        pstCtx->frame_num = 0;
        h->nal_unit_type = 5;
    } else {
        /* frame_num is advanced in H264eUpdateFrameNum and only wrapped here: with MaxFrameNum 16,
           a value of 16 becomes 0. */
        if (pstCtx->frame_num >= u32MaxFrameNum) {
            pstCtx->frame_num = 0;
        }
        h->nal_unit_type = 1;
    }
    h->first_mb_in_slice = 0;
    h->slice_type = bIdr ? H264E_SLICE_I : (u32Kind == H264E_PIC_B) ? H264E_SLICE_B : H264E_SLICE_P;
    h->field_pic_flag = 0;
    h->bottom_field_flag = 0;
    h->frame_num = pstCtx->frame_num;
    if (bIdr) {
        /* Mode 0 takes the id derived in H264eWrEncryptSEI and records it in the IDR pic id
           record; other modes use the stored id. */
        if (pstCtx->stIdrPicId.enH264eIdrPicIdMode == 0) {
            h->idr_pic_id = pstCtx->u32AutoIdrPicId;
            pstCtx->stIdrPicId.u32H264eIdrPicId = pstCtx->u32AutoIdrPicId;
        } else {
            h->idr_pic_id = pstCtx->stIdrPicId.u32H264eIdrPicId;
        }
        H264E_ASSERT_TEXT(p->pic_order_cnt_lsb == 0, "0 == pstCtx->stPoc.pic_order_cnt_lsb");
    }
    h->pic_order_cnt_lsb = p->pic_order_cnt_lsb;
    h->delta_pic_order_cnt_bottom = p->delta_pic_order_cnt_bottom;
    /* Only POC type 1 recomputes the deltas here; other types copy what stPoc already holds. */
    if (p->pic_order_cnt_type == 1) {
        H264ePocType1(pstCtx, u32MaxFrameNum);
    }
    h->delta_pic_order_cnt[0] = p->delta_pic_order_cnt[0];
    h->delta_pic_order_cnt[1] = p->delta_pic_order_cnt[1];
    if (h->slice_type == H264E_SLICE_B) {
        h->direct_spatial_mv_pred_flag = 1;
    }
}

/* Engine format: word k holds bits 32k..32k+31, earliest in bit 31; a last
 * partial word holds its bits right-aligned. The length word is bits - 1. */
static VX_VOID H264eToEngineString(BS_STREAM_S *s, VX_U32 u32MaxBits, const VX_CHAR *pText, VX_U32 *pu32Out,
                                   VX_U32 *pu32Len)
{
    VX_U32 n = s->udwNumBits, k, u32Words;
    const VX_U8 *b = (const VX_U8 *)s->pudwBuf;

    /* Pending bits are flushed first so that whole bytes can be read, and a string over u32MaxBits
       is reported and cut. Example: with n = 40, word 0 is bytes 0 to 3, word 1 is byte 4 shifted
       right by 24, and the length word is 39. */
    BS_PROC_LAST_BITS(s);
    if (n > u32MaxBits) {
        H264E_ASSERT_TEXT(0, pText);
        n = u32MaxBits;
    }
    u32Words = (n + 31) / 32;
    /* Every output word is zeroed, so words past the end of the string read as zero. */
    for (k = 0; k < u32MaxBits / 32; k++) {
        pu32Out[k] = 0;
    }
    for (k = 0; k < u32Words; k++) {
        VX_U32 w = ((VX_U32)b[4 * k] << 24) | ((VX_U32)b[4 * k + 1] << 16) | ((VX_U32)b[4 * k + 2] << 8) |
                   (VX_U32)b[4 * k + 3];
        VX_U32 u32Bits = n - 32 * k;
        pu32Out[k] = (u32Bits < 32) ? (w >> (32 - u32Bits)) : w;
    }
    *pu32Len = (n == 0) ? 0 : n - 1;
}

/* slice_type .. POC fields, shared by the header and the I-slice header. */
static VX_VOID H264eWrPicFields(BS_STREAM_S *s, const H264eChnCtx *pstCtx, VX_U32 u32SliceType, VX_BOOL bIdrId)
{
    const H264eSlcHdr *h = &pstCtx->stSlcHdr;
    const H264eSps *sps = &pstCtx->stSps;
    const H264ePoc *p = &pstCtx->stPoc;

    BS_PUT_UE(s, u32SliceType);
    BS_PUT_UE(s, h->pic_parameter_set_id);
    BS_PUT_BITS(s, h->frame_num, (VX_U32)sps->log2_max_frame_num_minus4 + 4);
    if (!sps->frame_mbs_only_flag) {
        BS_PUT_BITS(s, h->field_pic_flag, 1);
        if (h->field_pic_flag) {
            BS_PUT_BITS(s, h->bottom_field_flag, 1);
        }
    }
    /* bIdrId is false for the intra-refresh I-slice header, which leaves out idr_pic_id. */
    if (bIdrId) {
        BS_PUT_UE(s, h->idr_pic_id);
    }
    /* Type 0 writes the lsb and, when needed, the bottom delta. Type 1 writes its deltas only when
       delta_pic_order_always_zero_flag is clear. Other types write nothing here. */
    if (p->pic_order_cnt_type == 0) {
        BS_PUT_BITS(s, (VX_U32)h->pic_order_cnt_lsb, (VX_U32)sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (h->pstPps->bottom_field_pic_order_in_frame_present_flag && !h->field_pic_flag) {
            BS_PUT_SE(s, h->delta_pic_order_cnt_bottom);
        }
    } else if (p->pic_order_cnt_type == 1 && !p->delta_pic_order_always_zero_flag) {
        BS_PUT_SE(s, h->delta_pic_order_cnt[0]);
        if (h->pstPps->bottom_field_pic_order_in_frame_present_flag && !h->field_pic_flag) {
            BS_PUT_SE(s, h->delta_pic_order_cnt[1]);
        }
    }
}

/* Writes one list's modification: the flag, then up to H264E_REORDER_MAX entries. Idc 0 and 1
   carry a difference and 2 a long-term number, while any other idc is written and ends the list. */
static VX_VOID H264eWrListMod(BS_STREAM_S *s, const H264eListMod *m)
{
    VX_U32 i;
    BS_PUT_BITS(s, m->ref_pic_list_modification_flag, 1);
    if (!m->ref_pic_list_modification_flag) {
        return;
    }
    for (i = 0; i < H264E_REORDER_MAX; i++) {
        VX_U32 idc = m->modification_of_pic_nums_idc[i];
        BS_PUT_UE(s, idc);
        if (idc == 0 || idc == 1) {
            BS_PUT_UE(s, m->abs_diff_pic_num_minus1[i]);
        } else if (idc == 2) {
            BS_PUT_UE(s, m->long_term_pic_num[i]);
        } else {
            break;
        }
    }
}

/* IDR pictures write only the two IDR flags. Others write the adaptive flag, then MMCO ops until
   op 0 is written or H264E_MMCO_MAX is reached; ops 1, 2, 4 and 6 carry one argument from au32Arg. */
static VX_VOID H264eWrMarking(BS_STREAM_S *s, const H264eSlcHdr *h, VX_BOOL bIdr)
{
    VX_U32 i;
    if (bIdr) {
        BS_PUT_BITS(s, h->no_output_of_prior_pics_flag, 1);
        BS_PUT_BITS(s, h->long_term_reference_flag, 1);
        return;
    }
    BS_PUT_BITS(s, h->stMark.adaptive_ref_pic_marking_mode_flag, 1);
    if (!h->stMark.adaptive_ref_pic_marking_mode_flag) {
        return;
    }
    for (i = 0; i < H264E_MMCO_MAX; i++) {
        VX_U32 op = h->stMark.memory_management_control_operation[i];
        BS_PUT_UE(s, op);
        if (op == 0) {
            break;
        }
        if (op == 1 || op == 2 || op == 4 || op == 6) {
            BS_PUT_UE(s, h->stMark.au32Arg[i]);
        }
    }
}

/* Packs the SVC prefix word from the IDR state, a layer taken from enRefType (3 gives 1, 4 or 5
   give 2, anything else 0) and fixed bits. Example: a non-IDR picture with enRefType 3 gives
   0x80C02F, and an IDR5 picture at layer 0 gives 0xC0C00B with bit 2 clear. */
static VX_U32 H264eSvcPrefix(const H264eChnCtx *pstCtx)
{
    VX_BOOL bIdr = H264eIsIdrPic(pstCtx);
    VX_U32 t = pstCtx->stRefState.enRefType;
    VX_U32 u32Layer = (t == 3) ? 1 : (t == 4 || t == 5) ? 2 : 0;
    VX_U32 w = (0x80u | (bIdr ? 0x40u : 0)) << 16;
    w |= 0xC0u << 8;
    w |= u32Layer << 5;
    w |= 1u << 3;
    if (!(bIdr && pstCtx->u32PicType == H264E_PIC_IDR5)) {
        w |= 1u << 2;
    }
    return w | 3u;
}

VX_VOID H264eWrHWSlcHdr(H264eChnCtx *pstCtx)
{
    H264eSlcHdr *h = &pstCtx->stSlcHdr;
    H264eHwSlcHdr *hw = &pstCtx->stHwSlcHdr;
    VX_U32 au32Buf[16]; /* room for an over-long string, which is then reported */
    BS_STREAM_S s;
    VX_BOOL bIdr;

    H264eInitSlcHdr(pstCtx, h);
    bIdr = H264eIsIdrPic(pstCtx);
    if (pstCtx->stAttr.u32Profile == 3) {
        hw->u32SvcPrefix = H264eSvcPrefix(pstCtx);
    }

    BS_INIT(&s, au32Buf);
    H264eWrPicFields(&s, pstCtx, h->slice_type, bIdr);
    if (h->slice_type == H264E_SLICE_B) {
        BS_PUT_BITS(&s, h->direct_spatial_mv_pred_flag, 1);
    }
    if (h->slice_type != H264E_SLICE_I) {
        BS_PUT_BITS(&s, h->num_ref_idx_active_override_flag, 1);
        if (h->num_ref_idx_active_override_flag) {
            BS_PUT_UE(&s, h->num_ref_idx_l0_active_minus1);
            if (h->slice_type == H264E_SLICE_B) {
                BS_PUT_UE(&s, h->num_ref_idx_l1_active_minus1);
            }
        }
    }
    H264eToEngineString(&s, 128, "stStream.udwNumBits <= 128", hw->au32Hdr, &hw->u32HdrLen);

    BS_INIT(&s, au32Buf);
    if (h->slice_type != H264E_SLICE_I) {
        H264eWrListMod(&s, &h->astListMod[0]);
        if (h->slice_type == H264E_SLICE_B) {
            H264eWrListMod(&s, &h->astListMod[1]);
        }
    }
    H264eToEngineString(&s, 64, "stStream.udwNumBits <= 64", hw->au32Reorder, &hw->u32ReorderLen);

    BS_INIT(&s, au32Buf);
    /* Non-reference pictures get an empty marking string with length 0. */
    if (h->nal_ref_idc != 0) {
        H264eWrMarking(&s, h, bIdr);
    }
    H264eToEngineString(&s, 64, "stStream.udwNumBits <= 64", hw->au32Mark, &hw->u32MarkLen);

    if (pstCtx->bIntraRefreshPic && pstCtx->stIntraRefresh.bIsliceEn) {
        BS_INIT(&s, au32Buf);
        H264eWrPicFields(&s, pstCtx, H264E_SLICE_I, VX_FALSE);
        H264eToEngineString(&s, 128, "stStream.udwNumBits <= 128", hw->au32IHdr, &hw->u32IHdrLen);
        BS_INIT(&s, au32Buf);
        H264eWrMarking(&s, h, VX_FALSE);
        H264eToEngineString(&s, 64, "stStream.udwNumBits <= 64", hw->au32IMark, &hw->u32IMarkLen);
    }
}

/* Saves frame_num and FrameNumOffset as the previous values for the next type-1 POC, applies a
   pending restart, then counts the picture. It always returns VX_SUCCESS. */
VX_S32 H264eUpdateFrameNum(H264eChnCtx *pstCtx)
{
    H264ePoc *p = &pstCtx->stPoc;
    p->prevFrameNum = (VX_S32)pstCtx->frame_num;
    p->prevFrameNumOffset = p->FrameNumOffset;
    if (pstCtx->stRefState.bFrameNumRestart) {
        pstCtx->frame_num = 0;
        p->s32Poc = 0;
        p->pic_order_cnt_lsb = 0;
        p->prevFrameNumOffset = 0;
    }
    /* Only nal_ref_idc 3 advances frame_num, so a reference picture right after a restart leaves
       it at 1. */
    if (pstCtx->stSlcHdr.nal_ref_idc == 3) {
        pstCtx->frame_num++;
    }
    pstCtx->u32FramesSinceIdr++;
    return VX_SUCCESS;
}

VX_VOID H264eUpdatePoc(H264eChnCtx *pstCtx)
{
    /* A changed POC type takes effect here and restarts pic_order_cnt_lsb from 0. */
    if (pstCtx->stPoc.pending_pic_order_cnt_type != pstCtx->stPoc.pic_order_cnt_type) {
        pstCtx->stPoc.pic_order_cnt_type = pstCtx->stPoc.pending_pic_order_cnt_type;
        pstCtx->stPoc.pic_order_cnt_lsb = 0;
    }
}

VX_VOID H264eEnableVenc(H264eFrameStartInfo *pstInfo) { pstInfo->u32EncEnable = 1; }
VX_VOID H264eDisableVenc(H264eFrameStartInfo *pstInfo) { pstInfo->u32EncEnable = 0; }

/* Engine read-back words 6, 9, 10, 12 and 11 are stream information words 1 to 5. */
VX_VOID H264eUpdateStreamInfo(H264eChnCtx *pstCtx)
{
    /* Each entry is the read-back index copied to stream info word 1 plus its position. */
    static const VX_U32 au32From[5] = {6, 9, 10, 12, 11};
    VX_U32 i;
    for (i = 0; i < 5; i++) {
        pstCtx->au32StreamInfo[1 + i] = pstCtx->au32ReadBack[au32From[i]];
    }
    pstCtx->au32StreamInfo[11] = pstCtx->bPskipConvert;
    /* The enable flags go to every second advanced word from 8 on: 8, 10, 12 and so on. */
    for (i = 0; i < VENC_MAX_SSE_NUM; i++) {
        pstCtx->au32AdvStreamInfo[8 + 2 * i] = pstCtx->astSse[i].bEnable;
    }
    H264eUpdateRefInfo(pstCtx);
}
