// Queries of the device's network interfaces.
#pragma once

#include <string>

// Fills `out` with the hardware address of interface `ifname` as upper-case
// "XX:XX:XX:XX:XX:XX" and returns true; on failure prints why, leaves `out`
// unchanged and returns false.
bool iface_mac_text(const std::string& ifname, std::string& out);
