/* Per-frame fields of the configuration block: geometry, picture addresses, the
 * slice-header strings, the settings that change at IDR or intra-refresh start
 * frames, and the intra-refresh window. Runs under the channel lock. */
#include "h264e.h"
#include "h264e_drv.h"
#include "h264e_drv_field.h"

/* An IDR picture of either kind clears every reference word. It also brings the entropy and
   transform settings into force and latches the colour-to-grey setting. */
#define H264E_IS_IDR(kind) ((kind) == H264E_PIC_IDR || (kind) == H264E_PIC_IDR5)
/* A source frame in this pixel format gets the grey bits set even when colour-to-grey is not in
   force. */
#define H264E_PIXEL_FORMAT_GREY 29

/* Where an engine reference's fields go: luma, chroma, POC, PME, PME info, the
 * two strides, the two header addresses and the two header strides. */
typedef struct {
    /* Each member is a byte offset into the configuration block. H264eDrvRef writes the two
       strides and the two header strides as 2-byte fields and everything else as 4-byte words. */
    VX_U32 luma, chroma, poc, pme, pme_info, ystride, cstride, yhdr, chdr, yhdr_stride, chdr_stride;
} H264eDrvRefOffsets;

/* Entry 0 places pReorderRef[0] and entry 1 places pReorderRef[1]. The offsets are not in member
   order, so each column must be edited together with the member it belongs to. */
static const H264eDrvRefOffsets s_astRefOff[2] = {
    {0x0B8, 0x0BC, 0x064, 0x0D0, 0x0D8, 0x0C2, 0x0C0, 0x0C4, 0x0C8, 0x0CE, 0x0CC},
    {0x0E4, 0x0E8, 0x068, 0x0FC, 0x0DC, 0x0EE, 0x0EC, 0x0F0, 0x0F4, 0x0FA, 0x0F8},
};

/* Copies one reference picture's addresses, POC and strides to the offsets in o. The signed POC is
   converted to unsigned modulo 2^32, so -2 is stored as 0xFFFFFFFE. The 2-byte writes keep only
   the low 16 bits of each stride. */
static VX_VOID H264eDrvRef(VX_U8 *b, const H264eDrvRefOffsets *o, const H264eFrame *r)
{
    H264E_W32(b, o->luma, r->stPic.au32PhyAddr[0]);
    H264E_W32(b, o->chroma, r->stPic.au32PhyAddr[1]);
    H264E_W32(b, o->poc, (VX_U32)r->Poc);
    H264E_W32(b, o->pme, r->u32PmeAddr);
    H264E_W32(b, o->pme_info, r->u32PmeInfoAddr);
    H264eDrvWr(b, o->ystride, 2, r->stPic.au32Stride[0]);
    H264eDrvWr(b, o->cstride, 2, r->stPic.au32Stride[1]);
    H264E_W32(b, o->yhdr, r->stPic.au32HeaderPhyAddr[0]);
    H264E_W32(b, o->chdr, r->stPic.au32HeaderPhyAddr[1]);
    H264eDrvWr(b, o->yhdr_stride, 2, r->stPic.au32HeaderStride[0]);
    H264eDrvWr(b, o->chdr_stride, 2, r->stPic.au32HeaderStride[1]);
}

static VX_VOID H264eDrvRefFields(VX_U8 *b, const H264eChnCtx *c)
{
    /* Fifteen words are cleared at IDR. The PME words and the luma and chroma strides are not in
       the list, so they keep their last values. The 4-byte clears at 0x0CC and 0x0F8 each cover
       both header strides of their reference. */
    static const VX_U32 au32Clear[] = {0x064, 0x068, 0x06C, 0x070, 0x074, 0x0B8, 0x0BC, 0x0C4,
                                       0x0C8, 0x0CC, 0x0E4, 0x0E8, 0x0F0, 0x0F4, 0x0F8};
    const H264eFrame *r0 = c->pReorderRef[0], *r1 = c->pReorderRef[1];
    VX_U32 i;

    /* An IDR picture uses no reference, so the clear is all it needs. It returns before reference
       0 is looked at, so pReorderRef may be null here. */
    if (H264E_IS_IDR(c->u32PicType)) {
        for (i = 0; i < sizeof(au32Clear) / sizeof(au32Clear[0]); i++) {
            H264E_W32(b, au32Clear[i], 0);
        }
        return;
    }
    /* If osal_panic returns, the null check below still keeps a missing reference 0 from being
       dereferenced. In that case this function leaves every reference field as it was. */
    H264E_ASSERT_TEXT(r0 != VX_NULL, "pstCtx->pReorderRef[0]!= VX_NULL");
    if (r0 == VX_NULL) {
        return;
    }
    H264eDrvRef(b, &s_astRefOff[0], r0);
    /* Reference 0's TMV address goes to 0x034. The reconstructed picture's TMV address is written
       to 0x030 by H264E_DRV_UpdateRegConfigParam. */
    H264E_W32(b, 0x034, r0->u32TmvAddr);
    H264E_W32(b, 0x06C, 0);
    H264E_W32(b, 0x070, 0);
    H264E_W32(b, 0x074, 0);
    /* These slots hold 15 and 31, set by H264E_DRV_UpdateRegConfigParam just before this call. The
       fields are 6 and 7 bits wide, so both values fit without truncation. */
    H264E_F8(b, 0x012, 5, 0, c->au32RegCfg[6]);
    H264E_F8(b, 0x010, 6, 0, c->au32RegCfg[7]);
    /* Without reference 1 its fields keep their values: register image bit 14 tells the engine. */
    if (r1 != VX_NULL) {
        H264eDrvRef(b, &s_astRefOff[1], r1);
    }
}

/* Copies the slice-header bit strings prepared in stHwSlcHdr as whole words, then writes their
   lengths into narrow fields. */
static VX_VOID H264eDrvStrings(VX_U8 *b, const H264eChnCtx *c)
{
    const H264eHwSlcHdr *h = &c->stHwSlcHdr;
    VX_U32 i;

    /* The header string takes four words at 0x100..0x10C. The reorder and mark strings take two
       words each, at 0x110/0x114 and 0x118/0x11C. */
    for (i = 0; i < 4; i++) {
        H264E_W32(b, 0x100 + 4 * i, h->au32Hdr[i]);
    }
    for (i = 0; i < 2; i++) {
        H264E_W32(b, 0x110 + 4 * i, h->au32Reorder[i]);
        H264E_W32(b, 0x118 + 4 * i, h->au32Mark[i]);
    }
    /* Lengths are truncated to their fields: the header length to 7 bits (0..127), and the reorder
       and mark lengths to 6 bits (0..63). */
    H264E_F8(b, 0x122, 6, 0, h->u32HdrLen);
    H264E_F8(b, 0x121, 5, 0, h->u32ReorderLen);
    H264E_F8(b, 0x120, 5, 0, h->u32MarkLen);
    /* The SVC prefix is shifted left by one, so its low 24 bits land in bits 24..1. Bit 0 is set
       only for profile 3. Each is a separate read-modify-write, so neither clears the other. */
    H264E_F32(b, 0x124, 24, 1, h->u32SvcPrefix);
    H264E_F32(b, 0x124, 0, 0, c->stAttr.u32Profile == 3 ? 1 : 0);
    /* The refresh string set is written only on an intra-refresh picture with bIsliceEn set. On
       other frames 0x128..0x14A keep whatever was written last. */
    if (c->stIntraRefresh.bIsliceEn && c->bIntraRefreshPic) {
        /* string 4 in four words, an empty middle string, string 5 in two */
        for (i = 0; i < 4; i++) {
            H264E_W32(b, 0x128 + 4 * i, h->au32IHdr[i]);
        }
        H264E_W32(b, 0x138, 0);
        H264E_W32(b, 0x13C, 0);
        H264E_W32(b, 0x140, h->au32IMark[0]);
        H264E_W32(b, 0x144, h->au32IMark[1]);
        H264E_F8(b, 0x14A, 6, 0, h->u32IHdrLen);
        H264E_F8(b, 0x149, 5, 0, 0);
        H264E_F8(b, 0x148, 5, 0, h->u32IMarkLen);
    }
}

/* Entropy and transform settings come into force at IDR and refresh-start frames. */
static VX_VOID H264eDrvTakeCoding(VX_U8 *b, H264eChnCtx *c)
{
    /* Slots 1, 2, 4 and 5 are read by H264E_DRV_WriteRegs. Between IDR and refresh-start frames
       they keep the last values taken, so changes in stEntropy and stTrans wait for the next such
       frame. */
    c->au32RegCfg[1] = c->stEntropy.u32EntropyEncModeI;
    c->au32RegCfg[2] = c->stEntropy.u32EntropyEncModeP;
    /* The signed offset ends up in 5-bit fields: -2 becomes 0xFFFFFFFE here and 0x1E once
       truncated. */
    c->au32RegCfg[5] = (VX_U32)c->stTrans.chroma_qp_index_offset;
    c->au32RegCfg[4] = c->stTrans.InterTransMode;
    H264E_F8(b, 0x049, 4, 4, c->stEntropy.cabac_stuff_en);
    H264E_F8(b, 0x048, 5, 4, c->stEntropy.cabac_init_idc);
    H264E_F8(b, 0x048, 1, 0, c->stSlcHdr.nal_ref_idc);
}

/* Computes a macroblock window starting at start and len macroblocks long, around the refresh
   position Q. Take W=120, T=8160, R=1 (so S=120) and Q=1200: start=1080 and
   len=min(1320,8160)-1080=240. With Q=0, start=0 and len=120. */
static VX_VOID H264eDrvRefreshWindow(VX_U8 *b, H264eChnCtx *c)
{
    VX_U32 R = H264E_REFRESH_LINES(c), W = c->u32MbWidth, T = c->u32MbTotal, Q = c->u32RefreshPos;
    VX_U32 S = R * W, start = 0, len = 0;

    if (c->stIntraRefresh.bIntraRefreshEn && c->stRefState.enRefType == 2) {
        /* The window starts one macroblock row before Q. It starts at 0 when Q is within the first
           row or at or past the end. When Q>=T the length is also 0. */
        start = (Q >= T || Q <= W) ? 0 : Q - W;
        len = (Q >= T) ? 0 : ((Q + S < T) ? Q + S : T) - start;
        /* At the start of a refresh cycle with bIsliceEn, this replaces the slice-split fields at
           0x204/0x206 that the caller wrote from stSliceSplit. It sets both split bits and uses
           one slice per R rows. H264E_REFRESH_LINES keeps R at 1 or more, so R-1 does not wrap. */
        if (Q == 0 && c->stIntraRefresh.bIsliceEn && c->bIntraRefreshPic) {
            H264E_F8(b, 0x206, 1, 0, 3);
            H264eDrvWr(b, 0x204, 2, R - 1);
            H264E_F8(b, 0x020, 0, 0, 1);
            H264E_F16(b, 0x020, 8, 1, 0);
        } else {
            /* Window start and length are written as 18-bit macroblock counts. On a refresh start
               these fields keep what earlier frames left in them. */
            H264E_F8(b, 0x020, 0, 0, 0);
            H264E_F32(b, 0x028, 17, 0, start);
            H264E_F32(b, 0x02C, 17, 0, len);
        }
        /* A nonzero start requires Q>W, so Q/W is at least 1 and the pixel row never goes
           negative. For example Q=1200 and W=120 gives row 10, so 144. */
        if (start != 0 && len != 0) {
            H264E_F8(b, 0x025, 5, 5, 1);
            H264E_F16(b, 0x024, 12, 0, (Q / W) * 16 - 16);
        } else {
            H264E_F8(b, 0x025, 5, 5, 0);
            H264E_F16(b, 0x024, 12, 0, 0);
        }
    } else {
        H264E_F8(b, 0x025, 5, 5, 0);
        H264E_F16(b, 0x024, 12, 0, 0);
    }
    /* Slots 33 and 34 keep the window, or zeros when intra refresh is off or enRefType is not 2. */
    c->au32RegCfg[33] = start;
    c->au32RegCfg[34] = len;
}

static VX_VOID H264E_DRV_UpdateRegConfigParamUnusual(H264eChnCtx *c, VX_U8 *b)
{
    /* Each of these four words is filled with all ones, and the word after it with 7. */
    static const VX_U32 au32Ff[] = {0x260, 0x268, 0x270, 0x278};
    const H264eIntraPredCfg *ip = &c->stIntraPred;
    VX_U32 idr = H264E_IS_IDR(c->u32PicType), i;

    H264E_F8(b, 0x209, 1, 0, c->stDblk.disable_deblocking_filter_idc);
    H264E_F8(b, 0x208, 7, 4, (VX_U32)c->stDblk.slice_alpha_c0_offset_div2);
    H264E_F8(b, 0x208, 3, 0, (VX_U32)c->stDblk.slice_beta_offset_div2);
    H264E_F8(b, 0x224, 1, 1, c->stInterPred.bInter8x8PredEn);
    if (idr || c->bIntraRefreshPic) {
        /* Bit 0 allows NxN intra unless IntraTransMode is 2, and bit 1 allows it unless the mode
           is 1. Bit 2 follows 16x16 and bit 3 is always set. For example NxN on, mode 1 and 16x16
           on gives 1|4|8 = 13. */
        VX_U32 m = ((ip->IntraNxNPredEn && c->stTrans.IntraTransMode != 2) ? 1u : 0u) |
                   ((ip->IntraNxNPredEn && c->stTrans.IntraTransMode != 1) ? 2u : 0u) |
                   (ip->Intra16x16PredEn ? 4u : 0u) | 8u;
        /* Only an IDR sets 0x211 to all ones and clears bit 5 of 0x210. Refresh-start frames
           update only the intra fields below. */
        if (idr) {
            b[0x211] = 0xFF;
            H264E_F8(b, 0x210, 5, 5, 0);
        }
        H264E_F8(b, 0x210, 4, 4, ip->bIpcm);
        H264E_F8(b, 0x210, 3, 0, m);
        H264E_F8(b, 0x214, 3, 3, ip->constrained_intra_pred_flag);
        H264E_F8(b, 0x240, 0, 0, ip->constrained_intra_pred_flag);
    }
    H264E_F8(b, 0x214, 2, 2, 0);
    H264E_F8(b, 0x214, 4, 4, c->stInterPred.bExtedgeEn);
    H264E_W32(b, 0x218, 0x00F401F4u);
    H264E_W32(b, 0x220, 0x05050F0Fu);
    b[0x248] = b[0x249] = b[0x250] = b[0x251] = b[0x252] = 0;
    H264E_W32(b, 0x228, 0);
    H264E_W32(b, 0x230, 0);
    H264E_W32(b, 0x24C, 13);
    for (i = 0; i < 4; i++) {
        H264E_W32(b, au32Ff[i], 0xFFFFFFFFu);
        H264E_W32(b, au32Ff[i] + 4, 7);
    }
    /* This runs after the caller has zeroed 0x024 and set the slice-split fields, so the window
       and any refresh-start split override them for this frame. */
    H264eDrvRefreshWindow(b, c);
    /* Flushes only 0x200..0x27F. The window words at 0x020..0x02F are flushed by the caller's
       final flush, which comes after this call. */
    vxl_mmb_flush_dcache_byaddr(b + 0x200, c->u32NodePhyAddr + 0x200, 0x80);
}

/* Builds the frame's configuration block. It does nothing without a context, a block or picture
   info. Order matters: slots 6/7 are set before H264eDrvRefFields reads them, and the IDR and
   refresh branches run before H264E_DRV_UpdateRegConfigParamUnusual. Slot 32 is set before
   H264E_DRV_WriteRegs reads it. */
VX_VOID H264E_DRV_UpdateRegConfigParam(VX_S32 s32Chn)
{
    H264eChnCtx *c = H264E_CTX(s32Chn);
    const VIDEO_FRAME_S *src;
    const H264eFrame *rcn;
    VX_U8 *b;
    VX_U32 idr, comp, grey;

    if (c == VX_NULL || c->pNodeVirAddr == VX_NULL || c->pstPicInfo == VX_NULL) {
        return;
    }
    b = (VX_U8 *)c->pNodeVirAddr;
    src = &c->pstPicInfo->stFrame.stVFrame;
    rcn = c->pstRcnPic;
    idr = H264E_IS_IDR(c->u32PicType);
    /* Any nonzero compression mode counts as compressed. It selects 10 in bits 9..6 of 0x004 and
       the source header addresses. */
    comp = src->enCompressMode != 0;

    c->au32RegCfg[6] = 15;
    c->au32RegCfg[7] = 31;
    H264E_W32(b, 0x084, src->u32PhyAddr[0]);
    H264E_W32(b, 0x088, src->u32PhyAddr[1]);
    /* Clearing the whole word first leaves only the fields set below nonzero. Bits 13..10 get 1,
       and bit 14 is set for a non-reference picture (nal_ref_idc 0). */
    H264E_W32(b, 0x004, 0);
    H264E_F32(b, 0x004, 9, 6, comp ? 10 : 0);
    H264E_F8(b, 0x005, 5, 2, 1);
    H264E_F8(b, 0x005, 6, 6, c->stSlcHdr.nal_ref_idc == 0 ? 1 : 0);
    H264E_W32(b, 0x060, (VX_U32)c->stPoc.s32Poc);
    H264E_W32(b, 0x090, comp ? src->u32HeaderPhyAddr[0] : 0);
    H264E_W32(b, 0x094, comp ? src->u32HeaderPhyAddr[1] : 0);
    /* Without a reconstructed picture, its addresses and strides keep the previous frame's values. */
    if (rcn != VX_NULL) {
        H264E_W32(b, 0x0A0, rcn->stPic.au32PhyAddr[0]);
        H264E_W32(b, 0x0A4, rcn->stPic.au32PhyAddr[1]);
        H264E_W32(b, 0x0D4, rcn->u32PmeAddr);
        H264E_W32(b, 0x09C, rcn->u32PmeInfoAddr);
        H264E_W32(b, 0x030, rcn->u32TmvAddr);
        H264E_W32(b, 0x0AC, rcn->stPic.au32HeaderPhyAddr[0]);
        H264E_W32(b, 0x0B0, rcn->stPic.au32HeaderPhyAddr[1]);
        H264eDrvWr(b, 0x0B4, 2, rcn->stPic.au32HeaderStride[0]);
        H264eDrvWr(b, 0x0A8, 2, rcn->stPic.au32Stride[0]);
        H264eDrvWr(b, 0x0AA, 2, rcn->stPic.au32Stride[1]);
    }
    /* Writes only when bLowPowerChanged is 1, and flushes the whole block itself. */
    H264E_DRV_UpdateLowerPowerCfg(s32Chn);
    H264eDrvRefFields(b, c);
    H264eDrvWr(b, 0x09A, 2, src->u32Stride[0]);
    H264eDrvWr(b, 0x098, 2, src->u32Stride[1]);
    /* Both B GOP modes put 1 at 0x078 and 3 at 0x014. Every other mode zeroes both. */
    if (c->stGopAttr.enGopMode == H264E_GOPMODE_BMODE || c->stGopAttr.enGopMode == H264E_GOPMODE_LOWDELAYB) {
        H264E_W32(b, 0x078, 1);
        H264E_W32(b, 0x014, 3);
    } else {
        H264E_W32(b, 0x078, 0);
        H264E_W32(b, 0x014, 0);
    }
    H264eDrvStrings(b, c);
    H264E_W32(b, 0x07C, 0);
    if (c->u32PicType == H264E_PIC_B) {
        H264E_F8(b, 0x07C, 7, 6, 2);
    }
    H264E_F16(b, 0x018, 9, 5, 16);
    H264E_F16(b, 0x018, 4, 0, 16);
    /* An IDR takes the coding settings, sets bit 0 of 0x04C, stores the channel number and latches
       colour-to-grey. A refresh start takes only the coding settings and leaves 0x04C, 0x04E and
       the window to H264eDrvRefreshWindow. Other frames clear the refresh bits and the window. */
    if (idr) {
        H264eDrvTakeCoding(b, c);
        H264E_F8(b, 0x04C, 0, 0, 1);
        b[0x04E] = (VX_U8)s32Chn;
        H264E_W32(b, 0x008, 0);
        /* A colour-to-grey change takes effect only here, so frames between IDRs keep the value
           latched at the last one. */
        c->bColor2GreyInForce = c->stColor2Grey.bColor2GreyEn;
    } else if (c->bIntraRefreshPic) {
        H264eDrvTakeCoding(b, c);
    } else {
        H264E_F16(b, 0x020, 8, 0, 0);
        b[0x04E] = (VX_U8)s32Chn;
        H264E_F8(b, 0x04C, 0, 0, 0);
        H264E_F8(b, 0x048, 1, 0, c->stSlcHdr.nal_ref_idc);
        H264E_F32(b, 0x028, 17, 0, 0);
        H264E_F32(b, 0x02C, 17, 0, 0);
    }
    grey = src->enPixelFormat == H264E_PIXEL_FORMAT_GREY ? 1u : c->bColor2GreyInForce;
    H264E_F8(b, 0x009, 6, 6, grey);
    H264E_F8(b, 0x01A, 4, 4, grey);
    /* Word 3 + 20 is the last word of the first OSD region record. Region records start at word 3
       and take 21 words each, as H264eDrvUpdateOsd reads them. */
    H264E_F8(b, 0x00B, 6, 6,
             (c->pu32OsdRefresh != VX_NULL && c->pu32OsdRefresh[2] != 0 && c->pu32OsdRefresh[3 + 20] == 5) ? 1 : 0);
    H264E_F8(b, 0x206, 1, 1, c->stSliceSplit.bSplitEnable);
    H264E_F8(b, 0x206, 0, 0, c->stSliceSplit.SplitMode);
    H264eDrvWr(b, 0x204, 2, c->stSliceSplit.SliceSize - 1);
    /* This per-frame value replaces the 0x1FF written at initialisation. */
    H264eDrvWr(b, 0x820, 2, 372);
    H264E_W32(b, 0x024, 0);
    H264E_F16(b, 0x00A, 11, 4, 0);
    H264E_F8(b, 0x00B, 4, 4, 0);
    H264E_W32(b, 0x080, 0);
    /* Width and height are stored minus one in 13 bits, so 1920 is stored as 1919. */
    H264E_F16(b, 0x000, 12, 0, src->u32Width - 1);
    H264E_F16(b, 0x002, 12, 0, src->u32Height - 1);
    /* Sets bits 21..8 to 2, then overwrites the low byte with 31 directly. */
    H264E_F32(b, 0x840, 21, 8, 2);
    b[0x840] = 31;
    /* The 64-bit PTS is split into its low word at 0x050 and its high word at 0x054. */
    H264E_W32(b, 0x050, (VX_U32)src->u64PTS);
    H264E_W32(b, 0x054, (VX_U32)(src->u64PTS >> 32));
    H264E_W32(b, 0x058, 0);
    H264E_W32(b, 0x05C, 0);
    c->au32RegCfg[32] = 1;
    H264E_DRV_UpdateRegConfigParamUnusual(c, b);
    vxl_mmb_flush_dcache_byaddr(b, c->u32NodePhyAddr, 0x180);
}
