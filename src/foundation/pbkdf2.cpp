/*
 * Builds HMAC-SHA1 and PBKDF2 on the SHA-1 functions. hmac_prepare hashes the key's inner and
 * outer pad blocks once, and hmac_run copies those states for each message, so the key setup is
 * paid once for all PBKDF2 rounds.
 */
#include "foundation/pbkdf2.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "foundation/sha1.h"

namespace {

// Keyed state after the inner and outer pads, so PBKDF2's thousands of rounds
// hash each pad only once.
struct hmac_pads {
    sha1_context inner, outer;
};

hmac_pads hmac_prepare(const std::string& key) {
    uint8_t block[64] = {};
    // A key longer than the 64-byte block is replaced by its 20-byte SHA-1; any other key is used
    // as is, with the rest of the block left zero.
    if (key.size() > sizeof block) {
        std::string d = sha1_bytes(key);
        memcpy(block, d.data(), d.size());
    } else {
        memcpy(block, key.data(), key.size());
    }
    uint8_t ipad[64], opad[64];
    for (size_t i = 0; i < 64; ++i) {
        ipad[i] = block[i] ^ 0x36;
        opad[i] = block[i] ^ 0x5c;
    }
    hmac_pads p;
    sha1_init(p.inner);
    sha1_update(p.inner, ipad, sizeof ipad);
    sha1_init(p.outer);
    sha1_update(p.outer, opad, sizeof opad);
    return p;
}

void hmac_run(const hmac_pads& p, const void* msg, size_t len, uint8_t out[20]) {
    sha1_context c = p.inner;
    sha1_update(c, msg, len);
    uint8_t inner[20];
    sha1_final(c, inner);
    c = p.outer;
    sha1_update(c, inner, sizeof inner);
    sha1_final(c, out);
}

}  // namespace

std::string hmac_sha1(const std::string& key, const std::string& message) {
    uint8_t out[20];
    hmac_run(hmac_prepare(key), message.data(), message.size(), out);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string pbkdf2_hmac_sha1(const std::string& password, const std::string& salt, unsigned iterations,
                             size_t length) {
    const hmac_pads pads = hmac_prepare(password);
    std::string out;
    // Block numbers start at 1 and are appended to the salt as four big-endian bytes; length 0
    // returns an empty string.
    for (uint32_t block = 1; out.size() < length; ++block) {
        std::string first = salt;
        first += static_cast<char>(block >> 24);
        first += static_cast<char>(block >> 16);
        first += static_cast<char>(block >> 8);
        first += static_cast<char>(block);
        uint8_t u[20], t[20];
        hmac_run(pads, first.data(), first.size(), u);
        memcpy(t, u, sizeof t);
        // With iterations 0 or 1 a block is just the first HMAC.
        for (unsigned i = 1; i < iterations; ++i) {
            // u serves as both input and output: the message is fully hashed into the inner
            // context before out is written.
            hmac_run(pads, u, sizeof u, u);
            for (size_t j = 0; j < sizeof t; ++j) t[j] ^= u[j];
        }
        // The last block is cut short: length 32 takes 20 bytes from block 1 and 12 from block 2.
        out.append(reinterpret_cast<char*>(t), std::min(sizeof t, length - out.size()));
    }
    return out;
}

std::string hex_text(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
