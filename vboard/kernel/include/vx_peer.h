/* Export slots of the peer media modules that the kernel modules call. A table is
 * fetched with CMPI_GetModuleFuncById and called by slot index. */
#ifndef VX_PEER_H
#define VX_PEER_H

#include "vx_base.h"
#include "vx_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Module ids beyond the shared list of vx_common.h. */
enum {
    VX_ID_H264E = 10,
    VX_ID_RC = 19,
    VX_ID_VEDU = 44,
    VX_ID_VGS = 45,
};

/* The caller's coordinates of a media-memory zone lookup. */
typedef struct {
    VX_S32 enModId;
    VX_S32 s32DevId;
    VX_S32 s32ChnId;
} VX_MPP_CHN_S;

/* Video buffer module (1). */
enum {
    VB_SLOT_CREATE_POOL = 0,
    VB_SLOT_DESTROY_POOL = 1,
    VB_SLOT_GET_BLK_FROM_POOL = 2,
    VB_SLOT_GET_BLK_BY_SIZE = 3,
    VB_SLOT_QUERY_POOL = 5,
    VB_SLOT_PHYS_TO_HANDLE = 7,
    VB_SLOT_HANDLE_TO_POOL = 8,
    VB_SLOT_HANDLE_TO_KERN = 10,
    VB_SLOT_HANDLE_TO_PHYS = 11,
    VB_SLOT_HANDLE_TO_SIZE = 12,
    VB_SLOT_ADD_USER = 14,
    VB_SLOT_SUB_USER = 15,
    VB_SLOT_COUNT = 16,
};
#define VB_INVALID_HANDLE 0xFFFFFFFFu
typedef VX_S32 (*FN_VB_CreatePool)(VX_U32 *pPoolId, VX_U32 u32BlkCnt, VX_U32 u32BlkSize, const VX_CHAR *pZone,
                                   const VX_CHAR *pName, VX_U32 u32Flag);
typedef VX_S32 (*FN_VB_DestroyPool)(VX_U32 u32PoolId);
typedef VX_U32 (*FN_VB_GetBlkFromPool)(VX_U32 u32PoolId, VX_U32 u32User);
typedef VX_U32 (*FN_VB_GetBlkBySize)(VX_U32 u32Size, VX_U32 u32User, const VX_CHAR *pZone);
/* Record of VB_QueryPool: word 0 the pool id; word 4 1 for a user pool. */
typedef struct {
    VX_U32 u32PoolId;
    VX_U32 u32BlkCnt;
    VX_U32 u32BlkSize;
    VX_U32 u32FreeCnt;
    VX_U32 bUserPool;
} VB_POOL_QUERY_S;
typedef VX_S32 (*FN_VB_QueryPool)(VB_POOL_QUERY_S *pstQuery);
typedef VX_U32 (*FN_VB_PhysAddrToHandle)(VX_U32 u32Phys);
typedef VX_U32 (*FN_VB_HandleToU32)(VX_U32 hBlock);
typedef VX_VOID *(*FN_VB_HandleToKernAddr)(VX_U32 hBlock);
typedef VX_S32 (*FN_VB_User)(VX_U32 u32PoolId, VX_U32 u32Phys, VX_U32 u32User);

/* System module (2). */
enum {
    SYS_SLOT_GET_STRIDE = 2,
    SYS_SLOT_DRV_CTRL = 4,
    SYS_SLOT_GET_MMZ_NAME = 13,
    SYS_SLOT_COUNT = 21,
};
typedef VX_S32 (*FN_SYS_GetStrideByWidth)(VX_U32 u32Width, VX_U32 *pu32Stride);
typedef VX_S32 (*FN_SYS_GetMmzName)(const VX_MPP_CHN_S *pstChn, const VX_CHAR **ppName);

/* Video encoder framework (8). */
enum { VENC_SLOT_FRAME_DONE = 0, VENC_SLOT_COUNT = 1 };
typedef VX_VOID (*FN_VENC_FrameDone)(VX_S32 s32Chn);
extern VX_U32 VencBufferCache;
extern VX_U32 FrameBufRecycle;

/* Rate control (19). */
enum {
    RC_SLOT_START_FRAME = 4,
    RC_SLOT_CONFIG_REGS = 5,
    RC_SLOT_READ_REGS = 6,
    RC_SLOT_END_FRAME = 7,
    RC_SLOT_REQUEST_IDR = 14,
    RC_SLOT_COUNT = 15,
};
/* Frame-start record of RC_StartFrame. */
typedef struct {
    VX_U32 u32Pic156;
    VX_U32 u32Flag;
    VX_U32 u32Pic160;
    VX_U32 u32Pic164;
    const VX_VOID *pPicture;
    VX_U32 u32FrameType;
} RC_FRAME_START_S;
/* Statistics record of RC_ReadRegs: it ends with the QP-histogram switch and the
 * addresses of the channel's two stream-information records. */
typedef struct {
    VX_U32 bQpHstgrmEn;
    VX_VOID *pStreamInfo;    /* 48 bytes */
    VX_VOID *pAdvStreamInfo; /* 304 bytes */
} RC_READ_STAT_S;
typedef VX_S32 (*FN_RC_StartFrame)(VX_S32 s32Chn, const RC_FRAME_START_S *pstStart, VX_U32 *pu32Decision);
typedef VX_S32 (*FN_RC_ConfigRegs)(VX_S32 s32Chn, VX_VOID *pRegs, VX_U32 *pu32FixedQp);
typedef VX_S32 (*FN_RC_ReadRegs)(VX_S32 s32Chn, VX_VOID *pReadBack, RC_READ_STAT_S *pstStat);
typedef VX_S32 (*FN_RC_EndFrame)(VX_S32 s32Chn, VX_VOID *pstStatus, VX_U32 *pu32Verdict);
typedef VX_S32 (*FN_RC_RequestIdr)(VX_S32 s32Chn, VX_S32 s32Req);

#ifdef __cplusplus
}
#endif

#endif
