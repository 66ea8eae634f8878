/*
 * Video buffer pools: common pools created by the kernel from a configuration,
 * pools of pool users, and pools created by callers; blocks taken and released by
 * handle; whole pools mapped into the process. The public family (VX_MPI_VB_*)
 * serves the application, the private family (MPI_VB_*) the audio side.
 */
#ifndef MPI_VB_H
#define MPI_VB_H

#include "mkp_vb.h"
#include "vx_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pool id, or -1. */
VB_POOL VX_MPI_VB_CreatePool(VX_U32 u32BlkSize, VX_U32 u32BlkCnt, const VX_CHAR* pcMmzName);
VX_S32 VX_MPI_VB_DestroyPool(VB_POOL Pool);
/* Block handle, or -1. Pool -1 takes the block from the common pools of the zone. */
VB_BLOCK VX_MPI_VB_GetBlock(VB_POOL Pool, VX_U32 u32BlkSize, const VX_CHAR* pcMmzName);
VX_S32 VX_MPI_VB_ReleaseBlock(VB_BLOCK Block);
/* Physical address, or 0. */
VX_U32 VX_MPI_VB_GetBlockPhysAddr(VB_BLOCK Block);
/* Pool id, or -1. */
VB_POOL VX_MPI_VB_GetBlockPoolId(VB_BLOCK Block);
/* The word the kernel wrote, -1 on a refusal. */
VX_S32 VX_MPI_VB_Cmd7(VX_U32 u32Word);
VX_S32 VX_MPI_VB_Init(VX_VOID);
VX_S32 VX_MPI_VB_Exit(VX_VOID);
VX_S32 VX_MPI_VB_SetConf(const VB_POOL_CONF_S* pstConf);
VX_S32 VX_MPI_VB_GetConf(VB_POOL_CONF_S* pstConf);
VX_S32 VX_MPI_VB_MmapPool(VB_POOL Pool);
VX_S32 VX_MPI_VB_MunmapPool(VB_POOL Pool);
VX_S32 VX_MPI_VB_GetBlockVirAddr(VB_POOL Pool, VX_U32 u32PhyAddr, VX_VOID** ppVirAddr);
VX_S32 VX_MPI_VB_InitModPool(VX_U32 u32User);
VX_S32 VX_MPI_VB_ExitModPool(VX_U32 u32User);
VX_S32 VX_MPI_VB_GetModPoolConf(VX_U32 u32User, VB_POOL_CONF_S* pstConf);
VX_S32 VX_MPI_VB_SetModPoolConf(VX_U32 u32User, const VB_POOL_CONF_S* pstConf);

VB_POOL MPI_VB_CreatePool(VX_U32 u32BlkSize, VX_U32 u32BlkCnt, const VX_CHAR* pcMmzName);
VX_S32 MPI_VB_DestroyPool(VB_POOL Pool);
/* Block handle, -1 on a refusal, 0xA0018010 when "/dev/vb" cannot be opened. */
VB_BLOCK MPI_VB_GetBlock(VB_POOL Pool, VX_U32 u32BlkSize, const VX_CHAR* pcMmzName);
VX_S32 MPI_VB_ReleaseBlock(VB_BLOCK Block);
VX_S32 MPI_VB_MmapPool(VB_POOL Pool);
VX_S32 MPI_VB_MunmapPool(VB_POOL Pool);
VX_U32 MPI_VB_GetBlockPhysAddr(VB_BLOCK Block);
VX_S32 MPI_VB_GetBlockVirAddr(VB_POOL Pool, VX_U32 u32PhyAddr, VX_VOID** ppVirAddr);
/* Pool-id field the kernel wrote, or -1. */
VX_S32 MPI_VB_Cmd27(VX_U32 u32Word, const VX_CHAR* pcMmzName);
/* Handle field the kernel wrote, or -1. */
VX_S32 MPI_VB_Cmd28(VB_POOL Pool, VX_U32 u32PhyAddr, VX_U32 u32Size);

/* Pool-map tables of both families: 0, or -1 when an entry lock cannot be made. */
VX_S32 MPI_VB_InitMapTables(VX_VOID);
VX_S32 MPI_VB_ResetMapTables(VX_VOID);

#ifdef __cplusplus
}
#endif

#endif /* MPI_VB_H */
