/* Checks of the option records a task carries: covers, overlay areas, contrast. */
#include "vgs_check.h"

#include "vgs.h"


/* Refuses any value above 1 for a boolean field and traces the field's name. The macro returns
   from the enclosing function, so it can only be used in functions returning VX_S32. */
#define VGS_CHECK_BOOL(v, name)                                                                  \
    do {                                                                                         \
        if ((v) > 1u) {                                                                          \
            VGS_TRACE(3, "illegal param: " name "(%d) err, should be VX_TRUE or VX_FALSE\n", (v)); \
            return VX_ERR_VGS_ILLEGAL_PARAM;                                                     \
        }                                                                                        \
    } while (0)

/* A disabled cover passes after the flag check alone, so its other fields may hold anything. An
   enabled cover needs a color no higher than VGS_MAX_COLOR and a type of 0 or 1. */
VX_S32 VGS_CheckCover(const VgsCoverOpt *pstCover)
{
    VX_U32 i;
    VGS_CHECK_BOOL(pstCover->bCoverEn, "bCoverEn");
    if (!pstCover->bCoverEn) {
        return 0;
    }
    if (pstCover->u32Color > VGS_MAX_COLOR) {
        VGS_TRACE(3, "illegal param: cover color (0x%x) err, should be [0x%x,0x%x]\n", pstCover->u32Color, 0,
                  VGS_MAX_COLOR);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstCover->enCoverType > 1) {
        VGS_TRACE(3, "cover type:%d is err!\n", pstCover->enCoverType);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* For type 0 only the origin is tested against VGS_COORD_OUT; the rectangle's size is not
       checked here. */
    if (pstCover->enCoverType == 0) {
        if (VGS_COORD_OUT(pstCover->stDstRect.s32X) || VGS_COORD_OUT(pstCover->stDstRect.s32Y)) {
            VGS_TRACE(3, "illegal param: stDstRect xy(%d, %d) err!\n", pstCover->stDstRect.s32X,
                      pstCover->stDstRect.s32Y);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
        return 0;
    }
    VGS_CHECK_BOOL(pstCover->stQuadRangle.bSolid, "bSolid");
    /* A hollow quad's line thickness must be even and at most 14, so 0, 2, up to 14. A solid
       quad's thickness is not checked. */
    if (!pstCover->stQuadRangle.bSolid && (pstCover->stQuadRangle.u32Thick > 14 || (pstCover->stQuadRangle.u32Thick & 1u))) {
        VGS_TRACE(3, "illegal param: u32Thick(%d) err!\n", pstCover->stQuadRangle.u32Thick);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    /* All four corners are range-checked before any corner is alignment-checked. An out-of-range
       corner is therefore reported even when an earlier corner is odd. */
    for (i = 0; i < 4; i++) {
        const VgsPoint *p = &pstCover->stQuadRangle.stPoint[i];
        if (VGS_COORD_OUT(p->s32X) || VGS_COORD_OUT(p->s32Y)) {
            VGS_TRACE(3, "illegal param: stPoint[%d](%d, %d) err!\n", i, p->s32X, p->s32Y);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
    }
    for (i = 0; i < 4; i++) {
        const VgsPoint *p = &pstCover->stQuadRangle.stPoint[i];
        if ((p->s32X | p->s32Y) & 1) {
            VGS_TRACE(3, "illegal param: stPoint[%d](%d, %d) , align err!\n", i, p->s32X, p->s32Y);
            return VX_ERR_VGS_ILLEGAL_PARAM;
        }
    }
    return 0;
}

/* A disabled overlay passes after its flag check. An enabled one needs a nonzero even address and
   stride, and one of the bitmap formats 5, 8 or 10 that VGS_DRV_CheckImageQuickCopy also accepts. */
VX_S32 VGS_CheckOsd(const VgsOsdOpt *pstOsd)
{
    VGS_CHECK_BOOL(pstOsd->bOsdEn, "bOsdEn");
    if (!pstOsd->bOsdEn) {
        return 0;
    }
    if (pstOsd->u32PhyAddr == 0 || (pstOsd->u32PhyAddr & 1u)) {
        VGS_TRACE(3, "input illegal param: err osd addr(0x%x)\n", pstOsd->u32PhyAddr);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstOsd->u32Stride == 0 || (pstOsd->u32Stride & 1u)) {
        VGS_TRACE(3, "input illegal param: err osd u32Stride(0x%x)\n", pstOsd->u32Stride);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstOsd->enPixelFormat != 5 && pstOsd->enPixelFormat != 8 && pstOsd->enPixelFormat != 10) {
        VGS_TRACE(3, "input illegal param: err osd enPixelFormat(%d)\n", pstOsd->enPixelFormat);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    VGS_CHECK_BOOL(pstOsd->bAlphaExt1555, "bAlphaExt1555");
    return 0;
}

/* There is no enable flag, so every field is checked on each call. The histogram buffer needs a
   nonzero address and a size of at least 128. The frame count must not be negative, and the
   strength must lie in 0 to 63. */
VX_S32 VGS_CheckDci(const VgsDciOpt *pstDci)
{
    VGS_CHECK_BOOL(pstDci->bEnSceneChange, "bEnSceneChange");
    VGS_CHECK_BOOL(pstDci->bFullRange, "bFullRange");
    VGS_CHECK_BOOL(pstDci->bResetDci, "bResetDci");
    if (pstDci->u32HistPhyAddr == 0) {
        VGS_TRACE(3, "illegal dci param: u32HistPhyAddr cannot be 0\n");
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstDci->u32HistSize < 128) {
        VGS_TRACE(3, "illegal dci param: u32HistSize (%d) err,must be equal or large than %d\n", pstDci->u32HistSize,
                  128);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstDci->s32CurFrmNum < 0) {
        VGS_TRACE(3, "illegal dci param: s32CurFrmNum(%d) err ,must  be equal or large than 0\n", pstDci->s32CurFrmNum);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    if (pstDci->s32Strength < 0 || pstDci->s32Strength > 63) {
        VGS_TRACE(3, "illegal dci param: s32Strength(%d) err ,should be [%d,%d]\n", pstDci->s32Strength, 0, 63);
        return VX_ERR_VGS_ILLEGAL_PARAM;
    }
    return 0;
}
