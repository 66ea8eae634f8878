/* H.264 coding-parameter records exchanged between the video encoder framework
 * and the H.264 driver (same byte layouts as the user library's records). */
#ifndef H264E_PARAM_EXT_H
#define H264E_PARAM_EXT_H

#include "vx_ktype.h"

typedef struct {
    VX_U32 bSplitEnable;
    VX_U32 SplitMode; /* 0 bytes, 1 macroblock lines */
    VX_U32 SliceSize;
} H264eSliceSplitCfg;
/* Each VX_STATIC_ASSERT here stops the build when a record's size or a checked offset moves, so
   adding or reordering a field means changing the user library's record and the asserted numbers
   together. */
VX_STATIC_ASSERT(sizeof(H264eSliceSplitCfg) == 12, "slice split");

typedef struct {
    VX_U32 u32HWSize;
    VX_U32 u32VWSize;
    VX_U32 bInter16x16PredEn;
    VX_U32 bInter16x8PredEn;
    VX_U32 bInter8x16PredEn;
    VX_U32 bInter8x8PredEn;
    VX_U32 bExtedgeEn;
} H264eInterPredCfg;
VX_STATIC_ASSERT(sizeof(H264eInterPredCfg) == 28, "inter prediction");

typedef struct {
    VX_U32 Intra16x16PredEn;
    VX_U32 IntraNxNPredEn;
    VX_U32 constrained_intra_pred_flag;
    VX_U32 bIpcm;
} H264eIntraPredCfg;
VX_STATIC_ASSERT(sizeof(H264eIntraPredCfg) == 16, "intra prediction");

typedef struct {
    VX_U32 bIntra16DCEn;
    VX_U32 bIntra4Mod3En;
    VX_U32 bIntra8Mod3En;
    VX_U32 bIntra16Mod3En;
    VX_U32 u32Rsv;
} H264eIntraPredExCfg;
/* u32Rsv keeps the record at five words, 20 bytes. */
VX_STATIC_ASSERT(sizeof(H264eIntraPredExCfg) == 20, "extended intra prediction");

typedef struct {
    VX_U32 IntraTransMode; /* 0 all, 1 4x4, 2 8x8 */
    VX_U32 InterTransMode;
    VX_U32 bScalingListValid;
    VX_U8 au8IntraScalingList8x8[64]; /* raster order */
    VX_U8 au8InterScalingList8x8[64];
    VX_S32 chroma_qp_index_offset;
} H264eTransCfg;
/* Three words and two 64-byte lists put chroma_qp_index_offset at 12 + 128 = 140 and the size at
   144, with no padding anywhere. */
VX_STATIC_ASSERT(sizeof(H264eTransCfg) == 144, "transform");
VX_STATIC_ASSERT(offsetof(H264eTransCfg, chroma_qp_index_offset) == 140, "chroma offset");

typedef struct {
    VX_U32 u32EntropyEncModeI; /* 0 CAVLC, 1 CABAC */
    VX_U32 u32EntropyEncModeP;
    VX_U32 u32EntropyEncModeB;
    VX_U32 cabac_stuff_en;
    VX_U32 cabac_init_idc;
} H264eEntropyCfg;
VX_STATIC_ASSERT(sizeof(H264eEntropyCfg) == 20, "entropy");

typedef struct {
    VX_U32 pic_order_cnt_type;
} H264ePocCfg;
VX_STATIC_ASSERT(sizeof(H264ePocCfg) == 4, "POC");

typedef struct {
    VX_U32 disable_deblocking_filter_idc;
    VX_S32 slice_alpha_c0_offset_div2;
    VX_S32 slice_beta_offset_div2;
} H264eDblkCfg;
VX_STATIC_ASSERT(sizeof(H264eDblkCfg) == 12, "deblocking");

/* Fields are laid out by hand: bytes 0-3 are four flags, 4-7 the SAR pair, 8-9 two flags and 10-11
   the reserve, so num_units_in_tick falls 4-aligned at 12 and the eight byte fields from 20 end
   the record at 28. */
typedef struct {
    VX_U8 aspect_ratio_info_present_flag;
    VX_U8 aspect_ratio_idc;
    VX_U8 overscan_info_present_flag;
    VX_U8 overscan_appropriate_flag;
    VX_U16 sar_width;
    VX_U16 sar_height;
    VX_U8 timing_info_present_flag;
    VX_U8 fixed_frame_rate_flag;
    VX_U8 au8Rsv[2];
    VX_U32 num_units_in_tick;
    VX_U32 time_scale;
    VX_U8 video_signal_type_present_flag;
    VX_U8 video_format;
    VX_U8 video_full_range_flag;
    VX_U8 colour_description_present_flag;
    VX_U8 colour_primaries;
    VX_U8 transfer_characteristics;
    VX_U8 matrix_coefficients;
    VX_U8 bitstream_restriction_flag;
} H264eVuiCfg;
VX_STATIC_ASSERT(sizeof(H264eVuiCfg) == 28, "VUI");
VX_STATIC_ASSERT(offsetof(H264eVuiCfg, sar_width) == 4, "SAR");
VX_STATIC_ASSERT(offsetof(H264eVuiCfg, num_units_in_tick) == 12, "timing");
VX_STATIC_ASSERT(offsetof(H264eVuiCfg, video_signal_type_present_flag) == 20, "signal type");
VX_STATIC_ASSERT(offsetof(H264eVuiCfg, bitstream_restriction_flag) == 27, "restriction");

typedef struct {
    VX_U32 u32Base;
    VX_U32 u32Enhance;
    VX_U32 bEnablePred;
} H264eRefParam;
VX_STATIC_ASSERT(sizeof(H264eRefParam) == 12, "reference parameters");

typedef struct {
    VX_U32 bColor2GreyEn;
} H264eColor2GreyCfg;

typedef struct {
    VX_U32 bIntraRefreshEn;
    VX_U32 bIsliceEn;
    VX_U32 u32RefreshLine;
    VX_U32 u32QpOfIdr;
} H264eIntraRefreshCfg;
VX_STATIC_ASSERT(sizeof(H264eIntraRefreshCfg) == 16, "intra refresh");

typedef struct {
    VX_U32 enH264eIdrPicIdMode; /* 0 automatic, 1 user */
    VX_U32 u32H264eIdrPicId;
} H264eIdrPicIdCfg;
VX_STATIC_ASSERT(sizeof(H264eIdrPicIdCfg) == 8, "idr_pic_id");

typedef struct {
    VX_U32 u32RdoOffsetIntra4[2];
    VX_U32 u32RdoOffsetIntra8[2];
    VX_U32 u32RdoOffsetIntra16[2];
    VX_U32 u32RdoInter8;
    VX_U32 u32RdoInter16;
    VX_U32 u32RdoSkip;
} H264ePredModeCfg;
/* Three pairs plus three words: 9 × 4 = 36 bytes. */
VX_STATIC_ASSERT(sizeof(H264ePredModeCfg) == 36, "prediction-mode offsets");

#define VENC_MAX_SSE_NUM 8
typedef struct {
    VX_U32 u32Index;
    VX_U32 bEnable;
    VX_U32 StartX;
    VX_U32 StartY;
    VX_U32 u32Width;
    VX_U32 u32Height;
} H264eSseCfg;
/* Six words, 24 bytes; no record in this header uses VENC_MAX_SSE_NUM. */
VX_STATIC_ASSERT(sizeof(H264eSseCfg) == 24, "SSE region");

typedef struct {
    VX_S32 s32BgSrcFrmRate;
    VX_S32 s32BgTarFrmRate;
} H264eRoiBgFrameRate;
VX_STATIC_ASSERT(sizeof(H264eRoiBgFrameRate) == 8, "ROI background rates");

/* The low-power record is 73 opaque words, fixed only as 73 × 4 = 292 bytes, so this count and the
   assert below must change together. */
#define H264E_LOWPOWER_WORDS 73
typedef struct {
    VX_U32 au32Word[H264E_LOWPOWER_WORDS];
} H264eLowPowerCfg;
VX_STATIC_ASSERT(sizeof(H264eLowPowerCfg) == 292, "low power");

#endif
