// Stand-ins for the WiFi station and the discovery services.
#pragma once

#include <string>

// The station is connected; `essid` the network's name.
bool wifi_connected(std::string& essid);
// WS-Discovery binds again to the new addresses.
void discover_reset();
