// Stand-ins for what the status document reads from subsystems that have not
// landed (storage, pinger, WiFi station, the 4G lease). Each answers
// as its owner does before it has anything to report.
#pragma once

#include <cstdint>
#include <string>

// Reachability pinger: the last result, -1 until there is one.
int32_t ping_result();
// WiFi station details; outputs left as they are while WiFi is off.
void wifi_status(std::string& state, std::string& ssid, std::string& ip, std::string& freq, std::string& level);
// The 4G interface's lease address and gateway, "" before a lease.
std::string g4_lease_ip();
std::string g4_lease_gateway();
