// SHA-1 (FIPS 180-4): WS-Security password digests and the WiFi key derivation.
#ifndef FOUNDATION_SHA1_H
#define FOUNDATION_SHA1_H

#include <cstddef>
#include <cstdint>
#include <string>

struct sha1_context {
    uint32_t state[5];
    uint64_t length;  // bytes hashed so far
    uint8_t block[64];
};

void sha1_init(sha1_context& ctx);
void sha1_update(sha1_context& ctx, const void* data, size_t len);
void sha1_final(sha1_context& ctx, uint8_t digest[20]);

// The 20 raw bytes of the SHA-1 of data.
std::string sha1_bytes(const std::string& data);
// 40 lower-case hexadecimal characters of the SHA-1 of data.
std::string sha1_hex(const std::string& data);

#endif
