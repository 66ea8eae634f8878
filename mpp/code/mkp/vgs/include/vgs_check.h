/* Task checks: the module's limits of the task interface and the engine's limits.
 * Pure tests of the caller's records; each logs under its own name and returns a
 * result code, 0 when the records pass. */
#ifndef VGS_CHECK_H
#define VGS_CHECK_H

#include "vgs_ext.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VGS_IMG_MIN 32u
#define VGS_IMG_MIN_CMP 64u
#define VGS_IMG_MAX 4096u
#define VGS_CMP_IN_MAX_W 2048u
#define VGS_MAX_COLOR 0xFFFFFFu
/* A coordinate outside -4096..4096, in one unsigned comparison. */
#define VGS_COORD_OUT(v) ((VX_U32)(v) + 4096u > 8192u)

VX_S32 VGS_CheckImage(const VIDEO_FRAME_INFO_S *pstImg);
VX_S32 VGS_CheckOnlineImage(const VIDEO_FRAME_INFO_S *pstImg);
VX_S32 VGS_HAL_CheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut);
VX_S32 VGS_HAL_CheckOnlineImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut);
VX_S32 VGS_DRV_CheckImageQuickCopy(const VIDEO_FRAME_INFO_S *pstImg);
VX_S32 VGS_CheckCover(const VgsCoverOpt *pstCover);
VX_S32 VGS_CheckOsd(const VgsOsdOpt *pstOsd);
VX_S32 VGS_CheckDci(const VgsDciOpt *pstDci);
VX_S32 VGS_CheckLine(const VgsLineOpt *pstLine);
VX_S32 VGS_CheckLumaStatInfo(const VIDEO_FRAME_INFO_S *pstImg, const VgsLumaStatOpt *pstLuma);
VX_S32 VGS_CheckRotateInfo(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut, VX_U32 u32Angle);
VX_S32 VGS_HAL_LineCheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                              const VgsLineOpt *pstLine);
VX_S32 VGS_HAL_CheckLumaStatInfo(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                                 const VgsLumaStatOpt *pstLuma);
VX_S32 VGS_HAL_OSDCheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                             const VgsOsdOpt *pstOsd);
VX_S32 VGS_HAL_CoverCheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                               const VgsCoverOpt *pstCover);
VX_S32 VGS_HAL_CheckRotateImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                                const VgsRotateOpt *pstRotate);
/* Every online option in turn, then the output picture. Shortens rectangle covers
 * that hang over the input picture's right or bottom edge, in the caller's record. */
VX_S32 VGS_CheckOnlineInfo(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut, VgsOnlineOpt *pstOpt,
                           VX_U32 u32CoverNum, VX_U32 u32OsdNum);
VX_S32 VGS_HAL_OnlineCheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                                const VgsOnlineOpt *pstOpt);

#ifdef __cplusplus
}
#endif

#endif
