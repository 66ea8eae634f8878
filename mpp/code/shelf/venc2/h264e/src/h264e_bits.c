/* Bit writer: words are filled from bit 31 down and turned into stream byte order
 * once, when full. Each write also stores the following word in full, so bits after
 * the write position are always zero. */
#include "h264e_bits.h"

const VX_U8 g_msZerosTable[256] = {
    8, 7, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

const VX_U8 ZZ_SCAN8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

/* Rewrites a native word so its bytes lie in memory most significant first. */
static VX_VOID BsToStreamOrder(VX_U32 *pu32Word)
{
    /* The word is read before any byte is written, because the byte stores overwrite it; the
       result is the same on either host byte order. */
    VX_U32 w = *pu32Word;
    VX_U8 *p = (VX_U8 *)pu32Word;
    p[0] = (VX_U8)(w >> 24);
    p[1] = (VX_U8)(w >> 16);
    p[2] = (VX_U8)(w >> 8);
    p[3] = (VX_U8)w;
}

/* Only word 0 is cleared, because every later write stores the word after its position in full, so
   the caller need not zero the buffer. */
VX_VOID BS_INIT(BS_STREAM_S *pstStream, VX_U32 *pu32Buf)
{
    pstStream->udwNumBits = 0;
    pstStream->pudwBuf = pu32Buf;
    pstStream->uwBitsInWord = 0;
    pstStream->swWordIdx = 0;
    pu32Buf[0] = 0;
}

static VX_VOID BsPutUpTo32(BS_STREAM_S *s, VX_U32 u32Value, VX_U32 n)
{
    VX_U32 p = s->udwNumBits;
    VX_U32 off = p % 32;
    /* Guarded because shifting a 32-bit value by 32 is undefined; for n of 32 the shift is 0 and
       the value is used whole. */
    VX_U32 a = (n == 0) ? 0 : (u32Value << (32 - n));
    VX_U32 *w;

    if (n == 0) {
        return;
    }
    if (n < 32) {
        /* Drops value bits above n before left-aligning: n of 3 and a value of 0xF give
           0xE0000000. */
        a = (u32Value & ((1u << n) - 1)) << (32 - n);
    }
    s->swWordIdx = (VX_S16)(p / 32);
    w = &s->pudwBuf[s->swWordIdx];
    /* With off 28, n 8 and a 0xAB000000, this word gets 0xA in its low four bits and the next word
       is set to 0xB0000000. At off 0 the next word is cleared, which keeps every bit past the
       write position zero. */
    w[0] |= a >> off;
    w[1] = (off == 0) ? 0 : (a << (32 - off));
    s->udwNumBits += n;
    s->uwBitsInWord = (VX_U16)(s->uwBitsInWord + n);
    /* A write of up to 32 bits can complete only the word it started in, so that word is turned
       into stream order here, once. */
    if (s->uwBitsInWord >= 32) {
        s->uwBitsInWord = (VX_U16)(s->uwBitsInWord - 32);
        BsToStreamOrder(w);
    }
}

VX_S32 BS_PUT_BITS(BS_STREAM_S *s, VX_U32 u32Value, VX_U32 n)
{
    /* Bits above 32 can only be leading zeros, so the counter is just advanced and the next word
       cleared, since the advance may cross into it; the low 32 bits are then written. */
    if (n > 32) {
        VX_U32 zeros = n - 32;
        s->swWordIdx = (VX_S16)(s->udwNumBits / 32);
        s->pudwBuf[s->swWordIdx + 1] = 0;
        s->udwNumBits += zeros;
        s->uwBitsInWord = (VX_U16)(s->uwBitsInWord + zeros);
        if (s->uwBitsInWord >= 32) {
            s->uwBitsInWord = (VX_U16)(s->uwBitsInWord - 32);
            BsToStreamOrder(&s->pudwBuf[s->swWordIdx]);
        }
        n = 32;
    }
    BsPutUpTo32(s, u32Value, n);
    return 1;
}

VX_VOID BS_PROC_LAST_BITS(BS_STREAM_S *s)
{
    /* Only the word holding the write position can still be in native order. Call this once at the
       end, because a second call would reorder that word again. */
    if (s->uwBitsInWord != 0) {
        BsToStreamOrder(&s->pudwBuf[s->udwNumBits / 32]);
    }
}

static VX_U32 BsLeadingZeros(VX_U32 x)
{
    /* Looks up one byte at a time from the top and moves to the next byte only while every bit so
       far is zero; an input of 0 gives 32. */
    VX_U32 z = g_msZerosTable[x >> 24];
    if (z == 8) {
        z += g_msZerosTable[(x >> 16) & 0xFF];
        if (z == 16) {
            z += g_msZerosTable[(x >> 8) & 0xFF];
            if (z == 24) {
                z += g_msZerosTable[x & 0xFF];
            }
        }
    }
    return z;
}

/* Writes x (>= 1) as an exp-Golomb code of 2 len(x) - 1 bits. */
static VX_VOID BsPutGolomb(BS_STREAM_S *s, VX_U32 x)
{
    VX_U32 z = BsLeadingZeros(x);
    /* A value with 32 - z significant bits takes 63 - 2z code bits: x of 4 has z of 29, giving the
       5 bits 00100. */
    BS_PUT_BITS(s, x, 63 - 2 * z);
}

VX_VOID BS_PUT_UE(BS_STREAM_S *s, VX_U32 u32Value)
{
    if (u32Value == 0xFFFFFFFFu) {
        /* x = 2^32 does not fit a word: 32 zeros, a one and 32 zeros */
        BS_PUT_BITS(s, 1, 33);
        BS_PUT_BITS(s, 0, 32);
        return;
    }
    BsPutGolomb(s, u32Value + 1);
}

VX_VOID BS_PUT_SE(BS_STREAM_S *s, VX_S32 v)
{
    /* Maps a positive v to 2v and a zero or negative v to -2v + 1: 3 gives x 6 and -3 gives x 7,
       which are the standard's se(v) code numbers plus one. */
    VX_U32 mag = (v < 0) ? (VX_U32)0 - (VX_U32)v : (VX_U32)v;
    VX_U32 x = (v > 0) ? 2 * mag : 2 * mag + 1;
    BsPutGolomb(s, x);
}

VX_VOID H264ePutRbspTrailingBits(BS_STREAM_S *s)
{
    VX_U32 rem;
    /* After the stop bit, zeros pad the stream to a byte boundary: at 13 bits the stop bit makes
       14, and two zeros make 16. The final flush means nothing may be written afterwards. */
    BS_PUT_BITS(s, 1, 1);
    rem = s->udwNumBits % 8;
    if (rem != 0) {
        BS_PUT_BITS(s, 0, 8 - rem);
    }
    BS_PROC_LAST_BITS(s);
}

/* Inserts an emulation-prevention 0x03 whenever two zero bytes are followed by a byte of at most
   3, and returns the output length. Bytes before u32Start are copied unchanged, and pu8Dst needs
   room for the inserted bytes beyond u32Len. */
VX_U32 H264eScanAndAdd03(const VX_U8 *pu8Src, VX_U8 *pu8Dst, VX_U32 u32Len, VX_U32 u32Start)
{
    VX_U32 i, o, z = 0;

    if (u32Start >= u32Len) {
        for (i = 0; i < u32Len && i < u32Start; i++) {
            pu8Dst[i] = pu8Src[i];
        }
        return u32Start;
    }
    for (i = 0; i < u32Start; i++) {
        pu8Dst[i] = pu8Src[i];
    }
    o = u32Start;
    for (i = u32Start; i < u32Len; i++) {
        VX_U8 c = pu8Src[i];
        if (z == 2 && c <= 3) {
            pu8Dst[o++] = 0x03;
            /* After an insertion, a zero byte starts a new run of length one, so 00 00 00 00
               becomes 00 00 03 00 00. */
            z = (c == 0) ? 1 : 0;
        } else {
            z = (c == 0) ? z + 1 : 0;
        }
        pu8Dst[o++] = c;
    }
    return o;
}
