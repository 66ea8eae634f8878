/*
 * Resolves the device's current wired and WiFi addresses, preferring a DHCP lease file under /tmp
 * when DHCP is on and falling back to the configured address when it is not. Only the read of the
 * configured strings happens under the settings lock.
 */
#include "control/net_address.h"

#include <mutex>

#include "foundation/settings.h"
#include "foundation/sysutil.h"

namespace {

std::string without_line_ends(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

} // namespace

std::string lan_dhcp_ip()
{
    if (g_settings.dhcp_enable) {
        // A lease that is empty once its line ends are dropped falls back to the configured ip
        // below.
        std::string lease = without_line_ends(file_to_string("/tmp/eth0_dhcp_ip"));
        if (!lease.empty())
            return lease;
    }
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    return g_settings.ip;
}

std::string wifi_current_ip()
{
    if (!g_settings.wifi_dev_exist || !g_settings.wifi_enable)
        return "0.0.0.0";
    // The stored profile index is taken modulo 3 before it picks a profile.
    const wifi_profile& profile = g_settings.wifi_profiles[g_settings.wifi_profile_index % 3];
    if (profile.dhcp_enable) {
        std::string lease = file_to_string("/tmp/wlan0_dhcp_ip");
        std::string out;
        for (char c : lease)
            if (c != '\n')
                out.push_back(c);
        return out;
    }
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    return profile.ip;
}
