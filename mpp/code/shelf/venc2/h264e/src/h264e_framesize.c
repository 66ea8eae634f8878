/* Sizes of a reconstruction picture and its side areas for a picture size. */
#include "h264e.h"
#include "h264e_drv.h"

VX_U32 H264eGetFrameSize(VX_U32 enGopMode, H264eFrameSize *s)
{
    /* Height is rounded up to 16 rows, so 1080 becomes 1088. */
    VX_U32 w = s->u32Width, h16 = H264E_ALIGN_UP(s->u32Height, 16u);

    if (H264E_DRV_RefRcnCompressSupport()) {
        s->u32YStride = H264E_ALIGN_UP(w, 64u);
        s->u32CStride = s->u32YStride;
        /* The compressed header stores 32 bytes for each 256 columns per 16 rows. Width 1920 gives
           a 1920 stride, a head stride of (1920 + 255) / 256 × 32 = 256, and a head size of 256 ×
           68 = 17408. */
        s->u32YHeadStride = (s->u32YStride + 255) / 256 * 32;
        s->u32CHeadStride = s->u32YHeadStride;
        s->u32YHeadSize = s->u32YHeadStride * h16 / 16;
        s->u32CHeadSize = s->u32YHeadSize;
    } else {
        s->u32YStride = H264E_ALIGN_UP(w, 16u);
        s->u32CStride = s->u32YStride;
        s->u32YHeadStride = 0;
        s->u32CHeadStride = 0;
        s->u32YHeadSize = 0;
        s->u32CHeadSize = 0;
    }
    s->u32YSize = s->u32YStride * h16;
    /* Chroma takes half the luma size. */
    s->u32CSize = s->u32YSize / 2;
    s->u32PicSize = s->u32YSize + s->u32CSize + s->u32YHeadSize + s->u32CHeadSize;
    /* Temporal motion-vector space is reserved only in the two B GOP modes. */
    s->u32TmvSize = (enGopMode == H264E_GOPMODE_BMODE || enGopMode == H264E_GOPMODE_LOWDELAYB)
                        ? H264E_DRV_GetTmvSize(w, s->u32Height)
                        : 0;
    s->u32PmeSize = H264E_DRV_GetPmeSize(w, s->u32Height);
    s->u32PmeInfoSize = H264E_DRV_GetPmeInfoSize(w, s->u32Height);
    s->u32TotalSize = s->u32PicSize + s->u32TmvSize + s->u32PmeSize + s->u32PmeInfoSize;
    return s->u32TotalSize;
}
