/*
 * Computes SHA-1 with libcrypto as raw bytes, which are empty on failure, and as hex text through
 * hex_text of pbkdf2.h.
 */
#include "net/sha1.h"

#include <openssl/evp.h>

#include "net/pbkdf2.h"

std::string sha1_bytes(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1) return std::string();
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha1_hex(const std::string& data) { return hex_text(sha1_bytes(data)); }
