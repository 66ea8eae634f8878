/* Checks of the coding-parameter records: each stops at the first offending
 * field, logs it and returns the code the calling Set hands back. */
#include "h264e.h"
#include "h264e_drv.h"
#include "h264e_set.h"

/* Logs and then returns VX_ERR_H264E_ILLEGAL_PARAM from the function that uses it, so each check
   ends at its first failure. */
#define H264E_BAD(...)                      \
    do {                                    \
        H264E_ERR(__VA_ARGS__);             \
        return VX_ERR_H264E_ILLEGAL_PARAM;  \
    } while (0)

VX_S32 H264eCheckSliceSplitCfg(const H264eChnCtx *pstCtx, const H264eSliceSplitCfg *c)
{
    /* The limits depend on the channel's picture size, so the channel attributes must already be
       set when the split is checked. */
    VX_U32 W = pstCtx->stAttr.u32PicWidth, H = pstCtx->stAttr.u32PicHeight;

    if (c->bSplitEnable > 1) {
        H264E_BAD("SplitEnable is err, should be VX_TRUE or VX_FALSE \n");
    }
    /* A disabled split is accepted without looking at the mode or the size. */
    if (c->bSplitEnable == 0) {
        return VX_SUCCESS;
    }
    /* Mode 0 limits the slice size in bytes; mode 1 limits it in macroblock rows. */
    if (c->SplitMode == 0) {
        VX_U32 t = W * H * 3, max;
        /* Pictures narrower than 256 cannot use mode 0; this case returns VX_ERR_H264E_NOT_SUPPORT
           rather than the illegal-parameter code. */
        if (W < 256) {
            H264E_ERR("When u32PicWidth is less than 256, slice split mode only support 1\n");
            return VX_ERR_H264E_NOT_SUPPORT;
        }
        /* The byte limit grows with the picture until it is capped. For 1920x1080, t = 6220800 and
           t/2 = 3110400 exceeds 0x1FFFD, so max = 0xFFFF. For 256x144, t = 110592 and t/2 = 55296
           does not exceed it, so max = t/4 = 27648. */
        max = (t / 2 > 0x1FFFD) ? 0xFFFF : t / 4;
        if (c->SliceSize < 128 || c->SliceSize > max) {
            H264E_BAD("Set slice split size:%d out [MinSliceSize:%d,MaxSliceSize:%d] byte\n", c->SliceSize, 128, max);
        }
    } else if (c->SplitMode == 1) {
        /* The height is rounded up to whole 16-pixel rows: 1080 gives 68, so sizes 1 to 68 are
           accepted. */
        VX_U32 rows = (H + 15) / 16;
        if (c->SliceSize < 1 || c->SliceSize > rows) {
            H264E_BAD("Set slice split size out [1,picheightinMbs:%d]\n", rows);
        }
    } else {
        H264E_BAD("Set slice split mode err,out of [0,1]\n");
    }
    return VX_SUCCESS;
}

VX_S32 H264eCheckInterPredCfg(const H264eInterPredCfg *c)
{
    /* The 16x16 inter mode cannot be switched off; only the value 1 passes. */
    if (c->bInter16x16PredEn != 1) {
        H264E_BAD("bInter16x16PredEn is err, should be VX_TRUE \n");
    }
    if (c->bInter8x8PredEn > 1) {
        H264E_BAD("bInter8x8PredEn is err, should be VX_TRUE or VX_FALSE \n");
    }
    if (c->bExtedgeEn > 1) {
        H264E_BAD("bExtedgeEn is err, should be VX_TRUE or VX_FALSE \n");
    }
    return VX_SUCCESS;
}

VX_S32 H264eCheckIntraPredCfg(const H264eIntraPredCfg *c)
{
    /* The both-off test runs before the range tests, so a record with one mode at 0 and the other
       at 5 fails on the range test instead. */
    if (c->Intra16x16PredEn == 0 && c->IntraNxNPredEn == 0) {
        H264E_BAD("At least one of the two (16x16,NxN) prediction mode should be enabled \n");
    }
    if (c->Intra16x16PredEn > 1) {
        H264E_BAD("Intra16x16PredEn is err, should be VX_TRUE or VX_FALSE \n");
    }
    if (c->IntraNxNPredEn > 1) {
        H264E_BAD("IntraNxNPredEn is err, should be VX_TRUE or VX_FALSE \n");
    }
    if (c->constrained_intra_pred_flag > 1) {
        H264E_BAD("constrained_intra_pred_flag is err, should be in[0,1] \n");
    }
    /* What counts as a valid bIpcm is decided by the driver. */
    if (!H264E_DRV_CheckIpcm(c->bIpcm)) {
        H264E_BAD("bIpcm %d is err. \n", c->bIpcm);
    }
    return VX_SUCCESS;
}

VX_S32 H264eCheckIntraPredExCfg(const H264eIntraPredExCfg *c)
{
    if (c->bIntra16DCEn > 1) {
        H264E_BAD("bIntra16DCEn is err, should be VX_TRUE or VX_FALSE \n");
    }
    if (c->bIntra16Mod3En > 1) {
        H264E_BAD("bIntra16Mod3En is err, should be VX_TRUE or VX_FALSE \n");
    }
    if (c->bIntra8Mod3En > 1) {
        H264E_BAD("bIntra8Mod3En is err, should be VX_TRUE or VX_FALSE \n");
    }
    if (c->bIntra4Mod3En > 1) {
        H264E_BAD("bIntra4Mod3En is err, should be VX_TRUE or VX_FALSE \n");
    }
    return VX_SUCCESS;
}

VX_S32 H264eCheckTransCfg(const H264eTransCfg *c, VX_U32 u32Profile)
{
    /* u32Profile is an index from 0 to 3 here, not a profile number; the final check treats
       indices 0 and 1 alike. */
    H264E_ASSERT_TEXT(u32Profile <= 3, "VX_TRUE == (u32Profile <= 3)");
    if (c->IntraTransMode > 2) {
        H264E_BAD("IntraTransMode err, should in [0,2] \n");
    }
    if (c->InterTransMode > 2) {
        H264E_BAD("InterTransMode err, should in [0,2] \n");
    }
    if (c->chroma_qp_index_offset < -12 || c->chroma_qp_index_offset > 12) {
        H264E_BAD("chroma_qp_index_offset err, should in [-12,12] \n");
    }
    if (c->bScalingListValid != 0) {
        H264E_BAD("bScalingListValid err, should be  VX_FALSE \n");
    }
    /* With profile index 0 or 1, both transform modes must be exactly 1; for example,
       IntraTransMode 0 with index 1 is refused. */
    if (u32Profile <= 1 && (c->IntraTransMode != 1 || c->InterTransMode != 1)) {
        H264E_BAD("Baseline and main profile don't surpport 8x8 transform \n");
    }
    return VX_SUCCESS;
}

VX_S32 H264eCheckEntropyCfg(const H264eEntropyCfg *c, VX_U32 u32Profile)
{
    H264E_ASSERT_TEXT(u32Profile <= 3, "VX_TRUE == (u32Profile <= 3)");
    if (c->u32EntropyEncModeI > 1) {
        H264E_BAD("u32EntropyEncModeI err, should in [0,1] \n");
    }
    if (c->u32EntropyEncModeP > 1) {
        H264E_BAD("u32EntropyEncModeP err, should in [0,1] \n");
    }
    if (c->u32EntropyEncModeB > 1) {
        H264E_BAD("u32EntropyEncModeB err, should in [0,1] \n");
    }
    if (c->cabac_stuff_en > 1) {
        H264E_BAD("cabac_stuff_en err, should in [0,1] \n");
    }
    if (c->cabac_init_idc > 2) {
        H264E_BAD("cabac_init_idc err, should in [0,2] \n");
    }
    /* With profile index 0, all three entropy modes must be 0; the OR of the three is nonzero as
       soon as any one of them is set. */
    if (u32Profile == 0 && (c->u32EntropyEncModeI | c->u32EntropyEncModeP | c->u32EntropyEncModeB) != 0) {
        H264E_BAD("u32EntropyEncMode err, profile:%d don't surpprot cabac \n", 0);
    }
    return VX_SUCCESS;
}

/* Euclid's algorithm by remainders: gcd(16, 12) steps 16,12 to 12,4 to 4,0 and returns 4. With b =
   0 it returns a unchanged. */
static VX_U32 H264eGcd(VX_U32 a, VX_U32 b)
{
    while (b != 0) {
        VX_U32 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

VX_S32 H264eCheckVuiCfg(const H264eVuiCfg *c)
{
    if (c->timing_info_present_flag > 1) {
        H264E_BAD("timing_info_present_flag(%d) err! should be [0,1] \n", c->timing_info_present_flag);
    }
    /* Tick and scale are checked only when timing is present; otherwise any values pass. */
    if (c->timing_info_present_flag) {
        if (c->num_units_in_tick == 0) {
            H264E_BAD("num_units_in_tick(%d) err! should > 0.\n", c->num_units_in_tick);
        }
        if (c->time_scale == 0) {
            H264E_BAD("time_scale(%d) err! should > 0.\n", c->time_scale);
        }
        if (c->fixed_frame_rate_flag > 1) {
            H264E_BAD("fixed_frame_rate_flag(%d) err! should be {0,1}.\n", c->fixed_frame_rate_flag);
        }
    }
    if (c->aspect_ratio_info_present_flag > 1) {
        H264E_BAD("aspect_ratio_info_present_flag(%d) err! should be [0,1] \n", c->aspect_ratio_info_present_flag);
    }
    /* The explicit ratio is checked only for aspect_ratio_idc 255, the only value for which
       H264eEncodeVui writes sar_width and sar_height. */
    if (c->aspect_ratio_info_present_flag && c->aspect_ratio_idc == 255) {
        if (c->sar_width == 0 || c->sar_height == 0) {
            H264E_BAD("sar_width(%d) and sar_height(%d) err! should be larger than 0 \n", c->sar_width, c->sar_height);
        }
        /* The ratio must be fully reduced: 16:9 has gcd 1 and passes, while 32:18 has gcd 2 and is
           refused. Zero sides are refused first, since gcd(0, n) would be n. */
        if (H264eGcd(c->sar_width, c->sar_height) != 1) {
            H264E_BAD("sar_width(%d) and sar_height(%d) err! should be relatively prime \n", c->sar_width,
                      c->sar_height);
        }
    }
    if (c->overscan_info_present_flag > 1) {
        H264E_BAD("overscan_info_present_flag(%d) err! should be [0,1] \n", c->overscan_info_present_flag);
    }
    if (c->overscan_info_present_flag && c->overscan_appropriate_flag > 1) {
        H264E_BAD("overscan_appropriate_flag(%d) err! should be [0,1] \n", c->overscan_appropriate_flag);
    }
    if (c->video_signal_type_present_flag > 1) {
        H264E_BAD("video_signal_type_present_flag(%d) err! should be [0,1] \n", c->video_signal_type_present_flag);
    }
    /* The format and range flags are checked only when the signal type is present; colour
       primaries, transfer and matrix values are not checked at all. */
    if (c->video_signal_type_present_flag) {
        if (c->video_format > 7) {
            H264E_BAD("video_format(%d) err! should be [0,7] \n", c->video_format);
        }
        if (c->video_full_range_flag > 1) {
            H264E_BAD("video_full_range_flag(%d) err! should be [0,1] \n", c->video_full_range_flag);
        }
        if (c->colour_description_present_flag > 1) {
            H264E_BAD("colour_description_present_flag(%d) err! should be [0,1] \n",
                      c->colour_description_present_flag);
        }
    }
    if (c->bitstream_restriction_flag > 1) {
        H264E_BAD("bitstream_restriction_flag(%d) err! should be [0,1] \n", c->bitstream_restriction_flag);
    }
    return VX_SUCCESS;
}

VX_S32 H264eCheckPredMode(const H264ePredModeCfg *c)
{
    /* Every RDO offset must lie in 0 to 7, including both elements of each intra pair. */
    if (c->u32RdoOffsetIntra4[0] > 7 || c->u32RdoOffsetIntra4[1] > 7) {
        H264E_BAD("u32RdoOffsetIntra4(%d, %d) err! should be [0, 7]. \n", c->u32RdoOffsetIntra4[0],
                  c->u32RdoOffsetIntra4[1]);
    }
    if (c->u32RdoOffsetIntra8[0] > 7 || c->u32RdoOffsetIntra8[1] > 7) {
        H264E_BAD("u32RdoOffsetIntra8(%d, %d) err! should be [0, 7]. \n", c->u32RdoOffsetIntra8[0],
                  c->u32RdoOffsetIntra8[1]);
    }
    if (c->u32RdoOffsetIntra16[0] > 7 || c->u32RdoOffsetIntra16[1] > 7) {
        H264E_BAD("u32RdoOffsetIntra16(%d, %d) err! should be [0, 7]. \n", c->u32RdoOffsetIntra16[0],
                  c->u32RdoOffsetIntra16[1]);
    }
    if (c->u32RdoInter8 > 7) {
        H264E_BAD("u32RdoInter8(%d) err! should be [0, 7]. \n", c->u32RdoInter8);
    }
    if (c->u32RdoInter16 > 7) {
        H264E_BAD("u32RdoInter16(%d) err! should be [0, 7]. \n", c->u32RdoInter16);
    }
    if (c->u32RdoSkip > 7) {
        H264E_BAD("u32RdoSkip(%d) err! should be [0, 7]. \n", c->u32RdoSkip);
    }
    return VX_SUCCESS;
}
