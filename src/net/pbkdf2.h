// HMAC-SHA1 and the PBKDF2 key derivation over it: the WiFi station's PSK from a
// passphrase and the network name. Computed by libcrypto.
#ifndef NET_PBKDF2_H
#define NET_PBKDF2_H

#include <cstddef>
#include <string>

// The 20 raw bytes of HMAC-SHA1(key, message).
std::string hmac_sha1(const std::string& key, const std::string& message);
// `length` raw bytes of PBKDF2-HMAC-SHA1(password, salt, iterations).
std::string pbkdf2_hmac_sha1(const std::string& password, const std::string& salt, unsigned iterations,
                             size_t length);
// Lower-case hexadecimal text of raw bytes.
std::string hex_text(const std::string& bytes);

#endif
