/* The task conversion's parts, shared by its files. */
#ifndef VGS_CONVERT_H
#define VGS_CONVERT_H

#include "vgs.h"
#include "vgs_drv_node.h"
#include "vgs_hal_info.h"

#define VGS_CONV_LINEAR 0u
#define VGS_CONV_TILE64 2u
/* The engine's smallest processing window. */
#define VGS_CONV_MIN_WIN 32

/* A broken invariant, reported with the condition's text. */
#define VGS_CONV_INVARIANT(cond, text)                            \
    do {                                                          \
        if (!(cond)) {                                            \
            osal_panic("%s", __FILE__, __func__, __LINE__, text); \
        }                                                         \
    } while (0)
#define VGS_CONV_LINEAR_OR_TILE64_TEXT                                  \
    "VIDEO_FORMAT_LINEAR == pstHalHwInfo->pstCurPic->enVideoFormat || " \
    "VIDEO_FORMAT_TILE64 == pstHalHwInfo->pstCurPic->enVideoFormat"

VX_S32 VGS_DRV_ConvertSolidCoverInfo(const VgsCoverOpt *pstOpt, VgsHalHwInfo *pstHalHwInfo);
VX_S32 VGS_DRV_ConvertHollowCoverInfo(const VgsCoverOpt *pstOpt, VgsHalHwInfo *pstHalHwInfo);
VX_S32 VGS_DRV_ConvertOsdInfo(const VgsOsdOpt *pstOpt, VgsHalHwInfo *pstHalHwInfo);
VX_S32 VGS_DRV_ConvertLineInfo(const VgsLineOpt *pstOpt, VgsHalHwInfo *pstHalHwInfo);
/* A cover option as the engine's cover entry, its colour converted. */
VX_VOID VgsConvCover(const VgsCoverOpt *pstOpt, VgsHalCover *pstCover);
/* An overlay option as the engine's overlay entry, at the option's x and y. */
VX_VOID VgsConvOsdEntry(const VgsOsdOpt *pstOpt, VgsHalOsd *pstOsd);
/* Start of a window of VGS_CONV_MIN_WIN pixels for a span [s32Min, s32Max)
 * shorter than it, inside a picture of u32Size pixels. */
VX_S32 VgsConvMinWindow(VX_S32 s32Min, VX_S32 s32Max, VX_U32 u32Size);

#endif
