/*
 * System module of the media library: start and stop of the media system, the
 * configuration word, bindings, time stamps, physical mappings, memory-zone
 * buffers, version and chip id. Every call returns 0 or a VX_ERR_CODE unless its
 * comment says otherwise.
 */
#ifndef MPI_SYS_H
#define MPI_SYS_H

#include "mkp_mmz.h"
#include "mkp_sys.h"
#include "vx_comm_bind.h"
#include "vx_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VX_MPP_VERSION "VX_VERSION=VX8800_MPP_V1.0.5.0 B040 Release"
#define VX_VERSION_BUF_LEN 64

/* High-resolution timer flag of the kernel, copied at every VX_MPI_SYS_Init. */
extern VX_S32 g_s32HRTimer;

/* Results: 0, a kernel answer, -1, or errno when "/dev/sys" cannot be opened. */
VX_S32 VX_MPI_SYS_Init(VX_VOID);
VX_S32 VX_MPI_SYS_Exit(VX_VOID);
VX_S32 VX_MPI_SYS_SetConf(const VX_U32* pu32Conf);
VX_S32 VX_MPI_SYS_GetConf(VX_U32* pu32Conf);
VX_S32 VX_MPI_SYS_InitPtsBase(VX_U64 u64PtsBase);
VX_S32 VX_MPI_SYS_SyncPts(VX_U64 u64PtsBase);
VX_S32 VX_MPI_SYS_GetCurPts(VX_U64* pu64CurPts);

VX_S32 VX_MPI_SYS_Bind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn);
VX_S32 VX_MPI_SYS_UnBind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn);
VX_S32 VX_MPI_SYS_GetBindByDest(const MPP_CHN_S* pstDestChn, MPP_CHN_S* pstSrcChn);
/* Normalises the caller's source record in place. */
VX_S32 VX_MPI_SYS_GetBindBySrc(MPP_CHN_S* pstSrcChn, MPP_BIND_DEST_S* pstBindDest);

VX_S32 VX_MPI_SYS_SetMemConf(const MPP_CHN_S* pstMppChn, const VX_CHAR* pcMmzName);
/* pcMmzName: a cleared buffer of at least 17 bytes; gets at most 16 characters. */
VX_S32 VX_MPI_SYS_GetMemConf(const MPP_CHN_S* pstMppChn, VX_CHAR* pcMmzName);
VX_S32 MPI_SYS_GetKernelConfig(SYS_KERNEL_CONF_S* pstConf);
VX_S32 VX_MPI_SYS_GetChipId(VX_U32* pu32ChipId);
VX_S32 VX_MPI_SYS_Cmd16(VX_VOID);
VX_S32 VX_MPI_SYS_MflushCache(VX_U32 u32PhyAddr, VX_VOID* pVirAddr, VX_U32 u32Size);
VX_S32 VX_MPI_SYS_Cmd18(const VX_VOID* pIn8, const VX_VOID* pIn16);
VX_S32 VX_MPI_SYS_Cmd19(const VX_VOID* pIn8, VX_VOID* pOut16);
VX_S32 VX_MPI_SYS_GetVersion(VX_CHAR* pcVersion);

/* User address of the mapping, or 0 (null) on any failure. */
VX_VOID* VX_MPI_SYS_Mmap(VX_U32 u32PhyAddr, VX_U32 u32Size);
VX_VOID* VX_MPI_SYS_MmapCache(VX_U32 u32PhyAddr, VX_U32 u32Size);
VX_S32 VX_MPI_SYS_Munmap(VX_VOID* pVirAddr, VX_U32 u32Size);

/* 0 or -1 (null result pointers: 0xA0028006). */
VX_S32 VX_MPI_SYS_MmzAlloc(VX_U32* pu32PhyAddr, VX_VOID** ppVirAddr, const VX_CHAR* pcMmb,
                           const VX_CHAR* pcZone, VX_U32 u32Len);
VX_S32 VX_MPI_SYS_MmzAllocCached(VX_U32* pu32PhyAddr, VX_VOID** ppVirAddr, const VX_CHAR* pcMmb,
                                 const VX_CHAR* pcZone, VX_U32 u32Len);
VX_S32 VX_MPI_SYS_MmzFree(VX_U32 u32PhyAddr);
VX_S32 VX_MPI_SYS_MmzFlushCache(VX_U32 u32PhyAddr, VX_VOID* pVirAddr, VX_U32 u32Len);

/* Audio side of the media system: 0 or -1; exit always 0. */
VX_S32 MPI_AUDIO_Init(VX_VOID);
VX_S32 MPI_AUDIO_Exit(VX_VOID);
VX_S32 MPI_SYS_LibInit(VX_VOID);
VX_S32 MPI_SYS_LibExit(VX_VOID);

VX_S32 VX_MPI_SYS_CloseDevices(VX_VOID);
/* The "/dev/sys" descriptor, or errno when it cannot be opened. */
VX_S32 VX_MPI_SYS_GetDeviceFd(VX_VOID);

#ifdef __cplusplus
}
#endif

#endif /* MPI_SYS_H */
