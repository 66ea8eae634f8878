/*
 * Overlay regions: pictures the region driver blends into the video of the
 * channels they are attached to. A region is filled from a bitmap or drawn in
 * place through its canvas, which the module maps into the process once.
 */
#ifndef MPI_REGION_H
#define MPI_REGION_H

#include "mkp_rgn.h"
#include "vx_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

VX_S32 VX_MPI_RGN_Create(RGN_HANDLE Handle, const RGN_ATTR_S* pstRegion);
VX_S32 VX_MPI_RGN_Destroy(RGN_HANDLE Handle);
VX_S32 VX_MPI_RGN_GetAttr(RGN_HANDLE Handle, RGN_ATTR_S* pstRegion);
VX_S32 VX_MPI_RGN_SetAttr(RGN_HANDLE Handle, const RGN_ATTR_S* pstRegion);
VX_S32 VX_MPI_RGN_SetBitMap(RGN_HANDLE Handle, const RGN_BITMAP_S* pstBitmap);
VX_S32 VX_MPI_RGN_GetCanvasInfo(RGN_HANDLE Handle, RGN_CANVAS_INFO_S* pstCanvasInfo);
VX_S32 VX_MPI_RGN_UpdateCanvas(RGN_HANDLE Handle);
VX_S32 VX_MPI_RGN_AttachToChn(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, const RGN_CHN_ATTR_S* pstChnAttr);
VX_S32 VX_MPI_RGN_DetachFromChn(RGN_HANDLE Handle, const MPP_CHN_S* pstChn);
VX_S32 VX_MPI_RGN_SetDisplayAttr(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, const RGN_CHN_ATTR_S* pstChnAttr);
VX_S32 VX_MPI_RGN_GetDisplayAttr(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, RGN_CHN_ATTR_S* pstChnAttr);
VX_S32 VX_MPI_RGN_Cmd11(VX_U32 u32Word0, VX_U32 u32Word1);
VX_S32 VX_MPI_RGN_Cmd12(VX_U32 u32Word, VX_U32* pu32Result);

#ifdef __cplusplus
}
#endif

#endif /* MPI_REGION_H */
