// Received and sent KiB of a network interface, from "/proc/net/dev".
#pragma once

#include <stdint.h>

#include <string>

// From the text of "/proc/net/dev": the interface's received and sent byte
// counters (the first and ninth numbers after "name:"), divided by 1024 and held
// at the 32-bit limit. False, outputs untouched, when the interface is not listed.
bool iface_traffic_parse(const std::string& text, const char* iface, uint32_t& received, uint32_t& sent);
// The same from the file; outputs untouched when the interface is not listed.
void iface_traffic_kbytes(const char* iface, uint32_t& received, uint32_t& sent);
