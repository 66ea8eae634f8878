/* The H.264 encoder driver: module-wide state, log and check helpers, and the
 * operations shared between its files. */
#ifndef H264E_H
#define H264E_H

#include "h264e_ctx.h"
#include "h264e_err.h"
#include "vx_base.h"
#include "vx_osal.h"
#include "vx_peer.h"

#define H264E_VER_MAGIC 20181105u
#define H264E_VB_USER 6u
#define H264E_RING_LOG_MOD 18

/* ---- module-wide state ---- */
extern H264eChnCtx *g_pstH264EContext[H264E_MAX_CHN_NUM];
/* Table entries are read without the semaphore by every operation: loads and the
 * publication are single, ordered accesses (the kernel's READ_ONCE/WRITE_ONCE). */
#define H264E_CTX(chn) __atomic_load_n(&g_pstH264EContext[(chn)], __ATOMIC_ACQUIRE)
/* Pairs with the acquire load in H264E_CTX: a reader that sees the new pointer also sees
   everything written into the context before publication. Storing VX_NULL makes every later
   H264E_CTX return VX_NULL. */
#define H264E_CTX_PUBLISH(chn, p) __atomic_store_n(&g_pstH264EContext[(chn)], (p), __ATOMIC_RELEASE)
extern VX_U32 u32H264eChnUniqeIndex[H264E_MAX_CHN_NUM];
extern VX_U32 u32H264IntraUpdateIndex[H264E_MAX_CHN_NUM];
extern osal_semaphore_t g_stH264eSem;
extern VX_U32 H264eOneStreamBuffer;
extern VX_U32 H264eVBSource;
extern VX_U32 H264eRcnEqualRef;
extern VX_U32 H264eMiniBufMode;
extern VX_U32 H264ePowerSaveEn;
extern VX_U32 g_bH264QpHstgrmEn;
extern VX_U32 g_bVeduPowerSaveEn;
/* The definition must have exactly 72 slots. */
extern const VX_EXPORT_FN s_stExportFuncs[72];

/* ---- logging: the driver's prefix line, then the message, at one level ---- */
#define H264E_TRACE(level, ...)                                                                        \
    do {                                                                                               \
        VX_LOG((level), VX_ID_H264E, "[Func]:%s [Line]:%d [Info]:", __FUNCTION__, __LINE__);            \
        VX_LOG((level), VX_ID_H264E, __VA_ARGS__);                                                     \
    } while (0)
/* Each use emits two log calls at the same level: the function and line prefix, then the message. */
#define H264E_ERR(...) H264E_TRACE(3, __VA_ARGS__)
#define H264E_WARN(...) H264E_TRACE(4, __VA_ARGS__)

/* A broken internal invariant is reported and the operation carries on. */
#define H264E_ASSERT(cond)                                                                 \
    do {                                                                                   \
        if (!(cond)) osal_panic("ASSERT %s %s %d %s\n", __FILE__, __FUNCTION__, __LINE__, #cond); \
    } while (0)

/* The same, reporting the condition as the driver's sources spell it. */
#define H264E_ASSERT_TEXT(cond, text)                                                      \
    do {                                                                                   \
        if (!(cond)) osal_panic("ASSERT %s %s %d %s\n", __FILE__, __FUNCTION__, __LINE__, text); \
    } while (0)

/* The unsigned cast makes a negative ID huge, so one comparison rejects both: -1 becomes
   0xFFFFFFFF. Like the other checks, it returns from the enclosing function, so it fits only
   functions returning VX_S32 codes. */
#define H264E_CHECK_CHN(chn)                                                                      \
    do {                                                                                          \
        if ((VX_U32)(chn) >= H264E_MAX_CHN_NUM) {                                                 \
            H264E_ERR("h264e chn id (%d) error! Should be   in [%d,%d]!\n", (chn), 0, H264E_MAX_CHN_NUM); \
            return VX_ERR_H264E_INVALID_CHNID;                                                    \
        }                                                                                         \
    } while (0)
/* Indexes the table without a bounds check, so H264E_CHECK_CHN must come first. */
#define H264E_CHECK_EXIST(chn)                                    \
    do {                                                          \
        if (H264E_CTX(chn) == VX_NULL) {                \
            H264E_ERR("h264e chn(%d) not exist!\n", (chn));       \
            return VX_ERR_H264E_UNEXIST;                          \
        }                                                         \
    } while (0)
#define H264E_CHECK_PTR(p)                                                                        \
    do {                                                                                          \
        if ((p) == VX_NULL) {                                                                     \
            H264E_ERR("function : %s ,line : %d :NULL pointer occur!\n", __FUNCTION__, __LINE__); \
            return VX_ERR_H264E_NULL_PTR;                                                         \
        }                                                                                         \
    } while (0)

/* Rounds up to a multiple of a using integer division, so a must be nonzero. For example (100,16)
   gives 112 and (10,3) gives 12. */
#define H264E_ALIGN_UP(x, a) ((((x) + (a)-1) / (a)) * (a))

/* Peer export tables, called by slot. */
#define H264E_PEER(id, slot, type) ((type)CMPI_GetModuleFuncById(id)[slot])

/* ---- module frame ---- */
VX_S32 H264E_ModInit(VX_VOID);
VX_VOID H264E_ModExit(VX_VOID);
VX_S32 H264E_Init(VX_VOID *pArgs);
VX_VOID H264E_Exit(VX_VOID);
VX_U32 H264E_GetVerMagic(VX_VOID);
VX_S32 H264E_SetModPara(const H264eModParam *pstPara);
VX_S32 H264E_GetModPara(H264eModParam *pstPara);

/* ---- channel lifecycle ---- */
VX_S32 H264E_CreateChn(VX_S32 s32Chn, const H264eChnCreateInfo *pstInfo);
VX_S32 H264E_DestroyChn(VX_S32 s32Chn);
VX_S32 H264E_ResetChn(VX_S32 s32Chn);
VX_S32 H264E_SysResetChn(VX_S32 s32Chn);
VX_S32 H264E_SetChnAttr(VX_S32 s32Chn, const H264eChnCreateInfo *pstInfo);
VX_S32 H264E_GetChnAttr(VX_S32 s32Chn, H264eChnAttr *pstAttr, H264eGopAttr *pstGop);
VX_S32 H264E_CheckChnAttr(VX_S32 s32Chn, const H264eChnAttr *pstAttr, const H264eGopAttr *pstGop);
VX_S32 H264E_InitGopModeAttr(VX_S32 s32Chn, const H264eGopAttr *pstGop);
VX_S32 H264eCheckChnAttr(const H264eChnAttr *pstAttr, VX_U32 enGopMode);
VX_S32 H264eCheckChnGopAttr(const H264eChnAttr *pstAttr, const H264eGopAttr *pstGop);
VX_VOID H264E_ParamInit(H264eChnCtx *pstCtx);
const VX_CHAR *H264eGetZone(VX_S32 s32Chn);
VX_S32 H264eCreateRcnPool(H264eChnCtx *pstCtx, VX_S32 s32Chn, const VX_CHAR *pZone, VX_S32 s32NameIdx,
                          VX_S32 s32Slot);
VX_VOID H264eUpdateRefInfo(H264eChnCtx *pstCtx);
VX_S32 H264eCheckSseCfg(VX_S32 s32Chn, const H264eSseCfg *pstCfg);
VX_VOID H264eSetDefaults(H264eChnCtx *pstCtx, VX_BOOL bAll);

/* ---- circular queue ---- */
VX_VOID VALG_QueueInit(VALG_Queue *q, VX_VOID **ppBase, VX_U32 u32Capacity);
VX_S32 VALG_QueuePutToHead(VALG_Queue *q, VX_VOID *p);
VX_S32 VALG_QueuePutToTail(VALG_Queue *q, VX_VOID *p);
VX_VOID *VALG_QueueGetFromTail(VALG_Queue *q);
VX_VOID *VALG_QueueGetFromHead(VALG_Queue *q);
VX_U32 VALG_QueueGetRealLen(const VALG_Queue *q);
VX_S32 VALG_QueueSearchFromTail(const VALG_Queue *q, const VX_VOID *p);

/* ---- stream ring ---- */
VX_VOID H264eRingInit(H264eChnCtx *pstCtx);
VX_BOOL H264eRingConsistent(const VALG_CB *pstCB);
VX_VOID H264eRingCheck(const VALG_CB *pstCB, const VX_CHAR *pFunc, VX_S32 s32Line);
VX_U32 H264eRingFree(const VALG_CB *pstCB);
VX_S32 H264eRingWrite(VALG_CB *pstCB, const VX_VOID *pData, VX_U32 u32Len);
VX_S32 H264eRingWritePacket(H264eChnCtx *pstCtx, const H264eNaluHead *pstHead, const VX_VOID *pData,
                            VX_U32 u32DataLen, VX_U32 u32PadTo);
VX_VOID H264eInitNaluHead(VX_S32 s32Chn, VX_U32 u32PackLen, VX_U32 u32Padding, VX_U8 u8Type,
                          H264eNaluHead *pstHead, VX_U64 u64PTS);
VX_S32 H264E_GetBitStream(VX_S32 s32Chn, H264eStreamDesc *pstDesc);
VX_S32 H264E_PutBitStream(VX_S32 s32Chn, const H264eStreamDesc *pstDesc);
VX_S32 H264E_GetStreamLen(VX_S32 s32Chn);
VX_S32 H264E_InsertUserData(VX_S32 s32Chn, const VX_U8 *pu8UserData, VX_U32 u32Len);
VX_S32 H264E_GetStreamInfo(VX_S32 s32Chn, VX_U32 *pu32Info);
VX_S32 H264E_GetStreamAdvanceInfo(VX_S32 s32Chn, VX_U32 *pu32Info);
VX_S32 H264E_GetStreamBufStat(VX_S32 s32Chn);

/* ---- frame cycle ---- */
VX_S32 H264E_StartOneFrame(VX_S32 s32Chn, H264eFrameStartInfo *pstInfo);
VX_S32 H264E_ConfigRegs(VX_S32 s32Chn, VX_VOID *pRegs, VX_VOID *pFwRecord, VX_VOID *pFwPtr);
VX_S32 H264E_ReadRegs(VX_S32 s32Chn, VX_VOID *pArg, VX_VOID *pReadBack);
VX_S32 H264E_IntProcess(VX_S32 s32Chn, VX_VOID *pArg, H264eIntInfo *pstIntInfo);
VX_VOID H264eUpdateIntraID(VX_S32 s32Chn);
VX_VOID H264eUpdatePocAndRefParam(H264eChnCtx *pstCtx);

/* ---- status view ---- */
VX_S32 H264eProcShow(osal_proc_entry_t *s);

/* ---- bit writer and NAL packaging ---- */
#include "h264e_bits.h"

/* ---- parameter sets ---- */
VX_S32 H264eGetNumRefFrames(const H264eRefParam *pstRef, const H264eGopAttr *pstGop);
VX_S32 H264eGetMaxFrameNum(const H264eRefParam *pstRef);
VX_S32 H264eInitSPS(H264eChnCtx *pstCtx);
VX_VOID H264eSpsCrop(H264eChnCtx *pstCtx);
VX_VOID H264eInitVui(H264eChnCtx *pstCtx);
VX_VOID H264eInitSvc(H264eSps *pstSps);
VX_S32 H264eInitPPSI(H264eChnCtx *pstCtx);
VX_S32 H264eInitPPSP(H264eChnCtx *pstCtx);
VX_U32 H264eEncodeSPS(VX_U8 *pu8Dst, const H264eSps *pstSps, VX_U32 *pu32BitBuf, const H264eTransCfg *pstTrans);
VX_U32 H264eEncodePPS(VX_U32 u32Profile, VX_U8 *pu8Dst, const H264ePps *pstPps);
VX_VOID Scaling_List8x8(const VX_U8 *pu8List, BS_STREAM_S *pstStream);
VX_S32 H264eDoublePps(const H264eChnCtx *pstCtx);
VX_S32 H264eInitParamSet(H264eChnCtx *pstCtx);
VX_S32 H264eWrStrBufSPSPPS(VX_S32 s32Chn);
extern const VX_U8 au8DefaultIntra8x8Scaling[64];
extern const VX_U8 au8DefaultInter8x8Scaling[64];

/* ---- SEI ---- */
VX_U32 H264eWriteSEI(VX_U8 *pu8Dst, const VX_U8 *pu8Data, VX_U32 u32Len, VX_U32 *pu32OutLen);
VX_S32 H264eWrStrBufSEI(VX_S32 s32Chn, VX_U64 u64PTS);
VX_VOID H264eWrEncryptSEI(VX_S32 s32Chn);
VX_U16 h264eEncrypt(VX_U8 u8Byte, VX_U32 a, VX_U32 b);
VX_U32 H264eRecoveryFrameCnt(const H264eChnCtx *pstCtx);
/* Longest recovery-point SEI: header bytes, a 65-bit ue, flags, alignment and
 * emulation prevention. */
#define H264E_RECOVERY_SEI_MAX 32

/* Macroblock rows refreshed per picture: a configured 0 refreshes one. */
#define H264E_REFRESH_LINES(ctx) ((ctx)->stIntraRefresh.u32RefreshLine ? (ctx)->stIntraRefresh.u32RefreshLine : 1u)

/* ---- state initialisation and defaults brought forward from the syntax half ---- */
VX_VOID H264eInitCtx(H264eChnCtx *pstCtx, VX_S32 s32Chn, const H264eChnAttr *pstAttr, VX_U32 u32IdrQp);
VX_VOID H264eInitPoc(H264eChnCtx *pstCtx);
VX_VOID H264eInitIdrPicIdCfg(H264eIdrPicIdCfg *pstCfg);
VX_U32 H264eGetFrameSize(VX_U32 enGopMode, H264eFrameSize *pstSize);

/* ---- the syntax and reference half, called through these declarations ---- */
VX_VOID H264eWrRecoverPointSEI(VX_S32 s32Chn);
VX_VOID H264eWrHWSlcHdr(H264eChnCtx *pstCtx);
VX_S32 H264eUpdateFrameNum(H264eChnCtx *pstCtx);
VX_VOID H264eUpdateStreamInfo(H264eChnCtx *pstCtx);
VX_S32 H264eGetRcnPic(H264eChnCtx *pstCtx);
VX_VOID H264eSetRcnOutPic(H264eChnCtx *pstCtx);
VX_VOID H264eDpbInit(H264eDpb *pstDpb);
VX_S32 H264eDpbFlush(H264eDpb *pstDpb);
VX_S32 H264eDpbInserFrame(H264eSlcHdr *pstSlcHdr, H264eDpb *pstDpb, H264eFrame *pstFrame);
VX_VOID H264eDpbInitRefList_P(H264eChnCtx *pstCtx);
VX_VOID H264eDpbInitRefList_B(H264eChnCtx *pstCtx);
VX_VOID H264eDpbUnmark(H264eFrame *pstFrame);
/* frame_num of the picture being started: the counter wraps only when its slice
 * header is written, and the lists must number frames against the wrapped value. */
#define H264E_CURR_FRAME_NUM(ctx) ((ctx)->frame_num & ((1u << ((ctx)->stSps.log2_max_frame_num_minus4 + 4)) - 1u))
VX_VOID H264eInitSlcHdr(H264eChnCtx *pstCtx, H264eSlcHdr *pstSlcHdr);
VX_VOID H264eUpdatePoc(H264eChnCtx *pstCtx);
VX_VOID H264eEnableVenc(H264eFrameStartInfo *pstInfo);
VX_VOID H264eDisableVenc(H264eFrameStartInfo *pstInfo);
VX_S32 H264eGetRefType(VX_U32 u32FramesSinceIdr, H264eRefState *pstState, VX_U32 *pu32Type);
VX_S32 H264eBackupPoc(H264eChnCtx *pstCtx);
VX_VOID H264eBackupRef(H264eRefState *pstState);
VX_VOID H264eSlcHdrMarkReorder(H264eChnCtx *pstCtx, VX_U32 u32Hold);
VX_VOID H264eSetSlcHdrRefNormal(H264eChnCtx *pstCtx);
VX_VOID H264eSetSlcHdrRefDualP2(H264eChnCtx *pstCtx);
VX_VOID H264eSetSlcHdrRefBg(H264eChnCtx *pstCtx, VX_U32 u32Hold);
VX_VOID H264eSetSlcHdrRefB(H264eChnCtx *pstCtx);
VX_VOID H264eSetReorderEx(H264eChnCtx *pstCtx, VX_U32 u32Value, VX_U32 u32Idc, VX_U32 *pu32Index, VX_U32 u32List);
VX_S32 H264E_FrameBufRecycle(VX_S32 s32Chn);

#include "h264e_param_ops.h"

#endif
