// Queries of the device's network interfaces.
#pragma once

#include <cstdint>
#include <string>

// "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X" of six bytes.
std::string format_mac(const uint8_t mac[6]);
// The hardware address of `ifname`; on failure prints why and returns false.
bool iface_get_mac(const std::string& ifname, uint8_t mac[6]);
// Fills `out` with format_mac of the hardware address; false (out untouched) on failure.
bool iface_mac_text(const std::string& ifname, std::string& out);
// IPv4 address, netmask and broadcast address (host byte order, a<<24 | ...).
// The address query fails silently; the others print why.
bool iface_get_addr(const std::string& ifname, uint32_t& addr);
bool iface_get_netmask(const std::string& ifname, uint32_t& mask);
bool iface_get_broadcast(const std::string& ifname, uint32_t& brd);
// 1 when the interface reports a link, else 0 (failures print why).
int link_detected(const std::string& ifname);
