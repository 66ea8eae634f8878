/*
 * Computes SHA-1 incrementally. sha1_update gathers input into 64-byte blocks and passes each full
 * block to sha1_block, which expands it to 80 words and mixes it into the five-word state.
 * sha1_final pads the message and writes the state as big-endian bytes. A context must go through
 * sha1_init before use, and again after sha1_final.
 */
#include "foundation/sha1.h"

#include <cstring>

namespace {

// n is 1, 5 or 30 at every call, so neither shift is by 32.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void sha1_block(uint32_t state[5], const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

void sha1_init(sha1_context& ctx) {
    static const uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    memcpy(ctx.state, initial, sizeof initial);
    ctx.length = 0;
}

void sha1_update(sha1_context& ctx, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // This is the count of bytes already waiting in block, taken from the total before this call
    // adds len.
    size_t used = ctx.length % 64;
    ctx.length += len;
    if (used) {
        size_t take = 64 - used < len ? 64 - used : len;
        memcpy(ctx.block + used, p, take);
        p += take;
        len -= take;
        // For example, with used 60 and len 10, 4 bytes complete the block, which is compressed,
        // and the other 6 are copied into block below.
        if (used + take < 64) return;
        sha1_block(ctx.state, ctx.block);
    }
    for (; len >= 64; p += 64, len -= 64) sha1_block(ctx.state, p);
    if (len) memcpy(ctx.block, p, len);
}

void sha1_final(sha1_context& ctx, uint8_t digest[20]) {
    // The bit length is taken before padding, because the padding updates below also raise length.
    uint64_t bits = ctx.length * 8;
    static const uint8_t pad[64] = {0x80};
    size_t used = ctx.length % 64;
    // Pads with 0x80 and zeros so 8 bytes remain for the length: used 55 adds 1 byte, and used 56
    // adds 64, spilling into a second block.
    sha1_update(ctx, pad, used < 56 ? 56 - used : 120 - used);
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = uint8_t(bits >> (56 - 8 * i));
    sha1_update(ctx, tail, 8);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = uint8_t(ctx.state[i] >> 24);
        digest[4 * i + 1] = uint8_t(ctx.state[i] >> 16);
        digest[4 * i + 2] = uint8_t(ctx.state[i] >> 8);
        digest[4 * i + 3] = uint8_t(ctx.state[i]);
    }
}

std::string sha1_bytes(const std::string& data) {
    sha1_context ctx;
    sha1_init(ctx);
    sha1_update(ctx, data.data(), data.size());
    uint8_t digest[20];
    sha1_final(ctx, digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string sha1_hex(const std::string& data) {
    static const char hex[] = "0123456789abcdef";
    std::string raw = sha1_bytes(data), out;
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}
