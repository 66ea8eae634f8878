// Most-significant-bit-first bit writer with a 32-bit accumulator; completed
// words are stored big-endian.
#include "mp3_internal.h"

namespace mp3enc {

namespace {

void storeWord(Mp3BitWriter* bw, uint32_t w) {
    uint8_t* p = bw->buf + bw->bytePos;
    p[0] = (uint8_t)(w >> 24);
    p[1] = (uint8_t)(w >> 16);
    p[2] = (uint8_t)(w >> 8);
    p[3] = (uint8_t)w;
    bw->bytePos += 4;
}

}  // namespace

void Mp3BitWriterInit(Mp3BitWriter* bw, uint8_t* buf) {
    bw->buf = buf;
    bw->bytePos = 0;
    bw->acc = 0;
    bw->accBits = 0;
    bw->totalBits = 0;
}

// Bits fill the accumulator from its top. When n fills or passes the room left, the top n-rest
// bits complete the word, which is stored, and the low rest bits start the next one; e.g. accBits
// 30, n 5: room 2, rest 3, value>>3 ends the word and the low 3 bits land in acc bits 31..29.
void Mp3PutBits(Mp3BitWriter* bw, uint32_t value, int n) {
    if (n <= 0) return;
    if (n < 32) value &= (1u << n) - 1u;
    const int room = 32 - bw->accBits;
    if (n < room) {
        bw->acc |= value << (room - n);
        bw->accBits += n;
    } else {
        const int rest = n - room;
        storeWord(bw, bw->acc | (value >> rest));
        // With rest 0 the word is exactly full; shifting by 32 would be undefined, so acc is
        // simply cleared.
        bw->acc = rest ? value << (32 - rest) : 0u;
        bw->accBits = rest;
    }
    bw->totalBits += n;
}

// Writes only the bytes holding pending bits, rounded up (accBits 12 gives 2 bytes); totalBits is
// left unchanged.
void Mp3BitWriterFlush(Mp3BitWriter* bw) {
    for (int i = 0; i < bw->accBits; i += 8) bw->buf[bw->bytePos++] = (uint8_t)(bw->acc >> (24 - i));
    bw->acc = 0;
    bw->accBits = 0;
}

}  // namespace mp3enc
