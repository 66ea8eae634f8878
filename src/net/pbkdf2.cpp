/*
 * Wraps libcrypto's HMAC-SHA1 and PBKDF2-HMAC-SHA1 so callers pass and get std::string, and turns
 * raw bytes into lower-case hex.
 */
#include "net/pbkdf2.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

std::string hmac_sha1(const std::string& key, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Any failure of HMAC returns empty text rather than a partial MAC.
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
              message.size(), mac, &length))
        return std::string();
    return std::string(reinterpret_cast<const char*>(mac), length);
}

std::string pbkdf2_hmac_sha1(const std::string& password, const std::string& salt, unsigned iterations,
                             size_t length) {
    // The output is sized up front and filled in place by the derivation.
    std::string out(length, '\0');
    // A zero length returns an empty string at once, without calling libcrypto.
    if (length == 0) return out;
    // One round at least, as the derivation always ran its first round.
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                               static_cast<int>(iterations ? iterations : 1), static_cast<int>(length),
                               reinterpret_cast<unsigned char*>(&out[0])) != 1)
        return std::string();
    return out;
}

std::string hex_text(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // Each byte gives two digits, high nibble first: 0xA5 becomes "a5".
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
