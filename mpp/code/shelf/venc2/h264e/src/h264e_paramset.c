/* Sequence and picture parameter sets: built from the channel's attributes and
 * coding parameters at every IDR and intra-refresh start picture, encoded into the
 * parameter-set cache and written into the stream ring. */
#include "h264e.h"

const VX_U8 au8DefaultIntra8x8Scaling[64] = {
    6,  10, 13, 16, 18, 23, 25, 27, 10, 11, 16, 18, 23, 25, 27, 29, 13, 16, 18, 23, 25, 27,
    29, 31, 16, 18, 23, 25, 27, 29, 31, 33, 18, 23, 25, 27, 29, 31, 33, 36, 23, 25, 27, 29,
    31, 33, 36, 38, 25, 27, 29, 31, 33, 36, 38, 40, 27, 29, 31, 33, 36, 38, 40, 42,
};
const VX_U8 au8DefaultInter8x8Scaling[64] = {
    9,  13, 15, 17, 19, 21, 22, 24, 13, 13, 17, 19, 21, 22, 24, 25, 15, 17, 19, 21, 22, 24,
    25, 27, 17, 19, 21, 22, 24, 25, 27, 28, 19, 21, 22, 24, 25, 27, 28, 30, 21, 22, 24, 25,
    27, 28, 30, 32, 22, 24, 25, 27, 28, 30, 32, 33, 24, 25, 27, 28, 30, 32, 33, 35,
};

/* Reference-frame count from the GOP mode and the user's reference record. NORMALP with
   bEnablePred 1, u32Base 1 and u32Enhance 0 or 1 gives 1, and any other NORMALP record gives 2.
   Unknown modes give 3. */
VX_S32 H264eGetNumRefFrames(const H264eRefParam *r, const H264eGopAttr *g)
{
    switch (g->enGopMode) {
        case H264E_GOPMODE_NORMALP:
            return (r->bEnablePred == 1 && r->u32Base == 1 && r->u32Enhance <= 1) ? 1 : 2;
        case H264E_GOPMODE_DUALP:
            if (r->bEnablePred == 1) {
                /* With a nonzero SP interval, DUALP uses two references whatever the base and
                   enhance values. */
                if (g->u32SPInterval != 0) {
                    return 2;
                }
                /* Base 1 needs enhance 3 or more to reach three references; other bases reach
                   three at enhance 2, as does prediction switched off. */
                if (r->u32Base == 1) {
                    return r->u32Enhance >= 3 ? 3 : 2;
                }
                return r->u32Enhance >= 2 ? 3 : 2;
            }
            return r->u32Enhance >= 2 ? 3 : 2;
        case H264E_GOPMODE_SMARTP:
            /* SMARTP drops to 2 only when prediction is on, base is 1 and enhance is 0; every
               other record gives 3. */
            if (r->bEnablePred == 1 && r->u32Base == 1) {
                return r->u32Enhance != 0 ? 3 : 2;
            }
            return 3;
        case H264E_GOPMODE_BMODE:
            /* BMODE gives 3 when prediction is off or base is above 2; otherwise enhance of 4 or
               more gives 3, and anything lower gives 2. */
            if (r->bEnablePred == 1) {
                if (r->u32Base > 2) {
                    return 3;
                }
                return r->u32Enhance > 3 ? 3 : 2;
            }
            return 3;
        default:
            return 3;
    }
}

/* In force: u32Base, and u32Enhance already holds the user's value + 1. */
static VX_S32 H264eMaxFrameNumMinus4(const H264eRefState *st)
{
    /* Returns log2_max_frame_num_minus4: 4 when the product fits in 255, else 6. Base 4 with an
       enhance state of 64 gives 256, and so 6. */
    return (st->bEnablePred == 1 && st->u32Base * st->u32Enhance <= 255) ? 4 : 6;
}

VX_S32 H264eGetMaxFrameNum(const H264eRefParam *r)
{
    /* Same rule as H264eMaxFrameNumMinus4 but taken from the user record, so one is added to
       u32Enhance here: base 4 with enhance 63 gives 4 × 64 = 256, and so 6. */
    return (r->bEnablePred == 1 && r->u32Base * (r->u32Enhance + 1) <= 255) ? 4 : 6;
}

/* Picks the first table entry whose macroblock count covers n. 1920x1080 has 120 × 68 = 8160
   macroblocks, which is above 5120 and within 8192, giving 42. Counts above the last entry return
   -1. */
static VX_S32 H264eLevel(VX_U32 n)
{
    static const struct {
        VX_U32 u32Mbs;
        VX_S32 s32Level;
    } astLevel[] = {{99, 10},   {396, 20},  {792, 21},   {1620, 30},  {3600, 31},
                    {5120, 32}, {8192, 42}, {22080, 50}, {983040, 51}};
    VX_U32 i;
    for (i = 0; i < sizeof(astLevel) / sizeof(astLevel[0]); i++) {
        if (n <= astLevel[i].u32Mbs) {
            return astLevel[i].s32Level;
        }
    }
    return -1;
}

VX_VOID H264eInitVui(H264eChnCtx *pstCtx)
{
    const H264eVuiCfg *c = &pstCtx->stVui;
    H264eSpsVui *v = &pstCtx->stSps.stVui;

    /* Zeroing first leaves the HRD and pic_struct flags at 0, and H264eEncodeVui writes them as
       they are. */
    osal_memset(v, 0, sizeof(*v));
    v->aspect_ratio_info_present_flag = c->aspect_ratio_info_present_flag;
    v->aspect_ratio_idc = c->aspect_ratio_idc;
    v->sar_width = c->sar_width;
    v->sar_height = c->sar_height;
    v->overscan_info_present_flag = c->overscan_info_present_flag;
    v->overscan_appropriate_flag = c->overscan_appropriate_flag;
    v->video_signal_type_present_flag = c->video_signal_type_present_flag;
    v->video_format = c->video_format;
    v->video_full_range_flag = c->video_full_range_flag;
    v->colour_description_present_flag = c->colour_description_present_flag;
    v->colour_primaries = c->colour_primaries;
    v->transfer_characteristics = c->transfer_characteristics;
    v->matrix_coefficients = c->matrix_coefficients;
    v->chroma_loc_info_present_flag = 0;
    v->timing_info_present_flag = c->timing_info_present_flag;
    v->num_units_in_tick = c->num_units_in_tick;
    v->time_scale = c->time_scale;
    v->fixed_frame_rate_flag = c->fixed_frame_rate_flag;
    v->bitstream_restriction_flag = c->bitstream_restriction_flag;
    /* The bitstream-restriction values are fixed here rather than taken from the user; they are
       sent only when bitstream_restriction_flag is set. */
    v->motion_vectors_over_pic_boundaries_flag = 1;
    v->max_bytes_per_pic_denom = 0;
    v->max_bits_per_mb_denom = 0;
    v->log2_max_mv_length_horizontal = 7;
    v->log2_max_mv_length_vertical = 6;
    /* One reordered frame is allowed only in BMODE. The decoded-frame buffering copies the
       reference count already in the context, so s32NumRefFrames must be set before this runs. */
    v->max_num_reorder_frames = (pstCtx->stGopAttr.enGopMode == H264E_GOPMODE_BMODE) ? 1 : 0;
    v->max_dec_frame_buffering = pstCtx->s32NumRefFrames;
    /* The VUI is sent only when at least one of the five top-level flags is set; the colour
       description is covered by the signal-type flag it sits under. */
    pstCtx->stSps.vui_parameters_present_flag =
        (v->timing_info_present_flag || v->video_signal_type_present_flag || v->aspect_ratio_info_present_flag ||
         v->overscan_info_present_flag || v->bitstream_restriction_flag)
            ? 1
            : 0;
}

/* Fixed SVC extension values; H264eEncodeSPS writes them only when profile_idc is 83. */
VX_VOID H264eInitSvc(H264eSps *s)
{
    s->inter_layer_deblocking_filter_control_present_flag = 0;
    s->extended_spatial_scalability_idc = 0;
    s->chroma_phase_x_plus1_flag = 0;
    s->chroma_phase_y_plus1 = 0;
    s->seq_tcoeff_level_prediction_flag = 0;
    s->slice_header_restriction_flag = 1;
    s->svc_vui_parameters_present_flag = 0;
    s->additional_extension2_flag = 0;
}

VX_S32 H264eInitSPS(H264eChnCtx *pstCtx)
{
    H264eSps *s = &pstCtx->stSps;
    const H264eChnAttr *a = &pstCtx->stAttr;
    const H264eTransCfg *t = &pstCtx->stTrans;
    const H264eRefState *st = &pstCtx->stRefState;
    /* Picture sizes in 16-pixel macroblocks, rounded up: 1920x1080 gives 120 × 68. */
    VX_U32 u32MbW = (a->u32PicWidth + 15) / 16, u32MbH = (a->u32PicHeight + 15) / 16;
    VX_S32 s32Level = H264eLevel(u32MbW * u32MbH);

    osal_memset(s, 0, sizeof(*s));
    /* Profile index 0 maps to 66, 1 to 77, 3 to 83, and every other value to 100. */
    s->profile_idc = (a->u32Profile == 0) ? 66 : (a->u32Profile == 1) ? 77 : (a->u32Profile == 3) ? 83 : 100;
    /* A picture larger than the last level entry fails here, leaving the SPS zeroed except for its
       profile. */
    if (s32Level < 0) {
        H264E_ASSERT(s32Level >= 0);
        return VX_FAILURE;
    }
    s->level_idc = s32Level;
    s->seq_parameter_set_id = 0;
    if (s->profile_idc >= 100 || s->profile_idc == 83) {
        s->chroma_format_idc = 1;
        s->seq_scaling_matrix_present_flag = 0;
        /* A scaling matrix is sent only when the two transform modes are not both 1, the user
           lists are marked valid, and at least one entry differs from 16. H264eCheckTransCfg
           refuses a nonzero bScalingListValid, so a record that passed it leaves the matrix off. */
        if (!(t->IntraTransMode == 1 && t->InterTransMode == 1) && t->bScalingListValid == 1) {
            VX_U32 i;
            for (i = 0; i < 64; i++) {
                if (t->au8IntraScalingList8x8[i] != 16 || t->au8InterScalingList8x8[i] != 16) {
                    s->seq_scaling_matrix_present_flag = 1;
                    break;
                }
            }
        }
        /* Only the two 8x8 lists are flagged; lists 0 to 5 stay 0 from the memset, and
           H264eEncodeSPS writes list data only for indices 6 and 7. */
        if (s->seq_scaling_matrix_present_flag) {
            /* lists 6 and 7: the two 8x8 lists */
            s->seq_scaling_list_present_flag[6] = 1;
            s->seq_scaling_list_present_flag[7] = 1;
        }
    }
    /* Taken from the reference state in force, not from the user's record. */
    s->log2_max_frame_num_minus4 = H264eMaxFrameNumMinus4(st);
    s->pic_order_cnt_type = pstCtx->stPoc.pic_order_cnt_type;
    s->log2_max_pic_order_cnt_lsb_minus4 = pstCtx->stPoc.log2_max_pic_order_cnt_lsb_minus4;
    s->delta_pic_order_always_zero_flag = pstCtx->stPoc.delta_pic_order_always_zero_flag;
    s->offset_for_non_ref_pic = pstCtx->stPoc.offset_for_non_ref_pic;
    s->offset_for_top_to_bottom_field = pstCtx->stPoc.offset_for_top_to_bottom_field;
    s->num_ref_frames_in_pic_order_cnt_cycle = pstCtx->stPoc.num_ref_frames_in_pic_order_cnt_cycle;
    if (s->num_ref_frames_in_pic_order_cnt_cycle > 0) {
        s->offset_for_ref_frame0 = pstCtx->stPoc.offset_for_ref_frame0;
    }
    s->max_num_ref_frames = pstCtx->s32NumRefFrames;
    /* In DUALP with a nonzero SP interval and a reference state of base 1 and enhance 2, one fewer
       reference is advertised than s32NumRefFrames; for example, 2 becomes 1. */
    if (pstCtx->stGopAttr.enGopMode == H264E_GOPMODE_DUALP && pstCtx->stGopAttr.u32SPInterval != 0 &&
        st->u32Base == 1 && st->u32Enhance == 2) {
        s->max_num_ref_frames -= 1;
    }
    s->gaps_in_frame_num_value_allowed_flag = 1;
    /* Sizes are coded minus one: 120 × 68 macroblocks become 119 and 67. */
    s->pic_width_in_mbs_minus1 = (VX_S32)u32MbW - 1;
    s->pic_height_in_map_units_minus1 = (VX_S32)u32MbH - 1;
    s->frame_mbs_only_flag = 1;
    s->direct_8x8_inference_flag = 1;
    /* Cleared here; H264eSpsCrop sets it afterwards from the picture size. */
    s->frame_cropping_flag = 0;
    H264eInitVui(pstCtx);
    H264eInitSvc(s);
    return VX_SUCCESS;
}

VX_VOID H264eSpsCrop(H264eChnCtx *pstCtx)
{
    H264eSps *s = &pstCtx->stSps;
    VX_U32 w = pstCtx->stAttr.u32PicWidth, h = pstCtx->stAttr.u32PicHeight;
    VX_U32 w16 = H264E_ALIGN_UP(w, 16u), h16 = H264E_ALIGN_UP(h, 16u);

    /* Cropping is needed only when the width or height is not a multiple of 16. 1920x1080 pads to
       1920x1088, giving a bottom offset of (1088 - 1080) / 2 = 4, because with 4:2:0 chroma the
       offsets count pairs of lines. */
    s->frame_cropping_flag = (w != w16 || h != h16) ? 1 : 0;
    s->frame_crop_left_offset = 0;
    s->frame_crop_right_offset = (VX_S32)(w16 - w) / 2;
    s->frame_crop_top_offset = 0;
    s->frame_crop_bottom_offset = (VX_S32)(h16 - h) / 2;
}

static VX_S32 H264eTrans8x8Flag(const H264eChnCtx *pstCtx)
{
    const H264eTransCfg *t = &pstCtx->stTrans;
    /* Returns 1 when intra NxN is on with an intra transform mode other than 1, or when the inter
       transform mode is other than 1. */
    return ((pstCtx->stIntraPred.IntraNxNPredEn != 0 && t->IntraTransMode != 1) || t->InterTransMode != 1) ? 1 : 0;
}

static VX_VOID H264eInitPps(H264eChnCtx *pstCtx, H264ePps *p, VX_S32 s32Id, VX_S32 s32Entropy)
{
    /* Zeroing leaves pic_init_qp_minus26, weighted prediction and the default reference counts at
       0. */
    osal_memset(p, 0, sizeof(*p));
    p->pic_parameter_set_id = s32Id;
    p->seq_parameter_set_id = 0;
    p->entropy_coding_mode_flag = s32Entropy;
    p->deblocking_filter_control_present_flag = 1;
    p->constrained_intra_pred_flag = (VX_S32)pstCtx->stIntraPred.constrained_intra_pred_flag;
    p->chroma_qp_index_offset = pstCtx->stTrans.chroma_qp_index_offset;
    /* The three trailing fields exist only for profile indices 2 and 3, the same condition
       H264eEncodePPS uses; the second chroma offset copies the first. */
    if (pstCtx->stAttr.u32Profile == 2 || pstCtx->stAttr.u32Profile == 3) {
        p->transform_8x8_mode_flag = H264eTrans8x8Flag(pstCtx);
        p->pic_scaling_matrix_present_flag = 0;
        p->second_chroma_qp_index_offset = p->chroma_qp_index_offset;
    }
}

VX_S32 H264eInitPPSI(H264eChnCtx *pstCtx)
{
    VX_U32 m = pstCtx->bRefreshEntropy ? pstCtx->stEntropySnap.u32EntropyEncModeP
                                       : pstCtx->stEntropySnap.u32EntropyEncModeI;
    H264eInitPps(pstCtx, &pstCtx->stPpsI, 0, (VX_S32)m);
    return VX_SUCCESS;
}

VX_S32 H264eInitPPSP(H264eChnCtx *pstCtx)
{
    H264eInitPps(pstCtx, &pstCtx->stPpsP, 1, pstCtx->stEntropySnap.u32EntropyEncModeI ? 0 : 1);
    return VX_SUCCESS;
}

VX_S32 H264eDoublePps(const H264eChnCtx *pstCtx)
{
    const H264eEntropyCfg *e = &pstCtx->stEntropySnap;
    if (pstCtx->stGopAttr.enGopMode != H264E_GOPMODE_BMODE) {
        return (!pstCtx->bIntraRefreshPic && e->u32EntropyEncModeI != e->u32EntropyEncModeP) ? 1 : 0;
    }
    if (pstCtx->bIntraRefreshPic) {
        return e->u32EntropyEncModeP != e->u32EntropyEncModeB ? 1 : 0;
    }
    return (e->u32EntropyEncModeI != e->u32EntropyEncModeP || e->u32EntropyEncModeI != e->u32EntropyEncModeB) ? 1
                                                                                                              : 0;
}

VX_VOID Scaling_List8x8(const VX_U8 *pu8List, BS_STREAM_S *pstStream)
{
    /* Delta-codes the 8x8 list in zigzag order, starting from 8. Each delta is wrapped into [-128,
       127], so a value of 200 after 8 gives 192 and is sent as -64. A zero entry is written and
       then ends the loop. */
    VX_S32 last = 8, next = 8, k;
    for (k = 0; k < 64 && next != 0; k++) {
        VX_S32 v = pu8List[ZZ_SCAN8[k]];
        VX_S32 delta = v - last;
        while (delta > 127) {
            delta -= 256;
        }
        while (delta < -128) {
            delta += 256;
        }
        BS_PUT_SE(pstStream, delta);
        next = v;
        if (next != 0) {
            last = next;
        }
    }
}

static VX_VOID H264eEncodeVui(BS_STREAM_S *bs, const H264eSpsVui *v)
{
    /* Field widths follow the VUI syntax: flags take one bit, the aspect index and colour fields
       eight, the sample-aspect sizes sixteen and the timing values thirty-two, while the
       restriction values are Exp-Golomb coded. */
    BS_PUT_BITS(bs, (VX_U32)v->aspect_ratio_info_present_flag, 1);
    if (v->aspect_ratio_info_present_flag) {
        BS_PUT_BITS(bs, (VX_U32)v->aspect_ratio_idc, 8);
        if (v->aspect_ratio_idc == 255) {
            BS_PUT_BITS(bs, (VX_U32)v->sar_width, 16);
            BS_PUT_BITS(bs, (VX_U32)v->sar_height, 16);
        }
    }
    BS_PUT_BITS(bs, (VX_U32)v->overscan_info_present_flag, 1);
    if (v->overscan_info_present_flag) {
        BS_PUT_BITS(bs, (VX_U32)v->overscan_appropriate_flag, 1);
    }
    BS_PUT_BITS(bs, (VX_U32)v->video_signal_type_present_flag, 1);
    if (v->video_signal_type_present_flag) {
        BS_PUT_BITS(bs, (VX_U32)v->video_format, 3);
        BS_PUT_BITS(bs, (VX_U32)v->video_full_range_flag, 1);
        BS_PUT_BITS(bs, (VX_U32)v->colour_description_present_flag, 1);
        if (v->colour_description_present_flag) {
            BS_PUT_BITS(bs, (VX_U32)v->colour_primaries, 8);
            BS_PUT_BITS(bs, (VX_U32)v->transfer_characteristics, 8);
            BS_PUT_BITS(bs, (VX_U32)v->matrix_coefficients, 8);
        }
    }
    BS_PUT_BITS(bs, (VX_U32)v->chroma_loc_info_present_flag, 1);
    BS_PUT_BITS(bs, (VX_U32)v->timing_info_present_flag, 1);
    if (v->timing_info_present_flag) {
        BS_PUT_BITS(bs, v->num_units_in_tick, 32);
        BS_PUT_BITS(bs, v->time_scale, 32);
        BS_PUT_BITS(bs, (VX_U32)v->fixed_frame_rate_flag, 1);
    }
    BS_PUT_BITS(bs, (VX_U32)v->nal_hrd_parameters_present_flag, 1);
    BS_PUT_BITS(bs, (VX_U32)v->vcl_hrd_parameters_present_flag, 1);
    BS_PUT_BITS(bs, (VX_U32)v->pic_struct_present_flag, 1);
    BS_PUT_BITS(bs, (VX_U32)v->bitstream_restriction_flag, 1);
    if (v->bitstream_restriction_flag) {
        BS_PUT_BITS(bs, (VX_U32)v->motion_vectors_over_pic_boundaries_flag, 1);
        BS_PUT_UE(bs, (VX_U32)v->max_bytes_per_pic_denom);
        BS_PUT_UE(bs, (VX_U32)v->max_bits_per_mb_denom);
        BS_PUT_UE(bs, (VX_U32)v->log2_max_mv_length_horizontal);
        BS_PUT_UE(bs, (VX_U32)v->log2_max_mv_length_vertical);
        BS_PUT_UE(bs, (VX_U32)v->max_num_reorder_frames);
        BS_PUT_UE(bs, (VX_U32)v->max_dec_frame_buffering);
    }
}

/* Bit-count checks of a finished header: an internal error when they fail. */
static VX_BOOL H264eCheckBits(const BS_STREAM_S *bs, VX_U32 u32MaxBytes, const VX_CHAR *pCond)
{
    /* A header must end on a byte boundary and fit within u32MaxBytes; the panic message names
       whichever of the two conditions failed. */
    if (bs->udwNumBits % 8 != 0 || bs->udwNumBits > (u32MaxBytes << 3)) {
        H264E_ERR("stStream.udwNumBits %d err! \n", bs->udwNumBits);
        osal_panic("ASSERT %s %s %d %s\n", __FILE__, __FUNCTION__, __LINE__,
                   bs->udwNumBits % 8 ? "MULTI_OF_2_POWER(stStream.udwNumBits,8)" : pCond);
        return VX_FALSE;
    }
    return VX_TRUE;
}

VX_U32 H264eEncodeSPS(VX_U8 *pu8Dst, const H264eSps *s, VX_U32 *pu32BitBuf, const H264eTransCfg *t)
{
    BS_STREAM_S bs;

    BS_INIT(&bs, pu32BitBuf);
    /* Starts with the value 1 in 32 bits as the start code, followed by the NAL header byte, which
       differs for profile_idc 83. */
    BS_PUT_BITS(&bs, 1, 32);
    BS_PUT_BITS(&bs, (s->profile_idc == 83) ? 0x6F : 0x67, 8);
    BS_PUT_BITS(&bs, (VX_U32)s->profile_idc, 8);
    /* Eight zero bits sit between the profile and the level. */
    BS_PUT_BITS(&bs, 0, 4);
    BS_PUT_BITS(&bs, 0, 4);
    BS_PUT_BITS(&bs, (VX_U32)s->level_idc, 8);
    BS_PUT_UE(&bs, (VX_U32)s->seq_parameter_set_id);
    /* The chroma, bit-depth and scaling fields appear only for profile_idc 100 and above or 83;
       the bit depths and the bypass flag are 0 from the memset in H264eInitSPS. */
    if (s->profile_idc >= 100 || s->profile_idc == 83) {
        BS_PUT_UE(&bs, (VX_U32)s->chroma_format_idc);
        BS_PUT_UE(&bs, (VX_U32)s->bit_depth_luma_minus8);
        BS_PUT_UE(&bs, (VX_U32)s->bit_depth_chroma_minus8);
        BS_PUT_BITS(&bs, (VX_U32)s->qpprime_y_zero_transform_bypass_flag, 1);
        BS_PUT_BITS(&bs, (VX_U32)s->seq_scaling_matrix_present_flag, 1);
        if (s->seq_scaling_matrix_present_flag) {
            VX_U32 i;
            for (i = 0; i < 8; i++) {
                BS_PUT_BITS(&bs, (VX_U32)s->seq_scaling_list_present_flag[i], 1);
                if (s->seq_scaling_list_present_flag[i] && i >= 6) {
                    Scaling_List8x8(i == 6 ? t->au8IntraScalingList8x8 : t->au8InterScalingList8x8, &bs);
                }
            }
        }
    }
    BS_PUT_UE(&bs, (VX_U32)s->log2_max_frame_num_minus4);
    BS_PUT_UE(&bs, (VX_U32)s->pic_order_cnt_type);
    /* Type 0 sends only the LSB length; type 1 sends the cycle fields with just the first
       reference offset; any other type sends nothing more. */
    if (s->pic_order_cnt_type == 0) {
        BS_PUT_UE(&bs, (VX_U32)s->log2_max_pic_order_cnt_lsb_minus4);
    } else if (s->pic_order_cnt_type == 1) {
        BS_PUT_BITS(&bs, (VX_U32)s->delta_pic_order_always_zero_flag, 1);
        BS_PUT_SE(&bs, s->offset_for_non_ref_pic);
        BS_PUT_SE(&bs, s->offset_for_top_to_bottom_field);
        BS_PUT_UE(&bs, (VX_U32)s->num_ref_frames_in_pic_order_cnt_cycle);
        if (s->num_ref_frames_in_pic_order_cnt_cycle > 0) {
            BS_PUT_SE(&bs, s->offset_for_ref_frame0);
        }
    }
    BS_PUT_UE(&bs, (VX_U32)s->max_num_ref_frames);
    BS_PUT_BITS(&bs, (VX_U32)s->gaps_in_frame_num_value_allowed_flag, 1);
    BS_PUT_UE(&bs, (VX_U32)s->pic_width_in_mbs_minus1);
    BS_PUT_UE(&bs, (VX_U32)s->pic_height_in_map_units_minus1);
    BS_PUT_BITS(&bs, (VX_U32)s->frame_mbs_only_flag, 1);
    if (!s->frame_mbs_only_flag) {
        BS_PUT_BITS(&bs, (VX_U32)s->mb_adaptive_frame_field_flag, 1);
    }
    BS_PUT_BITS(&bs, (VX_U32)s->direct_8x8_inference_flag, 1);
    BS_PUT_BITS(&bs, (VX_U32)s->frame_cropping_flag, 1);
    if (s->frame_cropping_flag) {
        BS_PUT_UE(&bs, (VX_U32)s->frame_crop_left_offset);
        BS_PUT_UE(&bs, (VX_U32)s->frame_crop_right_offset);
        BS_PUT_UE(&bs, (VX_U32)s->frame_crop_top_offset);
        BS_PUT_UE(&bs, (VX_U32)s->frame_crop_bottom_offset);
    }
    BS_PUT_BITS(&bs, (VX_U32)s->vui_parameters_present_flag, 1);
    if (s->vui_parameters_present_flag) {
        H264eEncodeVui(&bs, &s->stVui);
    }
    /* The SVC extension follows the VUI only for profile_idc 83. */
    if (s->profile_idc == 83) {
        BS_PUT_BITS(&bs, (VX_U32)s->inter_layer_deblocking_filter_control_present_flag, 1);
        BS_PUT_BITS(&bs, (VX_U32)s->extended_spatial_scalability_idc, 2);
        BS_PUT_BITS(&bs, (VX_U32)s->chroma_phase_x_plus1_flag, 1);
        BS_PUT_BITS(&bs, (VX_U32)s->chroma_phase_y_plus1, 2);
        BS_PUT_BITS(&bs, (VX_U32)s->seq_tcoeff_level_prediction_flag, 1);
        BS_PUT_BITS(&bs, (VX_U32)s->slice_header_restriction_flag, 1);
        BS_PUT_BITS(&bs, (VX_U32)s->svc_vui_parameters_present_flag, 1);
        BS_PUT_BITS(&bs, (VX_U32)s->additional_extension2_flag, 1);
    }
    H264ePutRbspTrailingBits(&bs);
    if (!H264eCheckBits(&bs, SPSBUF_ALIGN_BYTE, "stStream.udwNumBits <= (SPSBUF_ALIGN_BYTE << 3)")) {
        return 0;
    }
    /* The length passed is in whole bytes, and the result of H264eScanAndAdd03 becomes the stored
       length; 0 comes back when the bit check failed. */
    return H264eScanAndAdd03((const VX_U8 *)pu32BitBuf, pu8Dst, bs.udwNumBits / 8, 4);
}

VX_U32 H264eEncodePPS(VX_U32 u32Profile, VX_U8 *pu8Dst, const H264ePps *p)
{
    /* Scratch words on the stack, one more than the byte limit needs. */
    VX_U32 au32Buf[PPSBUF_ALIGN_BYTE / 4 + 1];
    BS_STREAM_S bs;

    BS_INIT(&bs, au32Buf);
    BS_PUT_BITS(&bs, 1, 32);
    BS_PUT_BITS(&bs, 0x68, 8);
    BS_PUT_UE(&bs, (VX_U32)p->pic_parameter_set_id);
    BS_PUT_UE(&bs, (VX_U32)p->seq_parameter_set_id);
    BS_PUT_BITS(&bs, (VX_U32)p->entropy_coding_mode_flag, 1);
    BS_PUT_BITS(&bs, (VX_U32)p->bottom_field_pic_order_in_frame_present_flag, 1);
    BS_PUT_BITS(&bs, 1, 1); /* num_slice_groups_minus1 = 0 */
    BS_PUT_UE(&bs, (VX_U32)p->num_ref_idx_l0_default_active_minus1);
    BS_PUT_UE(&bs, (VX_U32)p->num_ref_idx_l1_default_active_minus1);
    BS_PUT_BITS(&bs, (VX_U32)p->weighted_pred_flag, 1);
    BS_PUT_BITS(&bs, (VX_U32)p->weighted_bipred_idc, 2);
    BS_PUT_SE(&bs, p->pic_init_qp_minus26);
    BS_PUT_BITS(&bs, 1, 1); /* pic_init_qs_minus26 = 0 */
    BS_PUT_SE(&bs, p->chroma_qp_index_offset);
    BS_PUT_BITS(&bs, (VX_U32)p->deblocking_filter_control_present_flag, 1);
    BS_PUT_BITS(&bs, (VX_U32)p->constrained_intra_pred_flag, 1);
    BS_PUT_BITS(&bs, 0, 1); /* redundant_pic_cnt_present_flag */
    /* Must stay in step with H264eInitPps, which fills these fields only for the same profile
       indices. */
    if (u32Profile == 2 || u32Profile == 3) {
        BS_PUT_BITS(&bs, (VX_U32)p->transform_8x8_mode_flag, 1);
        BS_PUT_BITS(&bs, (VX_U32)p->pic_scaling_matrix_present_flag, 1);
        BS_PUT_SE(&bs, p->second_chroma_qp_index_offset);
    }
    H264ePutRbspTrailingBits(&bs);
    if (!H264eCheckBits(&bs, PPSBUF_ALIGN_BYTE, "stStream.udwNumBits <= (PPSBUF_ALIGN_BYTE << 3)")) {
        return 0;
    }
    return H264eScanAndAdd03((const VX_U8 *)au32Buf, pu8Dst, bs.udwNumBits / 8, 4);
}

static VX_VOID H264eCheckTotal(const H264eChnCtx *pstCtx)
{
    /* Panics when the SPS and PPS together overrun the cache. */
    if (pstCtx->u32TotalLen > H264E_SPS_CACHE_LEN) {
        osal_panic("ASSERT %s %s %d %s\n", __FILE__, __FUNCTION__, __LINE__,
                   "pstCtx->u32TotalLen <= sizeof(pstCtx->au8SPSCache)");
    }
}

VX_S32 H264eInitParamSet(H264eChnCtx *pstCtx)
{
    /* An SPS is at most 320 bytes before emulation prevention; a PPS at most 64. The
     * cache keeps room for the worst case of each behind a scratch buffer. */
    VX_U8 au8Nal[SPSBUF_ALIGN_BYTE * 3 / 2 + 4];
    VX_U32 u32Len;
    VX_S32 s32Ret;

    /* The entropy modes are snapshotted first, because the PPS builders and H264eDoublePps read
       the snapshot; later changes to stEntropy take effect only at the next call. */
    pstCtx->stEntropySnap = pstCtx->stEntropy;
    /* All four builders run before the SPS result is tested, so cropping and both PPS records are
       refreshed even when the level lookup fails. */
    s32Ret = H264eInitSPS(pstCtx);
    H264eInitPPSI(pstCtx);
    H264eInitPPSP(pstCtx);
    H264eSpsCrop(pstCtx);
    if (s32Ret != VX_SUCCESS) {
        return s32Ret;
    }

    /* The cache is filled in the order SPS, I PPS, then P PPS, and u32TotalLen tracks the bytes
       used; H264eWrStrBufSPSPPS reads them back in that order using the lengths stored here. */
    pstCtx->u32TotalLen = 0;
    u32Len = H264eEncodeSPS(au8Nal, &pstCtx->stSps, pstCtx->au32SpsBitBuf, &pstCtx->stTrans);
    if (u32Len > H264E_SPS_CACHE_LEN) {
        H264eCheckTotal(pstCtx);
        return VX_FAILURE;
    }
    osal_memcpy(pstCtx->au8SPSCache, au8Nal, u32Len);
    pstCtx->u32SpsLen = u32Len;
    pstCtx->u32TotalLen = u32Len;

    u32Len = H264eEncodePPS(pstCtx->stAttr.u32Profile, au8Nal, &pstCtx->stPpsI);
    /* On overflow, the total is first raised to the would-be size so that H264eCheckTotal sees it
       and panics. */
    if (pstCtx->u32TotalLen + u32Len > H264E_SPS_CACHE_LEN) {
        pstCtx->u32TotalLen += u32Len;
        H264eCheckTotal(pstCtx);
        return VX_FAILURE;
    }
    osal_memcpy(pstCtx->au8SPSCache + pstCtx->u32TotalLen, au8Nal, u32Len);
    pstCtx->u32PpsLen = u32Len;
    pstCtx->u32TotalLen += u32Len;

    if (H264eDoublePps(pstCtx)) {
        u32Len = H264eEncodePPS(pstCtx->stAttr.u32Profile, au8Nal, &pstCtx->stPpsP);
        if (pstCtx->u32TotalLen + u32Len > H264E_SPS_CACHE_LEN) {
            pstCtx->u32TotalLen += u32Len;
            H264eCheckTotal(pstCtx);
            return VX_FAILURE;
        }
        osal_memcpy(pstCtx->au8SPSCache + pstCtx->u32TotalLen, au8Nal, u32Len);
        pstCtx->u32PpsPLen = u32Len;
        pstCtx->u32TotalLen += u32Len;
    } else {
        pstCtx->stPpsP.pic_parameter_set_id = pstCtx->stPpsI.pic_parameter_set_id;
        pstCtx->u32PpsPLen = 0;
    }
    pstCtx->u32RecoverSeiLen = 0;
    return VX_SUCCESS;
}

VX_S32 H264eWrStrBufSPSPPS(VX_S32 s32Chn)
{
    H264eChnCtx *pstCtx = H264E_CTX(s32Chn);
    VALG_CB *cb = pstCtx->pstCB;
    VX_U32 au32Len[3], au32Round[3], u32Sum = 0, u32Off = 0, i, u32Count;
    VX_U8 au8Type[3] = {7, 8, 8};
    /* The packets carry the current picture's PTS, or 0 when no picture is attached. */
    VX_U64 u64PTS = pstCtx->pstPicInfo ? pstCtx->pstPicInfo->stFrame.stVFrame.u64PTS : 0;
    H264eNaluHead stHead;

    H264eRingCheck(cb, __FUNCTION__, __LINE__);
    au32Len[0] = pstCtx->u32SpsLen;
    au32Len[1] = pstCtx->u32PpsLen;
    /* The third packet is sent only when H264eDoublePps still asks for it and a P PPS length was
       cached. */
    au32Len[2] = H264eDoublePps(pstCtx) ? pstCtx->u32PpsPLen : 0;
    u32Count = au32Len[2] ? 3 : 2;
    for (i = 0; i < 3; i++) {
        /* Each payload is padded to a multiple of 64 bytes: a 27-byte SPS and an 8-byte PPS take
           64 each, and an absent third entry rounds to 0 and adds nothing. */
        au32Round[i] = H264E_ALIGN_UP(au32Len[i], 64u);
        u32Sum += au32Round[i];
    }
    /* the 256 spare bytes cover the three headers: nothing is written without room */
    if (H264eRingFree(cb) < u32Sum + 256) {
        return VX_FAILURE;
    }
    for (i = 0; i < u32Count; i++) {
        osal_memset(&stHead, 0, sizeof(stHead));
        /* The header records the padded size plus the header length, along with the number of pad
           bytes. */
        H264eInitNaluHead(s32Chn, au32Round[i] + H264E_NALU_HEAD_LEN, au32Round[i] - au32Len[i], au8Type[i], &stHead,
                          u64PTS);
        (void)H264eRingWritePacket(pstCtx, &stHead, pstCtx->au8SPSCache + u32Off, au32Len[i], au32Round[i]);
        /* The cache is packed without padding, so the offset advances by the real length. */
        u32Off += au32Len[i];
    }
    H264eRingCheck(cb, __FUNCTION__, __LINE__);
    return VX_SUCCESS;
}
