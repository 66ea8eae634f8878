/*
 * Runs the shell commands that change interfaces, routes, the resolver file and the DHCP client.
 * Interface names are limited to eth0, wlan0 and usb0, and addresses and MAC text are checked
 * before they go into a command line. run_printed prints each command before plat_system runs it.
 * iface_set_mac and remove_default_routes take net_mutex themselves; it is recursive, so callers
 * that already hold it may call them. start_dhcp_client and stop_dhcp_client share a pid file per
 * interface under /tmp.
 */
#include "network/net_shell.h"

#include <stdio.h>
#include <stdlib.h>

#include <thread>

#include "network/net_lock.h"
#include "config/net_text.h"
#include "system/netif_query.h"
#include "system/sysutil.h"
#include "platform/platform.h"

namespace {

std::string without_line_ends(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

// Lets "AA:BB:..." and "aa:bb:..." count as the same address, so a case difference alone does not
// take the interface down.
bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The stored text as "XX:XX:XX:XX:XX:XX" (any of the accepted separators), or "".
std::string mac_command_text(const std::string& mac) {
    // Takes the two characters at offsets 0, 3, 6 and so on, keeping their case:
    // "aa-bb-cc-dd-ee-ff" becomes "aa:bb:cc:dd:ee:ff".
    if (!mac_text_ok(mac)) return "";
    std::string out;
    for (size_t i = 0; i < mac.size(); i += 3) {
        if (!out.empty()) out += ':';
        out += mac.substr(i, 2);
    }
    return out;
}

}  // namespace

bool net_ifname_ok(const std::string& ifname) { return ifname == "eth0" || ifname == "wlan0" || ifname == "usb0"; }

int run_printed(const std::string& command) {
    printf("%s\n", command.c_str());
    return plat_system(command.c_str());
}

int iface_set_addr(const std::string& ifname, const std::string& ip, const std::string& netmask) {
    std::string a = net_checked_ip(ip), m = net_checked_ip(netmask);
    if (!net_ifname_ok(ifname) || a.empty() || m.empty()) return -1;
    return run_printed("ifconfig " + ifname + " " + a + " netmask " + m);
}

void iface_set_mac(const std::string& mac, const std::string& ifname) {
    if (mac == "00:00:00:00:00:00" || !net_ifname_ok(ifname)) return;
    std::string wanted = mac_command_text(mac);
    if (wanted.empty()) return;
    uint8_t current[6];
    // When the current address cannot be read, the change goes ahead without printing the old one.
    if (iface_get_mac(ifname, current)) {
        std::string old = format_mac(current);
        if (same_ignoring_case(old, wanted)) return;
        printf("%s:%s->%s\n", ifname.c_str(), old.c_str(), wanted.c_str());
    }
    std::lock_guard<std::recursive_mutex> lock(net_mutex());
    // The interface is taken down for the hardware address change and brought up again afterwards,
    // all under net_mutex, so no other group of network commands runs in between.
    plat_system(("ifconfig " + ifname + " down").c_str());
    run_printed("ifconfig " + ifname + " hw ether " + wanted);
    plat_system(("ifconfig " + ifname + " up").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

int route_add_default(const std::string& gateway, const std::string& ifname) {
    std::string g = net_checked_ip(gateway);
    if (g.empty() || !net_ifname_ok(ifname)) return -1;
    return run_printed("route add default gw " + g + " dev " + ifname);
}

void remove_default_routes() {
    std::lock_guard<std::recursive_mutex> lock(net_mutex());
    for (const char* ifname : {"eth0", "usb0", "wlan0"})
        plat_system((std::string("route del default gw 0.0.0.0 dev ") + ifname).c_str());
}

std::string iface_gateway_guess(const std::string& ifname) {
    uint32_t addr;
    if (!iface_get_addr(ifname, addr)) return "0.0.0.0";
    return ipv4_format((addr & 0xffffff00u) | 1u);
}

void write_resolv_conf(const std::string& dns0, const std::string& dns1) {
    // Without dns0 the file is left as it is, even when dns1 is set.
    if (dns0.empty()) return;
    std::string text = "nameserver " + dns0 + "\n";
    if (!dns1.empty()) text += "nameserver " + dns1 + "\n";
    write_resolv_text(text);
}

void write_resolv_text(const std::string& text) {
    printf("%s", text.c_str());
    FILE* f = plat_fopen("/etc/resolv.conf", "w");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
}

void start_dhcp_client(const std::string& ifname) {
    if (!net_ifname_ok(ifname)) return;
    // The trailing "&" lets the shell return at once; udhcpc writes its pid to
    // "/tmp/pid_<ifname>", which stop_dhcp_client reads back.
    run_printed("udhcpc -i " + ifname + " -s /tmp/udhcpc.script -p /tmp/pid_" + ifname + " &");
}

void stop_dhcp_client(const std::string& ifname) {
    if (!net_ifname_ok(ifname)) return;
    // At most 32 characters are read. strtol must use all of what is left: "1234\n" becomes 1234,
    // while "12ab" or an empty file ends nothing.
    std::string text = without_line_ends(file_to_string(("/tmp/pid_" + ifname).c_str()).substr(0, 32));
    char* end = nullptr;
    long pid = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || pid <= 0) return;
    // A stale pid file may name any process by now: only a udhcpc is ended.
    std::string comm = without_line_ends(file_to_string(("/proc/" + std::to_string(pid) + "/comm").c_str()));
    if (comm != "udhcpc") return;
    run_printed("kill -9 " + std::to_string(pid));
}
