/* The stripe splitter, for the one-port configuration the driver builds. */
#ifndef VGS_SPLIT_H
#define VGS_SPLIT_H

#include "vgs_drv_node.h"
#include "vgs_hal_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A node reads at most this many input pixels of a line. */
#define VGS_SPLIT_STRIPE 2048u

typedef struct {
    VX_U32 u32Enable, u32X, u32Width;
} VgsSplitSpan;

typedef struct {
    VX_U32 u32InWidth;     /* W: the processing width */
    VX_U32 u32OutPicWidth; /* width of the output picture */
    VX_U32 u32DciX, u32DciWidth;
    VgsSplitSpan astCover[VGS_HAL_COVER_NUM];
    VgsSplitSpan stOsd;
    VX_U32 u32OsdFormat; /* 0 ARGB8888, 1 ARGB1555, 2 ARGB4444 */
    VX_U32 bScale;       /* E */
    VX_U32 u32Step;      /* R, 20 fractional bits */
    VX_U32 u32OutWidth;  /* port output width */
    VX_U32 u32DispWidth;
    VX_U32 bLetterbox, u32LetterboxX;
} VgsSplitCfg;

VX_S32 VGS_DRV_GetSplitCfg(VgsSplitCfg *pstCfg, const VgsHalHwInfo *pstHwInfo, const VgsSclCfg *pstSclCfg);
VX_VOID VGSSplitAndCrop(const VgsSplitCfg *pstCfg, VgsSplitOut *pstOut);

#ifdef __cplusplus
}
#endif

#endif
