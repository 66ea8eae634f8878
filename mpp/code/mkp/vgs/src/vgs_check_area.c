/* The engine's rules for overlay and cover tasks: where the output may lie
 * against the input, and the size and place of the drawn area. */
#include "vgs_check.h"

#include "vgs.h"

/* Smallest width and height of a drawn area; VgsCheckArea also requires both to be even. */
#define VGS_AREA_MIN 2u
/* The compress mode that the refusal message calls COMPRESS_MODE_LINE. */
#define VGS_CMP_LINE 3u

/* Holds the wording for the shared checks, so one body logs overlay and cover refusals under their
   own function names and text. */
typedef struct {
    const char *pszFunc;  /* the check the refusal is logged under */
    const char *pszName;  /* "OSD" or "cover" */
    const char *pszLower; /* "osd" or "cover" */
    const char *pszIt;    /* the tile message's wording differs by one apostrophe */
} VgsAreaWords;

static const VgsAreaWords g_stOsdWords = {"VGS_HAL_OSDCheckImage", "OSD", "osd", "it not"};
static const VgsAreaWords g_stCoverWords = {"VGS_HAL_CoverCheckImage", "cover", "cover", "it's not"};

/* The rules on placement shared by both; bShareMatters is whether a plane shared
 * with a COMPRESS_MODE_LINE input is refused. */
static VX_S32 VgsCheckPlacement(const VIDEO_FRAME_S *in, const VIDEO_FRAME_S *out, const VgsAreaWords *w,
                                VX_BOOL bShareMatters)
{
    /* A plane counts as shared when input and output have the same physical address for it. */
    VX_BOOL bLuma = in->u32PhyAddr[0] == out->u32PhyAddr[0] ? VX_TRUE : VX_FALSE;
    VX_BOOL bChroma = in->u32PhyAddr[1] == out->u32PhyAddr[1] ? VX_TRUE : VX_FALSE;

    if (out->enCompressMode != 0) {
        VGS_TRACE_AS(3, w->pszFunc, "VGS output image do not support compress format %d.\n", out->enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* A linear input is drawn in place, so both of its planes must coincide with the output's. A
       tile input must share neither plane, so its output is a separate picture. */
    if (in->enVideoFormat == 0 && !(bLuma && bChroma)) {
        VGS_TRACE_AS(3, w->pszFunc, "VGS %s input img not the same with out img, it's not allowed when input img video format is "
                     "linear.\n", w->pszName);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (in->enVideoFormat != 0 && (bLuma || bChroma)) {
        VGS_TRACE_AS(3, w->pszFunc, "VGS %s input img is the same with out img, %s allowed when input img video format is tile.\n",
                  w->pszName, w->pszIt);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Only in-place linear inputs reach this test with a shared plane, because shared tile inputs
       were refused above. A line-compressed in-place input is therefore refused, unless
       bShareMatters is false. */
    if (in->enCompressMode == VGS_CMP_LINE && (bLuma || bChroma) && bShareMatters) {
        VGS_TRACE_AS(3, w->pszFunc, "VGS %s input img is the same with out img, it's not allowed when input img Compress Mode is "
                     "COMPRESS_MODE_LINE.\n", w->pszLower);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* Tests run in this order: minimum size, maximum size, even sizes, even origin, then the caller's
   bOutside. A 2x2 area at (4,6) passes; a 3x2 area fails the even-size test. */
static VX_S32 VgsCheckArea(const VgsRect *r, const VgsAreaWords *w, VX_BOOL bOutside)
{
    if (r->u32Width < VGS_AREA_MIN || r->u32Height < VGS_AREA_MIN) {
        VGS_TRACE_AS(3, w->pszFunc, "VGS %s task input %s width:%d or height:%d is less than vgs min width:%d or height:%d.\n",
                  w->pszName, w->pszName, r->u32Width, r->u32Height, VGS_AREA_MIN, VGS_AREA_MIN);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (r->u32Width > VGS_IMG_MAX || r->u32Height > VGS_IMG_MAX) {
        VGS_TRACE_AS(3, w->pszFunc, "VGS %s task input %s width:%d or height:%d is larger than vgs max width:%d or height:%d.\n",
                  w->pszName, w->pszName, r->u32Width, r->u32Height, VGS_IMG_MAX, VGS_IMG_MAX);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if ((r->u32Width | r->u32Height) & 1u) {
        VGS_TRACE_AS(3, w->pszFunc, "VGS %s task input %s width:%d, height:%d is not align.\n", w->pszName, w->pszName, r->u32Width,
                  r->u32Height);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Negative coordinates follow two's complement, so -3 is odd and fails while -2 passes. */
    if ((r->s32X | r->s32Y) & 1) {
        VGS_TRACE_AS(3, w->pszFunc, "VGS %s task input %s coordinate(%d, %d) is not align.\n", w->pszName, w->pszName, r->s32X,
                  r->s32Y);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (bOutside) {
        VGS_TRACE_AS(3, w->pszFunc, "illegal param: stDstRect xy(%d, %d) err!\n", r->s32X, r->s32Y);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

VX_S32 VGS_HAL_OSDCheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                             const VgsOsdOpt *pstOsd)
{
    /* Casting the coordinates to unsigned below turns a negative value into one above VGS_IMG_MAX,
       so one comparison catches both ends. */
    const VgsRect *r = &pstOsd->stRect;
    VX_S32 s32Ret = VgsCheckPlacement(&pstIn->stVFrame, &pstOut->stVFrame, &g_stOsdWords, VX_TRUE);

    if (s32Ret != 0) {
        return s32Ret;
    }
    /* An overlay never starts left of or above the picture. */
    return VgsCheckArea(r, &g_stOsdWords, ((VX_U32)r->s32X > VGS_IMG_MAX || (VX_U32)r->s32Y > VGS_IMG_MAX)
                                              ? VX_TRUE
                                              : VX_FALSE);
}

VX_S32 VGS_HAL_CoverCheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut,
                               const VgsCoverOpt *pstCover)
{
    const VIDEO_FRAME_S *in = &pstIn->stVFrame;
    const VIDEO_FRAME_S *out = &pstOut->stVFrame;
    const VgsRect *r = &pstCover->stDstRect;
    /* The rule on shared planes with line compression applies to a cover only when the cover is
       enabled. */
    VX_S32 s32Ret = VgsCheckPlacement(in, out, &g_stCoverWords, pstCover->bCoverEn ? VX_TRUE : VX_FALSE);

    if (s32Ret != 0) {
        return s32Ret;
    }
    /* Only a cover requires matching input and output pixel formats. */
    if (in->enPixelFormat != out->enPixelFormat) {
        VGS_TRACE(3, "VGS cover task input img pixel format is not the same as output img pixel, it's not allowed.\n");
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Type 0 is the rectangle, checked by VgsCheckArea against VGS_COORD_OUT. Any other type only
       has to be hollow here; its corner points are not checked in this function. */
    if (pstCover->enCoverType == 0) {
        return VgsCheckArea(r, &g_stCoverWords, (VGS_COORD_OUT(r->s32X) || VGS_COORD_OUT(r->s32Y)) ? VX_TRUE
                                                                                                     : VX_FALSE);
    }
    if (pstCover->stQuadRangle.bSolid) {
        VGS_TRACE(3, "VGS cover task cover type error, COVER_QUAD_RANGLE must be hollow.\n");
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}
