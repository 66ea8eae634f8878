/*
 * Converts URL text both ways: form-style decoding in place, and percent-encoding into new memory.
 * It also splits an http URL into host, port and path with a regular expression. It computes a
 * table-driven CRC-16 over a file read in 200 KiB blocks. The only shared state is the CRC table,
 * built once on first use.
 */
#include "net/http_url.h"

#include <boost/regex.hpp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/platform.h"

namespace {

// Gives 0 to 15 for a hexadecimal digit of either case and -1 for any other character; url_decode
// tests for -1 before using the value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The write index trails the read index, so the output never overtakes unread input, and a '%'
// without two hex digits is copied as is. Example: "a%41+b" (length 6) becomes "aA b" and 4 is
// returned.
int32_t url_decode(char* buffer, int32_t length) {
    int32_t out = 0;
    for (int32_t in = 0; in < length; ++in) {
        char c = buffer[in];
        if (c == '+') {
            buffer[out++] = ' ';
        } else if (c == '%' && in + 2 < length && hex_value(buffer[in + 1]) >= 0 &&
                   hex_value(buffer[in + 2]) >= 0) {
            buffer[out++] = char(hex_value(buffer[in + 1]) * 16 + hex_value(buffer[in + 2]));
            in += 2;
        } else {
            buffer[out++] = c;
        }
    }
    // The write index is at most length here, hence the length + 1 bytes the caller must give.
    buffer[out] = 0;
    return out;
}

std::string url_decode(const std::string& text) {
    std::string copy(text);
    // Gives the in-place decoder room for its terminating zero byte.
    copy.push_back(0);
    int32_t n = url_decode(&copy[0], int32_t(text.size()));
    copy.resize(size_t(n));
    return copy;
}

char* url_encode(const uint8_t* bytes, uint32_t length, uint32_t* out_length) {
    char* out = static_cast<char*>(std::calloc(size_t(length) * 3 + 1, 1));
    if (!out) return nullptr;
    static const char hex[] = "0123456789ABCDEF";
    size_t o = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        if (c == ' ') {
            out[o++] = '+';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_') {
            out[o++] = char(c);
        } else {
            out[o++] = '%';
            // The high nibble comes first, then the low: byte 0x2F ('/') becomes "%2F".
            out[o++] = hex[c >> 4];
            out[o++] = hex[c & 15];
        }
    }
    if (out_length) *out_length = uint32_t(o);
    return out;
}

bool url_split(const std::string& url, std::string& host, std::string& port, std::string& path) {
    static const boost::regex pattern("http://([^/:]+):?(\\d*)(.*)");
    try {
        boost::smatch m;
        if (!boost::regex_match(url, m, pattern)) return false;
        host = m.str(1);
        port = m.length(2) ? m.str(2) : "80";
        path = m.length(3) ? m.str(3) : "/";
        return true;
    } catch (const std::runtime_error&) {
        return false;  // matching limits reached: no match
    }
}

namespace {

// CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial 0, no final xor.
struct crc16_table {
    uint16_t value[256];
    crc16_table() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
            value[i] = c;
        }
    }
};

}  // namespace

bool file_crc16(const std::string& path, std::string& text) {
    static const crc16_table table;
    FILE* f = plat_fopen(path.c_str(), "rb");
    if (!f) return false;
    static const size_t chunk = 204800;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(chunk));
    if (!block) {
        std::fclose(f);
        return false;
    }
    uint16_t crc = 0;
    size_t n;
    while ((n = std::fread(block, 1, chunk, f)) > 0)
        for (size_t i = 0; i < n; ++i) crc = uint16_t((crc >> 8) ^ table.value[(crc ^ block[i]) & 0xFF]);
    std::free(block);
    std::fclose(f);
    // An empty file leaves the initial 0, so the text is "0".
    text = std::to_string(int(crc));
    return true;
}
