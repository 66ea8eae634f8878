/* Export operations of the coding-parameter, pool and GOP-change parts of the
 * driver. */
#ifndef H264E_PARAM_OPS_H
#define H264E_PARAM_OPS_H

#include "h264e_chn_ext.h"
#include "h264e_param_ext.h"

/* Lists the operations as an X-macro. Each entry passes a name and its parenthesized parameter
   list, so the commas inside the list stay a single macro argument, and any macro given as X must
   take exactly (name, args). To add an operation, add one X line and keep the trailing backslash
   on every line but the last. Every entry is declared with a VX_S32 return, so an operation
   returning anything else cannot be listed here. */
#define H264E_PARAM_OPS(X)                                                                    \
    X(H264E_SetMaxStreamCnt, (VX_S32 s32Chn, VX_U32 u32MaxCnt))                               \
    X(H264E_GetMaxStreamCnt, (VX_S32 s32Chn, VX_U32 * pu32MaxCnt))                            \
    X(H264E_SetSliceSplit, (VX_S32 s32Chn, const H264eSliceSplitCfg *pstCfg))                 \
    X(H264E_GetSliceSplit, (VX_S32 s32Chn, H264eSliceSplitCfg * pstCfg))                      \
    X(H264E_SetInterPred, (VX_S32 s32Chn, const H264eInterPredCfg *pstCfg))                   \
    X(H264E_GetInterPred, (VX_S32 s32Chn, H264eInterPredCfg * pstCfg))                        \
    X(H264E_SetIntraPred, (VX_S32 s32Chn, const H264eIntraPredCfg *pstCfg))                   \
    X(H264E_GetIntraPred, (VX_S32 s32Chn, H264eIntraPredCfg * pstCfg))                        \
    X(H264E_SetTrans, (VX_S32 s32Chn, const H264eTransCfg *pstCfg))                           \
    X(H264E_GetTrans, (VX_S32 s32Chn, H264eTransCfg * pstCfg))                                \
    X(H264E_SetEntropy, (VX_S32 s32Chn, const H264eEntropyCfg *pstCfg))                       \
    X(H264E_GetEntropy, (VX_S32 s32Chn, H264eEntropyCfg * pstCfg))                            \
    X(H264E_SetVui, (VX_S32 s32Chn, const H264eVuiCfg *pstCfg))                               \
    X(H264E_GetVui, (VX_S32 s32Chn, H264eVuiCfg * pstCfg))                                    \
    X(H264E_SetUniqueID, (VX_S32 s32Chn, VX_U32 u32Id))                                       \
    X(H264E_GetUniqueID, (VX_S32 s32Chn, VX_U32 * pu32Id))                                    \
    X(H264E_SetColor2Grey, (VX_S32 s32Chn, const H264eColor2GreyCfg *pstCfg))                 \
    X(H264E_GetColor2Grey, (VX_S32 s32Chn, H264eColor2GreyCfg * pstCfg))                      \
    X(H264E_SetRoiBgFrameRate, (VX_S32 s32Chn, const H264eRoiBgFrameRate *pstCfg))            \
    X(H264E_SetIntraPredEx, (VX_S32 s32Chn, const H264eIntraPredExCfg *pstCfg))               \
    X(H264E_GetIntraPredEx, (VX_S32 s32Chn, H264eIntraPredExCfg * pstCfg))                    \
    X(H264E_EnableInterPskip, (VX_S32 s32Chn, VX_U32 bEnable))                                \
    X(H264E_SetIntraRefresh, (VX_S32 s32Chn, const H264eIntraRefreshCfg *pstCfg))             \
    X(H264E_GetIntraRefresh, (VX_S32 s32Chn, H264eIntraRefreshCfg * pstCfg))                  \
    X(H264E_SetPredModeCfg, (VX_S32 s32Chn, const H264ePredModeCfg *pstCfg))                  \
    X(H264E_GetPredModeCfg, (VX_S32 s32Chn, H264ePredModeCfg * pstCfg))                       \
    X(H264E_SetSmartPParamEx, (VX_S32 s32Chn, const VX_U32 *pu32Param))                       \
    X(H264eSetLowerPowerEx, (VX_S32 s32Chn, const H264eLowPowerCfg *pstCfg))                  \
    X(H264eGetLowerPowerEx, (VX_S32 s32Chn, H264eLowPowerCfg * pstCfg))                       \
    X(H264E_EnableAdvSmartP, (VX_S32 s32Chn, VX_U32 bEnable))                                 \
    X(H264E_SetSceneMode, (VX_S32 s32Chn, const VX_S32 *ps32Mode))                            \
    X(H264E_GetSceneMode, (VX_S32 s32Chn, VX_S32 * ps32Mode))

/* Built operations: reference parameters, the reconstruction pools they size, the
 * SSE regions, POC type, deblocking and idr_pic_id. */
#define H264E_REF_POOL_OPS(X)                                                                    \
    X(H264E_SetRefParam, (VX_S32 s32Chn, const H264eRefParam *pstRef, const H264eGopAttr *pstGop)) \
    X(H264E_GetRefParam, (VX_S32 s32Chn, H264eRefParam * pstRef))                            \
    X(H264e_CheckRefParam, (const H264eRefParam *pstRef, const H264eGopAttr *pstGop))        \
    X(H264E_SetSseCfg, (VX_S32 s32Chn, const H264eSseCfg *pstCfg))                            \
    X(H264E_GetSseCfg, (VX_S32 s32Chn, H264eSseCfg * pstCfg))                                 \
    X(H264E_SetPoc, (VX_S32 s32Chn, const H264ePocCfg *pstCfg))                               \
    X(H264E_GetPoc, (VX_S32 s32Chn, H264ePocCfg * pstCfg))                                    \
    X(H264E_SetDblk, (VX_S32 s32Chn, const H264eDblkCfg *pstCfg))                             \
    X(H264E_GetDblk, (VX_S32 s32Chn, H264eDblkCfg * pstCfg))                                  \
    X(H264E_SetH264eIdrPicId, (VX_S32 s32Chn, const H264eIdrPicIdCfg *pstCfg))                \
    X(H264E_GetH264eIdrPicId, (VX_S32 s32Chn, H264eIdrPicIdCfg * pstCfg))                     \
    X(H264E_AttachVbPool, (VX_S32 s32Chn, VX_U32 u32PoolId))               \
    X(H264E_DetachVbPool, (VX_S32 s32Chn))                                 \
    X(H264E_ChangeGopModeAttr, (VX_S32 s32Chn, const H264eGopAttr *pstGop))

/* Turns X(name, (args)) into VX_S32 name (args); the parentheses around the list become the
   function's own. It is undefined right after the two expansions, so the name does not carry over
   into files that include this header. */
#define H264E_DECLARE_OP(name, args) VX_S32 name args;
/* Both lists are expanded with the same declaring macro, so each operation in either list gets one
   prototype. H264e_CheckRefParam in the second list takes no channel, yet it returns VX_S32 like
   the rest. */
H264E_PARAM_OPS(H264E_DECLARE_OP)
H264E_REF_POOL_OPS(H264E_DECLARE_OP)
#undef H264E_DECLARE_OP

#endif
