/* /proc "h264e": module parameters and the state of every channel. Holds the
 * creation semaphore throughout; channel fields are read without their locks. */
#include "h264e.h"

/* Only the value 1 prints "Y"; every other value, including other nonzero ones such as 2, prints
   "N". */
static const VX_CHAR *H264eBool(VX_U32 b)
{
    return b == 1 ? "Y" : "N";
}

/* Out-of-range profiles fall back to "base", so a value of 7 prints the same as 0. */
static const VX_CHAR *H264eProfileName(VX_U32 p)
{
    static const VX_CHAR *const names[] = {"base", "mp", "hp", "svc-t"};
    return p < 4 ? names[p] : "base";
}

/* Values 5 and above print as "NormalP", so they cannot be told apart from 0 in the table. */
static const VX_CHAR *H264eGopName(VX_U32 g)
{
    static const VX_CHAR *const names[] = {"NormalP", "DualP", "SmartP", "Bmode", "LowdelayB"};
    return g < 5 ? names[g] : "NormalP";
}

/* Any value of 3 or more prints "all", the same as 0. */
static const VX_CHAR *H264eTransName(VX_U32 t)
{
    static const VX_CHAR *const names[] = {"all", "4x4", "8x8"};
    return t < 3 ? names[t] : "all";
}

/* Only 1 reports "cabac"; 0 and every other value report "cavlc". */
static const VX_CHAR *H264eEntropyName(VX_U32 e)
{
    return e == 1 ? "cabac" : "cavlc";
}

/* Expands to a for loop whose body is an if, so the braced block after each use runs only for
   channels whose context exists; i and c must be declared by the caller, and c holds that
   channel's context inside the block. */
#define FOR_EACH_CHN(i, c) \
    for (i = 0; i < H264E_MAX_CHN_NUM; i++) \
        if ((c = H264E_CTX(i)) != VX_NULL)

VX_S32 H264eProcShow(osal_proc_entry_t *s)
{
    H264eChnCtx *c;
    VX_S32 i;

    /* The creation semaphore is held for every table below; if the wait is interrupted, -512 is
       returned before any output and the semaphore is not released. */
    if (osal_down_interruptible(&g_stH264eSem) != 0) {
        return -512;
    }
    osal_seq_printf(s, "\n[H264E] Version: [VX8800_MPP_V1.0.5.0 B040 Release], Build Time[Nov 12 2018, 12:32:28]\n\n");

    osal_seq_printf(s, "-----MODULE PARAM--------------------------------------------------------------\n");
    osal_seq_printf(s, " %22s %18s %18s %18s%18s%12s\n", "H264eOneStreamBuffer", "H264eVBSource", "H264ePowerSaveEn",
                    "H264eMiniBufMode", "H264eRcnEqualRef", "bQpHstgrmEn");
    /* Each value must line up with the header printed just above, so changing a column means
       editing both format strings together. */
    osal_seq_printf(s, " %22d %18d %18d %18d%18d%12d\n", H264eOneStreamBuffer, H264eVBSource, H264ePowerSaveEn,
                    H264eMiniBufMode, H264eRcnEqualRef, g_bH264QpHstgrmEn);

    osal_seq_printf(s, "-----CHN ATTR------------------------------------------------------------------\n");
    osal_seq_printf(s, "%7s%10s%10s%10s%10s%10s%8s%10s%10s%10s%12s\n", "ID", "MaxWidth", "MaxHeight", "Width", "Height",
                    "profile", "C2GEn", "BufSize", "ByFrame", "GopMode", "MaxStrCnt");
    /* Channel ids with no context are skipped, so the ID column can have gaps, and a channel
       created after one table can still appear in another. */
    FOR_EACH_CHN(i, c)
    {
        osal_seq_printf(s, "%7d%10d%10d%10d%10d%10s%8s%10d%10s%10s%12d\n", i, c->stAttr.u32MaxPicWidth,
                        c->stAttr.u32MaxPicHeight, c->stAttr.u32PicWidth, c->stAttr.u32PicHeight,
                        H264eProfileName(c->stAttr.u32Profile), H264eBool(c->stColor2Grey.bColor2GreyEn),
                        c->stAttr.u32BufSize, H264eBool(c->stAttr.bByFrame), H264eGopName(c->stGopAttr.enGopMode),
                        c->u32MaxStreamCnt);
    }
    osal_seq_printf(s, "\n");

    osal_seq_printf(s, "-----PICTURE INFO--------------------------------------------------------------\n");
    osal_seq_printf(s, "%7s%14s%14s%12s%12s%12s%12s%12s%12s\n", "ID", "EncdStart", "EncdSucceed", "Lost", "Disc",
                    "Pskip", "Recode", "RlsStr", "UnrdStr");
    FOR_EACH_CHN(i, c)
    {
        /* Raw per-channel counters, printed as they stand with no reset, so each read shows totals
           since those fields were last cleared. */
        osal_seq_printf(s, "%7d%14d%14d%12d%12d%12d%12d%12d%12d\n", i, c->u32StartCnt, c->u32SuccessCnt, c->u32LostCnt,
                        c->u32DiscardCnt, c->u32PskipCnt, c->u32RecodeCnt, c->u32FramesReleased, c->u32FramesInRing);
    }
    osal_seq_printf(s, "\n");

    osal_seq_printf(s, "-----STREAM BUFFER-------------------------------------------------------------\n");
    osal_seq_printf(s, "     %-7s%-12s%-12s%-12s%-12s%-12s%-12s%-12s\n", "ID", "Base", "RdTail", "RdHead", "WrTail",
                    "WrHead", "DataLen", "BufFree");
    FOR_EACH_CHN(i, c)
    {
        /* Dereferenced without a null check, so every channel with a context must already have its
           control block set. */
        const VALG_CB *cb = c->pstCB;
        /* DataLen wraps the write tail around the read head: with BufLen 1000, RdHead 900 and
           WrTail 100 it gives (100+1000-900)%1000 = 200. */
        osal_seq_printf(s, "     %-7d0x%-10x0x%-10x0x%-10x0x%-10x0x%-10x%-12d%-12d\n", i,
                        VX_ADDR_TO_U32(c->pu8BufVirAddr), cb->u32RdTail, cb->u32RdHead, cb->u32WrTail, cb->u32WrHead,
                        (cb->u32WrTail + cb->u32BufLen - cb->u32RdHead) % cb->u32BufLen, H264eRingFree(cb));
    }
    osal_seq_printf(s, "\n");

    osal_seq_printf(s, "-----RefParam INFO--------------------------------------------------------------\n");
    osal_seq_printf(s, "%7s%12s%12s%12s%18s%18s\n", "ID", "EnPred", "Base", "Enhance", "UsedFrame", "MaxUsedFrame");
    FOR_EACH_CHN(i, c)
    {
        /* Prints the user-set stRefParam, not the working copy used for the stream information;
           UsedFrame and MaxUsedFrame are the values kept by H264eGetRcnPic and H264eSetRcnOutPic. */
        osal_seq_printf(s, "%7d%12s%12u%12u%18d%18d\n", i, H264eBool(c->stRefParam.bEnablePred), c->stRefParam.u32Base,
                        c->stRefParam.u32Enhance, c->stDpb.s32FrameInUse, c->stDpb.s32MaxFrameInUse);
    }
    osal_seq_printf(s, "\n");

    osal_seq_printf(s, "-----Attach PoolId INFO--------------------------------------------------------------\n");
    osal_seq_printf(s, "%7s%12s\n", "ID", "PoolId");
    FOR_EACH_CHN(i, c)
    {
        /* Rows appear only in user-VB mode (source 2) for channels that have a pool in slot 0, so
           this table is often empty. */
        if (H264eVBSource == 2 && c->as32PoolId[0] != -1) {
            osal_seq_printf(s, "%7d%12u\n", i, (VX_U32)c->as32PoolId[0]);
        }
    }
    osal_seq_printf(s, "\n");

    osal_seq_printf(s, "-----ROIBG INFO------------------------------------------------------------------\n");
    osal_seq_printf(s, "%7s%10s%10s\n", "ID", "BgSrcFr", "BgTarFr");
    FOR_EACH_CHN(i, c)
    {
        osal_seq_printf(s, "%7d%10d%10d\n", i, c->stRoiBg.s32BgSrcFrmRate, c->stRoiBg.s32BgTarFrmRate);
    }
    osal_seq_printf(s, "\n");

    osal_seq_printf(s, "-----Syntax INFO1--------------------------------------------------------------\n");
    osal_seq_printf(s, "%7s%10s%10s%10s%15s%10s%15s%10s\n", "ID", "SlcspltEn", "Slcmode", "Slcsize", "IntraRefresh",
                    "enIslice", "RefreshLine", "QpOfIDR");
    FOR_EACH_CHN(i, c)
    {
        const H264eIntraRefreshCfg *ir = &c->stIntraRefresh;
        /* Slice mode and size mean something only when splitting is on; otherwise "N/A" strings
           are printed, so the two format strings differ in their third and fourth conversions. */
        if (c->stSliceSplit.bSplitEnable) {
            /* SplitMode 0 prints "ByteNum"; any other value prints "MbLine". */
            osal_seq_printf(s, "%7d%10s%10s%10d%15s%10s%15d%10d\n", i, "Y",
                            c->stSliceSplit.SplitMode == 0 ? "ByteNum" : "MbLine", c->stSliceSplit.SliceSize,
                            H264eBool(ir->bIntraRefreshEn), H264eBool(ir->bIsliceEn), ir->u32RefreshLine,
                            ir->u32QpOfIdr);
        } else {
            osal_seq_printf(s, "%7d%10s%10s%10s%15s%10s%15d%10d\n", i, "N", "N/A", "N/A",
                            H264eBool(ir->bIntraRefreshEn), H264eBool(ir->bIsliceEn), ir->u32RefreshLine,
                            ir->u32QpOfIdr);
        }
    }
    osal_seq_printf(s, "\n");

    osal_seq_printf(s, "-----Inter & Intra prediction INFO---------------------------------------------\n");
    osal_seq_printf(s, "%7s%10s%8s%8s%8s%8s%8s%8s%8s%8s%8s%8s\n", "ID", "profile", "HWsize", "VWsize", "P16x16",
                    "P16x8", "P8x16", "P8x8", "MvExt", "I16x16", "Inxn", "Ipcm");
    FOR_EACH_CHN(i, c)
    {
        const H264eInterPredCfg *p = &c->stInterPred;
        osal_seq_printf(s, "%7d%10s%8d%8d%8s%8s%8s%8s%8s%8s%8s%8s\n", i, H264eProfileName(c->stAttr.u32Profile),
                        p->u32HWSize, p->u32VWSize, H264eBool(p->bInter16x16PredEn), H264eBool(p->bInter16x8PredEn),
                        H264eBool(p->bInter8x16PredEn), H264eBool(p->bInter8x8PredEn), H264eBool(p->bExtedgeEn),
                        H264eBool(c->stIntraPred.Intra16x16PredEn), H264eBool(c->stIntraPred.IntraNxNPredEn),
                        H264eBool(c->stIntraPred.bIpcm));
    }
    osal_seq_printf(s, "\n");

    osal_seq_printf(s, "-----Syntax INFO2--------------------------------------------------------------\n");
    osal_seq_printf(s, "%7s%10s%10s%10s%10s%8s%8s%8s%6s%10s%8s%8s\n", "ID", "profile", "EntrpyI", "EntrpyP",
                    "EntrpyB", "Itrans", "Ptrans", "QMatrix", "POC", "DblkIdc", "alpha", "beta");
    FOR_EACH_CHN(i, c)
    {
        /* The deblocking offsets are printed as stored, still in their div2 form, and the POC type
           is printed as a number rather than a name. */
        osal_seq_printf(s, "%7d%10s%10s%10s%10s%8s%8s%8s%6d%10d%8d%8d\n", i, H264eProfileName(c->stAttr.u32Profile),
                        H264eEntropyName(c->stEntropy.u32EntropyEncModeI),
                        H264eEntropyName(c->stEntropy.u32EntropyEncModeP),
                        H264eEntropyName(c->stEntropy.u32EntropyEncModeB), H264eTransName(c->stTrans.IntraTransMode),
                        H264eTransName(c->stTrans.InterTransMode), H264eBool(c->stTrans.bScalingListValid),
                        c->stPoc.pic_order_cnt_type, c->stDblk.disable_deblocking_filter_idc,
                        c->stDblk.slice_alpha_c0_offset_div2, c->stDblk.slice_beta_offset_div2);
    }
    osal_seq_printf(s, "\n");

    /* This is the only release, so any early return added after the semaphore is taken must also
       call osal_up. */
    osal_up(&g_stH264eSem);
    return 0;
}
