/*
 * Requests of the memory-zone device "/dev/mmz_userdev" and the buffer record
 * they all carry.
 */
#ifndef MKP_MMZ_H
#define MKP_MMZ_H

#include <linux/ioctl.h>

#include "vx_type.h"

#define MMZ_BUF_NAME_LEN 17  /* 16 characters and a zero */
#define MMZ_ZONE_NAME_LEN 33 /* 32 characters and a zero */
#define MMZ_ATTR_DEFAULT 0x00000103u

typedef struct {
    VX_U32 u32PhyAddr; /* kernel on allocation; library on unmap and free */
    VX_U32 u32Reserved0;
    VX_U32 u32Len; /* bytes asked for */
    VX_U32 u32Reserved1;
    VX_VOID* pUserAddr; /* kernel on map */
    VX_U32 u32Attr;
    VX_CHAR acBufName[MMZ_BUF_NAME_LEN];
    VX_CHAR acZoneName[MMZ_ZONE_NAME_LEN];
    VX_U8 au8Reserved[6];
} MMZ_USER_BUF_S;

/* Flush of one buffer's range (d50). */
typedef struct {
    VX_U32 u32PhyAddr;
    VX_VOID* pUserAddr;
    VX_U32 u32Len;
} MMZ_FLUSH_S;

#define MMZ_IOC_TYPE 'm'
#define IOC_MMB_ALLOC _IOWR(MMZ_IOC_TYPE, 10, MMZ_USER_BUF_S)
#define IOC_MMB_FREE _IOW(MMZ_IOC_TYPE, 12, MMZ_USER_BUF_S)
#define IOC_MMB_USER_REMAP _IOWR(MMZ_IOC_TYPE, 20, MMZ_USER_BUF_S)
#define IOC_MMB_USER_REMAP_CACHED _IOWR(MMZ_IOC_TYPE, 21, MMZ_USER_BUF_S)
#define IOC_MMB_USER_UNMAP _IOWR(MMZ_IOC_TYPE, 22, MMZ_USER_BUF_S)
#define IOC_MMB_FLUSH_DCACHE_DIRTY _IOW('d', 50, MMZ_FLUSH_S)
#define IOC_MMB_FLUSH_DCACHE _IO('c', 40)

VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(MMZ_USER_BUF_S) == 80, "MMZ_USER_BUF_S is 80 bytes");
VX_LAYOUT_ASSERT(offsetof(MMZ_USER_BUF_S, u32Len) == 8, "MMZ_USER_BUF_S.u32Len");
VX_LAYOUT_ASSERT(offsetof(MMZ_USER_BUF_S, pUserAddr) == 16, "MMZ_USER_BUF_S.pUserAddr");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(MMZ_USER_BUF_S, u32Attr) == 20, "MMZ_USER_BUF_S.u32Attr");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(MMZ_USER_BUF_S, acBufName) == 24, "MMZ_USER_BUF_S.acBufName");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(MMZ_USER_BUF_S, acZoneName) == 41, "MMZ_USER_BUF_S.acZoneName");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(MMZ_USER_BUF_S, au8Reserved) == 74, "MMZ_USER_BUF_S reserved tail");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(MMZ_FLUSH_S) == 12, "d50 record is 12 bytes");

#endif /* MKP_MMZ_H */
