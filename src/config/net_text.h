// Checks and conversions of network texts that settings and commands carry:
// dotted IPv4 addresses, NTP server names and the 4G modem's texts.
#pragma once

#include <cstdint>
#include <string>

// Four decimal fields of one to three digits, each 0..255, separated by dots and
// nothing else (leading zeros allowed and read as decimal). value := a<<24 | b<<16
// | c<<8 | d. False (value untouched) for anything else.
bool ipv4_parse(const std::string& text, uint32_t& value);
// "a.b.c.d", the most significant byte first.
std::string ipv4_format(uint32_t value);
// The canonical text of a valid address ("010.001.002.003" gives "10.1.2.3"); false
// when the text is not one.
bool ipv4_canonical(const std::string& text, std::string& canonical);
// The canonical address, or "" when `text` is not a dotted IPv4 address.
std::string net_checked_ip(const std::string& text);

// Six two-digit hexadecimal fields with one separator ('/', ':', '-' or a blank)
// before each of the last five; the separators need not agree.
bool mac_text_ok(const std::string& text);

// A host name (letters, digits and '-', labels of 1..63 characters that do not
// start with '-', 253 characters in all) or a dotted IPv4 address.
bool ntp_server_ok(const std::string& text);
// A text the modem's AT commands can quote: no '"' and no control character.
bool g4_text_ok(const std::string& text);
