// MD5 (RFC 1321) for HTTP Digest authentication, computed by libcrypto.
#ifndef NET_MD5_H
#define NET_MD5_H

#include <string>

// 32 lower-case hexadecimal characters of the MD5 of text.
std::string md5_hex(const std::string& text);

#endif
