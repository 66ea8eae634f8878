// The device's own addresses as other subsystems name them: the wired one
// (configured, or the DHCP lease while DHCP is on) and the WiFi station's.
#pragma once

#include <string>

// `ip`, or, with `dhcp_enable` set and a non-empty "/tmp/eth0_dhcp_ip", that
// file's content without its CR and LF.
std::string lan_dhcp_ip();
// With WiFi present and on: the wlan0 lease address when the profile in use
// takes DHCP, else the profile's address; otherwise "0.0.0.0".
std::string wifi_current_ip();
