/*
 * Converts between bytes and base64 text in new[] arrays that the caller frees with delete[].
 * Decoding uses a table built once from the alphabet; encoding writes '=' for the missing bytes of
 * the last group.
 */
#include "net/base64.h"

#include <cstring>

namespace {

const char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct decode_table {
    uint8_t value[256];
    decode_table() {
        // Characters outside the alphabet, '=' among them, keep the value 0 and so decode like
        // 'A'.
        std::memset(value, 0, sizeof value);
        for (int i = 0; i < 64; ++i) value[uint8_t(k_alphabet[i])] = uint8_t(i);
    }
};

const decode_table& table() {
    static const decode_table t;  // built once, thread-safely
    return t;
}

}  // namespace

uint8_t* Base64Decode(const char* text, uint32_t& length, bool strip) {
    length = 0;
    if (!text) return nullptr;
    const uint8_t* v = table().value;
    size_t n = std::strlen(text);
    // Only whole groups of four characters are decoded; 1 to 3 trailing characters are ignored.
    size_t groups = n / 4;
    size_t out_len = groups * 3;
    uint8_t* out = new uint8_t[out_len ? out_len : 1];
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(text) + 4 * g;
        uint32_t bits = uint32_t(v[s[0]]) << 18 | uint32_t(v[s[1]]) << 12 | uint32_t(v[s[2]]) << 6 | v[s[3]];
        out[3 * g] = uint8_t(bits >> 16);
        out[3 * g + 1] = uint8_t(bits >> 8);
        out[3 * g + 2] = uint8_t(bits);
    }
    if (strip)
        while (out_len && out[out_len - 1] == 0) --out_len;
    uint8_t* result = new uint8_t[out_len ? out_len : 1];
    std::memcpy(result, out, out_len);
    delete[] out;
    length = uint32_t(out_len);
    return result;
}

char* Base64Encode(const uint8_t* bytes, uint32_t length) {
    if (!bytes) return nullptr;
    // Produces four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters, the last group ending in "==".
    size_t out_len = (size_t(length) + 2) / 3 * 4;
    char* out = new char[out_len + 1];
    size_t o = 0;
    for (uint32_t i = 0; i < length; i += 3) {
        uint32_t rest = length - i;
        uint32_t bits = uint32_t(bytes[i]) << 16;
        if (rest > 1) bits |= uint32_t(bytes[i + 1]) << 8;
        if (rest > 2) bits |= bytes[i + 2];
        out[o++] = k_alphabet[(bits >> 18) & 63];
        out[o++] = k_alphabet[(bits >> 12) & 63];
        out[o++] = rest > 1 ? k_alphabet[(bits >> 6) & 63] : '=';
        out[o++] = rest > 2 ? k_alphabet[bits & 63] : '=';
    }
    out[o] = 0;
    return out;
}

char* Base64StrDup(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}
