// Bit writer: appends fields of 0..32 bits, most significant bit first, through
// a 32-bit cache into a caller's byte buffer (stored big-endian).
// Unlike a writer that trusts its caller's sizing, it never stores a byte past
// `end`: a word that would not fit sets `overflow` and is dropped, so a frame
// that outgrows its buffer is detected instead of corrupting memory.
#pragma once
#include <cstdint>

namespace aacenc {

struct AacEncBitBuffer {
    uint8_t* base;
    uint8_t* end;  // last byte of the buffer
    uint8_t* readPos;
    uint8_t* writePos;
    int16_t readBit;
    int16_t writeBit;
    int16_t bitCount;
    int16_t sizeBits;
    int16_t inUse;
    uint32_t cacheWord;
    int32_t cacheBits;
    int32_t overflow;  // 1 once a store would have passed `end`
};

AacEncBitBuffer* AacEncBitBufInit(AacEncBitBuffer* bb, uint8_t* buffer, int32_t size);
AacEncBitBuffer* AacEncBitBufReset(AacEncBitBuffer* bb, uint8_t* buffer, int32_t size);
void AacEncBitBufRelease(AacEncBitBuffer** owner);
int16_t AacEncBitBufGetCount(const AacEncBitBuffer* bb);
int32_t AacEncBitBufWrite(AacEncBitBuffer* bb, uint32_t value, int n);
void AacEncBitBufFlush(AacEncBitBuffer* bb);
uint32_t AacEncBitBufRead(AacEncBitBuffer* bb, int n);
void AacEncBitBufCopy(const AacEncBitBuffer* src, AacEncBitBuffer* dst);

}  // namespace aacenc
