// MD5 (RFC 1321) for HTTP Digest authentication.
#ifndef FOUNDATION_MD5_H
#define FOUNDATION_MD5_H

#include <cstddef>
#include <cstdint>
#include <string>

struct md5_context {
    uint32_t state[4];
    uint64_t length;  // bytes hashed so far
    uint8_t block[64];
};

void md5_init(md5_context& ctx);
void md5_update(md5_context& ctx, const void* data, size_t len);
void md5_final(md5_context& ctx, uint8_t digest[16]);

// 32 lower-case hexadecimal characters of the MD5 of text.
std::string md5_hex(const std::string& text);

#endif
