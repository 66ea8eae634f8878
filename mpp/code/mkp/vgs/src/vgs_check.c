/* Picture checks of the task operations: the module's interface limits and the
 * engine's. None takes a lock or sleeps. */
#include "vgs_check.h"

#include "vgs.h"

#define VGS_FMT_422 22u
#define VGS_FMT_420 23u
#define VGS_FMT_400 29u
#define VGS_VIDEO_LINEAR 0u
#define VGS_VIDEO_TILE 1u
#define VGS_VIDEO_TILE64 2u

/* Returns true when either side is below u32Min or above VGS_IMG_MAX, or, with bEven, when either
   side is odd. OR-ing the two sizes tests both low bits at once: 64|37 = 101 is odd. */
static VX_BOOL VgsSizeBad(VX_U32 u32W, VX_U32 u32H, VX_U32 u32Min, VX_BOOL bEven)
{
    if (u32W < u32Min || u32H < u32Min || u32W > VGS_IMG_MAX || u32H > VGS_IMG_MAX) {
        return VX_TRUE;
    }
    return (bEven && ((u32W | u32H) & 1u)) ? VX_TRUE : VX_FALSE;
}

/* A linear uncompressed plane shorter than its picture's width makes the engine
 * read and write past each row into the next one. */
static VX_BOOL VgsStrideShort(const VIDEO_FRAME_S *f, VX_U32 u32Plane)
{
    return (f->enVideoFormat == VGS_VIDEO_LINEAR && f->enCompressMode == 0 &&
            f->u32Stride[u32Plane] < f->u32Width)
               ? VX_TRUE
               : VX_FALSE;
}

/* The checks run in a fixed order, and the first failure logs a trace and returns
   VX_ERR_VGS_ILLEGAL_PARAM. The order is: pixel format, tile layouts only with VGS_FMT_420, even
   size with the compressed minimum when compressed, both strides, both plane addresses, then the
   layout range. */
VX_S32 VGS_CheckImage(const VIDEO_FRAME_INFO_S *pstImg)
{
    const VIDEO_FRAME_S *f = &pstImg->stVFrame;
    VX_U32 u32Fmt = f->enPixelFormat;

    if (u32Fmt != VGS_FMT_422 && u32Fmt != VGS_FMT_420 && u32Fmt != VGS_FMT_400) {
        VGS_TRACE(3, "illegal param: img fmt %d\n", u32Fmt);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (f->enVideoFormat == VGS_VIDEO_TILE && u32Fmt != VGS_FMT_420) {
        VGS_TRACE(3, "illegal param: img fmt %d, when video format is tile.\n", u32Fmt);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (f->enVideoFormat == VGS_VIDEO_TILE64 && u32Fmt != VGS_FMT_420) {
        VGS_TRACE(3, "illegal param: img fmt %d, when video format is tile64.\n", u32Fmt);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (VgsSizeBad(f->u32Width, f->u32Height, f->enCompressMode != 0 ? VGS_IMG_MIN_CMP : VGS_IMG_MIN, VX_TRUE)) {
        VGS_TRACE(3, "illegal param: img size(%d,%d)\n", f->u32Width, f->u32Height);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Each stride must be at least 16 and a multiple of 4: 100 passes, and 102 fails because 102 &
       3 = 2. */
    if (f->u32Stride[0] < 16 || (f->u32Stride[0] & 3u) || VgsStrideShort(f, 0)) {
        VGS_TRACE(3, "illegal param: stride[0] %d\n", f->u32Stride[0]);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* A VGS_FMT_400 picture still needs a well-formed second stride, but that stride is not
       compared with the width. */
    if (f->u32Stride[1] < 16 || (f->u32Stride[1] & 3u) || (u32Fmt != VGS_FMT_400 && VgsStrideShort(f, 1))) {
        VGS_TRACE(3, "illegal param: stride[1] %d\n", f->u32Stride[1]);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* Both plane addresses must be nonzero and even; OR-ing them tests both low bits together. */
    if (((f->u32PhyAddr[0] | f->u32PhyAddr[1]) & 1u) || f->u32PhyAddr[0] == 0 || f->u32PhyAddr[1] == 0) {
        VGS_TRACE(3, "illegal param: err inimg addr(Y:%X,C:%X)\n", f->u32PhyAddr[0], f->u32PhyAddr[1]);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* A layout value above VGS_VIDEO_TILE64 reaches this test, because the tile tests above match
       only the two tile values. */
    if (f->enVideoFormat > VGS_VIDEO_TILE64) {
        VGS_TRACE(3, "illegal param: in img VideoFormat %d\n", f->enVideoFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* A linear uncompressed input of an online task may have odd sizes. */
VX_S32 VGS_CheckOnlineImage(const VIDEO_FRAME_INFO_S *pstImg)
{
    const VIDEO_FRAME_S *f = &pstImg->stVFrame;
    VX_BOOL bBad;

    /* Compressed input uses the compressed minimum and needs even sizes. Uncompressed input uses
       the plain minimum, and needs even sizes only in a tile layout. */
    if (f->enCompressMode != 0) {
        bBad = VgsSizeBad(f->u32Width, f->u32Height, VGS_IMG_MIN_CMP, VX_TRUE);
    } else {
        bBad = VgsSizeBad(f->u32Width, f->u32Height, VGS_IMG_MIN,
                          f->enVideoFormat != VGS_VIDEO_LINEAR ? VX_TRUE : VX_FALSE);
    }
    if (bBad) {
        VGS_TRACE(3, "illegal param: img size(%d,%d)\n", f->u32Width, f->u32Height);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

VX_S32 VGS_HAL_CheckOnlineImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut)
{
    const VIDEO_FRAME_S *f = &pstIn->stVFrame;
    (void)pstOut;
    if (f->enCompressMode != 0 && f->u32Width > VGS_CMP_IN_MAX_W) {
        VGS_TRACE(3, "width %d error. width must smaller than %d when image compress %d\n", f->u32Width,
                  VGS_CMP_IN_MAX_W, f->enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* Engine limits on top of VGS_CheckImage: no VGS_FMT_400 on either side, input compress modes 0 to
   3, the compressed width cap, and a linear output. */
VX_S32 VGS_HAL_CheckImage(const VIDEO_FRAME_INFO_S *pstIn, const VIDEO_FRAME_INFO_S *pstOut)
{
    const VIDEO_FRAME_S *in = &pstIn->stVFrame;
    const VIDEO_FRAME_S *out = &pstOut->stVFrame;

    /* The engine reads linear and 64-wide tile pictures, not the plain tile layout. */
    if (in->enVideoFormat != VGS_VIDEO_LINEAR && in->enVideoFormat != VGS_VIDEO_TILE64) {
        VGS_TRACE(3, "VGS input image do not support video format %d.\n", in->enVideoFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (in->enPixelFormat != VGS_FMT_422 && in->enPixelFormat != VGS_FMT_420) {
        VGS_TRACE(3, "VGS input image do not support piexl format %d.\n", in->enPixelFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (in->enCompressMode > 3) {
        VGS_TRACE(3, "VGS input image do not support compress format %d.\n", in->enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (in->enCompressMode != 0 && in->u32Width > VGS_CMP_IN_MAX_W) {
        VGS_TRACE(3, "width %d error. width must smaller than %d when image compress %d\n", in->u32Width,
                  VGS_CMP_IN_MAX_W, in->enCompressMode);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (out->enVideoFormat != VGS_VIDEO_LINEAR) {
        VGS_TRACE(3, "VGS output image do not support video format %d.\n", out->enVideoFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (out->enPixelFormat != VGS_FMT_422 && out->enPixelFormat != VGS_FMT_420) {
        VGS_TRACE(3, "VGS output image do not support piexl format %d.\n", out->enPixelFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}

/* Quick copy moves one plane: luma-only pictures and overlay bitmaps (5, 8, 10). */
VX_S32 VGS_DRV_CheckImageQuickCopy(const VIDEO_FRAME_INFO_S *pstImg)
{
    const VIDEO_FRAME_S *f = &pstImg->stVFrame;
    VX_U32 u32Fmt = f->enPixelFormat;

    if (u32Fmt != VGS_FMT_400 && u32Fmt != 5 && u32Fmt != 8 && u32Fmt != 10) {
        VGS_TRACE(3, "input illegal param: in img fmt %d\n", u32Fmt);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (VgsSizeBad(f->u32Width, f->u32Height, VGS_IMG_MIN, VX_TRUE)) {
        VGS_TRACE(3, "illegal param: img size(%d,%d)\n", f->u32Width, f->u32Height);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* The stride must be a multiple of 16 here, stricter than the multiple of 4 in VGS_CheckImage.
       Only plane 0 is checked. */
    if (f->u32Stride[0] < 16 || (f->u32Stride[0] & 15u) || VgsStrideShort(f, 0)) {
        VGS_TRACE(3, "illegal param: stride[0] %d\n", f->u32Stride[0]);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (f->u32PhyAddr[0] == 0 || (f->u32PhyAddr[0] & 1u)) {
        VGS_TRACE(3, "illegal param: err inimg addr(Y:%X,)\n", f->u32PhyAddr[0]);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}
