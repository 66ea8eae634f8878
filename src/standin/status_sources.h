// Stand-ins for what the status document reads from subsystems that have not
// landed (storage, pinger, 4G modem, WiFi station, the 4G lease). Each answers
// as its owner does before it has anything to report.
#pragma once

#include <cstdint>
#include <string>

// Reachability pinger: the last result, -1 until there is one.
int32_t ping_result();
// 4G modem: the IMEI ("" before it was read) and its state; `mode` is left
// as it is until the modem reported one.
std::string g4_modem_imei();
void g4_modem_get_status(std::string& mode, uint32_t& signal, uint32_t& link_state, uint32_t& online_seconds,
                         uint32_t& cme_error);
// Received and sent KiB of an interface; unchanged when it is not listed.
void iface_traffic_kbytes(const char* iface, uint32_t& received, uint32_t& sent);
// WiFi station details; outputs left as they are while WiFi is off.
void wifi_status(std::string& state, std::string& ssid, std::string& ip, std::string& freq, std::string& level);
// The 4G interface's lease address and gateway, "" before a lease.
std::string g4_lease_ip();
std::string g4_lease_gateway();
