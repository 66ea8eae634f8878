/*
 * Hashes text with libcrypto's MD5 and returns the digest as lower-case hex, or empty text if
 * hashing fails.
 */
#include "net/md5.h"

#include <openssl/evp.h>

#include "net/pbkdf2.h"

std::string md5_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
    return hex_text(std::string(reinterpret_cast<const char*>(digest), length));
}
