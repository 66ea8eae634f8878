/*
 * Packs fields most significant bit first into cacheWord and stores each full 32-bit word
 * big-endian at writePos through storeWord, which stops at end and sets overflow. Reads drain the
 * same cache and refill it four bytes at a time from readPos.
 */
#include "bitbuf.h"

#include <cstring>

namespace aacenc {

namespace {
// Stores as many of the word's four bytes as the buffer holds; flags the rest.
void storeWord(AacEncBitBuffer* bb, uint32_t w) {
    for (int i = 0; i < 4; ++i) {
        uint8_t* p = bb->writePos + i;
        // Bytes before the limit stay written, and the caller still advances writePos.
        if (p > bb->end) {
            bb->overflow = 1;
            return;
        }
        *p = (uint8_t)(w >> (24 - 8 * i));
    }
}
}  // namespace

AacEncBitBuffer* AacEncBitBufReset(AacEncBitBuffer* bb, uint8_t* buffer, int32_t size) {
    bb->base = buffer;
    // end is the last valid byte, so a size of 0 makes every store overflow.
    bb->end = buffer + size - 1;
    bb->readPos = buffer;
    bb->writePos = buffer;
    bb->readBit = 7;
    bb->writeBit = 7;
    bb->bitCount = 0;
    bb->cacheWord = 0;
    bb->cacheBits = 0;
    bb->overflow = 0;
    return bb;
}

AacEncBitBuffer* AacEncBitBufInit(AacEncBitBuffer* bb, uint8_t* buffer, int32_t size) {
    AacEncBitBufReset(bb, buffer, size);
    bb->sizeBits = (int16_t)(8 * size);
    bb->inUse = 1;
    return bb;
}

void AacEncBitBufRelease(AacEncBitBuffer** owner) {
    if (*owner) (*owner)->inUse = 0;
    *owner = nullptr;
}

int16_t AacEncBitBufGetCount(const AacEncBitBuffer* bb) { return bb->bitCount; }

int32_t AacEncBitBufWrite(AacEncBitBuffer* bb, uint32_t value, int n) {
    // 64-bit operands: n = 0 and n = 32 both shift by 32 somewhere.
    uint32_t v = n == 0 ? 0 : (uint32_t)(((uint64_t)value << (32 - n) & 0xFFFFFFFFu) >> (32 - n));
    int c = bb->cacheBits;
    // The cache holds at most 31 bits, top-aligned; a field that would bring it to 32 or more
    // completes a word instead.
    if (c + n <= 31) {
        bb->cacheWord |= (uint32_t)(((uint64_t)v << (32 - c - n)) & 0xFFFFFFFFu);
        bb->cacheBits = c + n;
    } else {
        // Example: c = 28, n = 8 gives rest = 4; the word takes v >> 4, and v's low 4 bits become
        // the top of the new cache. With c + n = 32, rest is 0 and the cache empties.
        int rest = c + n - 32;
        uint32_t w = bb->cacheWord | (uint32_t)(v >> rest);
        storeWord(bb, w);
        bb->writePos += 4;
        bb->cacheWord = (uint32_t)((((uint64_t)v << (63 - c - n)) << 1) & 0xFFFFFFFFu);
        bb->cacheBits = rest;
    }
    bb->bitCount = (int16_t)(bb->bitCount + n);
    return n;
}

void AacEncBitBufFlush(AacEncBitBuffer* bb) {
    if (bb->cacheBits != 0) {
        storeWord(bb, bb->cacheWord);
        // All four cache bytes are stored, but writePos advances only by whole bytes: 13 cached
        // bits move it by 1, so it points at the byte holding the last 5 bits.
        bb->writePos += bb->cacheBits / 8;
    }
    bb->cacheWord = 0;
    bb->cacheBits = 0;
}

uint32_t AacEncBitBufRead(AacEncBitBuffer* bb, int n) {
    n &= 31;
    uint32_t result = n == 0 ? 0 : bb->cacheWord >> (32 - n);
    bb->cacheWord = n == 0 ? bb->cacheWord : (uint32_t)(((uint64_t)bb->cacheWord << n) & 0xFFFFFFFFu);
    bb->bitCount = (int16_t)(bb->bitCount - n);
    bb->cacheBits -= n;
    // The cache ran short: its valid top bits are already in result, the missing need bits come
    // from the top of the next big-endian word, and the rest of that word becomes the cache.
    if (bb->cacheBits < 0) {
        int need = -bb->cacheBits;
        const uint8_t* p = bb->readPos;
        uint32_t w = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        bb->readPos += 4;
        result |= w >> (32 - need);
        bb->cacheWord = (uint32_t)(((uint64_t)w << need) & 0xFFFFFFFFu);
        bb->cacheBits += 32;
    }
    return result;
}

void AacEncBitBufCopy(const AacEncBitBuffer* src, AacEncBitBuffer* dst) {
    // Copies src's whole buffer into dst->base, so dst needs at least as many bytes; dst keeps its
    // own base, end and sizeBits.
    std::memcpy(dst->base, src->base, (size_t)(src->end - src->base + 1));
    dst->readPos = dst->base + (src->readPos - src->base);
    dst->writePos = dst->base + (src->writePos - src->base);
    dst->readBit = src->readBit;
    dst->writeBit = src->writeBit;
    dst->bitCount = src->bitCount;
    dst->inUse = src->inUse;
    dst->cacheWord = src->cacheWord;
    dst->cacheBits = src->cacheBits;
    dst->overflow = src->overflow;
}

}  // namespace aacenc
