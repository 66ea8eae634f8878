// Stand-ins for the WiFi station that the network
// set-up calls, until those subsystems land (recorded).
#include "standin/net_neighbours.h"

#include <mutex>

#include "standin/call_record.h"

namespace {
std::mutex g_mutex;
bool g_connected = false;
std::string g_essid;
}  // namespace

void standin_wifi_set_connected(bool connected, const std::string& essid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_connected = connected;
    g_essid = essid;
}

bool wifi_connected(std::string& essid) {
    standin_record("wifi_connected");
    std::lock_guard<std::mutex> lock(g_mutex);
    essid = g_connected ? g_essid : "";
    return g_connected;
}

void hostapd_start() { standin_record("hostapd_start"); }
void wifi_client_connect() { standin_record("wifi_client_connect"); }
void wifi_scan() { standin_record("wifi_scan"); }
void wifi_scan_parse() { standin_record("wifi_scan_parse"); }
