/*
 * Finds where the RTCP of a stream's multicast RTP may go by checking port + 1 of its group
 * against other streams' endpoints. configured_multicast_endpoints copies the endpoints out of the
 * settings under the settings lock. configured_multicast_rtcp_port removes the stream's own entry
 * before the check, so a stream never collides with itself.
 */
#include "delivery/multicast_rtcp.h"

#include <arpa/inet.h>

#include <mutex>

#include "config/settings.h"

uint16_t multicast_rtcp_port(const multicast_endpoint& own, const std::vector<multicast_endpoint>& taken) {
    // Port 0 is no endpoint, and 65535 + 1 would wrap to 0 in uint16_t. Example: port 5000 gives
    // 5001 unless a taken entry has the same address and port 5001.
    if (own.port == 0 || own.port == 65535) return 0;
    const uint16_t rtcp = static_cast<uint16_t>(own.port + 1);
    for (const multicast_endpoint& e : taken)
        if (e.address == own.address && e.port == rtcp) return 0;
    return rtcp;
}

std::vector<multicast_endpoint> configured_multicast_endpoints() {
    std::vector<multicast_endpoint> all;
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    for (const group_settings& g : g_settings.groups)
        for (const stream_settings& st : g.streams) {
            multicast_endpoint e;
            // inet_addr yields network order, matching the address field.
            e.address = inet_addr(st.multicast_ip.c_str());
            e.port = static_cast<uint16_t>(st.multicast_port);
            all.push_back(e);
        }
    return all;
}

uint16_t configured_multicast_rtcp_port(int stream) {
    std::vector<multicast_endpoint> others = configured_multicast_endpoints();
    if (stream < 0 || stream >= static_cast<int>(others.size())) return 0;
    const multicast_endpoint own = others[static_cast<size_t>(stream)];
    others.erase(others.begin() + stream);
    return multicast_rtcp_port(own, others);
}
