// Stand-ins for the WiFi station and the discovery services that the network
// set-up calls, until those subsystems land (recorded).
#include "standin/net_neighbours.h"

#include "standin/call_record.h"

bool wifi_connected(std::string& essid) {
    standin_record("wifi_connected");
    essid.clear();
    return false;
}

void discover_reset() { standin_record("discover_reset"); }
