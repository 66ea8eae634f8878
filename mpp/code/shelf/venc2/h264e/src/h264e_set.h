/* The common start of the coding-parameter Sets and Gets, and their checks. */
#ifndef H264E_SET_H
#define H264E_SET_H

#include "h264e.h"

/* Channel, existence and record, then the record's check: a refused record logs
 * the Set's summary and stores nothing. */
#define H264E_SET_PROLOGUE(chn, cfg, check, ...) \
    do {                                         \
        VX_S32 s32Ret_;                          \
        H264E_CHECK_CHN(chn);                    \
        H264E_CHECK_EXIST(chn);                  \
        H264E_CHECK_PTR(cfg);                    \
        s32Ret_ = check;                         \
        if (s32Ret_ != VX_SUCCESS) {             \
            H264E_ERR(__VA_ARGS__);              \
            return s32Ret_;                      \
        }                                        \
    } while (0)

#define H264E_GET_PROLOGUE(chn, cfg) \
    do {                             \
        H264E_CHECK_CHN(chn);        \
        H264E_CHECK_EXIST(chn);      \
        H264E_CHECK_PTR(cfg);        \
    } while (0)

/* A change that waits for an IDR asks rate control for one while intra refresh
 * runs, since the next IDR of the GOP may be far away. */
VX_VOID H264eAskIdr(VX_S32 s32Chn, const H264eChnCtx *pstCtx, VX_BOOL bLogFailure);

/* Stores a record under the lock, raises its changed flag (if any) and bumps the
 * unique id (immediate effect) or the intra-update counter (next IDR). */
VX_VOID H264eStore(VX_S32 s32Chn, VX_VOID *pDst, const VX_VOID *pSrc, VX_U32 u32Size, VX_U32 *pbChanged,
                   VX_BOOL bImmediate);

VX_S32 H264eCheckSliceSplitCfg(const H264eChnCtx *pstCtx, const H264eSliceSplitCfg *pstCfg);
VX_S32 H264eCheckInterPredCfg(const H264eInterPredCfg *pstCfg);
VX_S32 H264eCheckIntraPredCfg(const H264eIntraPredCfg *pstCfg);
VX_S32 H264eCheckIntraPredExCfg(const H264eIntraPredExCfg *pstCfg);
VX_S32 H264eCheckTransCfg(const H264eTransCfg *pstCfg, VX_U32 u32Profile);
VX_S32 H264eCheckEntropyCfg(const H264eEntropyCfg *pstCfg, VX_U32 u32Profile);
VX_S32 H264eCheckVuiCfg(const H264eVuiCfg *pstCfg);
VX_S32 H264eCheckPredMode(const H264ePredModeCfg *pstCfg);

#endif
