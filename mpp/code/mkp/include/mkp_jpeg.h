/*
 * The JPEG decoder engine "/dev/jpeg": its requests, the wait record and the
 * mapped register block; and the 76-byte buffer record the decoder uses on
 * "/dev/mmz_userdev" (other request numbers than the 80-byte record's).
 */
#ifndef MKP_JPEG_H
#define MKP_JPEG_H

#include <linux/ioctl.h>

#include "mkp_mmz.h"
#include "vx_type.h"

typedef struct {
    VX_U32 u32Arg;      /* 0 in; 1: chunk used up, 2: picture done (out) */
    VX_U32 u32TimeOut;  /* 10000 */
} JPEG_WAIT_S;

#define JPEG_IOC_TYPE 'j'
#define JPEG_IOC_TAKE _IO(JPEG_IOC_TYPE, 0)
#define JPEG_IOC_GIVE _IO(JPEG_IOC_TYPE, 1)
#define JPEG_IOC_WAIT _IOWR(JPEG_IOC_TYPE, 2, JPEG_WAIT_S)

#define JPEG_WAIT_CHUNK 1
#define JPEG_WAIT_DONE 2
#define JPEG_WAIT_TIMEOUT 10000

/* Register block, mapped from offset 0; accesses at 1727 and beyond are ignored. */
#define JPEG_REG_SIZE 1727
#define JPEG_REG_START 0
#define JPEG_REG_KIND 4 /* 0 first of several, 2 first and last, 1 further, 3 last further */
#define JPEG_REG_STRIDE 12
#define JPEG_REG_MCU 16
#define JPEG_REG_SAMPLING 20
#define JPEG_REG_WIN_START 32
#define JPEG_REG_WIN_END 36
#define JPEG_REG_CHUNK_START 40
#define JPEG_REG_CHUNK_END 44
#define JPEG_REG_LUMA 48
#define JPEG_REG_CHROMA 52
#define JPEG_REG_CTRL 64
#define JPEG_REG_OUT420 68
#define JPEG_REG_FIRST 260
#define JPEG_REG_SUM_LOW 276
#define JPEG_REG_SUM_HIGH 280
#define JPEG_REG_FACTORS 292 /* bits 23..0 factors, 29..24 DC/AC selectors of components 0-2 */
#define JPEG_REG_RESTART 296
#define JPEG_REG_QUANT 512
/* Huffman tables of t = 0, 1: DC values at 768 + 12t, DC code counts at
 * 832 + 16t, AC code counts at 864 + 16t, AC values at 1024 + 176t. */
#define JPEG_REG_DC_VALUES 768
#define JPEG_REG_DC_COUNTS 832
#define JPEG_REG_AC_COUNTS 864
#define JPEG_REG_AC_VALUES 1024

#define JPEG_SUM_ON 0x80000000u

/* Buffer record of the decoder on "/dev/mmz_userdev" (76 bytes on the device). */
typedef struct {
    VX_U32 u32PhyAddr;
    VX_U32 u32Align;
    VX_U32 u32Size;
    VX_U32 u32Reserved0;
    VX_VOID* pUserAddr;
    VX_U32 u32Flags; /* byte 0 = 3; bits 8 to 19 = 1 for a cached mapping */
    VX_CHAR acBufName[16];
    VX_CHAR acZoneName[32];
    VX_U32 u32Reserved1;
} MMZ_JPEG_BUF_S;

#define IOC_JPEG_MMB_ALLOC _IOWR(MMZ_IOC_TYPE, 10, MMZ_JPEG_BUF_S)
#define IOC_JPEG_MMB_FREE _IOW(MMZ_IOC_TYPE, 12, MMZ_JPEG_BUF_S)
#define IOC_JPEG_MMB_REMAP_CACHED _IOWR(MMZ_IOC_TYPE, 21, MMZ_JPEG_BUF_S)
#define IOC_JPEG_MMB_UNMAP _IOWR(MMZ_IOC_TYPE, 22, MMZ_JPEG_BUF_S)
#define IOC_JPEG_MMB_PHYS_OF _IOWR(MMZ_IOC_TYPE, 23, MMZ_JPEG_BUF_S)

VX_LAYOUT_ASSERT(sizeof(JPEG_WAIT_S) == 8, "JPEG_WAIT_S is 8 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(MMZ_JPEG_BUF_S) == 76, "MMZ_JPEG_BUF_S is 76 bytes");
VX_LAYOUT_ASSERT(offsetof(MMZ_JPEG_BUF_S, u32Size) == 8, "MMZ_JPEG_BUF_S.u32Size");
VX_LAYOUT_ASSERT(offsetof(MMZ_JPEG_BUF_S, pUserAddr) == 16, "MMZ_JPEG_BUF_S.pUserAddr");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(MMZ_JPEG_BUF_S, u32Flags) == 20, "MMZ_JPEG_BUF_S.u32Flags");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(MMZ_JPEG_BUF_S, acBufName) == 24, "MMZ_JPEG_BUF_S.acBufName");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(MMZ_JPEG_BUF_S, acZoneName) == 40, "MMZ_JPEG_BUF_S.acZoneName");
/* One node takes both records: their sizes, hence their request numbers, differ. */
VX_LAYOUT_ASSERT(IOC_JPEG_MMB_ALLOC != IOC_MMB_ALLOC, "zone records must differ in size");
VX_LAYOUT_ASSERT(IOC_JPEG_MMB_FREE != IOC_MMB_FREE, "zone records must differ in size");
VX_LAYOUT_ASSERT(IOC_JPEG_MMB_REMAP_CACHED != IOC_MMB_USER_REMAP_CACHED, "zone records must differ in size");
VX_LAYOUT_ASSERT(IOC_JPEG_MMB_UNMAP != IOC_MMB_USER_UNMAP, "zone records must differ in size");

#endif /* MKP_JPEG_H */
