#include "config/net_address.h"

#include <mutex>

#include "config/net_text.h"
#include "config/settings.h"
#include "system/sysutil.h"

// Both answers reach discovery replies and stream addresses as they stand: a
// lease file or profile value that is no IPv4 address counts as absent.

std::string lan_dhcp_ip()
{
    if (g_settings.dhcp_enable) {
        std::string text = file_to_string("/tmp/eth0_dhcp_ip");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::string lease = net_checked_ip(text);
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
    std::string address;
    bool dhcp;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        const wifi_profile& profile = g_settings.wifi_profiles[g_settings.wifi_profile_index % 3];
        address = profile.ip;
        dhcp = profile.dhcp_enable != 0;
    }
    if (dhcp) {
        address = file_to_string("/tmp/wlan0_dhcp_ip");
        if (!address.empty() && address.back() == '\n')
            address.pop_back();
    }
    address = net_checked_ip(address);
    return address.empty() ? "0.0.0.0" : address;
}
