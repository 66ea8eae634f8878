/*
 * Requests of the video buffer pool device "/dev/vb" (type 'B') and the pool
 * records. The public family uses B1..B17, the library-private family B20..B28.
 */
#ifndef MKP_VB_H
#define MKP_VB_H

#include <linux/ioctl.h>

#include "vx_type.h"

typedef VX_U32 VB_POOL;  /* 0..255; -1 no pool (any common pool when taking a block) */
typedef VX_U32 VB_BLOCK; /* -1 invalid */
#define VB_INVALID_POOLID ((VX_U32)-1)
#define VB_INVALID_HANDLE ((VX_U32)-1)
#define VB_MAX_POOLS 256
#define VB_MAX_COMM_POOLS 16
#define VB_MAX_USER 22 /* pool users 0..21 */
#define VB_MMZ_NAME_LEN 16
#define VB_REQ_MMZ_NAME_LEN 20

typedef struct {
    VX_U32 u32PoolId;  /* in; out for pool creation */
    VX_U32 u32BlkSize; /* bytes */
    VX_U32 u32BlkCnt;
    VX_U32 u32Handle; /* out */
    VX_U32 u32Common; /* 1: from the common pools, 0: from the given pool */
    VX_CHAR acMmzName[VB_REQ_MMZ_NAME_LEN];
    VX_U32 u32PhyAddr; /* B28 only */
} VB_BLOCK_REQ_S;

typedef struct {
    VX_U32 u32BlkSize;
    VX_U32 u32BlkCnt;
    VX_CHAR acMmzName[VB_MMZ_NAME_LEN];
} VB_POOL_ENTRY_S;

/* Pool configuration: an entry with zero size or zero count is empty. */
typedef struct {
    VX_U32 u32MaxPoolCnt;
    VB_POOL_ENTRY_S astCommPool[VB_MAX_COMM_POOLS];
} VB_POOL_CONF_S;

/* A pool user's configuration (B16, B17). */
typedef struct {
    VX_U32 u32User; /* 0..21 */
    VB_POOL_CONF_S stConf;
} VB_MOD_POOL_CONF_S;

typedef struct {
    VX_U32 u32PoolId;   /* in */
    VX_U32 u32PoolSize; /* out: total bytes */
    VX_U32 u32Reserved0;
    VX_U32 u32PoolPhyAddr; /* out: physical base */
    VX_U32 u32Reserved1;
    VX_VOID* pPoolVirAddr; /* filled by the library */
} VB_POOL_INFO_S;

#define VB_IOC_TYPE 'B'
#define VB_CREATE_POOL _IOWR(VB_IOC_TYPE, 1, VB_BLOCK_REQ_S)
#define VB_DESTROY_POOL _IOWR(VB_IOC_TYPE, 2, VX_U32)
#define VB_GET_BLOCK _IOWR(VB_IOC_TYPE, 3, VB_BLOCK_REQ_S)
#define VB_RELEASE_BLOCK _IOWR(VB_IOC_TYPE, 4, VX_U32)
#define VB_PHYS_ADDR _IOWR(VB_IOC_TYPE, 5, VX_U32)
#define VB_POOL_ID _IOWR(VB_IOC_TYPE, 6, VX_U32)
#define VB_CMD7 _IOWR(VB_IOC_TYPE, 7, VX_U32)
#define VB_INIT _IO(VB_IOC_TYPE, 8)
#define VB_EXIT _IO(VB_IOC_TYPE, 9)
#define VB_GET_CONF _IOR(VB_IOC_TYPE, 10, VB_POOL_CONF_S)
#define VB_SET_CONF _IOW(VB_IOC_TYPE, 11, VB_POOL_CONF_S)
#define VB_POOL_INFO _IOWR(VB_IOC_TYPE, 12, VB_POOL_INFO_S)
#define VB_POOL_USED _IOWR(VB_IOC_TYPE, 13, VX_U32)
#define VB_INIT_MOD_POOL _IOW(VB_IOC_TYPE, 14, VX_U32)
#define VB_EXIT_MOD_POOL _IOW(VB_IOC_TYPE, 15, VX_U32)
#define VB_GET_MOD_CONF _IOWR(VB_IOC_TYPE, 16, VB_MOD_POOL_CONF_S)
#define VB_SET_MOD_CONF _IOW(VB_IOC_TYPE, 17, VB_MOD_POOL_CONF_S)
#define VB_PRIV_CREATE_POOL _IOWR(VB_IOC_TYPE, 20, VB_BLOCK_REQ_S)
#define VB_PRIV_DESTROY_POOL _IOWR(VB_IOC_TYPE, 21, VX_U32)
#define VB_PRIV_GET_BLOCK _IOWR(VB_IOC_TYPE, 22, VB_BLOCK_REQ_S)
#define VB_PRIV_RELEASE_BLOCK _IOWR(VB_IOC_TYPE, 23, VX_U32)
#define VB_PRIV_POOL_INFO _IOWR(VB_IOC_TYPE, 24, VB_POOL_INFO_S)
#define VB_PRIV_POOL_USED _IOWR(VB_IOC_TYPE, 25, VX_U32)
#define VB_PRIV_PHYS_ADDR _IOWR(VB_IOC_TYPE, 26, VX_U32)
#define VB_CMD27 _IOWR(VB_IOC_TYPE, 27, VB_BLOCK_REQ_S)
#define VB_CMD28 _IOWR(VB_IOC_TYPE, 28, VB_BLOCK_REQ_S)

VX_LAYOUT_ASSERT(sizeof(VB_BLOCK_REQ_S) == 44, "VB_BLOCK_REQ_S is 44 bytes");
VX_LAYOUT_ASSERT(offsetof(VB_BLOCK_REQ_S, u32Handle) == 12, "VB_BLOCK_REQ_S.u32Handle");
VX_LAYOUT_ASSERT(offsetof(VB_BLOCK_REQ_S, u32Common) == 16, "VB_BLOCK_REQ_S.u32Common");
VX_LAYOUT_ASSERT(offsetof(VB_BLOCK_REQ_S, acMmzName) == 20, "VB_BLOCK_REQ_S.acMmzName");
VX_LAYOUT_ASSERT(offsetof(VB_BLOCK_REQ_S, u32PhyAddr) == 40, "VB_BLOCK_REQ_S.u32PhyAddr");
VX_LAYOUT_ASSERT(sizeof(VB_POOL_ENTRY_S) == 24, "pool configuration entry is 24 bytes");
VX_LAYOUT_ASSERT(sizeof(VB_POOL_CONF_S) == 388, "VB_POOL_CONF_S is 388 bytes");
VX_LAYOUT_ASSERT(offsetof(VB_POOL_CONF_S, astCommPool) == 4, "VB_POOL_CONF_S entries");
VX_LAYOUT_ASSERT(sizeof(VB_MOD_POOL_CONF_S) == 392, "pool-user configuration is 392 bytes");
VX_LAYOUT_ASSERT(offsetof(VB_POOL_INFO_S, u32PoolSize) == 4, "VB_POOL_INFO_S.u32PoolSize");
VX_LAYOUT_ASSERT(offsetof(VB_POOL_INFO_S, u32PoolPhyAddr) == 12, "VB_POOL_INFO_S.u32PoolPhyAddr");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VB_POOL_INFO_S, pPoolVirAddr) == 20, "VB_POOL_INFO_S.pPoolVirAddr");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VB_POOL_INFO_S) == 24, "VB_POOL_INFO_S is 24 bytes");

#endif /* MKP_VB_H */
