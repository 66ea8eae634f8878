/* Building blocks of the per-GOP-mode reference rules, shared by their files. */
#ifndef H264E_REF_H
#define H264E_REF_H

#include "h264e.h"

#define H264E_MOD_SHORT 0u
#define H264E_MOD_LONG 2u
#define H264E_MOD_END 3u
#define H264E_REORDER_MODE_BUTT 4u

/* One modification: idc 0 (PREV, value 0) or 2 (long-term number). */
typedef struct {
    VX_U32 u32Idc;
    VX_U32 u32Value;
} H264eMod;

/* A marking operation and its argument. */
typedef struct {
    VX_U32 u32Op;
    VX_U32 u32Arg;
} H264eMmco;

H264eFrame *H264eFindShort(const H264eDpb *d, VX_S32 s32PicNum);
H264eFrame *H264eFindLong(const H264eDpb *d, VX_S32 s32LongNum);
VX_VOID H264eModify(H264eChnCtx *pstCtx, const H264eMod *pstMods, VX_U32 u32Num);
VX_VOID H264eModLong(H264eChnCtx *pstCtx, VX_U32 n);
VX_VOID H264eModTwo(H264eChnCtx *pstCtx, VX_U32 u32Idc0, VX_U32 u32Val0);
VX_VOID H264eMarkList(H264eChnCtx *pstCtx, const H264eMmco *pstOps, VX_U32 u32Num);
VX_VOID H264eBecomeLong(H264eChnCtx *pstCtx, VX_S32 n);
VX_VOID H264eNotRef(H264eChnCtx *pstCtx);
VX_VOID H264eUseRefs(H264eChnCtx *pstCtx, VX_U32 u32Num);
VX_VOID H264eIdr(H264eChnCtx *pstCtx, VX_BOOL bLong);
VX_BOOL H264eStepCounters(H264eRefState *st, VX_BOOL bSaveLongPoc);
VX_VOID H264eTail(H264eChnCtx *pstCtx);
VX_BOOL H264eIsIdrKind(VX_U32 u32Kind);

#endif
