/*
 * User-space binder: passes data of sender modules to the receive callbacks of
 * the receiver channels bound to the source channel, in the sender's thread.
 */
#ifndef MPI_BIND_H
#define MPI_BIND_H

#include "vx_comm_bind.h"
#include "vx_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MPP_BIND_ROLE_SENDER 0u
#define MPP_BIND_ROLE_RECEIVER 1u

VX_S32 MPI_SYS_BIND_Init(VX_VOID);
/* Frees the source buffers; contexts still registered are not freed. */
VX_S32 MPI_SYS_BIND_Exit(VX_VOID);
/* pvInfo: MPP_BIND_SENDER_S (role 0) or MPP_BIND_RECEIVER_S (role 1). */
VX_S32 MPI_SYS_BIND_Register(const VX_VOID* pvInfo, VX_U32 u32Role);
VX_S32 MPI_SYS_BIND_UnRegister(MOD_ID_E enModId, VX_U32 u32Role);
VX_S32 MPI_SYS_BIND_RegisterSender(const MPP_BIND_SENDER_S* pstSender);
VX_S32 MPI_SYS_BIND_RegisterReceiver(const MPP_BIND_RECEIVER_S* pstReceiver);
VX_S32 MPI_SYS_BIND_UnRegisterSender(MOD_ID_E enModId);
VX_S32 MPI_SYS_BIND_UnRegisterReceiver(MOD_ID_E enModId);

VX_S32 MPI_SYS_Bind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn);
VX_S32 MPI_SYS_UnBind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn);
VX_S32 MPI_SYS_GetBindByDest(const MPP_CHN_S* pstDestChn, MPP_CHN_S* pstSrcChn);
VX_S32 MPI_SYS_GetBindBySrc(const MPP_CHN_S* pstSrcChn, MPP_BIND_DEST_S* pstBindDest);

/* OR of the receivers' answers, or an error. */
VX_S32 MPI_SYS_BIND_SendData(MOD_ID_E enModId, VX_S32 s32DevId, VX_S32 s32ChnId, VX_U32 u32Word,
                             MPP_DATA_TYPE_E enDataType, VX_VOID* pvData);
VX_S32 MPI_SYS_BIND_ResetData(MOD_ID_E enModId, VX_S32 s32DevId, VX_S32 s32ChnId, VX_VOID* pvData);

/* Binder context of a registered module (opaque). */
typedef struct MPP_BINDER_CTX_S MPP_BINDER_CTX_S;
VX_S32 MPI_SysGetDevChnByIdx(const MPP_BINDER_CTX_S* pstBinderCtx, VX_U32 u32Idx, VX_S32* ps32DevId,
                             VX_S32* ps32ChnId);

#ifdef __cplusplus
}
#endif

#endif /* MPI_BIND_H */
