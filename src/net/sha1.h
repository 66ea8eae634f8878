// SHA-1 (FIPS 180-4) for WS-Security password digests, computed by libcrypto.
#ifndef NET_SHA1_H
#define NET_SHA1_H

#include <string>

// The 20 raw bytes of the SHA-1 of data.
std::string sha1_bytes(const std::string& data);
// 40 lower-case hexadecimal characters of the SHA-1 of data.
std::string sha1_hex(const std::string& data);

#endif
