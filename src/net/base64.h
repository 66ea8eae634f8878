// Base64 (RFC 4648 alphabet, "=" padding) for HTTP Basic authentication.
#ifndef NET_BASE64_H
#define NET_BASE64_H

#include <cstdint>

// Decodes complete groups of four from the start of the zero-terminated text;
// a trailing incomplete group is ignored, "=" and characters outside the
// alphabet count as 0. With strip, trailing zero bytes are removed. The result
// (released with delete[]) holds exactly length bytes, not zero-terminated;
// null for null text.
uint8_t* Base64Decode(const char* text, uint32_t& length, bool strip);

// Zero-terminated base64 text of 4 * ceil(length / 3) characters (delete[]);
// null for null bytes.
char* Base64Encode(const uint8_t* bytes, uint32_t length);

// A copy of a zero-terminated text (delete[]); null for null.
char* Base64StrDup(const char* text);

#endif
