/* Region fields of the configuration block: ROI regions and the ROI background
 * frame rate, P-skip frames, OSD regions, SSE regions and the RDO offsets. Runs
 * in the frame start's locked section. */
#include "h264e.h"
#include "h264e_drv.h"
#include "h264e_drv_field.h"

#define H264E_IS_IDR(kind) ((kind) == H264E_PIC_IDR || (kind) == H264E_PIC_IDR5)
#define H264E_ROI_ENTRIES 8
#define H264E_ROI_WORDS 8
#define H264E_OSD_REGIONS 8
#define H264E_OSD_REGION_WORDS 21

/* Maps a 3-bit index (callers mask with & 7) to a 4-bit field value. For example, index 3 yields 1
   and index 7 yields 0. */
static const VX_U32 TabRdoOffset[8] = {10, 9, 8, 1, 2, 3, 4, 0};

/* The same offset is added to the virtual and the physical block address, so the flushed range
   matches the bytes just written. */
static VX_VOID H264eDrvFlush(const H264eChnCtx *c, VX_U32 off, VX_U32 len)
{
    vxl_mmb_flush_dcache_byaddr((VX_U8 *)c->pNodeVirAddr + off, c->u32NodePhyAddr + off, len);
}

static const VX_U32 *H264eDrvRoi(const H264eChnCtx *c, VX_U32 i)
{
    /* Entry i starts 32 bytes times i into the table. Word 1 is its enable, and words 4..7 are
       pixel values that are divided by 16 when written. */
    return (const VX_U32 *)(c->pu8RoiTable + 4 * H264E_ROI_WORDS * i);
}

/* Returns 1 when the background state changed from the last frame's. */
static VX_U32 H264eDrvRoiBackground(H264eChnCtx *c, VX_U8 *b, VX_U32 bSkipEligible)
{
    /* When s and t are equal, or both -1, the background is never skipped. Otherwise the
       accumulator decides which frames skip it. */
    VX_S32 s = c->stRoiBg.s32BgSrcFrmRate, t = c->stRoiBg.s32BgTarFrmRate;
    VX_U32 i, en = 0, old = c->bRoiBgSkip, full;

    if (c->pu8RoiTable == VX_NULL) {
        return 0;
    }
    /* The scan stops at the first enabled entry. */
    for (i = 0; i < H264E_ROI_ENTRIES && !en; i++) {
        en = H264eDrvRoi(c, i)[1] != 0;
    }
    /* The skip state is left unchanged when no entry is enabled or u32LastVerdict is 2. */
    if (!en || c->u32LastVerdict == 2) {
        return 0;
    }
    full = (s == t || (s == -1 && t == -1)) ? 1u : 0u;
    /* An IDR resets the accumulator to s; other frames add t. Take s=30, t=10 with skipping
       allowed. The IDR gives 30, which is not less than s, so it clears to 0. The next frames give
       10 and 20 and skip, then 30 clears again: one frame in three codes the background. */
    c->s32RoiBgDiff = (c->u32PicType == H264E_PIC_IDR ? s - t : c->s32RoiBgDiff) + t;
    if (bSkipEligible && s > c->s32RoiBgDiff) {
        c->bRoiBgSkip = full ? 0u : 1u;
    } else {
        c->s32RoiBgDiff = (c->s32RoiBgDiff - s > 0) ? c->s32RoiBgDiff - s : 0;
        c->bRoiBgSkip = 0;
    }
    b[0x402] = c->bRoiBgSkip ? 0xFF : 0;
    /* Reports a change so the caller rewrites and flushes the ROI area. */
    return c->bRoiBgSkip != old;
}

static VX_VOID H264eDrvUpdateROI(const H264eChnCtx *c, VX_U8 *b, VX_U32 bSuppress)
{
    VX_U32 i, any = 0;

    /* Only the ROI enable bit is cleared, so the per-entry fields keep their last values. */
    if (bSuppress || c->pu8RoiTable == VX_NULL) {
        H264E_F8(b, 0x403, 0, 0, 0);
        return;
    }
    for (i = 0; i < H264E_ROI_ENTRIES; i++) {
        const VX_U32 *e = H264eDrvRoi(c, i);
        any |= e[1] != 0;
        H264E_F8(b, 0x400, i, i, e[1]);
        H264E_F8(b, 0x401, i, i, e[2]);
        H264E_F8(b, 0x404 + i, 6, 0, e[3]);
        /* Pixel coordinates become macroblock units by truncating division, so 40 becomes 2. */
        H264E_F16(b, 0x42C + 4 * i, 8, 0, e[4] / 16);
        H264E_F16(b, 0x42E + 4 * i, 8, 0, e[5] / 16);
        H264E_F16(b, 0x40C + 4 * i, 9, 0, e[6] / 16);
        H264E_F16(b, 0x40E + 4 * i, 9, 0, e[7] / 16);
    }
    H264E_F8(b, 0x403, 0, 0, any);
}

/* Used for P-skip frames: with k=1, 0x400 becomes exactly 1, 0x401 becomes 0, and every entry's
   region fields are zeroed. */
static VX_VOID H264eDrvUpdateSkip(VX_U8 *b, VX_U32 k)
{
    VX_U32 i;

    H264E_F8(b, 0x403, 0, 0, k);
    b[0x400] = (VX_U8)k;
    b[0x401] = 0;
    H264E_F8(b, 0x402, 0, 0, k);
    for (i = 0; i < H264E_ROI_ENTRIES; i++) {
        H264E_F8(b, 0x404 + i, 6, 0, 0);
        H264E_F16(b, 0x42C + 4 * i, 8, 0, 0);
        H264E_F16(b, 0x42E + 4 * i, 8, 0, 0);
        H264E_F16(b, 0x40C + 4 * i, 9, 0, 0);
        H264E_F16(b, 0x40E + 4 * i, 9, 0, 0);
    }
}

static VX_VOID H264eDrvUpdateOsd(const H264eChnCtx *c, VX_U8 *b, VX_U32 bSuppress)
{
    const VX_U32 *osd = c->pu32OsdRefresh;
    VX_U32 n, i;

    if (bSuppress || osd[1] == 0) {
        H264E_F32(b, 0x300, 7, 0, 0);
        H264E_F32(b, 0x300, 16, 16, 0);
        return;
    }
    /* The region count is clamped to 8. Every region's coordinates are still written, but only
       regions below the count get their enable and the three per-region bits. */
    n = osd[2] > H264E_OSD_REGIONS ? H264E_OSD_REGIONS : osd[2];
    for (i = 0; i < H264E_OSD_REGIONS; i++) {
        const VX_U32 *r = osd + 3 + H264E_OSD_REGION_WORDS * i;
        VX_U32 on = i < n;
        H264E_F32(b, 0x300, i, i, on);
        H264E_F32(b, 0x300, 8 + i, 8 + i, on ? (r[10] & 1u) : 0);
        H264E_F32(b, 0x300, 17 + i, 17 + i, on ? (r[12] & 1u) : 0);
        H264E_F32(b, 0x304 + 4 * i, 12, 0, r[0]);
        H264E_F32(b, 0x304 + 4 * i, 28, 16, r[1]);
        /* Width and height are stored minus one. */
        H264E_F32(b, 0x324 + 4 * i, 12, 0, r[2] - 1);
        H264E_F32(b, 0x324 + 4 * i, 28, 16, r[3] - 1);
        H264E_F32(b, 0x344, 4 * i + 2, 4 * i, r[4]);
        /* Four 7-bit fields are packed in each of 0x348 and 0x34C. For example region 5 uses bits
           13..7 of 0x34C. */
        H264E_F32(b, 0x348 + 4 * (i / 4), 7 * (i % 4) + 6, 7 * (i % 4), on ? r[11] : 0);
        /* Two regions share each word from 0x350 to 0x35C, one per 16-bit half: r[7] goes in the
           low byte and r[6] in the high byte. */
        H264E_F32(b, 0x350 + 4 * (i / 2), 16 * (i % 2) + 7, 16 * (i % 2), r[7]);
        H264E_F32(b, 0x350 + 4 * (i / 2), 16 * (i % 2) + 15, 16 * (i % 2) + 8, r[6]);
        b[0x360 + i] = (VX_U8)r[5];
        H264E_W32(b, 0x368 + 4 * i, r[8]);
        H264E_W32(b, 0x388 + 4 * i, r[9]);
    }
    H264E_F32(b, 0x300, 16, 16, n != 0);
}

VX_VOID H264E_DRV_UpdateOsdRoiConfigParam(VX_S32 s32Chn, VX_U32 bSkipEligible)
{
    H264eChnCtx *c = H264E_CTX(s32Chn);
    VX_U32 bChanged, bSuppress, bLastPskip;
    VX_U8 *b;

    if (c == VX_NULL || c->pNodeVirAddr == VX_NULL) {
        return;
    }
    b = (VX_U8 *)c->pNodeVirAddr;
    /* The previous frame's P-skip flag is kept before it is replaced, so a change in either
       direction is noticed. */
    bLastPskip = c->bLastPskip;
    c->bLastPskip = c->bPskipConvert;
    /* The background state is computed before any path below, and the OSD path then clears byte
       0x402 again. */
    bChanged = H264eDrvRoiBackground(c, b, bSkipEligible);
    /* Region writes are suppressed on an IDR5 picture unless bAdvSmartP is set. */
    bSuppress = (c->u32PicType == H264E_PIC_IDR5 && !c->bAdvSmartP) ? 1u : 0u;
    if (c->pu32OsdRefresh != VX_NULL && c->pu32OsdRefresh[0] == 1) {
        b[0x402] = 0;
        if (c->pu32RoiChanged != VX_NULL && *c->pu32RoiChanged) {
            H264eDrvUpdateROI(c, b, bSuppress);
        }
        H264eDrvUpdateOsd(c, b, bSuppress);
        H264eDrvFlush(c, 0x300, 0x100);
        H264eDrvFlush(c, 0x400, 0x80);
        return;
    }
    /* The skip contents are the same on every P-skip frame, so only the first one flushes. */
    if (c->bPskipConvert) {
        H264eDrvUpdateSkip(b, 1);
        if (!bLastPskip) {
            H264eDrvFlush(c, 0x400, 0x80);
        }
        return;
    }
    /* After P-skip frames the ROI fields are zeroed, so the changed flag is raised and the ROI
       table is rewritten. Otherwise nothing is written unless the background or ROI changed. */
    if (bLastPskip) {
        if (c->pu32RoiChanged != VX_NULL) {
            *c->pu32RoiChanged = 1;
        }
    } else if (!bChanged && (c->pu32RoiChanged == VX_NULL || *c->pu32RoiChanged == 0)) {
        return;
    }
    H264eDrvUpdateROI(c, b, 0);
    H264eDrvFlush(c, 0x400, 0x80);
}

VX_VOID H264E_DRV_UpdateSseConfigParam(VX_S32 s32Chn)
{
    H264eChnCtx *c = H264E_CTX(s32Chn);
    VX_U8 *b;
    VX_U32 i;

    if (c == VX_NULL || c->pNodeVirAddr == VX_NULL || c->bSseChanged != 1) {
        return;
    }
    /* The flag is cleared before the regions are written. */
    c->bSseChanged = 0;
    b = (VX_U8 *)c->pNodeVirAddr;
    for (i = 0; i < VENC_MAX_SSE_NUM; i++) {
        const H264eSseCfg *s = &c->astSse[i];
        VX_U32 o = 0x480 + 4 * i;
        if (s->bEnable) {
            /* Each region packs into one word in reverse byte order, in macroblocks truncated to 8
               bits. For example StartX=64 and width 320 give 4 in byte 3 and 24 in byte 1. */
            b[o + 3] = (VX_U8)(s->StartX / 16);
            b[o + 2] = (VX_U8)(s->StartY / 16);
            b[o + 1] = (VX_U8)((s->StartX + s->u32Width) / 16);
            b[o + 0] = (VX_U8)((s->StartY + s->u32Height) / 16);
        } else {
            H264E_W32(b, o, 0);
        }
    }
    H264eDrvFlush(c, 0x480, 0x80);
}

VX_VOID H264E_DRV_UpdatePredModeAdaptive(VX_S32 s32Chn)
{
    H264eChnCtx *c = H264E_CTX(s32Chn);
    const H264ePredModeCfg *p;
    VX_U32 k;
    VX_U8 *b;

    if (c == VX_NULL || c->pNodeVirAddr == VX_NULL || !c->bPredModeChanged) {
        return;
    }
    c->bPredModeChanged = 0;
    b = (VX_U8 *)c->pNodeVirAddr;
    p = &c->stPredMode;
    /* k is 0 for IDR and 1 otherwise and indexes the per-picture-type arrays. Inter fields are
       written only for k=1, so a change applied on an IDR leaves 0x724/0x728 as they were. */
    k = H264E_IS_IDR(c->u32PicType) ? 0 : 1;
    H264E_F32(b, 0x720, 3, 0, TabRdoOffset[p->u32RdoOffsetIntra4[k] & 7]);
    H264E_F32(b, 0x720, 7, 4, TabRdoOffset[p->u32RdoOffsetIntra8[k] & 7]);
    H264E_F32(b, 0x720, 11, 8, TabRdoOffset[p->u32RdoOffsetIntra16[k] & 7]);
    if (k == 1) {
        H264E_F32(b, 0x724, 3, 0, TabRdoOffset[p->u32RdoSkip & 7]);
        H264E_F32(b, 0x724, 7, 4, TabRdoOffset[p->u32RdoSkip & 7]);
        H264E_F32(b, 0x728, 3, 0, TabRdoOffset[p->u32RdoInter8 & 7]);
        H264E_F32(b, 0x728, 7, 4, TabRdoOffset[p->u32RdoInter8 & 7]);
        H264E_F32(b, 0x728, 11, 8, TabRdoOffset[p->u32RdoInter16 & 7]);
        H264E_F32(b, 0x728, 15, 12, TabRdoOffset[p->u32RdoInter16 & 7]);
    }
    H264eDrvFlush(c, 0x700, 0x100);
}
