/*
 * Keeps the interfaces' addresses, default route and resolver file in step with the settings and
 * the DHCP results. eth0_apply does the wired set-up from the settings alone. net_apply_all
 * re-reads the "/tmp/<ifname>_dhcp_ip", mask, route and dns files through watched_file and sets an
 * interface's address when its ip file changed. Then reapply rewrites "/etc/resolv.conf", picks
 * one default route (4G lease, then Wi-Fi client, then wired), refreshes the wlan0 net route and
 * calls the addresses-changed hook. The shared net_state lives for the whole process: its leases
 * and gateway are used under net_mutex, and its force flag is an atomic that net_force_reapply
 * sets without the lock.
 */
#include "network/net_setup.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "board/board_registers.h"
#include "network/net_shell.h"
#include "network/net_lock.h"
#include "config/net_text.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "platform/platform.h"
#include "network/wifi.h"

namespace {

// A no-op by default, so reapply can call it without a null check.
void (*g_addresses_changed)() = [] {};

std::string without(const std::string& text, const char* drop) {
    std::string out;
    for (char c : text)
        if (!strchr(drop, c)) out.push_back(c);
    return out;
}

// One DHCP result file. Its content is compared at every check: a rewrite within
// the second of the previous one has the same time stamp and must still count.
struct watched_file {
    std::string path, content;
    // True only when the text differs from the last one read. A missing file empties `content` and
    // returns false, so when the file comes back, even with its old text, the next call counts it
    // as changed.
    bool refresh() {
        struct stat st;
        if (plat_stat(path.c_str(), &st) != 0) {
            content.clear();
            return false;
        }
        std::string now = file_to_string(path.c_str());
        if (now == content) return false;
        content = now;
        return true;
    }
    // Only line feeds are removed; a carriage return stays and then fails net_checked_ip in
    // address().
    std::string value() const { return without(content, "\n"); }
    // A single address; anything else counts as empty.
    std::string address() const { return net_checked_ip(value()); }
};

struct dhcp_lease {
    std::string ifname;
    watched_file ip, mask, route, dns;
    // For "usb0" the four paths are "/tmp/usb0_dhcp_ip", "..._mask", "..._route" and "..._dns".
    explicit dhcp_lease(const std::string& name) : ifname(name) {
        const std::string base = "/tmp/" + name + "_dhcp_";
        ip.path = base + "ip";
        mask.path = base + "mask";
        route.path = base + "route";
        dns.path = base + "dns";
    }
    // Only a change of the ip file reports a change. The other three files are re-read here so
    // their content is current for reapply, but a change in them alone is not noticed. True is
    // returned even when the address or mask is not a single address and nothing is set, so
    // reapply still runs.
    bool apply() {
        if (!ip.refresh()) return false;
        mask.refresh();
        route.refresh();
        dns.refresh();
        std::string a = ip.address(), m = mask.address();
        if (!a.empty() && !m.empty()) {
            iface_set_addr(ifname, a, m);
            uint32_t v = 0;
            if (ifname == "eth0" && ipv4_parse(a, v)) board_hook_ifconfig(static_cast<int>(v));
        }
        return true;
    }
};

struct net_state {
    // The three leases use these fixed names, whatever wifi_ifname and g4_ifname hold in the
    // settings.
    dhcp_lease usb0{"usb0"}, wlan0{"wlan0"}, eth0{"eth0"};
    std::string dns_text, gateway;
    // Set by net_force_reapply; exchange(0) in net_apply_all reads and clears it in one step, so a
    // request made during a check is not lost.
    std::atomic<int> force{0};
};

net_state& state() {
    static net_state* s = new net_state;  // never destroyed: the timer thread outlives main
    return *s;
}

// The settings the network set-up reads, copied under the settings lock.
struct net_settings {
    std::string ip, netmask, gateway, mac, dns0, dns1, wifi_ifname, g4_ifname;
    bool dhcp = false, wifi = false, ap_mode = false, g4 = false, g4_gw_as_dns = false;
    wifi_profile profile;
};

net_settings settings_copy() {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    const device_settings& d = g_settings;
    net_settings n;
    n.ip = d.ip;
    n.netmask = d.netmask;
    n.gateway = d.gateway;
    n.mac = d.mac;
    n.dns0 = d.dns0;
    n.dns1 = d.dns1;
    n.wifi_ifname = d.wifi_ifname.empty() ? "wlan0" : d.wifi_ifname;
    n.g4_ifname = d.g4_ifname.empty() ? "usb0" : d.g4_ifname;
    n.dhcp = d.dhcp_enable != 0;
    n.wifi = d.wifi_dev_exist && d.wifi_enable;
    n.ap_mode = d.wifi_ap_mode != 0;
    n.g4 = d.g4_dev_exist && d.g4_enable;
    n.g4_gw_as_dns = d.g4_gw_as_dns != 0;
    // The modulo keeps the index in 0 to 2: an index of 4 selects profile 1.
    n.profile = d.wifi_profiles[d.wifi_profile_index % 3];
    return n;
}

void install_default(net_state& s, const std::string& gateway, const std::string& ifname) {
    // -1 is route_add_default refusing the name or address. Any other result, including the route
    // command's own failure code, still records the gateway.
    if (route_add_default(gateway, ifname) != -1) s.gateway = net_checked_ip(gateway);
}

// Order of preference: the 4G lease's router, then the Wi-Fi client's gateway (its DHCP router or
// the profile's static one), then the wired one. The old default routes are removed only when a
// new one is about to be installed, so when nothing qualifies the previous route stays in place.
void set_default_route(net_state& s, const net_settings& n) {
    std::string g4_gw = s.usb0.route.address();
    if (n.g4 && !g4_gw.empty()) {
        remove_default_routes();
        install_default(s, g4_gw, n.g4_ifname);
        return;
    }
    if (n.wifi && !n.ap_mode) {
        std::string gw = n.profile.dhcp_enable ? s.wlan0.route.address() : net_checked_ip(n.profile.gateway);
        if (!gw.empty() && gw != "0.0.0.0") {
            remove_default_routes();
            install_default(s, gw, n.wifi_ifname);
            return;
        }
    }
    std::string gw = n.dhcp ? s.eth0.route.address() : net_checked_ip(n.gateway);
    if (!gw.empty() && gw != "0.0.0.0") {
        remove_default_routes();
        install_default(s, gw, "eth0");
    }
}

void set_wlan_net_route(const net_settings& n) {
    if (!n.wifi || n.ap_mode) return;
    std::string essid;
    if (!wifi_connected(essid)) return;
    net_state& s = state();
    std::string addr = n.profile.dhcp_enable ? s.wlan0.ip.value() : n.profile.ip;
    std::string mask = n.profile.dhcp_enable ? s.wlan0.mask.value() : n.profile.netmask;
    uint32_t a, m;
    if (!ipv4_parse(addr, a) || !ipv4_parse(mask, m)) return;
    std::string net = ipv4_format(a & m), netmask = ipv4_format(m);
    run_printed("route del -net " + net + " netmask " + netmask + " dev wlan0 metric 0");
    run_printed("route add -net " + net + " netmask " + netmask + " dev wlan0 metric 0");
}

// Name servers in order: 4G lease, the 4G router when g4_gw_as_dns is set, Wi-Fi lease, then the
// wired lease or the two static entries. Empty lines are dropped, so an empty dns1 adds nothing.
void write_dns(net_state& s, const net_settings& n) {
    std::string text;
    if (n.g4) {
        text += s.usb0.dns.content;
        if (n.g4_gw_as_dns) text += s.usb0.route.content;
    }
    if (n.wifi) text += s.wlan0.dns.content;
    if (n.dhcp) text += s.eth0.dns.content;
    else text += n.dns0 + "\n" + n.dns1 + "\n";
    s.dns_text = text;
    std::vector<std::string> lines;
    split_lines(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), lines);
    std::string out;
    for (const std::string& l : lines)
        if (!l.empty()) out += "nameserver " + l + "\n";
    write_resolv_text(out);
}

// Name servers come first, then the default route, then the wlan0 net route; the hook runs last,
// after all three are in place.
void reapply(net_state& s, const net_settings& n) {
    write_dns(s, n);
    set_default_route(s, n);
    set_wlan_net_route(n);
    g_addresses_changed();
}

}  // namespace

void eth0_apply() {
    net_settings n = settings_copy();
    std::lock_guard<std::recursive_mutex> lock(net_mutex());
    iface_set_mac(n.mac, "eth0");
    iface_set_addr("eth0", n.ip, n.netmask);
    uint32_t v = 0;
    if (ipv4_parse(n.ip, v)) board_hook_ifconfig(static_cast<int>(v));

    // The old eth0 default route goes first, so the add below does not meet an existing one.
    run_printed("route del default gw 0.0.0.0 dev eth0");
    std::string gw = n.gateway;
    if (gw == "0.0.0.0") {
        gw = iface_gateway_guess("eth0");
        std::lock_guard<std::recursive_mutex> settings(settings_lock());
        g_settings.gateway = gw;  // in memory only, until the next save
    }
    if (gw != "0.0.0.0") {
        if (route_add_default(gw, "eth0") != 0) route_add_default(iface_gateway_guess("eth0"), "eth0");
        state().gateway = net_checked_ip(gw);
    } else {
        run_printed("route add -net 255.255.255.255 netmask 255.255.255.255 dev eth0 metric 1");
    }
    write_resolv_conf(n.dns0, n.dns1);
    if (n.dhcp) start_dhcp_client("eth0");
}

// Each lease file is checked only while its interface is in use. eth0's apply() is evaluated
// before `forced` and `changed`, so its files are refreshed on every call with DHCP on, even when
// a re-apply is already due.
void net_apply_all() {
    net_settings n = settings_copy();
    net_state& s = state();
    std::lock_guard<std::recursive_mutex> lock(net_mutex());
    bool changed = false;
    if (n.g4) changed = s.usb0.apply();
    if (n.wifi && s.wlan0.apply()) changed = true;
    bool forced = s.force.exchange(0) != 0;
    if ((n.dhcp && s.eth0.apply()) || forced || changed) reapply(s, n);
}

void net_force_reapply() { state().force = 1; }

// A null hook restores the no-op; the unary plus turns the lambda into a plain function pointer.
void set_addresses_changed_hook(void (*hook)()) { g_addresses_changed = hook ? hook : +[] {}; }

std::string net_default_gateway() {
    std::lock_guard<std::recursive_mutex> lock(net_mutex());
    return state().gateway;
}

std::string g4_lease_ip() {
    std::lock_guard<std::recursive_mutex> lock(net_mutex());
    return state().usb0.ip.value();
}

std::string g4_lease_gateway() {
    std::lock_guard<std::recursive_mutex> lock(net_mutex());
    return state().usb0.route.value();
}

std::string lan_dhcp_gateway() {
    std::string gw;
    bool dhcp;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        dhcp = g_settings.dhcp_enable != 0;
        gw = g_settings.gateway;
    }
    if (dhcp) gw = without(file_to_string("/tmp/eth0_dhcp_route"), "\r\n");
    return gw.empty() ? "0.0.0.0" : gw;
}

// `text` may match anywhere in a line, usually the interface column. The table's header line fails
// the %x conversions and is skipped. A gateway field "0101A8C0" is returned as 0x0101A8C0.
uint32_t route_table_gateway(const std::string& text) {
    FILE* f = plat_fopen("/proc/net/route", "r");
    if (!f) return 0;
    char line[256];
    uint32_t found = 0;
    while (fgets(line, sizeof line, f)) {
        if (!strstr(line, text.c_str())) continue;
        unsigned dest, gw, flags, mask;
        if (sscanf(line, "%*s %x %x %x %*x %*x %*x %x", &dest, &gw, &flags, &mask) == 4) {
            found = gw;
            break;
        }
    }
    fclose(f);
    return found;
}
