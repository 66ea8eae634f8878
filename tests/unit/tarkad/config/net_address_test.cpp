// The device's own addresses as discovery replies and stream addresses carry
// them: a lease file or profile value that is no IPv4 address never gets out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>

#include "config/net_address.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// Removing the host file behind the board path makes the lease absent. When map_path fails,
// nothing is removed.
void remove_board_file(const std::string& device_path)
{
    std::string host;
    if (vboard::map_path(device_path, host, false))
        ::unlink(host.c_str());
}

TEST(NetAddress, WifiAddressIsACheckedAddressOrZeros)
{
    struct row {
        bool present, enabled, dhcp;
        const char* profile_ip;
        const char* lease;  // nullptr: no result file
        const char* expected;
    } rows[] = {
        {true, true, false, "10.4.0.20", nullptr, "10.4.0.20"},
        {true, true, false, "010.004.000.020", nullptr, "10.4.0.20"},
        {true, true, false, "10.4.0.20</XAddrs><x>", nullptr, "0.0.0.0"},
        {true, true, false, "", nullptr, "0.0.0.0"},
        {true, true, true, "10.4.0.20", "10.6.0.5\n", "10.6.0.5"},
        {true, true, true, "10.4.0.20", "10.6.0.5 x\n", "0.0.0.0"},
        {true, true, true, "10.4.0.20", nullptr, "0.0.0.0"},
        {true, false, false, "10.4.0.20", nullptr, "0.0.0.0"},
        {false, true, false, "10.4.0.20", nullptr, "0.0.0.0"},
    };
    fresh_board("net_address");
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.profile_ip) + " / " + (r.lease ? r.lease : "no lease"));
        {
            // The lock is held only for this block and released before the function under test
            // reads the settings.
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            g_settings.wifi_dev_exist = r.present;
            g_settings.wifi_enable = r.enabled;
            // Profile 1 is made the active one. The last value of the profile carries the row's
            // DHCP choice as 1 or 0.
            g_settings.wifi_profile_index = 1;
            g_settings.wifi_profiles[1] = {"lab", "", r.profile_ip, "255.255.0.0", "0.0.0.0", r.dhcp ? 1u : 0u};
        }
        // Every row writes or removes the lease, so no row sees a file left behind by the row
        // before it.
        if (r.lease)
            write_board_file("/tmp/wlan0_dhcp_ip", r.lease);
        else
            remove_board_file("/tmp/wlan0_dhcp_ip");
        EXPECT_EQ(wifi_current_ip(), r.expected);
    }
}

TEST(NetAddress, WiredLeaseUsedOnlyWhenItIsAnAddress)
{
    struct row {
        bool dhcp;
        const char* lease;
        const char* expected;
    } rows[] = {
        {true, "10.0.0.5\n", "10.0.0.5"},     {true, "10.0.0.5\r\n", "10.0.0.5"},
        {true, "010.0.0.5\n", "10.0.0.5"},    {true, "10.0.0.5<x>\n", "10.1.2.3"},
        {true, "", "10.1.2.3"},               {false, "10.0.0.5\n", "10.1.2.3"},
    };
    fresh_board("net_address");
    for (const row& r : rows) {
        SCOPED_TRACE(r.lease);
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            g_settings.ip = "10.1.2.3";
            g_settings.dhcp_enable = r.dhcp;
        }
        write_board_file("/tmp/eth0_dhcp_ip", r.lease);
        EXPECT_EQ(lan_dhcp_ip(), r.expected);
    }
}

} // namespace
