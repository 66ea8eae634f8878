/*
 * Parses, formats and checks the network texts of the settings. Dotted IPv4 addresses go through
 * ipv4_parse into a 32-bit value and back through ipv4_format, which is how ipv4_canonical and
 * net_checked_ip normalise them. The MAC, NTP and modem checks only accept or reject.
 */
#include "config/net_text.h"

#include <cstdio>

bool ipv4_parse(const std::string& text, uint32_t& value)
{
    uint32_t result = 0;
    size_t i = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
        uint32_t n = 0;
        size_t digits = 0;
        // The digits < 4 bound stops the scan after four digits, so n stays at most 9999 and a
        // field such as 1234 is still rejected below as too long.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            n = n * 10 + uint32_t(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || n > 255)
            return false;
        result = result << 8 | n;
    }
    if (i != text.size())
        return false;
    value = result;
    return true;
}

std::string ipv4_format(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

bool ipv4_canonical(const std::string& text, std::string& canonical)
{
    uint32_t value = 0;
    if (!ipv4_parse(text, value))
        return false;
    canonical = ipv4_format(value);
    return true;
}

namespace {

bool name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool mac_separator(char c)
{
    return c == '/' || c == ':' || c == '-' || c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' ||
           c == '\n';
}

} // namespace

bool mac_text_ok(const std::string& v)
{
    if (v.size() != 17)
        return false;
    for (size_t i = 0; i < v.size(); ++i)
        if (!(i % 3 == 2 ? mac_separator(v[i]) : hex_digit(v[i])))
            return false;
    return true;
}

bool ntp_server_ok(const std::string& text)
{
    uint32_t address = 0;
    if (ipv4_parse(text, address))
        return true;
    if (text.empty() || text.size() > 253)
        return false;
    size_t start = 0;
    // Walks the labels between dots. A trailing dot leaves an empty last label, so "ntp.org."
    // fails on length 0, while "ntp.org" ends the loop with start = 8, one past its size.
    while (start <= text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string::npos)
            end = text.size();
        size_t length = end - start;
        if (length == 0 || length > 63 || text[start] == '-')
            return false;
        for (size_t i = start; i < end; ++i)
            if (!name_char(text[i]))
                return false;
        start = end + 1;
    }
    return true;
}

bool g4_text_ok(const std::string& text)
{
    // Bytes are read as unsigned, so 0x7F and everything below 0x20 are rejected while bytes from
    // 0x80 up pass.
    for (unsigned char c : text)
        if (c == '"' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string net_checked_ip(const std::string& text) {
    std::string canonical;
    return ipv4_canonical(text, canonical) ? canonical : "";
}
