/* MSB-first bit writer over 32-bit words, and NAL packaging helpers. */
#ifndef H264E_BITS_H
#define H264E_BITS_H

#include "vx_ktype.h"

typedef struct {
    VX_U32 udwNumBits;
    VX_U32 *pudwBuf;
    VX_U16 uwBitsInWord;
    VX_S16 swWordIdx;
} BS_STREAM_S;

extern const VX_U8 g_msZerosTable[256];
extern const VX_U8 ZZ_SCAN8[64];

/* Starts a stream over buf; word 0 is cleared (the writer keeps the rest zero). */
VX_VOID BS_INIT(BS_STREAM_S *pstStream, VX_U32 *pu32Buf);
VX_S32 BS_PUT_BITS(BS_STREAM_S *pstStream, VX_U32 u32Value, VX_U32 u32Bits);
VX_VOID BS_PROC_LAST_BITS(BS_STREAM_S *pstStream);
VX_VOID BS_PUT_UE(BS_STREAM_S *pstStream, VX_U32 u32Value);
VX_VOID BS_PUT_SE(BS_STREAM_S *pstStream, VX_S32 s32Value);
VX_VOID H264ePutRbspTrailingBits(BS_STREAM_S *pstStream);
VX_U32 H264eScanAndAdd03(const VX_U8 *pu8Src, VX_U8 *pu8Dst, VX_U32 u32Len, VX_U32 u32Start);

#endif
