// Which interface carries the default route when 4G, WiFi and the wired
// interface all could, and which name servers follow: one row per situation,
// checked as the exact route commands and "/etc/resolv.conf". The WiFi
// station's network route is checked against Python's ipaddress.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "network/net_setup.h"
#include "network/wifi.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// The four WiFi situations a row can set: interface switched off, a profile with fixed address and
// gateway, a profile that takes its address from a lease, or the interface run as access point.
enum class wifi_mode { off, static_profile, dhcp_profile, access_point };

// One lease as its four result files; values are written exactly as given, so the test's values
// carry their own trailing newline and an empty string gives an empty file.
struct lease {
    const char *ip, *mask, *route, *dns;
};

void write_lease(const std::string& ifname, const lease& l)
{
    // Files are named "/tmp/<ifname>_dhcp_" plus ip, mask, route or dns, e.g.
    // "/tmp/usb0_dhcp_route".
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
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        // Existence and enable flags for 4G and WiFi, plus wired DHCP, are all switched on so that
        // this one apply takes every interface's lease path; each row then sets the flags it
        // tests.
        g_settings.g4_dev_exist = g_settings.g4_enable = 1;
        g_settings.wifi_dev_exist = g_settings.wifi_enable = 1;
        g_settings.dhcp_enable = 1;
    }
    net_apply_all();
}

// Keeps only default-route commands, in recorded order; network routes and ifconfig lines are
// dropped, so a row compares the deletions and the one addition exactly.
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
    // The wired set-up's two name servers, which every row expects at the end of resolv.conf after
    // any lease servers.
    const std::string wired_dns = "nameserver 8.8.8.8\nnameserver 192.168.1.1\n";
    struct row {
        const char* what;
        bool g4;
        const lease* usb0;
        // When set, the 4G router is listed as an extra name server straight after the 4G lease's
        // own, as the second row expects.
        bool g4_gw_as_dns;
        wifi_mode wifi;
        const char* wifi_gateway;  // static profile's
        const lease* wlan0;
        // Exact default-route commands expected, built with through().
        std::vector<std::string> routes;
        // Whole expected resolv.conf: 4G lease server (only with the modem on), WiFi lease server
        // (only for a lease profile), then the wired ones.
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
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts on a fresh board, and forget_leases runs after the board reset so no
        // lease recorded by an earlier row is still in the process-wide record.
        fresh_board("net_route_choice");
        vboard::set_setting("usb0.mac", "00:1e:10:1f:00:00");
        vboard::set_setting("wlan0.mac", "00:08:08:00:00:02");
        vboard::net_reset();
        forget_leases();
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            device_settings& d = g_settings;
            d.ip = "10.1.2.3";
            d.netmask = "255.255.255.0";
            d.gateway = "10.1.2.1";
            d.dhcp_enable = 0;
            // Modem existence and enable follow r.g4 together; the "switched off" row still writes
            // a 4G lease, which must then be ignored for both route and name servers.
            d.g4_dev_exist = d.g4_enable = r.g4 ? 1 : 0;
            d.g4_gw_as_dns = r.g4_gw_as_dns ? 1 : 0;
            d.wifi_dev_exist = 1;
            d.wifi_enable = r.wifi != wifi_mode::off;
            d.wifi_ap_mode = r.wifi == wifi_mode::access_point;
            d.wifi_profile_index = 0;
            d.wifi_profiles[0] = {"home", "", "10.4.0.20", "255.255.0.0", r.wifi_gateway,
                                  r.wifi == wifi_mode::dhcp_profile ? 1u : 0u};
        }
        // Leases are written after the settings, and only for rows that name one.
        if (r.usb0) write_lease("usb0", *r.usb0);
        if (r.wlan0) write_lease("wlan0", *r.wlan0);
        vboard::clear_commands();
        // Forces a full apply rather than one that acts only on changed input, so each row's
        // commands are complete.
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

// "network netmask" of each "address/netmask" by Python's ipaddress; "" for
// a pair it refuses.
std::vector<std::string> python_networks(const std::vector<std::string>& pairs)
{
    // Python parses each argument with strict=False, so host bits are allowed and cleared, and
    // prints "network mask" separated by a space, or an empty line on ValueError; the script sits
    // inside single quotes in the shell command.
    std::string command = "/usr/bin/python3 -c 'import ipaddress, sys\n"
                          "for a in sys.argv[1:]:\n"
                          "    try:\n"
                          "        n = ipaddress.IPv4Network(a, strict=False)\n"
                          "        print(n.network_address, n.netmask)\n"
                          "    except ValueError:\n"
                          "        print()\n'";
    for (const std::string& p : pairs) command += " " + p;  // digits, dots and a slash only
    std::vector<std::string> out;
    // popen runs the line through the shell; if it cannot start, an empty result comes back, which
    // the caller's size check rejects.
    FILE* f = popen(command.c_str(), "r");
    if (!f)
        return out;
    // One output line is at most two dotted quads and a space (31 characters) plus newline, well
    // within 64 bytes.
    char line[64];
    while (fgets(line, sizeof line, f)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        out.push_back(l);
    }
    pclose(f);
    return out;
}

// Network routes on wlan0 only, both the delete and the add; default routes and other interfaces
// are left out.
std::vector<std::string> network_route_lines()
{
    std::vector<std::string> out;
    for (const std::string& l : vboard::commands())
        if (l.find(" -net ") != std::string::npos && l.find(" dev wlan0 ") != std::string::npos)
            out.push_back(l);
    return out;
}

TEST(NetRouteChoice, WlanNetworkRouteAgreesWithPython)
{
    struct row {
        const char* what;
        wifi_mode wifi;
        bool joined;  // the station has joined the profile's network
        const char *ip, *netmask;
    } rows[] = {
        {"static /16", wifi_mode::static_profile, true, "10.4.0.20", "255.255.0.0"},
        {"static /25, host in the upper half", wifi_mode::static_profile, true, "192.168.1.77", "255.255.255.128"},
        {"static /12", wifi_mode::static_profile, true, "172.31.200.9", "255.240.0.0"},
        {"static /30", wifi_mode::static_profile, true, "10.0.0.6", "255.255.255.252"},
        {"static /32", wifi_mode::static_profile, true, "203.0.113.255", "255.255.255.255"},
        {"static /0", wifi_mode::static_profile, true, "8.8.8.8", "0.0.0.0"},
        {"lease /23", wifi_mode::dhcp_profile, true, "10.6.1.5", "255.255.254.0"},
        {"lease /10", wifi_mode::dhcp_profile, true, "100.127.3.200", "255.192.0.0"},
        {"not joined: no route", wifi_mode::static_profile, false, "10.4.0.20", "255.255.0.0"},
        {"access point: no route", wifi_mode::access_point, true, "10.4.0.20", "255.255.0.0"},
    };
    std::vector<std::string> pairs;
    for (const row& r : rows)
        pairs.push_back(std::string(r.ip) + "/" + r.netmask);
    // All pairs go to one Python run; the size check ensures one line per pair before indexing by
    // k.
    const std::vector<std::string> networks = python_networks(pairs);
    ASSERT_EQ(networks.size(), pairs.size());

    for (size_t k = 0; k < sizeof rows / sizeof rows[0]; ++k) {
        const row& r = rows[k];
        SCOPED_TRACE(r.what);
        // An empty line means Python refused the pair, so no expected route could be built from
        // it.
        ASSERT_FALSE(networks[k].empty()) << pairs[k];
        fresh_board("net_route_choice");
        vboard::set_setting("wlan0.mac", "00:08:08:00:00:02");
        // The board's scan list holds one access point whose fields include the name "home"; the
        // not-joined row names its profile "elsewhere" so it matches nothing.
        vboard::set_setting("wifi.ap0", "aa:bb:cc:dd:ee:01|2412|-40|[ESS]|home|");
        vboard::net_reset();
        forget_leases();
        const bool dhcp = r.wifi == wifi_mode::dhcp_profile;
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            device_settings& d = g_settings;
            d.g4_dev_exist = d.g4_enable = 0;
            d.dhcp_enable = 0;
            d.wifi_dev_exist = d.wifi_enable = 1;
            d.wifi_ifname = "wlan0";
            d.wifi_ap_mode = r.wifi == wifi_mode::access_point;
            d.wifi_profile_index = 0;
            d.wifi_profiles[0] = {r.joined ? "home" : "elsewhere", "", dhcp ? "10.9.9.9" : r.ip,
                                  dhcp ? "255.0.0.0" : r.netmask, "0.0.0.0", dhcp ? 1u : 0u};
        }
        // The lease carries only address and mask; router and name server files stay empty.
        if (dhcp)
            write_lease("wlan0", {(std::string(r.ip) + "\n").c_str(), (std::string(r.netmask) + "\n").c_str(),
                                  "", ""});
        // The station connects before the apply, so its joined state is known when routes are
        // chosen.
        wifi_client_connect();
        vboard::clear_commands();
        net_force_reapply();
        net_apply_all();
        std::vector<std::string> want;
        if (r.joined && r.wifi != wifi_mode::access_point) {
            // The network address is Python's text before the space; the mask in the expected
            // command is the row's own text, checked equal to Python's just below.
            const std::string net = networks[k].substr(0, networks[k].find(' '));
            const std::string tail = " -net " + net + " netmask " + r.netmask + " dev wlan0 metric 0";
            want = {"route del" + tail, "route add" + tail};
            // Python's own netmask text: the command names the same mask.
            EXPECT_EQ(networks[k].substr(networks[k].find(' ') + 1), r.netmask);
        }
        EXPECT_EQ(network_route_lines(), want);
        // Ends the supplicant process before the next row's fresh board.
        vboard::run_command("killall wpa_supplicant");
    }
}

} // namespace
