// The device's own addresses as other subsystems name them: the wired one
// (configured, or the DHCP lease while DHCP is on) and the WiFi station's.
#pragma once

#include <string>

// `ip`, or, with `dhcp_enable` set and "/tmp/eth0_dhcp_ip" holding an IPv4
// address (line end aside), that address in canonical form.
std::string lan_dhcp_ip();
// With WiFi present and on: the wlan0 lease address when the profile in use
// takes DHCP, else the profile's address, canonical; otherwise, or when that
// is no IPv4 address, "0.0.0.0".
std::string wifi_current_ip();
