// Stand-ins for the WiFi station.
#pragma once

#include <string>

// The station is connected; `essid` the network's name.
bool wifi_connected(std::string& essid);
// Tests: what wifi_connected answers.
void standin_wifi_set_connected(bool connected, const std::string& essid);
// WiFi daemons and scans (recorded).
void hostapd_start();
void wifi_client_connect();
void wifi_scan();
void wifi_scan_parse();
