// Which interface carries the default route when 4G, WiFi and the wired
// interface all could, and which name servers follow: one row per situation,
// checked as the exact route commands and "/etc/resolv.conf".
#include <gtest/gtest.h>

#include <mutex>

#include "control/net_setup.h"
#include "foundation/settings.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// off leaves WiFi disabled. The two profile modes differ only in the DHCP flag of profile 0, and
// access_point turns on AP mode.
enum class wifi_mode { off, static_profile, dhcp_profile, access_point };

// The texts of the four DHCP result files for one interface. They are written as-is, so the rows
// include the trailing newline.
struct lease {
    const char *ip, *mask, *route, *dns;
};

void write_lease(const std::string& ifname, const lease& l)
{
    // Files are named like "/tmp/usb0_dhcp_ip", one per lease field.
    const std::string base = "/tmp/" + ifname + "_dhcp_";
    write_board_file(base + "ip", l.ip);
    write_board_file(base + "mask", l.mask);
    write_board_file(base + "route", l.route);
    write_board_file(base + "dns", l.dns);
}

// Every interface switched on once with empty result files: the process-wide
// record of each lease forgets what an earlier row wrote. (A missing address
// file would leave the other three as last read.)
void forget_leases()
{
    for (const char* ifname : {"usb0", "wlan0", "eth0"})
        write_lease(ifname, {"", "", "", ""});
    {
        // The settings record is shared process-wide, so every write to it holds the recursive
        // settings lock.
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.g4_dev_exist = g_settings.g4_enable = 1;
        g_settings.wifi_dev_exist = g_settings.wifi_enable = 1;
        g_settings.dhcp_enable = 1;
    }
    // Applying with every interface enabled makes the empty files the last thing read for all
    // three.
    net_apply_all();
}

// Only default-route adds and deletes are kept, found by prefix, in the order they were issued.
std::vector<std::string> default_route_lines()
{
    std::vector<std::string> out;
    for (const std::string& l : vboard::commands())
        if (l.rfind("route add default", 0) == 0 || l.rfind("route del default", 0) == 0)
            out.push_back(l);
    return out;
}

std::vector<std::string> through(const std::string& gateway, const std::string& ifname)
{
    return {"route del default gw 0.0.0.0 dev eth0", "route del default gw 0.0.0.0 dev usb0",
            "route del default gw 0.0.0.0 dev wlan0", "route add default gw " + gateway + " dev " + ifname};
}

TEST(NetRouteChoice, FourGThenWifiThenWired)
{
    const lease g4_lease{"10.8.0.5\n", "255.255.255.0\n", "10.8.0.1\n", "10.8.0.2\n"};
    const lease g4_no_router{"10.8.0.5\n", "255.255.255.0\n", "", "10.8.0.2\n"};
    const lease g4_bad_router{"10.8.0.5\n", "255.255.255.0\n", "10.8.0.1;reboot\n", "10.8.0.2\n"};
    const lease wlan_lease{"10.6.0.5\n", "255.255.255.0\n", "10.6.0.1\n", "10.6.0.2\n"};
    const lease wlan_no_router{"10.6.0.5\n", "255.255.255.0\n", "", "10.6.0.2\n"};
    const std::string wired_dns = "nameserver 8.8.8.8\nnameserver 192.168.1.1\n";
    // Each row covers one situation: whether the modem is on, its lease, the WiFi mode with
    // profile gateway or lease, and the exact route commands and resolv.conf expected.
    struct row {
        const char* what;
        bool g4;
        const lease* usb0;
        bool g4_gw_as_dns;
        wifi_mode wifi;
        const char* wifi_gateway;  // static profile's
        const lease* wlan0;
        std::vector<std::string> routes;
        std::string resolv;
    } rows[] = {
        {"4G router wins over WiFi and wired gateways", true, &g4_lease, false, wifi_mode::static_profile,
         "10.4.0.1", nullptr, through("10.8.0.1", "usb0"), "nameserver 10.8.0.2\n" + wired_dns},
        {"4G router also as name server", true, &g4_lease, true, wifi_mode::off, "", nullptr,
         through("10.8.0.1", "usb0"), "nameserver 10.8.0.2\nnameserver 10.8.0.1\n" + wired_dns},
        {"4G without router: the WiFi profile's gateway", true, &g4_no_router, false, wifi_mode::static_profile,
         "10.4.0.1", nullptr, through("10.4.0.1", "wlan0"), "nameserver 10.8.0.2\n" + wired_dns},
        {"4G router that is no address counts as none", true, &g4_bad_router, false, wifi_mode::static_profile,
         "10.4.0.1", nullptr, through("10.4.0.1", "wlan0"), "nameserver 10.8.0.2\n" + wired_dns},
        {"4G lease while the modem is switched off", false, &g4_lease, false, wifi_mode::off, "", nullptr,
         through("10.1.2.1", "eth0"), wired_dns},
        {"static WiFi gateway 0.0.0.0 leaves the wired route", false, nullptr, false, wifi_mode::static_profile,
         "0.0.0.0", nullptr, through("10.1.2.1", "eth0"), wired_dns},
        {"static WiFi gateway that is no address", false, nullptr, false, wifi_mode::static_profile,
         "10.4.0.1 dev eth0", nullptr, through("10.1.2.1", "eth0"), wired_dns},
        {"WiFi lease router", false, nullptr, false, wifi_mode::dhcp_profile, "", &wlan_lease,
         through("10.6.0.1", "wlan0"), "nameserver 10.6.0.2\n" + wired_dns},
        {"WiFi lease without router", false, nullptr, false, wifi_mode::dhcp_profile, "", &wlan_no_router,
         through("10.1.2.1", "eth0"), "nameserver 10.6.0.2\n" + wired_dns},
        {"access point: its profile's gateway is not a route", false, nullptr, false, wifi_mode::access_point,
         "10.4.0.1", nullptr, through("10.1.2.1", "eth0"), wired_dns},
    };
    // Each row starts from a fresh virtual board, so no files, commands or network state carry
    // over from the previous row.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh_board("net_route_choice");
        vboard::set_setting("usb0.mac", "00:1e:10:1f:00:00");
        vboard::set_setting("wlan0.mac", "00:08:08:00:00:02");
        vboard::net_reset();
        // This runs before the row's settings are written; otherwise its own enable flags and
        // apply would overwrite them.
        forget_leases();
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            device_settings& d = g_settings;
            d.ip = "10.1.2.3";
            d.netmask = "255.255.255.0";
            d.gateway = "10.1.2.1";
            d.dhcp_enable = 0;
            // Modem presence and enable follow r.g4 together. The "modem switched off" row keeps a
            // 4G lease on disk, to show it is then ignored.
            d.g4_dev_exist = d.g4_enable = r.g4 ? 1 : 0;
            d.g4_gw_as_dns = r.g4_gw_as_dns ? 1 : 0;
            d.wifi_dev_exist = 1;
            d.wifi_enable = r.wifi != wifi_mode::off;
            d.wifi_ap_mode = r.wifi == wifi_mode::access_point;
            d.wifi_profile_index = 0;
            d.wifi_profiles[0] = {"home", "", "10.4.0.20", "255.255.0.0", r.wifi_gateway,
                                  r.wifi == wifi_mode::dhcp_profile ? 1u : 0u};
        }
        // Leases are written after the settings and before the apply, so this apply is the one
        // that reads them.
        if (r.usb0) write_lease("usb0", *r.usb0);
        if (r.wlan0) write_lease("wlan0", *r.wlan0);
        // Clearing here leaves only this row's apply in the command log that default_route_lines
        // reads.
        vboard::clear_commands();
        net_force_reapply();
        net_apply_all();
        EXPECT_EQ(default_route_lines(), r.routes);
        EXPECT_EQ(read_board_file("/etc/resolv.conf"), r.resolv);
        // The status page's copy of the 4G lease: what the last check read.
        EXPECT_EQ(g4_lease_ip(), r.g4 && r.usb0 ? "10.8.0.5" : "");
        std::string router = r.g4 && r.usb0 ? r.usb0->route : "";
        if (!router.empty()) router.pop_back();
        EXPECT_EQ(g4_lease_gateway(), router);
    }
}

} // namespace
