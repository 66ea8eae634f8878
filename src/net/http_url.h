// URL text helpers of the HTTP request parsing.
#ifndef NET_HTTP_URL_H
#define NET_HTTP_URL_H

#include <cstdint>
#include <string>

// In place: "+" -> space, "%hh" -> byte; other text copied. Writes a zero
// byte after the output (buffer must hold length + 1 bytes); returns the new
// length.
int32_t url_decode(char* buffer, int32_t length);
std::string url_decode(const std::string& text);

// New zero-terminated text (release with free): space -> "+", letters, digits
// and "-._" kept, every other byte "%HH".
char* url_encode(const uint8_t* bytes, uint32_t length, uint32_t* out_length = nullptr);

// "http://host[:port][path]": port "80" and path "/" when absent.
bool url_split(const std::string& url, std::string& host, std::string& port, std::string& path);

// CRC-16/ARC of a file's bytes as decimal text.
bool file_crc16(const std::string& path, std::string& text);

#endif
