// ifconfig, route, udhcpc and kill on the board: interface state seen through the
// socket seam, the route table in "/proc/net/route", DHCP clients writing their
// pid and result files from the board file's leases.
#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "vboard/board.h"

namespace {

// Gives this binary its own board root before any test runs, but only when TARKA_BUILD_DIR is set.
const bool kRoot = [] {
    const char* b = getenv("TARKA_BUILD_DIR");
    if (b) vboard::set_root(std::string(b) + "/board-roots/vboard_net_commands_test");
    return true;
}();

// Keeps only the exit code, which WEXITSTATUS takes out of the wait status.
int run(const std::string& line) { return WEXITSTATUS(plat_system(line.c_str())); }

std::string read_file(const std::string& device_path) {
    FILE* f = plat_fopen(device_path.c_str(), "r");
    // "<missing>" tells an absent file apart from an empty one.
    if (!f) return "<missing>";
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Overwrites the board file; an empty text leaves it empty.
void write_board_file(const std::string& text) {
    std::ofstream(vboard::root() + "/board.conf") << text;
}

// errno-style result of one interface query; the address, when asked, as text.
int query(unsigned long request, const char* ifname, std::string* text = nullptr) {
    int fd = plat_socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    int r = plat_socket_ioctl(fd, request, &ifr);
    // errno is read before close, which could change it.
    int err = r == 0 ? 0 : errno;
    ::close(fd);
    if (r == 0 && text) {
        if (request == SIOCGIFHWADDR) {
            char mac[18];
            // sa_data is read as unsigned bytes so that each one prints as two hex digits.
            const unsigned char* m = reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data);
            snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
            *text = mac;
        } else {
            *text = inet_ntoa(reinterpret_cast<struct sockaddr_in*>(&ifr.ifr_addr)->sin_addr);
        }
    }
    return err;
}

int link_state(const char* ifname) {
    int fd = plat_socket(AF_INET, SOCK_DGRAM, 0);
    // data starts at 7, which is neither 0 nor 1, so an answer that left it unwritten is not
    // mistaken for a link state.
    struct ethtool_value ev = {ETHTOOL_GLINK, 7};
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    ifr.ifr_data = reinterpret_cast<char*>(&ev);
    int r = plat_socket_ioctl(fd, SIOCETHTOOL, &ifr);
    ::close(fd);
    return r == 0 ? static_cast<int>(ev.data) : -1;
}

// Lines of "/proc/net/route" after its header, as "dev dest gw mask metric" in hex.
std::vector<std::string> route_lines() {
    std::istringstream in(read_file("/proc/net/route"));
    std::string line;
    std::vector<std::string> out;
    // The first getline drops the header line.
    std::getline(in, line);
    while (std::getline(in, line)) {
        char dev[16];
        unsigned dest, gw, flags, mask;
        int metric;
        // The columns are Iface, Destination, Gateway, Flags, RefCnt, Use, Metric and Mask. RefCnt
        // and Use are skipped, as is any line that does not yield six fields.
        if (sscanf(line.c_str(), "%15s %x %x %x %*d %*d %d %x", dev, &dest, &gw, &flags, &metric, &mask) != 6) continue;
        char text[96];
        snprintf(text, sizeof text, "%s %08X %08X %08X %d", dev, dest, gw, mask, metric);
        out.push_back(text);
    }
    return out;
}

bool wait_for(const std::function<bool()>& done) {
    // Up to 1500 tries 10 ms apart, about 15 s in all, then one last check.
    for (int i = 0; i < 1500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class NetCommands : public ::testing::Test {
protected:
    // Empties the board file, the settings and the network state, and removes eth0's DHCP result
    // and pid files, so no lease or client carries over between tests.
    void SetUp() override {
        write_board_file("");
        vboard::clear_settings();
        vboard::net_reset();
        for (const char* f : {"ip", "mask", "route", "dns"}) plat_unlink((std::string("/tmp/eth0_dhcp_") + f).c_str());
        plat_unlink("/tmp/pid_eth0");
    }
    void TearDown() override {
        write_board_file("");
        vboard::clear_settings();
        vboard::net_reset();
    }
};

TEST_F(NetCommands, WiredSetUpChangesMacAddressAndRoutes) {
    vboard::set_setting("eth0.mac", "00:08:08:00:00:01");
    std::string text;
    // The MAC can be changed only while the interface is down.
    EXPECT_EQ(run("ifconfig eth0 hw ether 00:08:08:0a:1b:66"), 1) << "busy while up";
    ASSERT_EQ(query(SIOCGIFHWADDR, "eth0", &text), 0);
    EXPECT_EQ(text, "00:08:08:00:00:01");

    EXPECT_EQ(run("ifconfig eth0 down"), 0);
    EXPECT_EQ(link_state("eth0"), 0);
    EXPECT_EQ(run("ifconfig eth0 hw ether 00:08:08:0a:1b:66"), 0);
    EXPECT_EQ(run("ifconfig eth0 up"), 0);
    EXPECT_EQ(link_state("eth0"), 1);
    ASSERT_EQ(query(SIOCGIFHWADDR, "eth0", &text), 0);
    EXPECT_EQ(text, "00:08:08:0a:1b:66");

    EXPECT_EQ(run("ifconfig eth0 10.1.2.3 netmask 255.255.255.0"), 0);
    ASSERT_EQ(query(SIOCGIFADDR, "eth0", &text), 0);
    EXPECT_EQ(text, "10.1.2.3");
    ASSERT_EQ(query(SIOCGIFBRDADDR, "eth0", &text), 0);
    EXPECT_EQ(text, "10.1.2.255");

    EXPECT_NE(run("route del default gw 0.0.0.0 dev eth0"), 0) << "no default route yet";
    // The gateway must lie in eth0's subnet.
    EXPECT_NE(run("route add default gw 10.9.9.9 dev eth0"), 0) << "outside eth0's subnet";
    EXPECT_EQ(run("route add default gw 10.1.2.1 dev eth0"), 0);
    EXPECT_NE(run("route add default gw 10.1.2.1 dev eth0"), 0) << "already there";
    EXPECT_EQ(route_lines(), (std::vector<std::string>{"eth0 00000000 0102010A 00000000 0",
                                                       "eth0 0002010A 00000000 00FFFFFF 0"}));
    // A zero gateway deletes the interface's default route whatever its gateway.
    EXPECT_EQ(run("route del default gw 0.0.0.0 dev eth0"), 0);
    EXPECT_EQ(route_lines(), (std::vector<std::string>{"eth0 0002010A 00000000 00FFFFFF 0"}));
}

TEST_F(NetCommands, NetRoutesCarryMaskAndMetric) {
    vboard::set_setting("wlan0.mac", "00:11:22:33:44:55");
    ASSERT_EQ(run("ifconfig wlan0 192.168.7.20 netmask 255.255.255.0"), 0);
    EXPECT_EQ(run("route add -net 192.168.7.0 netmask 255.255.255.0 dev wlan0 metric 5"), 0);
    EXPECT_NE(run("route add -net 192.168.7.0 netmask 255.255.255.0 dev nosuch0 metric 5"), 0);
    std::vector<std::string> lines = route_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "wlan0 0007A8C0 00000000 00FFFFFF 5"), lines.end());
    // A delete must give the same metric as the route it removes.
    EXPECT_NE(run("route del -net 192.168.7.0 netmask 255.255.255.0 dev wlan0 metric 4"), 0) << "metric differs";
    EXPECT_EQ(run("route del -net 192.168.7.0 netmask 255.255.255.0 dev wlan0 metric 5"), 0);
    lines = route_lines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "wlan0 0007A8C0 00000000 00FFFFFF 5"), lines.end());
    // Taking the interface down drops its routes.
    EXPECT_EQ(run("ifconfig wlan0 down"), 0);
    // Matching "wlan0 " with the space catches only wlan0's own lines.
    for (const std::string& l : route_lines()) EXPECT_NE(l.compare(0, 6, "wlan0 "), 0) << l;
}

TEST_F(NetCommands, BadValuesAndUnknownInterfacesFail) {
    for (const char* line : {"ifconfig eth0 10.1.2.300 netmask 255.255.255.0", "ifconfig eth0 1.2.3.4 netmask x",
                             "ifconfig nosuch0 up", "ifconfig eth0 hw ether 00:08", "route add default gw x dev eth0",
                             "route add default gw 192.168.1.1", "route flush", "udhcpc -i nosuch0 -p /tmp/pid_x",
                             "kill -9 12ab", "kill -9 1"})
        EXPECT_NE(run(line), 0) << line;
    // The board's /proc lists only board processes, so pid 1 has no entry, and "kill -9 1" above
    // fails.
    EXPECT_EQ(read_file("/proc/1/comm"), "<missing>") << "host processes are not the board's";
}

TEST_F(NetCommands, KnobsFailAddressAndMacQueries) {
    std::string text;
    // eth0 exists by default, with no settings needed.
    EXPECT_EQ(query(SIOCGIFADDR, "eth0", &text), 0);
    vboard::set_setting("eth0.fail_addr", "1");
    // fail_addr makes the address and broadcast queries fail but leaves the MAC query working.
    EXPECT_NE(query(SIOCGIFADDR, "eth0"), 0);
    EXPECT_NE(query(SIOCGIFBRDADDR, "eth0"), 0);
    EXPECT_EQ(query(SIOCGIFHWADDR, "eth0"), 0);
    vboard::set_setting("eth0.fail_mac", "1");
    EXPECT_NE(query(SIOCGIFHWADDR, "eth0"), 0);
    // eth0.link sets the reported link state.
    vboard::set_setting("eth0.link", "0");
    EXPECT_EQ(link_state("eth0"), 0);
}

TEST_F(NetCommands, DhcpClientWritesPidAndLeaseUntilKilled) {
    // With & the client starts and the command returns 0 at once; -p names its pid file.
    ASSERT_EQ(run("udhcpc -i eth0 -s /tmp/udhcpc.script -p /tmp/pid_eth0 &"), 0);
    std::string pid_text = read_file("/tmp/pid_eth0");
    int pid = atoi(pid_text.c_str());
    ASSERT_GT(pid, 1) << pid_text;
    EXPECT_EQ(read_file("/proc/" + std::to_string(pid) + "/comm"), "udhcpc\n");
    // No result files are written until the board file declares a lease.
    EXPECT_EQ(read_file("/tmp/eth0_dhcp_ip"), "<missing>") << "no lease declared";

    write_board_file("eth0.lease.ip = 10.0.0.5\neth0.lease.mask = 255.255.255.0\neth0.lease.route = 10.0.0.1\n"
                     "eth0.lease.dns = 10.0.0.2,10.0.0.3\n");
    // The client picks up board file changes on its own, hence the wait. The comma-separated DNS
    // list becomes one address per line.
    ASSERT_TRUE(wait_for([] { return read_file("/tmp/eth0_dhcp_dns") == "10.0.0.2\n10.0.0.3\n"; }));
    EXPECT_EQ(read_file("/tmp/eth0_dhcp_ip"), "10.0.0.5\n");
    EXPECT_EQ(read_file("/tmp/eth0_dhcp_mask"), "255.255.255.0\n");
    EXPECT_EQ(read_file("/tmp/eth0_dhcp_route"), "10.0.0.1\n");

    write_board_file("eth0.lease.ip = 10.0.0.6\neth0.lease.mask = 255.255.0.0\neth0.lease.route = 10.0.0.1\n"
                     "eth0.lease.dns = 10.0.0.2\n");
    // A changed lease rewrites the result files, and each one is waited for separately.
    ASSERT_TRUE(wait_for([] { return read_file("/tmp/eth0_dhcp_ip") == "10.0.0.6\n"; }));
    ASSERT_TRUE(wait_for([] { return read_file("/tmp/eth0_dhcp_dns") == "10.0.0.2\n"; }));
    EXPECT_EQ(read_file("/tmp/eth0_dhcp_mask"), "255.255.0.0\n");

    // Killing ends the client: its /proc entry goes, a second kill fails, and no DHCP client
    // remains.
    EXPECT_EQ(run("kill -9 " + std::to_string(pid)), 0);
    EXPECT_EQ(read_file("/proc/" + std::to_string(pid) + "/comm"), "<missing>");
    EXPECT_NE(run("kill -9 " + std::to_string(pid)), 0);
    EXPECT_TRUE(vboard::dhcp_clients().empty());
    EXPECT_EQ(read_file("/tmp/eth0_dhcp_ip"), "10.0.0.6\n") << "result files stay";
}

}  // namespace
