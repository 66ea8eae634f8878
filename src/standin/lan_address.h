// Stand-in for the network settings' address queries until they land: the
// wired address is the configured one (the board has no DHCP), and there is no
// WiFi station address.
#pragma once

#include <mutex>
#include <string>

#include "foundation/settings.h"

inline std::string lan_dhcp_ip() {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    return g_settings.ip;
}

inline std::string wifi_current_ip() { return "0.0.0.0"; }
