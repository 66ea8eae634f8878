/* The H.264 channel context and the records it holds. One context per channel,
 * in cached media memory, guarded by the channel's spin lock. */
#ifndef H264E_CTX_H
#define H264E_CTX_H

#include "h264e_chn_ext.h"
#include "h264e_param_ext.h"
#include "valg_ext.h"
#ifndef VX_OSAL_H
#include "vx_osal.h"
#endif

#define H264E_SPS_CACHE_LEN 384
/* au32SpsBitBuf gets 320 / 4 + 1 = 81 words. Each bit-writer write also stores the word after the
   one it writes into, so a stream that fills all 80 words still touches word 80; without the extra
   word that store would land on u32SpsLen. */
#define SPSBUF_ALIGN_BYTE 320
#define PPSBUF_ALIGN_BYTE 64
/* Sets the number of user-data nodes, and with it the sizes of apUserFree, apUserReady and
   astUserNode and the row count of au8UserBuf, so these stay the same length. */
#define H264E_USERDATA_NODES 4
/* Bytes per user-data row: 4 rows x 1600 = 6400 bytes, over half of the 12408-byte device clear
   length, so raising either user-data macro quickly runs into the size check at the end of this
   header. */
#define H264E_USERDATA_BUF_LEN 1600
/* Sets the number of frame records in astFrame, pool ids in as32PoolId and slots in apRcnQueue,
   which stay the same length. */
#define H264E_MAX_FRAMENUM 5
/* Slots in the DPB's apFrameStore. */
#define H264E_DPB_STORE 17
/* Capacity of each of the four pointer lists in H264eDpb: short-term, long-term, RefPicList0 and
   RefPicList1. */
#define H264E_DPB_LIST_MAX_SIZE 32
/* Entries per array in H264eMark; memory_management_control_operation and au32Arg run in parallel. */
#define H264E_MMCO_MAX 10
/* Entries per array in H264eListMod; its three arrays run in parallel for one reference list. */
#define H264E_REORDER_MAX 33
/* Frame record values: in use, short-term and long-term reference, no number. */
#define H264E_USE_FRAME 3u
#define H264E_REF_SHORT 2u
#define H264E_REF_LONG 1u
#define H264E_NO_PICNUM 0xFFFF
/* Context allocation without the node block, and the part cleared at creation.
 * With 64-bit pointers (host) the record outgrows the device's 12408 bytes, so the
 * sizes grow with it there; on the device they are the fixed ones. */
#define H264E_CTX_DEVICE_LEN 12536u
/* Only builds with 32-bit pointers check this bound, through the static assertion at the end of
   this header. */
#define H264E_CTX_DEVICE_CLEAR_LEN 12408u
/* Size of the node block, which lies outside H264E_CTX_LEN. */
#define H264E_NODE_BLOCK_LEN 4096u
/* Word counts of au32StreamInfo and, on the next line, au32AdvStreamInfo. */
#define H264E_STREAM_INFO_WORDS 12
#define H264E_ADV_STREAM_INFO_WORDS 76
#define H264E_NALU_HEAD_LEN 64u
#define H264E_RING_EXTRA 4308u /* alignment slack, gap and control block */

/* Picture kinds of the frame cycle. */
enum {
    /* Values start at 4 and are not all consecutive: 11 has no name and H264E_PIC_BAD is 12. */
    H264E_PIC_IDR = 4,
    H264E_PIC_IDR5 = 5,
    H264E_PIC_P = 6,
    H264E_PIC_P7 = 7,
    H264E_PIC_P8 = 8,
    H264E_PIC_P9 = 9,
    H264E_PIC_B = 10,
    H264E_PIC_BAD = 12,
};

/* Fields follow the names of the H.264 vui_parameters() syntax elements. */
typedef struct {
    VX_S32 aspect_ratio_info_present_flag;
    VX_S32 aspect_ratio_idc;
    VX_S32 sar_width;
    VX_S32 sar_height;
    VX_S32 overscan_info_present_flag;
    VX_S32 overscan_appropriate_flag;
    VX_S32 video_signal_type_present_flag;
    VX_S32 video_format;
    VX_S32 video_full_range_flag;
    VX_S32 colour_description_present_flag;
    VX_S32 colour_primaries;
    VX_S32 transfer_characteristics;
    VX_S32 matrix_coefficients;
    VX_S32 chroma_loc_info_present_flag;
    VX_S32 timing_info_present_flag;
    /* These two are 32-bit fields in the standard, so they are unsigned here. For 30 frames per
       second with fixed_frame_rate_flag set, a common pairing is 1 and 60, since one frame spans
       two ticks. */
    VX_U32 num_units_in_tick;
    VX_U32 time_scale;
    VX_S32 fixed_frame_rate_flag;
    VX_S32 nal_hrd_parameters_present_flag;
    VX_S32 vcl_hrd_parameters_present_flag;
    VX_S32 pic_struct_present_flag;
    VX_S32 bitstream_restriction_flag;
    VX_S32 motion_vectors_over_pic_boundaries_flag;
    VX_S32 max_bytes_per_pic_denom;
    VX_S32 max_bits_per_mb_denom;
    VX_S32 log2_max_mv_length_horizontal;
    VX_S32 log2_max_mv_length_vertical;
    VX_S32 max_num_reorder_frames;
    VX_S32 max_dec_frame_buffering;
} H264eSpsVui;

/* Fields follow the H.264 seq_parameter_set_data() names and hold the coded values:
   pic_width_in_mbs_minus1 is 119 for 1920 pixels, which is 120 macroblocks. */
typedef struct {
    VX_S32 profile_idc;
    VX_S32 constraint_flags;
    VX_S32 level_idc;
    VX_S32 seq_parameter_set_id;
    VX_S32 chroma_format_idc;
    VX_S32 bit_depth_luma_minus8;
    VX_S32 bit_depth_chroma_minus8;
    VX_S32 qpprime_y_zero_transform_bypass_flag;
    VX_S32 seq_scaling_matrix_present_flag;
    /* One flag per scaling list; eight entries cover the six 4x4 lists and two 8x8 lists used when
       chroma_format_idc is not 3. */
    VX_S32 seq_scaling_list_present_flag[8];
    VX_S32 log2_max_frame_num_minus4;
    VX_S32 pic_order_cnt_type;
    VX_S32 log2_max_pic_order_cnt_lsb_minus4;
    VX_S32 delta_pic_order_always_zero_flag;
    VX_S32 offset_for_non_ref_pic;
    VX_S32 offset_for_top_to_bottom_field;
    VX_S32 num_ref_frames_in_pic_order_cnt_cycle;
    /* This is a single field, so the picture order count cycle here holds at most its first
       offset_for_ref_frame entry. */
    VX_S32 offset_for_ref_frame0;
    VX_S32 max_num_ref_frames;
    VX_S32 gaps_in_frame_num_value_allowed_flag;
    VX_S32 pic_width_in_mbs_minus1;
    VX_S32 pic_height_in_map_units_minus1;
    VX_S32 frame_mbs_only_flag;
    VX_S32 mb_adaptive_frame_field_flag;
    VX_S32 direct_8x8_inference_flag;
    VX_S32 frame_cropping_flag;
    VX_S32 frame_crop_left_offset;
    VX_S32 frame_crop_right_offset;
    /* For 1080 lines with frame_mbs_only_flag set to 1, the height is 68 macroblock rows
       (pic_height_in_map_units_minus1 is 67, giving 1088 lines). A bottom crop offset of 4 then
       removes 8 lines, because 4:2:0 frame cropping counts in units of two lines. */
    VX_S32 frame_crop_top_offset;
    VX_S32 frame_crop_bottom_offset;
    VX_S32 vui_parameters_present_flag;
    /* Per the standard, these VUI fields are coded only when vui_parameters_present_flag is set. */
    H264eSpsVui stVui;
    /* SVC extension of the subset SPS */
    VX_S32 inter_layer_deblocking_filter_control_present_flag;
    VX_S32 extended_spatial_scalability_idc;
    VX_S32 chroma_phase_x_plus1_flag;
    VX_S32 chroma_phase_y_plus1;
    VX_S32 seq_tcoeff_level_prediction_flag;
    VX_S32 slice_header_restriction_flag;
    VX_S32 svc_vui_parameters_present_flag;
    VX_S32 additional_extension2_flag;
} H264eSps;

/* Fields follow the H.264 pic_parameter_set_rbsp() names; the context keeps two of these, stPpsI
   and stPpsP. */
typedef struct {
    VX_S32 pic_parameter_set_id;
    VX_S32 seq_parameter_set_id;
    VX_S32 entropy_coding_mode_flag;
    VX_S32 bottom_field_pic_order_in_frame_present_flag;
    VX_S32 num_ref_idx_l0_default_active_minus1;
    VX_S32 num_ref_idx_l1_default_active_minus1;
    VX_S32 weighted_pred_flag;
    VX_S32 weighted_bipred_idc;
    VX_S32 pic_init_qp_minus26;
    VX_S32 pic_init_qs_minus26;
    VX_S32 deblocking_filter_control_present_flag;
    VX_S32 constrained_intra_pred_flag;
    VX_S32 chroma_qp_index_offset;
    VX_S32 s32Rsv;
    VX_S32 transform_8x8_mode_flag;
    VX_S32 pic_scaling_matrix_present_flag;
    VX_S32 second_chroma_qp_index_offset;
} H264ePps;

/* POC parameters and state. */
typedef struct {
    VX_S32 pending_pic_order_cnt_type;
    VX_S32 pic_order_cnt_type;
    VX_S32 log2_max_pic_order_cnt_lsb_minus4;
    /* Per the standard, MaxPicOrderCntLsb is 2^(log2_max_pic_order_cnt_lsb_minus4 + 4). With a
       value of 4 it is 256, and pic_order_cnt_lsb then ranges over 0..255. */
    VX_S32 MaxPicOrderCntLsb;
    VX_S32 delta_pic_order_always_zero_flag;
    VX_S32 offset_for_non_ref_pic;
    VX_S32 offset_for_top_to_bottom_field;
    VX_S32 num_ref_frames_in_pic_order_cnt_cycle;
    VX_S32 offset_for_ref_frame0;
    VX_S32 bottom_field_pic_order_in_frame_present_flag;
    VX_S32 pic_order_cnt_lsb;
    VX_S32 delta_pic_order_cnt_bottom;
    VX_S32 delta_pic_order_cnt[2];
    VX_S32 s32Poc;
    VX_S32 s32SavedPoc;
    VX_S32 s32SavedLsb;
    /* This is the standard's frame-number state for picture order count types 1 and 2.
       FrameNumOffset is 0 on an IDR picture. It is prevFrameNumOffset plus MaxFrameNum when
       frame_num falls below prevFrameNum, and otherwise equals prevFrameNumOffset. */
    VX_S32 prevFrameNum;
    VX_S32 prevFrameNumOffset;
    VX_S32 FrameNumOffset;
} H264ePoc;

/* Holds dec_ref_pic_marking(); per the standard, the operations are coded only when
   adaptive_ref_pic_marking_mode_flag is set. */
typedef struct {
    VX_U32 adaptive_ref_pic_marking_mode_flag;
    VX_U32 memory_management_control_operation[H264E_MMCO_MAX];
    VX_U32 au32Arg[H264E_MMCO_MAX];
} H264eMark;

/* Holds ref_pic_list_modification() for one list; the slice header keeps one of these per list in
   astListMod. */
typedef struct {
    VX_U32 ref_pic_list_modification_flag;
    VX_U32 modification_of_pic_nums_idc[H264E_REORDER_MAX];
    VX_U32 abs_diff_pic_num_minus1[H264E_REORDER_MAX];
    VX_U32 long_term_pic_num[H264E_REORDER_MAX];
} H264eListMod;

/* Holds one slice header under the H.264 slice_header() names. The SPS and PPS are reached through
   read-only pointers. Per the standard, their flags decide which optional fields are coded; for
   example, pic_order_cnt_lsb is coded only when pic_order_cnt_type is 0. */
typedef struct {
    const H264eSps *pstSps;
    const H264ePps *pstPps;
    VX_U32 nal_unit_type;
    VX_U32 nal_ref_idc;
    VX_U32 first_mb_in_slice;
    VX_U32 slice_type;
    VX_U32 pic_parameter_set_id;
    VX_U32 frame_num;
    VX_U32 field_pic_flag;
    VX_U32 bottom_field_flag;
    VX_U32 idr_pic_id;
    VX_S32 pic_order_cnt_lsb;
    VX_S32 delta_pic_order_cnt_bottom;
    VX_S32 delta_pic_order_cnt[2];
    VX_U32 direct_spatial_mv_pred_flag;
    VX_U32 num_ref_idx_active_override_flag;
    VX_U32 num_ref_idx_l0_active_minus1;
    VX_U32 num_ref_idx_l1_active_minus1;
    H264eListMod astListMod[2];
    /* Running picture-number predictions for list 0 and list 1. Per the standard, each starts at
       the current picture number, and each abs_diff_pic_num_minus1 is coded relative to it. */
    VX_S32 s32PicNumPred;
    VX_S32 s32PicNumPredL1;
    VX_U32 no_output_of_prior_pics_flag;
    VX_U32 long_term_reference_flag;
    H264eMark stMark;
} H264eSlcHdr;

/* Engine slice-header strings: header, list modification, marking, I-slice
 * header, I-slice marking. */
typedef struct {
    /* Each word array is followed by its length field. By size, the two header strings hold up to
       128 bits and the other strings up to 64. */
    VX_U32 au32Hdr[4];
    VX_U32 u32HdrLen;
    VX_U32 au32Reorder[2];
    VX_U32 u32ReorderLen;
    VX_U32 au32Mark[2];
    VX_U32 u32MarkLen;
    VX_U32 au32IHdr[4];
    VX_U32 u32IHdrLen;
    VX_U32 au32IMark[2];
    VX_U32 u32IMarkLen;
    VX_U32 u32SvcPrefix;
} H264eHwSlcHdr;

/* Frame-size record, in words. */
typedef struct {
    VX_U32 u32Width;
    VX_U32 u32Height;
    VX_U32 u32YStride;
    VX_U32 u32CStride;
    VX_U32 u32YSize;
    VX_U32 u32CSize;
    VX_U32 u32YHeadStride;
    VX_U32 u32CHeadStride;
    VX_U32 u32YHeadSize;
    VX_U32 u32CHeadSize;
    VX_U32 u32PicSize;
    VX_U32 u32TmvSize;
    VX_U32 u32PmeSize;
    VX_U32 u32PmeInfoSize;
    VX_U32 u32TotalSize;
} H264eFrameSize;

/* The members of the picture description that a reconstruction picture sets. */
typedef struct {
    VX_U32 u32Width;
    VX_U32 u32Height;
    VX_U32 enField;
    VX_U32 enPixelFormat;
    VX_U32 au32PhyAddr[3];
    VX_U32 au32Stride[3];
    VX_U32 au32HeaderPhyAddr[2];
    VX_U32 au32HeaderStride[2];
    VX_U32 u32TimeRef;
    VX_U32 u32PoolId;
} H264eFramePic;

/* A reconstruction frame record: its picture description plus the number fields that the reference
   lists are built from. */
typedef struct {
    H264eFramePic stPic;
    VX_U32 hBlock;
    VX_U32 Used;
    VX_U32 u32Ref;
    VX_U32 FrameNum;
    /* Signed because, per the standard, FrameNumWrap is FrameNum minus MaxFrameNum when FrameNum
       exceeds the current frame_num. With MaxFrameNum 16, current frame_num 2 and FrameNum 14, it
       is -2. */
    VX_S32 FrameNumWrap;
    VX_S32 PicNum;
    VX_S32 LongTermPicNum;
    VX_S32 Poc;
    VX_U32 u32TmvAddr;
    VX_U32 u32PmeAddr;
    VX_U32 u32PmeInfoAddr;
} H264eFrame;

/* Holds only pointers to frame records, so a record must stay valid while any of these arrays
   names it. */
typedef struct {
    H264eFrame *apFrameStore[H264E_DPB_STORE];
    H264eFrame *apShortRef[H264E_DPB_LIST_MAX_SIZE];
    H264eFrame *apLongRef[H264E_DPB_LIST_MAX_SIZE];
    H264eFrame *RefPicList0[H264E_DPB_LIST_MAX_SIZE];
    H264eFrame *RefPicList1[H264E_DPB_LIST_MAX_SIZE];
    VX_S32 List0Size;
    VX_S32 List1Size;
    VX_S32 s32MaxDpbSize;
    VX_S32 s32UsedSize;
    VX_S32 s32ShortRefNum;
    VX_S32 s32LongRefNum;
    VX_S32 s32MaxRefSize;
    VALG_Queue stQueue;
    VX_S32 s32FrameInUse;
    VX_S32 s32MaxFrameInUse;
} H264eDpb;

typedef struct {
    VX_U32 u32Base;
    VX_U32 u32Enhance; /* enhance value + 1 */
    VX_U32 bEnablePred;
    VX_S32 s32LongTermPoc;
    VX_U32 u32BaseCnt;
    VX_U32 u32EnhanceCnt;
    VX_U32 u32SavedBaseCnt;
    VX_U32 u32SavedEnhanceCnt;
    VX_S32 s32SavedLongTermPoc;
    VX_U32 u32PicWord;
    VX_U32 au32BWords[4];
    VX_U32 bFrameNumRestart;
    VX_U32 enRefType;
} H264eRefState;

typedef struct {
    VX_U8 *pu8Buf;
    VX_U32 u32Len;
} H264eUserDataNode;

/* Register-setup record read by the register image and the configuration block. */
#define H264E_REGCFG_WORDS 37
/* Engine read-back record. */
#define H264E_READBACK_WORDS 13

/* On builds with 32-bit pointers this struct must fit in 12408 bytes, or the static assertion
   below fails the build, so any new member needs room under that bound. */
typedef struct H264eChnCtx {
    /* parameter-set cache */
    VX_U8 au8SPSCache[H264E_SPS_CACHE_LEN];
    VX_U32 au32SpsBitBuf[SPSBUF_ALIGN_BYTE / 4 + 1]; /* a spare word for the bit writer */
    VX_U32 u32SpsLen;
    VX_U32 u32PpsLen;
    VX_U32 u32PpsPLen;
    VX_U32 u32RecoverSeiLen;
    VX_U32 u32TotalLen;
    /* engine read-back */
    VX_U32 au32ReadBack[H264E_READBACK_WORDS];
    /* slice-header strings */
    H264eHwSlcHdr stHwSlcHdr;
    /* per-frame request */
    VX_U32 u32FixedQp;
    /* attributes */
    H264eChnAttr stAttr;
    VX_S32 s32ChnId;
    /* own memory */
    VX_U32 u32CtxPhyAddr;
    VX_VOID *pCtxVirAddr;
    VX_U32 u32CtxSize;
    VX_U32 u32NodePhyAddr;
    VX_VOID *pNodeVirAddr;
    /* ring */
    VALG_CB *pstCB;
    VX_U32 u32RingPhyAddr; /* allocation */
    VX_VOID *pRingVirAddr;
    VX_U32 u32BufPhyAddr; /* packet area */
    VX_U8 *pu8BufVirAddr;
    VX_U32 u32BufLen; /* S */
    /* pools */
    VX_S32 as32PoolId[H264E_MAX_FRAMENUM];
    VX_U32 u32PoolBlkSize;
    /* frame sizes */
    H264eFrameSize stFrameSize;
    /* user data */
    VALG_Queue stUserFreeQueue;
    VALG_Queue stUserReadyQueue;
    /* Each queue array has one slot per node, so either queue can hold all four nodes at once. */
    VX_VOID *apUserFree[H264E_USERDATA_NODES];
    VX_VOID *apUserReady[H264E_USERDATA_NODES];
    H264eUserDataNode astUserNode[H264E_USERDATA_NODES];
    /* One fixed row per user-data node, indexed like astUserNode. */
    VX_U8 au8UserBuf[H264E_USERDATA_NODES][H264E_USERDATA_BUF_LEN];
    /* syntax state */
    VX_U32 u32SeiByteCnt;
    VX_U32 u32AutoIdrPicId;
    /* Per the standard, frame_num wraps at MaxFrameNum = 2^(log2_max_frame_num_minus4 + 4); with a
       value of 0 it counts 0..15. */
    VX_U32 frame_num;
    H264ePoc stPoc;
    H264eSps stSps;
    H264ePps stPpsI;
    H264ePps stPpsP;
    H264eSlcHdr stSlcHdr;
    VX_U8 *pMarkSeiByte;
    VX_U32 bMarkSeiPending;
    VX_U32 bIntraRefreshPic;
    VX_U32 bRefreshEntropy;
    /* stream information */
    VX_U32 au32StreamInfo[H264E_STREAM_INFO_WORDS];
    VX_U32 au32AdvStreamInfo[H264E_ADV_STREAM_INFO_WORDS];
    /* coding parameters */
    H264eSliceSplitCfg stSliceSplit;
    H264eInterPredCfg stInterPred;
    H264eIntraPredCfg stIntraPred;
    H264eIntraPredExCfg stIntraPredEx;
    H264eTransCfg stTrans;
    H264eEntropyCfg stEntropy;
    H264eEntropyCfg stEntropySnap;
    H264eDblkCfg stDblk;
    H264eVuiCfg stVui;
    VX_U32 bInterPredChanged;
    VX_U32 bTransChanged;
    /* lock */
    osal_spinlock_t stLock;
    /* references */
    H264eRefState stRefState;
    H264eRefParam stRefParam;     /* the user's */
    H264eRefParam stRefParamWork; /* in force since the last IDR */
    H264eIntraRefreshCfg stIntraRefresh;
    VX_U32 u32MbWidth;
    /* With u32MbWidth 120 (1920 pixels) and two refresh lines, the step is 240 macroblocks. */
    VX_U32 u32RefreshStep; /* refresh lines x macroblock columns */
    VX_U32 u32MbTotal;
    VX_U32 u32RefreshPos;
    VX_U32 u32FramesSinceIdr;
    VX_S32 s32NumRefFrames; /* in force */
    /* DPB and reconstruction pictures */
    H264eDpb stDpb;
    VALG_Queue stRcnQueue;
    VX_VOID *apRcnQueue[H264E_MAX_FRAMENUM];
    H264eFrame astFrame[H264E_MAX_FRAMENUM];
    H264eFrame *pstRcnPic;
    H264eFrame *pReorderRef[2]; /* the engine's references 0 and 1 */
    VX_U32 u32RcnFailCnt;
    VX_U32 bRecycle;
    /* bookkeeping */
    H264eIdrPicIdCfg stIdrPicId;
    VX_U32 u32PicType;
    VX_U32 u32LastPicType;
    VX_U32 u32StartCnt;
    VX_U32 u32SuccessCnt;
    VX_U32 u32LostCnt;
    VX_U32 u32DiscardCnt;
    VX_U32 u32PskipCnt;
    VX_U32 u32RecodeCnt;
    VX_U32 u32FramesInRing;
    VX_U32 u32FramesReleased;
    VX_U32 bLastCommitted;
    VX_U32 u32FreeAtLastEnd;
    VX_U32 bPskipConvert;
    VX_U32 bForceIdr; /* the DPB was flushed without a committed IDR */
    VX_U32 bPskipEnable;
    VX_U32 bSseChanged;
    H264eGopAttr stGopAttr;
    VX_U32 u32Gop;
    VX_U32 u32Keep;
    VX_U32 u32IdrQp;
    VX_U32 u32SmartPParam;
    VX_U32 bAdvSmartP;
    VX_U32 u32SmartPHold;
    VX_U32 u32BOrder;
    const H264ePicInfo *pstPicInfo;
    VX_U32 *pu32OsdRefresh;
    VX_U32 *pu32RoiChanged;
    VX_U8 *pu8RoiTable;
    VX_U32 u32MaxStreamCnt;
    H264eColor2GreyCfg stColor2Grey;
    H264eRoiBgFrameRate stRoiBg;
    VX_S32 s32RoiBgDiff;
    VX_U32 u32RoiBgCnt;
    VX_U32 bRoiBgSkip;         /* the ROI background is skipped on this frame */
    VX_U32 u32LastVerdict;     /* rate control's verdict on the last frame */
    VX_U32 bLastPskip;         /* the last frame was a P-skip frame */
    VX_U32 bColor2GreyInForce; /* taken at IDR frames */
    H264eLowPowerCfg stLowPower;
    VX_U32 bLowPowerChanged;
    H264ePredModeCfg stPredMode;
    VX_U32 bPredModeChanged;
    H264eSseCfg astSse[VENC_MAX_SSE_NUM];
    VX_S32 s32SceneMode;
    VX_U32 au32RegCfg[H264E_REGCFG_WORDS];
} H264eChnCtx;

/* Uses the fixed device length while the struct fits in it; otherwise it uses the struct size
   rounded up to 64 bytes, so a 13000-byte struct gives 13056. H264E_ALIGN64 is defined after this
   macro, which works because macros expand only where they are used. */
#define H264E_CTX_CLEAR_LEN                                                                     \
    ((VX_U32)(sizeof(H264eChnCtx) <= H264E_CTX_DEVICE_CLEAR_LEN ? H264E_CTX_DEVICE_CLEAR_LEN \
                                                                 : H264E_ALIGN64(sizeof(H264eChnCtx))))
/* Keeps the device's 12536 - 12408 = 128 bytes beyond the cleared part: the total is 12536 on the
   device and 13184 for the 13056 case above. */
#define H264E_CTX_LEN (H264E_CTX_CLEAR_LEN + (H264E_CTX_DEVICE_LEN - H264E_CTX_DEVICE_CLEAR_LEN))
/* Rounds up to a multiple of 64: 100 gives 128, and 128 stays 128. */
#define H264E_ALIGN64(x) ((((x) + 63) / 64) * 64)

#if UINTPTR_MAX == 0xFFFFFFFFu
/* Checked only where pointers are 32 bits; with 64-bit pointers the struct may be larger, and
   H264E_CTX_CLEAR_LEN grows to fit it instead. */
VX_STATIC_ASSERT(sizeof(H264eChnCtx) <= H264E_CTX_DEVICE_CLEAR_LEN, "the channel context fits its allocation");
#endif

#endif
