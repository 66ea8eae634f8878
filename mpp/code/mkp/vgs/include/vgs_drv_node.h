/* What the driver layer asks of the task conversion, the stripe splitter, the node
 * image set-up and the engine's clock, reset and interrupt line. */
#ifndef VGS_DRV_NODE_H
#define VGS_DRV_NODE_H

#include "vgs_drv_buf.h"
#include "vgs_hal_info.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VGS_SPLIT_MAX 3

/* The stripes of a split task; the node set-up reads stripe i's entries. */
typedef struct {
    VX_S32 xi[VGS_SPLIT_MAX];
    VX_S32 wi_min[VGS_SPLIT_MAX];
    VX_S32 xo1_0[VGS_SPLIT_MAX], wo1_0[VGS_SPLIT_MAX], wc1_0[VGS_SPLIT_MAX], cropofst1_0[VGS_SPLIT_MAX];
    VX_S32 xo1_1[VGS_SPLIT_MAX], wo1_1[VGS_SPLIT_MAX], wc1_1[VGS_SPLIT_MAX], cropofst1_1[VGS_SPLIT_MAX];
    VX_S32 hofst1[VGS_SPLIT_MAX];
    VX_S32 dci_stt_xpos_blk[VGS_SPLIT_MAX], dci_stt_width_blk[VGS_SPLIT_MAX];
    VX_S32 dci_stt_hist_en_blk[VGS_SPLIT_MAX], fst_node_blk[VGS_SPLIT_MAX];
    VX_S32 cover_en_blk[4][VGS_SPLIT_MAX], cover_x[4][VGS_SPLIT_MAX], cover_w[4][VGS_SPLIT_MAX];
    VX_S32 osd0_en_vhd0_blk[VGS_SPLIT_MAX], osd0_x[VGS_SPLIT_MAX], osd0_w[VGS_SPLIT_MAX];
    VX_S32 osd0_offset[VGS_SPLIT_MAX];
    VX_S32 vhd0_disp_width_blk[VGS_SPLIT_MAX], vhd0_video_x_blk[VGS_SPLIT_MAX];
    VX_S32 vhd0_video_width_blk[VGS_SPLIT_MAX];
    VX_S32 xo1_1_lba[VGS_SPLIT_MAX], wc1_1_lba[VGS_SPLIT_MAX];
    VX_S32 node_num;
} VgsSplitOut;

/* Task conversion: fills the driver task's type, engine flag and hardware info. */
VX_S32 VGS_DrvCommConvertTaskInfo(VX_U32 u32Word, const VgsTaskNode *pstTask, VgsDrvTask *pstDrvTask);
/* 0xRRGGBB to the packed word Y << 16 | Cb << 8 | Cr. */
VX_U32 VGS_DRV_Rgb2Yuv(VX_U32 u32Rgb);
VX_U32 VGS_DRV_IsNeedScale(const VgsHalHwInfo *pstHwInfo);
VX_U32 VGS_DRV_IsNeedSplit(const VgsHalHwInfo *pstHwInfo);
/* The stripes of a task that needs splitting: the splitter's configuration from
 * the hardware info and scaler set-up, then the split itself. */
VX_VOID VGS_DRV_SplitTask(const VgsHalHwInfo *pstHwInfo, const VgsSclCfg *pstSclCfg, VgsSplitOut *pstOut);
VX_U32 GenSclCfg(VX_U32 u32InW, VX_U32 u32InH, VX_U32 u32InCW, VX_U32 u32InCH, VX_U32 u32OutW, VX_U32 u32OutH,
                 VX_U32 u32OutCW, VX_U32 u32OutCH, VgsSclCfg *pstSclCfg, VX_U32 u32Mode);
/* Writes one node image; i is the stripe, -1 for a task that is not split. */
VX_S32 VGS_DRV_SetVgsReg(VX_VOID *pImage, const VgsHalHwInfo *pstHwInfo, VX_U32 u32Word, const VgsSclCfg *pstSclCfg,
                         VX_U32 u32PhyAddr, VX_U32 u32NodeId, const VgsSplitOut *pstSplit, VX_S32 i);

/* Engine clock, reset and interrupt line. */
typedef int (*VGS_IRQ_HANDLER)(int irq, void *dev_id);
extern VX_U32 g_bVgsReset;
extern VX_U32 vgs_irq;
VX_S32 VGS_DRV_ClkEnable(VX_S32 s32Dev);
VX_S32 VGS_DRV_ClkDisable(VX_S32 s32Dev);
VX_S32 VGS_DRV_Reset(VX_VOID);
VX_S32 VGS_DRV_AbolishReset(VX_VOID);
VX_S32 VGS_DRV_RequestIrq(VGS_IRQ_HANDLER pfnHandler);
VX_S32 VGS_DRV_FreetIrq(VX_VOID);
VX_S32 VGS_DrvGetDciCoef(VX_U32 *pu32PhyAddr);

#ifdef __cplusplus
}
#endif

#endif
