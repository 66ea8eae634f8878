// ifconfig, route, udhcpc and kill as the board runs them: interface addresses,
// a route table ("/proc/net/route") and DHCP clients whose leases come from the
// board file. Nothing reaches the host's network.
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/platform.h"
#include "vboard/board.h"
#include "board_internal.h"

namespace vboard {
namespace {

// One line of the board's route table. A route with gateway 0 is a connected route, the kind an
// interface address brings and drop_routes_of(dev, true) removes.
struct route {
    uint32_t dest = 0, gateway = 0, mask = 0;  // host byte order
    std::string dev;
    int metric = 0;
};

// A running udhcpc, kept under its board pid. written lets write_lease skip rewriting the files
// when the declared lease has not changed.
struct dhcp_client {
    std::string ifname, pid_file;
    std::string written;  // the lease last written to the result files
};

// Shared by every command in this file, and each entry point takes the mutex first. net_reset
// clears seeded so the next command rebuilds the connected routes. next_pid hands out board pids
// from 2000 up, and listener stays -1 until the first udhcpc registers for board file changes.
struct state {
    std::recursive_mutex mutex;
    bool seeded = false;
    std::vector<route> routes;
    std::map<int, dhcp_client> clients;
    int next_pid = 2000;
    int listener = -1;
};

// Allocated once and never freed, so the state stays usable for as long as the process runs.
state& s() {
    static state* st = new state;
    return *st;
}

command_result ok() { return {0, ""}; }
command_result fail(int code, const std::string& out) { return {code, out}; }

// Stores the address in host byte order, so masks and comparisons work on plain integers. Returns
// false for anything inet_pton rejects, leaving out unchanged.
bool parse_ip(const std::string& text, uint32_t& out) {
    struct in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    out = ntohl(a.s_addr);
    return true;
}

std::string ip_text(uint32_t v) {
    struct in_addr a;
    a.s_addr = htonl(v);
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}


// The connected route an address brings, as the kernel adds it.
void add_connected(const netif& n) {
    uint32_t ip, mask;
    if (!parse_ip(n.ip, ip) || !parse_ip(n.netmask, mask)) return;
    s().routes.push_back({ip & mask, 0, mask, n.name, 0});
}

// Acts only on the first call after start or net_reset. Each of eth0, wlan0 and usb0 that exists
// and is up gets its connected route; lo never gets one.
void seed() {
    if (s().seeded) return;
    s().seeded = true;
    for (const char* name : {"eth0", "wlan0", "usb0"}) {
        netif n;
        if (find_netif(name, n) && n.up) add_connected(n);
    }
}

// With connected_only, only the gateway-0 routes of dev go, so an address change replaces the
// connected route and keeps routes through a gateway. Without it, every route of dev goes, as when
// the interface is taken down.
void drop_routes_of(const std::string& dev, bool connected_only) {
    auto& r = s().routes;
    for (size_t i = 0; i < r.size();)
        if (r[i].dev == dev && (!connected_only || r[i].gateway == 0)) r.erase(r.begin() + static_cast<long>(i));
        else ++i;
}

void write_host_file(const std::string& host_path, const std::string& text) {
    // The text goes to a side file that is renamed over the target, so a reader sees either the
    // old file or the whole new one. If the side file cannot be opened, the old file stays.
    std::string tmp = host_path + ".new";
    FILE* f = ::fopen(tmp.c_str(), "we");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
    ::rename(tmp.c_str(), host_path.c_str());
}

// The kernel's text: little-endian hex words, flags U (1) | G (2).
void write_route_file() {
    std::string text = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // Listed as the kernel walks its table: by destination, the default route first.
    std::vector<route> sorted = s().routes;
    // The sort is stable, so routes with the same destination keep the order they were added in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const route& a, const route& b) { return a.dest < b.dest; });
    for (const route& r : sorted) {
        char line[160];
        snprintf(line, sizeof line, "%s\t%08X\t%08X\t%04X\t0\t0\t%d\t%08X\t0\t0\t0\n", r.dev.c_str(), htonl(r.dest),
                 htonl(r.gateway), 1 | (r.gateway ? 2 : 0), r.metric, htonl(r.mask));
        text += line;
    }
    std::string dir = root() + "/board/proc/net";
    ::mkdir((root() + "/board/proc").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    write_host_file(dir + "/route", text);
}

std::string proc_dir(int pid) { return root() + "/board/proc/" + std::to_string(pid); }

// ifconfig IF A netmask M | IF up | IF down | IF hw ether X
command_result sim_ifconfig(const std::vector<std::string>& a, const std::string&) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    seed();
    // a[0] is the command name, so fewer than three words, such as "ifconfig eth0", fails without
    // output.
    if (a.size() < 3) return fail(1, "");
    netif n;
    if (!find_netif(a[1], n)) return fail(1, "ifconfig: " + a[1] + ": error fetching interface information: Device not found\n");
    if (a.size() == 3 && (a[2] == "up" || a[2] == "down")) {
        n.up = a[2] == "up";
        // Taking an interface down drops every route on it. Bringing it up first drops its
        // connected routes, so the one add_connected makes is not doubled.
        if (!n.up) drop_routes_of(n.name, false);
        else {
            drop_routes_of(n.name, true);
            add_connected(n);
        }
    } else if (a.size() == 5 && a[2] == "hw" && a[3] == "ether") {
        unsigned v[6];
        char extra;
        // The trailing %c only fills when text follows the six fields, so "00:11:22:33:44:55x"
        // gives 7 and is refused. The address can only be changed while the interface is down.
        if (sscanf(a[4].c_str(), "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &extra) != 6)
            return fail(1, "ifconfig: invalid hw-addr " + a[4] + "\n");
        if (n.up) return fail(1, "ifconfig: SIOCSIFHWADDR: Device or resource busy\n");
        for (int i = 0; i < 6; ++i) n.mac[i] = static_cast<uint8_t>(v[i]);
    } else if (a.size() == 5 && a[3] == "netmask") {
        uint32_t ip, mask;
        if (!parse_ip(a[2], ip)) return fail(1, "ifconfig: bad address '" + a[2] + "'\n");
        if (!parse_ip(a[4], mask)) return fail(1, "ifconfig: bad address '" + a[4] + "'\n");
        // Both addresses are stored in inet_ntop's form. Setting an address also brings the
        // interface up with a fresh connected route.
        n.ip = ip_text(ip);
        n.netmask = ip_text(mask);
        n.up = true;
        drop_routes_of(n.name, true);
        add_connected(n);
    } else {
        return fail(1, "");
    }
    // Every accepted change is kept as an override of the board file's interface and written to
    // the route file at once.
    set_netif(n);
    write_route_file();
    return ok();
}

// route add|del default gw G dev IF | route add|del -net N netmask M [gw G] dev IF [metric K]
command_result sim_route(const std::vector<std::string>& a, const std::string&) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    seed();
    if (a.size() < 3 || (a[1] != "add" && a[1] != "del")) return fail(1, "");
    route r;
    size_t i = 2;
    if (a[i] == "default") {
        ++i;
    } else if (a[i] == "-net" && i + 1 < a.size()) {
        if (!parse_ip(a[i + 1], r.dest)) return fail(1, "route: resolving " + a[i + 1] + "\n");
        i += 2;
    } else {
        return fail(1, "");
    }
    // The remaining words are key and value pairs. A gw or netmask value that does not parse falls
    // through to the error line, as does an unknown key. A leftover odd word makes i differ from
    // a.size() below.
    for (; i + 1 < a.size(); i += 2) {
        const std::string &k = a[i], &v = a[i + 1];
        if (k == "gw" && parse_ip(v, r.gateway)) continue;
        if (k == "netmask" && parse_ip(v, r.mask)) continue;
        if (k == "dev") r.dev = v;
        else if (k == "metric") r.metric = atoi(v.c_str());
        else return fail(1, "route: bad " + k + " " + v + "\n");
    }
    if (i != a.size()) return fail(1, "");
    auto& table = s().routes;
    // Deletion removes only the first matching route. An omitted device matches any device, and a
    // default route matches whatever its metric. A -net route must match the metric given, which
    // is 0 when none is.
    if (a[1] == "del") {
        // A zero gateway matches any, as the kernel's route deletion does.
        for (size_t j = 0; j < table.size(); ++j) {
            const route& t = table[j];
            if (t.dest == r.dest && t.mask == r.mask && (r.dev.empty() || t.dev == r.dev) &&
                (r.gateway == 0 || t.gateway == r.gateway) && (a[2] == "default" || t.metric == r.metric)) {
                table.erase(table.begin() + static_cast<long>(j));
                write_route_file();
                return ok();
            }
        }
        return fail(1, "SIOCDELRT: No such process\n");
    }
    netif n;
    if (r.dev.empty() || !find_netif(r.dev, n) || !n.up) return fail(1, "SIOCADDRT: No such device\n");
    if (r.gateway) {
        uint32_t ip, mask;
        if (!parse_ip(n.ip, ip) || !parse_ip(n.netmask, mask) || (ip & mask) != (r.gateway & mask))
            return fail(1, "SIOCADDRT: Network is unreachable\n");
    }
    // An exact copy of an existing route (same destination, mask, gateway, device and metric) is
    // refused. The same destination through another gateway or metric is added beside it.
    for (const route& t : table)
        if (t.dest == r.dest && t.mask == r.mask && t.gateway == r.gateway && t.dev == r.dev && t.metric == r.metric)
            return fail(1, "SIOCADDRT: File exists\n");
    table.push_back(r);
    write_route_file();
    return ok();
}

// A declared lease as the four result files' contents ("" when none is declared).
std::string lease_of(const std::string& ifname) {
    // Lease values come from board file settings named after the interface. Without an ip setting
    // there is no lease.
    std::string ip = setting(ifname + ".lease.ip");
    if (ip.empty()) return "";
    std::string dns = setting(ifname + ".lease.dns");
    std::string lines;
    size_t start = 0;
    while (start <= dns.size() && !dns.empty()) {
        size_t comma = dns.find(',', start);
        std::string one = dns.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!one.empty()) lines += one + "\n";
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ip + "\n" + setting(ifname + ".lease.mask") + "\n" + setting(ifname + ".lease.route") + "\n" + lines;
}

void write_device_file(const std::string& path, const std::string& text) {
    std::string host;
    // The board path is mapped to a host path first; when map_path fails, nothing is written.
    if (!map_path(path, host, true)) return;
    write_host_file(host, text);
}

void write_lease(dhcp_client& c) {
    std::string lease = lease_of(c.ifname);
    // Nothing is written when no lease is declared, or when the lease matches what this client
    // last wrote, so an unchanged board file does not rewrite the files.
    if (lease.empty() || lease == c.written) return;
    c.written = lease;
    std::string ip = setting(c.ifname + ".lease.ip"), mask = setting(c.ifname + ".lease.mask"),
                gw = setting(c.ifname + ".lease.route");
    // The dns lines start after the three values and their three newlines, so the offset is their
    // lengths plus 3. In the example above that is 8 + 9 + 8 + 3 = 28.
    std::string dns = lease.substr(ip.size() + mask.size() + gw.size() + 3);
    // The four files land at /tmp/<if>_dhcp_ip, _mask, _route and _dns in the board's tree.
    const std::string base = "/tmp/" + c.ifname + "_dhcp_";
    write_device_file(base + "ip", ip + "\n");
    write_device_file(base + "mask", mask + "\n");
    write_device_file(base + "route", gw + "\n");
    write_device_file(base + "dns", dns);
}

// Once registered, this is called on board file changes and rewrites the result files of every
// running client whose lease changed.
void leases_changed() {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    for (auto& kv : s().clients) write_lease(kv.second);
}

// udhcpc -i IF -s SCRIPT -p PIDFILE
command_result sim_udhcpc(const std::vector<std::string>& a, const std::string&) {
    dhcp_client c;
    // Options come in pairs. The -s script is accepted and not used, and a last word without a
    // value is ignored.
    for (size_t i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == "-i") c.ifname = a[i + 1];
        else if (a[i] == "-p") c.pid_file = a[i + 1];
        else if (a[i] != "-s") return fail(1, "udhcpc: invalid option " + a[i] + "\n");
    }
    netif n;
    // An unknown interface fails before any pid is used or any file is written.
    if (c.ifname.empty() || !find_netif(c.ifname, n)) return fail(1, "udhcpc: SIOCGIFINDEX: No such device\n");
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    // The change listener is registered only for the first client and stays registered afterwards.
    if (s().listener < 0) s().listener = add_change_listener(leases_changed);
    // Each client gets the next board pid. The pid is written to the client's pid file, and a
    // /proc/<pid>/comm reading "udhcpc" is created, so the board sees a running process.
    int pid = s().next_pid++;
    if (!c.pid_file.empty()) write_device_file(c.pid_file, std::to_string(pid) + "\n");
    ::mkdir((root() + "/board/proc").c_str(), 0755);
    ::mkdir(proc_dir(pid).c_str(), 0755);
    write_host_file(proc_dir(pid) + "/comm", "udhcpc\n");
    // The lease files are written at start when a lease is already declared. Leases declared later
    // arrive through leases_changed.
    write_lease(c);
    s().clients[pid] = c;
    process_start("udhcpc");
    return ok();
}

// kill [-9] PID: ends a board process; its result files stay.
command_result sim_kill(const std::vector<std::string>& a, const std::string&) {
    if (a.size() < 2) return fail(1, "");
    // The pid is the last word, so "kill -9 2000" and "kill 2000" act alike. A word with anything
    // after the digits, such as "20x", is refused.
    const std::string& word = a.back();
    char* end = nullptr;
    long pid = strtol(word.c_str(), &end, 10);
    if (word.empty() || *end) return fail(1, "kill: bad pid '" + word + "'\n");
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    auto it = s().clients.find(static_cast<int>(pid));
    // A pid that belongs to no DHCP client is passed to process_kill. Only when that also fails is
    // it reported as no such process.
    if (it == s().clients.end() && process_kill(static_cast<int>(pid))) return ok();
    if (it == s().clients.end()) return fail(1, "kill: can't kill pid " + word + ": No such process\n");
    // The client's entry and its /proc directory are removed, while the /tmp result files it wrote
    // stay.
    s().clients.erase(it);
    ::unlink((proc_dir(static_cast<int>(pid)) + "/comm").c_str());
    ::rmdir(proc_dir(static_cast<int>(pid)).c_str());
    return ok();
}

}  // namespace

// Adds the four commands to the handler table, replacing any handlers already under these names.
void add_net_commands(std::map<std::string, command_handler>& h) {
    h["ifconfig"] = sim_ifconfig;
    h["route"] = sim_route;
    h["udhcpc"] = sim_udhcpc;
    h["kill"] = sim_kill;
}

// Seeds the connected routes when needed, then rewrites the route file from the current table.
void sync_route_file() {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    seed();
    write_route_file();
}

// Removes each client's /proc entry, empties the client and route tables and drops the interface
// overrides. seeded is cleared so the next command rebuilds connected routes from the board file;
// listener keeps its value, so the listener stays registered.
void net_reset() {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    for (auto& kv : s().clients) {
        ::unlink((proc_dir(kv.first) + "/comm").c_str());
        ::rmdir(proc_dir(kv.first).c_str());
    }
    s().clients.clear();
    s().routes.clear();
    s().seeded = false;
    reset_netifs();
}

// The interface of each running client, in increasing pid order, since clients is keyed by pid.
std::vector<std::string> dhcp_clients() {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    std::vector<std::string> out;
    for (auto& kv : s().clients) out.push_back(kv.second.ifname);
    return out;
}

}  // namespace vboard
