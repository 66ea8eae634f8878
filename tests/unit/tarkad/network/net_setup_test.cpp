// Wired set-up and DHCP re-apply against the board: the exact command lines, the
// board's routes and "/etc/resolv.conf". Values from files and leases must never
// reach a command unchecked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "network/net_setup.h"
#include "network/net_shell.h"
#include "config/config.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// Applies a change to the global settings under their recursive lock.
void set(const std::function<void(device_settings&)>& change)
{
    std::lock_guard<std::recursive_mutex> l(settings_lock());
    change(g_settings);
}

// Returns a copy of the gateway taken under the lock.
std::string gateway_setting()
{
    std::lock_guard<std::recursive_mutex> l(settings_lock());
    return g_settings.gateway;
}

// Wired lease files only; values are written as given, newline included.
void write_lease(const std::string& ip, const std::string& mask, const std::string& route, const std::string& dns)
{
    write_board_file("/tmp/eth0_dhcp_ip", ip);
    write_board_file("/tmp/eth0_dhcp_mask", mask);
    write_board_file("/tmp/eth0_dhcp_route", route);
    write_board_file("/tmp/eth0_dhcp_dns", dns);
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& head)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
}

class NetSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_board("net_setup");
        vboard::net_reset();
        set([](device_settings& d) {
            d.ip = "10.1.2.3";
            d.netmask = "255.255.255.0";
            d.gateway = "0.0.0.0";
        });
        vboard::set_setting("eth0.mac", "00:08:08:00:00:01");
        net_apply_all();  // forgets result files of earlier tests: this board has none
        // Cleared after the set-up apply so each test sees only its own commands.
        vboard::clear_commands();
    }
    void TearDown() override { vboard::net_reset(); }
};

TEST_F(NetSetup, WiredSetUpGuessesGatewayInMemory)
{
    eth0_apply();
    EXPECT_EQ(vboard::commands(), (std::vector<std::string>{
                                      "ifconfig eth0 down",
                                      "ifconfig eth0 hw ether 00:08:08:0a:1b:66",
                                      "ifconfig eth0 up",
                                      "ifconfig eth0 10.1.2.3 netmask 255.255.255.0",
                                      "route del default gw 0.0.0.0 dev eth0",
                                      "route add default gw 10.1.2.1 dev eth0",
                                  }));
    EXPECT_EQ(gateway_setting(), "10.1.2.1");
    EXPECT_EQ(read_board_file("/etc/resolv.conf"), "nameserver 8.8.8.8\nnameserver 192.168.1.1\n");
    // The route table holds the address with its first octet in the low byte: 0x0102010A is
    // 10.1.2.1.
    EXPECT_EQ(route_table_gateway("eth0"), 0x0102010Au);
    EXPECT_EQ(net_default_gateway(), "10.1.2.1");
    EXPECT_EQ(read_board_file("/tarka/tarka.ini").find("gateway"), std::string::npos) << "not saved";
}

TEST_F(NetSetup, HardwareAddressLeftAloneWhenZeroOrEqual)
{
    // Rows where the hardware address step is skipped: setting all zeros, equal to the board's, or
    // equal but for letter case.
    struct row {
        const char* board, *setting;
    } rows[] = {{"00:08:08:00:00:01", "00:00:00:00:00:00"},
                {"00:08:08:00:00:01", "00:08:08:00:00:01"},
                {"00:08:08:00:00:0a", "00:08:08:00:00:0A"}};  // other letter case
    for (const row& r : rows) {
        vboard::set_setting("eth0.mac", r.board);
        vboard::net_reset();
        set([&](device_settings& d) { d.mac = r.setting; });
        vboard::clear_commands();
        eth0_apply();
        EXPECT_FALSE(has_line_starting(vboard::commands(), "ifconfig eth0 down")) << r.setting;
        EXPECT_TRUE(has_line_starting(vboard::commands(), "ifconfig eth0 10.1.2.3")) << r.setting;
    }
}

TEST_F(NetSetup, NameServersOfTheWiredSetUp)
{
    struct row {
        const char *dns0, *dns1, *resolv;
    } rows[] = {{"8.8.8.8", "192.168.1.1", "nameserver 8.8.8.8\nnameserver 192.168.1.1\n"},
                {"8.8.8.8", "", "nameserver 8.8.8.8\n"},
                {"", "192.168.1.1", "kept\n"}};  // no first server: the file is left alone
    for (const row& r : rows) {
        // resolv.conf is preset to "kept\n" each row so a file left alone shows as such.
        write_board_file("/etc/resolv.conf", "kept\n");
        set([&](device_settings& d) {
            d.dns0 = r.dns0;
            d.dns1 = r.dns1;
        });
        eth0_apply();
        EXPECT_EQ(read_board_file("/etc/resolv.conf"), r.resolv) << r.dns0 << "," << r.dns1;
    }
}

TEST_F(NetSetup, UnreachableGatewayRetriedWithGuessAndUnreadableAddressGetsBroadcastRoute)
{
    set([](device_settings& d) { d.gateway = "10.9.9.9"; });
    eth0_apply();
    auto lines = vboard::commands();
    auto first = std::find(lines.begin(), lines.end(), "route add default gw 10.9.9.9 dev eth0");
    ASSERT_NE(first, lines.end());
    ASSERT_NE(first + 1, lines.end());
    EXPECT_EQ(*(first + 1), "route add default gw 10.1.2.1 dev eth0");
    EXPECT_EQ(route_table_gateway("eth0"), 0x0102010Au);

    vboard::net_reset();
    vboard::set_setting("eth0.fail_addr", "1");
    set([](device_settings& d) { d.gateway = "0.0.0.0"; });
    vboard::clear_commands();
    eth0_apply();
    lines = vboard::commands();
    EXPECT_EQ(lines.back(), "route add -net 255.255.255.255 netmask 255.255.255.255 dev eth0 metric 1");
    EXPECT_FALSE(has_line_starting(lines, "route add default"));
    EXPECT_EQ(gateway_setting(), "0.0.0.0");
}

TEST_F(NetSetup, OnlyCheckedValuesEnterCommands)
{
    set([](device_settings& d) {
        d.ip = "1.2.3.4;reboot";
        d.dhcp_enable = 1;
    });
    eth0_apply();
    EXPECT_FALSE(has_line_starting(vboard::commands(), "ifconfig eth0 1.2.3.4"));

    // Lease ip 10.0.0.5/24: a router that is no address installs no route.
    struct row {
        const char* route;
        bool routed;
    } rows[] = {{"10.0.0.1;reboot\n", false}, {"10.0.0.1\n", true}, {"010.000.000.001\n", true}};
    int n = 0;
    for (const row& r : rows) {
        vboard::clear_commands();
        // Each row uses a new lease address (.5, .6, .7) so the apply sees a changed address and
        // runs again.
        write_lease("10.0.0." + std::to_string(5 + n++) + "\n", "255.255.255.0\n", r.route, "10.0.0.2\n");
        net_apply_all();
        auto lines = vboard::commands();
        EXPECT_TRUE(has_line_starting(lines, "ifconfig eth0 10.0.0.")) << r.route;
        if (r.routed) {
            EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
                      (std::vector<std::string>{"route del default gw 0.0.0.0 dev eth0",
                                                "route del default gw 0.0.0.0 dev usb0",
                                                "route del default gw 0.0.0.0 dev wlan0",
                                                "route add default gw 10.0.0.1 dev eth0"}))
                << r.route;
        } else {
            EXPECT_FALSE(has_line_starting(lines, "route")) << r.route;
        }
        // No command line may hold shell metacharacters, quotes or a newline.
        for (const std::string& l : lines)
            EXPECT_EQ(l.find_first_of(";|$`'\"()\n"), std::string::npos) << l;
    }
    EXPECT_EQ(read_board_file("/etc/resolv.conf"), "nameserver 10.0.0.2\n");
}

TEST_F(NetSetup, DhcpClientStoppedOnlyWhenPidIsUdhcpc)
{
    // The pid file names process 1, which is no udhcpc, so stopping issues no command.
    write_board_file("/tmp/pid_eth0", "1\n");
    stop_dhcp_client("eth0");
    EXPECT_TRUE(vboard::commands().empty());

    start_dhcp_client("eth0");
    std::string pid = read_board_file("/tmp/pid_eth0");
    // The pid file text up to its newline is the pid the kill must name.
    pid.erase(pid.find('\n'));
    stop_dhcp_client("eth0");
    EXPECT_EQ(vboard::commands(), (std::vector<std::string>{
                                      "udhcpc -i eth0 -s /tmp/udhcpc.script -p /tmp/pid_eth0 &",
                                      "kill -9 " + pid,
                                  }));
    EXPECT_TRUE(vboard::dhcp_clients().empty());
    start_dhcp_client("eth0;reboot");
    // An interface name that is no plain name starts nothing: the count stays at the two earlier
    // commands.
    EXPECT_EQ(vboard::commands().size(), 2u);
}

TEST_F(NetSetup, RewriteInTheSameSecondApplies)
{
    set([](device_settings& d) { d.dhcp_enable = 1; });
    write_lease("10.0.0.5\n", "255.255.255.0\n", "10.0.0.1\n", "10.0.0.2\n");
    std::string host;
    ASSERT_TRUE(vboard::map_path("/tmp/eth0_dhcp_ip", host, false));
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    net_apply_all();
    write_board_file("/tmp/eth0_dhcp_ip", "10.0.0.6\n");
    // The rewritten file gets back the times from before the rewrite, so the apply cannot rely on
    // the modification time alone to see the new address.
    struct timespec same[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), same, 0), 0);
    vboard::clear_commands();
    net_apply_all();
    EXPECT_TRUE(has_line_starting(vboard::commands(), "ifconfig eth0 10.0.0.6 netmask 255.255.255.0"));

    // The name servers follow a changed address, not a changed dns file alone.
    write_board_file("/tmp/eth0_dhcp_dns", "10.0.0.9\n");
    vboard::clear_commands();
    net_apply_all();
    EXPECT_TRUE(vboard::commands().empty());
    EXPECT_EQ(read_board_file("/etc/resolv.conf"), "nameserver 10.0.0.2\n");
}

TEST_F(NetSetup, ConcurrentReappliesKeepCommandGroupsTogether)
{
    set([](device_settings& d) { d.gateway = "10.1.2.1"; });
    eth0_apply();
    auto round = [] {
        for (int i = 0; i < 200; ++i) {
            net_force_reapply();
            net_apply_all();
        }
    };
    vboard::clear_commands();
    std::thread a(round), b(round);
    a.join();
    b.join();
    auto lines = vboard::commands();
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> group = {"route del default gw 0.0.0.0 dev eth0",
                                            "route del default gw 0.0.0.0 dev usb0",
                                            "route del default gw 0.0.0.0 dev wlan0",
                                            "route add default gw 10.1.2.1 dev eth0"};
    // Two threads run 200 forced re-applies each; the commands must come in whole groups of four
    // in order, so one apply's route commands never interleave with the other's.
    ASSERT_EQ(lines.size() % group.size(), 0u);
    for (size_t i = 0; i < lines.size(); i += group.size())
        ASSERT_EQ(std::vector<std::string>(lines.begin() + long(i), lines.begin() + long(i + group.size())), group)
            << "at line " << i;
}

} // namespace
