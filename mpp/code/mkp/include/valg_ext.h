/* Stream-ring control block and the circular pointer queue of the H.264 driver. */
#ifndef VALG_EXT_H
#define VALG_EXT_H

#include "vx_ktype.h"

/* Control block behind each channel's packet area. Word offsets are a format shared
 * with the encode engine and the user library; each position word lies on its own
 * 32-byte line. The positions are byte offsets into the packet area. Users fill
 * words 0..28 as their own ring says. */
typedef struct {
    VX_U32 u32Rsv0;
    VX_U32 u32RdHeadAddr; /* kernel address of u32RdHead */
    VX_U32 u32RdTailAddr;
    VX_U32 u32WrHeadAddr;
    VX_U32 u32WrTailAddr;
    VX_U32 u32BufVirAddr; /* kernel address of the packet area */
    VX_U32 u32BufLen;
    VX_U32 u32HeadLen;
    volatile VX_U32 u32RdHead; /* 32: end of what was handed out */
    VX_U32 au32Rsv1[7];
    volatile VX_U32 u32RdTail; /* 64: start of what the reader still holds */
    VX_U32 au32Rsv2[15];
    volatile VX_U32 u32WrHead; /* 128: end of everything written */
    VX_U32 au32Rsv3[19];
    volatile VX_U32 u32WrTail; /* 208: end of what is committed */
    VX_U32 au32Rsv4[11];
} VALG_CB;

VX_STATIC_ASSERT(sizeof(VALG_CB) == 256, "VALG_CB size");
VX_STATIC_ASSERT(offsetof(VALG_CB, u32RdHeadAddr) == 4, "read-head address");
VX_STATIC_ASSERT(offsetof(VALG_CB, u32BufVirAddr) == 20, "area address");
VX_STATIC_ASSERT(offsetof(VALG_CB, u32HeadLen) == 28, "header length");
VX_STATIC_ASSERT(offsetof(VALG_CB, u32RdHead) == 32, "read head");
VX_STATIC_ASSERT(offsetof(VALG_CB, u32RdTail) == 64, "read tail");
VX_STATIC_ASSERT(offsetof(VALG_CB, u32WrHead) == 128, "write head");
VX_STATIC_ASSERT(offsetof(VALG_CB, u32WrTail) == 208, "write tail");

/* Circular queue of pointers. */
typedef struct {
    VX_VOID **ppBase;
    VX_U32 u32Capacity;
    VX_U32 u32Head;
    VX_U32 u32Tail;
    VX_U32 u32Count;
} VALG_Queue;

#if UINTPTR_MAX == 0xFFFFFFFFu
VX_STATIC_ASSERT(sizeof(VALG_Queue) == 20, "VALG_Queue size");
VX_STATIC_ASSERT(offsetof(VALG_Queue, u32Count) == 16, "count");
#endif

#endif
