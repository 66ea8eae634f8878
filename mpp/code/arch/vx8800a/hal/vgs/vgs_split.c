/* Stripe splitting: a task wider than one node's line is cut into vertical
 * stripes. Scaled stripes overlap on the input so that every output pixel's
 * filter sees its neighbours, and each carries the phase of its first output
 * pixel, so the stripes join without a seam. */
#include "vgs_split.h"

#include "vx_osal.h"

/* Taken from the stripe when counting a scaled stripe's output, and from the next stripe's aligned
   source position so its input starts early enough. */
#define VGS_SPLIT_LEAD 6u /* filter taps left of an output pixel's source */
#define VGS_SPLIT_WORK 8  /* more stripes than the driver takes: refused there */
/* One step in the 20-bit fixed-point format: a luma step equal to it means no horizontal
   resampling. */
#define VGS_STEP_ONE 0x100000u

static VX_U32 VgsAlign8(VX_U32 v)
{
    return v & ~7u;
}

VX_S32 VGS_DRV_GetSplitCfg(VgsSplitCfg *pstCfg, const VgsHalHwInfo *hw, const VgsSclCfg *pstSclCfg)
{
    const VgsHalOsd *o = &hw->stOsd;
    VX_U32 k;

    /* The clear leaves u32DciX at 0, as nothing here sets it. */
    osal_memset(pstCfg, 0, sizeof(*pstCfg));
    pstCfg->u32InWidth = hw->u32ProcWidth;
    pstCfg->u32OutPicWidth = hw->pstOutPic->u32Width;
    pstCfg->u32DciWidth = hw->u32SclInWidth;
    for (k = 0; k < VGS_HAL_COVER_NUM; k++) {
        const VgsHalCover *c = &hw->astCover[k];
        pstCfg->astCover[k].u32Enable = c->u32Enable;
        pstCfg->astCover[k].u32X = (VX_U32)c->as32Point[0][0];
        pstCfg->astCover[k].u32Width = (VX_U32)(c->as32Point[1][0] - c->as32Point[0][0]);
    }
    pstCfg->stOsd.u32Enable = o->u32Enable;
    pstCfg->stOsd.u32X = (VX_U32)o->s32X;
    pstCfg->stOsd.u32Width = o->u32Width;
    pstCfg->u32OsdFormat = o->enPixelFormat == 10u ? 0u : (o->enPixelFormat == 5u ? 2u : 1u);
    /* Forced filtering, deflicker or sharpening run the filter even at step one, so such tasks
       split with overlap and phase as scaled ones do. */
    pstCfg->bScale =
        pstSclCfg->u32HLumaStep != VGS_STEP_ONE || hw->bForceHFilt || hw->bDeflicker || hw->bSharpen;
    pstCfg->u32Step = pstSclCfg->u32HLumaStep;
    pstCfg->u32OutWidth = hw->u32OutWidth;
    pstCfg->u32DispWidth = hw->u32OutWidth;
    pstCfg->bLetterbox = hw->bAspectRatio;
    pstCfg->u32LetterboxX = (VX_U32)hw->s32VideoX;
    return 0;
}

/* Module-wide working state, as the callers hold the driver's lock. */
static VgsSplitOut s_stWork[1];
/* Index 0 of the arrays sized one over the limit seeds the first stripe and must be zero on entry:
   input, kept spans, crops and phase all start at column 0. */
static VX_S32 s_as32Xo0[VGS_SPLIT_WORK + 1], s_as32Xo1[VGS_SPLIT_WORK + 1];
static VX_S32 s_as32Xi[VGS_SPLIT_WORK + 1], s_as32Wi[VGS_SPLIT_WORK];
static VX_S32 s_as32Wc0[VGS_SPLIT_WORK], s_as32Wo0[VGS_SPLIT_WORK], s_as32Wc1[VGS_SPLIT_WORK];
static VX_S32 s_as32Wo1[VGS_SPLIT_WORK], s_as32Crop0[VGS_SPLIT_WORK + 1], s_as32Crop1[VGS_SPLIT_WORK + 1];
static VX_S32 s_as32Phase[VGS_SPLIT_WORK + 1];

/* The stripe loop; the number of stripes. */
static VX_S32 VgsSplitStripes(const VgsSplitCfg *cfg)
{
    const VX_U32 W = cfg->u32InWidth, R = cfg->u32Step, E = cfg->bScale;
    VX_S32 h;

    for (h = 0; h < VGS_SPLIT_WORK; h++) {
        VX_U32 c0, c1, p = 0;
        VX_U64 P = 0;

        s_as32Wi[h] = (VX_S32)VGS_SPLIT_STRIPE;
        /* The rest of the line fits: this last stripe takes the remaining input, its kept spans
           run to W and the output width, and h + 1 is the count. */
        if ((VX_U32)s_as32Xi[h] + VGS_SPLIT_STRIPE >= W) {
            s_as32Wi[h] = (VX_S32)(W - (VX_U32)s_as32Xi[h]);
            s_as32Wc0[h] = (VX_S32)(W - (VX_U32)s_as32Xo0[h]);
            s_as32Wo0[h] = s_as32Wi[h];
            s_as32Wc1[h] = (VX_S32)(cfg->u32OutWidth - (VX_U32)s_as32Xo1[h]);
            s_as32Wo1[h] = E ? s_as32Wc1[h] : s_as32Wi[h];
            return h + 1;
        }
        /* Full stripe less the lead the previous stripe already covered, rounded down; a crop of
           24 leaves 2024. */
        s_as32Wc0[h] = (VX_S32)VgsAlign8(VGS_SPLIT_STRIPE - (VX_U32)s_as32Crop0[h]);
        if (E) {
            /* Output pixels the input after the lead can make, less this stripe's start phase:
               e.g. step 0x200000 and phase 0 give (2042 << 20) / 0x200000 = 1021, kept as 1016; a
               phase of 8 << 20 gives 1017, also kept as 1016. */
            s_as32Wc1[h] =
                (VX_S32)VgsAlign8((((VGS_SPLIT_STRIPE - VGS_SPLIT_LEAD) << 20) - (VX_U32)s_as32Phase[h]) / R);
        } else {
            s_as32Wc1[h] = (VX_S32)VgsAlign8(VGS_SPLIT_STRIPE - (VX_U32)s_as32Crop1[h]);
        }
        s_as32Wo0[h] = (VX_S32)VGS_SPLIT_STRIPE;
        s_as32Wo1[h] = E ? s_as32Wc1[h] : (VX_S32)VGS_SPLIT_STRIPE;
        s_as32Xo0[h + 1] = s_as32Xo0[h] + s_as32Wc0[h];
        s_as32Xo1[h + 1] = s_as32Xo1[h] + s_as32Wc1[h];
        c0 = VgsAlign8((VX_U32)s_as32Xo0[h + 1]);
        if (E) {
            /* Source position of the next stripe's first output pixel on the whole line; 64 bits
               because R times a column passes 32 bits, e.g. 0x200000 × 4000. */
            P = (VX_U64)R * (VX_U32)s_as32Xo1[h + 1] + (VX_U32)s_as32Phase[0];
            p = (VX_U32)(P >> 20);
            c1 = VgsAlign8(p) - VGS_SPLIT_LEAD;
        } else {
            c1 = (VX_U32)s_as32Xo1[h + 1];
        }
        /* The lower candidate wins so the next input covers both needs, e.g. 2048 and 2026 give
           2024 and a Crop0 of 24. */
        s_as32Xi[h + 1] = (VX_S32)VgsAlign8(c0 < c1 ? c0 : c1);
        s_as32Crop0[h + 1] = s_as32Xo0[h + 1] - s_as32Xi[h + 1];
        if (E) {
            s_as32Crop1[h + 1] = 0;
            /* The low 20 bits keep P's fraction; above them goes p's distance from the new input
               start, e.g. 2032 - 2024 = 8, which the next width step subtracts. */
            s_as32Phase[h + 1] = (VX_S32)((VX_U32)(P & 0xFFFFFu) | ((p - (VX_U32)s_as32Xi[h + 1]) << 20));
        } else {
            s_as32Phase[h + 1] = 0;
            s_as32Crop1[h + 1] = s_as32Xo1[h + 1] - s_as32Xi[h + 1];
        }
    }
    return VGS_SPLIT_WORK + 1;
}

/* Clips a span [x, x + w) to the stripe's input [X, Z): its x and width inside
 * the stripe; 0 when it misses the stripe. */
static VX_U32 VgsSplitClip(const VgsSplitSpan *pstSpan, VX_U32 X, VX_U32 Z, VX_U32 *pu32X, VX_U32 *pu32W)
{
    const VX_U32 cx = pstSpan->u32X, cw = pstSpan->u32Width;
    const VX_U32 bInside = cx + cw - 1u < Z - 1u;

    if (!(cx < Z && X < cx + cw)) {
        *pu32X = *pu32W = 0;
        return 0;
    }
    /* A span starting at or before X is cut there, e.g. x 2000 and width 100 on a stripe from 2024
       give x 0 and width 76. */
    if (X < cx) {
        *pu32X = cx - X;
        *pu32W = bInside ? cw : Z - cx;
    } else {
        *pu32X = 0;
        *pu32W = bInside ? cx + cw - X : Z - X;
    }
    return 1;
}

static VX_VOID VgsSplitDci(const VgsSplitCfg *cfg, VgsSplitOut *out, VX_S32 s)
{
    const VX_U32 A = cfg->u32DciX, B = A + cfg->u32DciWidth;
    const VX_U32 w = (VX_U32)s_as32Xo0[s], V = (VX_U32)s_as32Wc0[s];
    VX_U32 u32Width = 0, u32X = 0;

    /* 0 on the stripe whose kept span holds the window start; the histogram goes on where the span
       holds the end B, span end included. */
    out->fst_node_blk[s] = (w <= A && A < w + V) ? 0 : 1;
    out->dci_stt_hist_en_blk[s] = (w <= B && B <= w + V) ? 1 : 0;
    if (A < w + V && w < B) {
        if (w < A) {
            /* Reported in stripe input columns, hence the crop lead added; the width stops at B or
               at the span end. */
            u32X = A + (VX_U32)s_as32Crop0[s] - w;
            u32Width = (B - 1u < w + V - 1u) ? B - A : w + V - A;
        } else {
            u32X = (VX_U32)s_as32Crop0[s];
            u32Width = (B - 1u < w + V - 1u) ? B - w : V;
        }
    }
    out->dci_stt_xpos_blk[s] = (VX_S32)u32X;
    out->dci_stt_width_blk[s] = (VX_S32)u32Width;
}

static VX_VOID VgsSplitLetterbox(const VgsSplitCfg *cfg, VgsSplitOut *out, VX_S32 s, VX_S32 s32Last)
{
    const VX_S32 bc = (VX_S32)cfg->u32LetterboxX;

    /* A single stripe takes this branch, so the right fill below needs two or more stripes. */
    if (s == 0) {
        out->xo1_1_lba[s] = 0;
        out->vhd0_video_x_blk[s] = bc;
        out->wc1_1_lba[s] = bc + s_as32Wc1[0];
        out->vhd0_disp_width_blk[s] = bc + s_as32Wo1[0];
        out->vhd0_video_width_blk[s] = s_as32Wo1[0];
    } else if (s < s32Last) {
        out->xo1_1_lba[s] = bc + s_as32Xo1[s];
        out->vhd0_video_x_blk[s] = 0;
        out->wc1_1_lba[s] = s_as32Wc1[s];
        out->vhd0_disp_width_blk[s] = out->vhd0_video_width_blk[s] = s_as32Wo1[s];
    } else {
        /* The right fill goes with the last stripe. */
        out->xo1_1_lba[s] = bc + s_as32Xo1[s];
        out->vhd0_video_x_blk[s] = 0;
        /* The last kept span ends at the output width, equal to the display width, so this is the
           picture width less xo1_1_lba, e.g. 1920 - 1016 = 904 with no fill. */
        out->wc1_1_lba[s] = (VX_S32)cfg->u32OutPicWidth + s_as32Wc1[s] - (VX_S32)cfg->u32DispWidth - bc;
        out->vhd0_disp_width_blk[s] = out->wc1_1_lba[s] + s_as32Crop1[s];
        out->vhd0_video_width_blk[s] = s_as32Wc1[s] + s_as32Crop1[s];
    }
}

VX_VOID VGSSplitAndCrop(const VgsSplitCfg *cfg, VgsSplitOut *pstOut)
{
    VgsSplitOut *out = &s_stWork[0];
    VX_S32 n, s, s32Copy;
    VX_U32 k;

    osal_memset(out, 0, sizeof(*out));
    n = VgsSplitStripes(cfg);
    /* node_num below still records the full n. */
    s32Copy = n < VGS_SPLIT_MAX ? n : VGS_SPLIT_MAX;
    for (s = 0; s < s32Copy; s++) {
        const VX_U32 X = (VX_U32)s_as32Xi[s], Z = X + (VX_U32)s_as32Wi[s];
        VX_U32 x, w;

        out->xi[s] = s_as32Xi[s];
        out->wi_min[s] = s_as32Wi[s];
        out->xo1_0[s] = s_as32Xo0[s];
        out->wo1_0[s] = s_as32Wo0[s];
        out->wc1_0[s] = s_as32Wc0[s];
        out->cropofst1_0[s] = s_as32Crop0[s];
        out->xo1_1[s] = s_as32Xo1[s];
        out->wo1_1[s] = s_as32Wo1[s];
        out->wc1_1[s] = s_as32Wc1[s];
        out->cropofst1_1[s] = s_as32Crop1[s];
        out->hofst1[s] = s_as32Phase[s];
        VgsSplitDci(cfg, out, s);
        VgsSplitLetterbox(cfg, out, s, n - 1);
        for (k = 0; k < VGS_HAL_COVER_NUM; k++) {
            const VX_U32 bIn = VgsSplitClip(&cfg->astCover[k], X, Z, &x, &w);
            out->cover_en_blk[k][s] = bIn ? (VX_S32)cfg->astCover[k].u32Enable : 0;
            out->cover_x[k][s] = (VX_S32)x;
            out->cover_w[k][s] = (VX_S32)w;
        }
        if (VgsSplitClip(&cfg->stOsd, X, Z, &x, &w)) {
            const VX_U32 u32Bpp = cfg->u32OsdFormat == 0u ? 4u : 2u;
            out->osd0_en_vhd0_blk[s] = (VX_S32)cfg->stOsd.u32Enable;
            out->osd0_x[s] = (VX_S32)x;
            out->osd0_w[s] = (VX_S32)w;
            /* Byte offset of the stripe's first OSD pixel, e.g. a stripe from 2024 and an OSD at
               2000 with 4 bytes per pixel give 96. */
            out->osd0_offset[s] = X < cfg->stOsd.u32X ? 0 : (VX_S32)((X - cfg->stOsd.u32X) * u32Bpp);
        }
    }
    out->node_num = n;
    osal_memcpy(pstOut, out, sizeof(*pstOut));
    /* Cleared for the next call. */
    osal_memset(out, 0, sizeof(*out));
    osal_memset(s_as32Xo0, 0, sizeof(s_as32Xo0));
    osal_memset(s_as32Xo1, 0, sizeof(s_as32Xo1));
    osal_memset(s_as32Xi, 0, sizeof(s_as32Xi));
    osal_memset(s_as32Crop0, 0, sizeof(s_as32Crop0));
    osal_memset(s_as32Crop1, 0, sizeof(s_as32Crop1));
    osal_memset(s_as32Phase, 0, sizeof(s_as32Phase));
}

VX_VOID VGS_DRV_SplitTask(const VgsHalHwInfo *pstHwInfo, const VgsSclCfg *pstSclCfg, VgsSplitOut *pstOut)
{
    static VgsSplitCfg s_stCfg;

    (void)VGS_DRV_GetSplitCfg(&s_stCfg, pstHwInfo, pstSclCfg);
    VGSSplitAndCrop(&s_stCfg, pstOut);
}
