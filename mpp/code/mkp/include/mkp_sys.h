/*
 * Requests of the system device "/dev/sys" (type 'Y') and their records.
 */
#ifndef MKP_SYS_H
#define MKP_SYS_H

#include <linux/ioctl.h>

#include "vx_comm_bind.h"

#define SYS_MMZ_NAME_LEN 20

/* Memory-zone assignment of a channel (Y10, Y11). */
typedef struct {
    MPP_CHN_S stChn;
    VX_CHAR acMmzName[SYS_MMZ_NAME_LEN]; /* the library writes at most 16 characters */
} MPP_MEM_CONF_S;

/* Kernel configuration (Y14): word 0 is the high-resolution timer flag. */
typedef struct {
    VX_S32 s32HRTimer;
    VX_U32 u32Reserved;
} SYS_KERNEL_CONF_S;

/* Cache flush of a mapped range (Y17): page-rounded. */
typedef struct {
    VX_U32 u32PhyAddr;
    VX_VOID* pVirAddr;
    VX_U32 u32Size;
} SYS_MFLUSH_S;

/* Y18 (8 bytes in, 16 bytes in) and Y19 (8 bytes in, 16 bytes out). */
typedef struct {
    VX_U8 au8In[8];
    VX_U8 au8Data[16];
} SYS_CMD_REC_S;

#define SYS_IOC_TYPE 'Y'
#define SYS_INIT_CTRL _IO(SYS_IOC_TYPE, 0)
#define SYS_EXIT_CTRL _IO(SYS_IOC_TYPE, 1)
#define SYS_SET_CONFIG_CTRL _IOW(SYS_IOC_TYPE, 2, VX_U32)
#define SYS_GET_CONFIG_CTRL _IOR(SYS_IOC_TYPE, 3, VX_U32)
#define SYS_INIT_PTSBASE _IOW(SYS_IOC_TYPE, 4, VX_U64)
#define SYS_SYNC_PTS _IOW(SYS_IOC_TYPE, 5, VX_U64)
#define SYS_GET_CURPTS _IOR(SYS_IOC_TYPE, 6, VX_U64)
#define SYS_BIND_CTRL _IOW(SYS_IOC_TYPE, 7, MPP_BIND_PAIR_S)
#define SYS_UNBIND_CTRL _IOW(SYS_IOC_TYPE, 8, MPP_BIND_PAIR_S)
#define SYS_GETBINDBYDEST _IOWR(SYS_IOC_TYPE, 9, MPP_BIND_PAIR_S)
#define SYS_SET_MEM_CONF _IOW(SYS_IOC_TYPE, 10, MPP_MEM_CONF_S)
#define SYS_GET_MEM_CONF _IOWR(SYS_IOC_TYPE, 11, MPP_MEM_CONF_S)
#define SYS_GET_KERNEL_CONFIG _IOR(SYS_IOC_TYPE, 14, SYS_KERNEL_CONF_S)
#define SYS_GET_CHIPID _IOR(SYS_IOC_TYPE, 15, VX_U32)
#define SYS_CMD16_CTRL _IO(SYS_IOC_TYPE, 16)
#define SYS_MFLUSH_CACHE _IOW(SYS_IOC_TYPE, 17, SYS_MFLUSH_S)
#define SYS_CMD18_CTRL _IOW(SYS_IOC_TYPE, 18, SYS_CMD_REC_S)
#define SYS_CMD19_CTRL _IOWR(SYS_IOC_TYPE, 19, SYS_CMD_REC_S)

VX_LAYOUT_ASSERT(sizeof(MPP_MEM_CONF_S) == 32, "memory-zone assignment record is 32 bytes");
VX_LAYOUT_ASSERT(offsetof(MPP_MEM_CONF_S, acMmzName) == 12, "zone name at offset 12");
VX_LAYOUT_ASSERT(sizeof(SYS_KERNEL_CONF_S) == 8, "kernel configuration record is 8 bytes");
VX_LAYOUT_ASSERT(sizeof(SYS_CMD_REC_S) == 24, "Y18/Y19 record is 24 bytes");
VX_LAYOUT_ASSERT(offsetof(SYS_CMD_REC_S, au8Data) == 8, "Y19 out bytes at offset 8");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(SYS_MFLUSH_S) == 12, "Y17 record is 12 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(SYS_MFLUSH_S, u32Size) == 8, "Y17 length at offset 8");

#endif /* MKP_SYS_H */
