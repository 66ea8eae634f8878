// Network interfaces as the board has them. Interface queries through
// the socket seam answer from this table, never from the host's interfaces.
#include <errno.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

#include "platform/platform.h"
#include "vboard/board.h"
#include "board_internal.h"

namespace vboard {
namespace {

// overrides holds interfaces changed at run time through set_netif. They take precedence over the
// board file until reset_netifs clears them.
struct state {
    std::mutex mutex;
    std::map<std::string, netif> overrides;
};

// Allocated once and never freed, so the table stays usable for as long as the process runs.
state& s() {
    static state* st = new state;
    return *st;
}

// Needs six colon-separated hex fields; on failure mac is left untouched.
bool parse_mac(const std::string& text, uint8_t mac[6]) {
    unsigned v[6];
    if (sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(v[i]);
    return true;
}

// The whole sockaddr_in is zeroed first, so when inet_pton rejects the text the address reads as
// 0.0.0.0.
void fill_addr(struct sockaddr* sa, const std::string& ip) {
    struct sockaddr_in* in = reinterpret_cast<struct sockaddr_in*>(sa);
    memset(in, 0, sizeof *in);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &in->sin_addr);
}

}  // namespace

bool find_netif(const std::string& name, netif& out) {
    {
        std::lock_guard<std::mutex> lk(s().mutex);
        auto it = s().overrides.find(name);
        if (it != s().overrides.end()) {
            out = it->second;
            return true;
        }
    }
    netif n;
    n.name = name;
    std::string mac = setting(name + ".mac");
    if (name == "lo") {
        n.ip = "127.0.0.1";
        n.netmask = "255.0.0.0";
        n.up = true;
    } else if (name == "eth0") {
        if (mac.empty()) mac = "00:08:08:0a:1b:66";
        n.ip = setting("eth0.ip", "192.168.1.168");
        n.netmask = setting("eth0.netmask", "255.255.255.0");
        // A link setting of 0 marks the interface down; without the setting it is up.
        n.up = setting_int("eth0.link", 1) != 0;
    } else if (mac.empty()) {
        return false;  // optional interfaces exist only when the board file names them
    } else {
        n.ip = setting(name + ".ip");
        n.netmask = setting(name + ".netmask");
        n.up = setting_int(name + ".link", 1) != 0;
    }
    if (name != "lo" && !parse_mac(mac, n.mac)) return false;
    out = n;
    return true;
}

// Replaces the whole record for that name, so the caller must pass every field, not only the
// changed one.
void set_netif(const netif& nif) {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().overrides[nif.name] = nif;
}

// "/proc/net/dev" in the kernel's layout; a counter wider than its column runs
// into the name ("usb0:5368709120"), as the kernel's does.
void sync_netdev_file() {
    std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n";
    // Only interfaces find_netif knows get a row, in this fixed order. Absent or non-numeric
    // counters read as 0.
    for (const char* name : {"lo", "eth0", "wlan0", "usb0"}) {
        netif nif;
        if (!find_netif(name, nif)) continue;
        unsigned long long rx = strtoull(setting(std::string(name) + ".rx_bytes", "0").c_str(), nullptr, 10);
        unsigned long long tx = strtoull(setting(std::string(name) + ".tx_bytes", "0").c_str(), nullptr, 10);
        char line[256];
        snprintf(line, sizeof line, "%6s:%8llu %7u %4u %4u %4u %5u %10u %9u %8llu %7u %4u %4u %4u %5u %7u %10u\n", name,
                 rx, 0u, 0u, 0u, 0u, 0u, 0u, 0u, tx, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
        text += line;
    }
    std::string dir = root() + "/board/proc/net";
    ::mkdir((root() + "/board").c_str(), 0755);
    ::mkdir((root() + "/board/proc").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    // Written to dev.tmp and renamed over dev, so a reader sees the whole old file or the whole
    // new one.
    std::string tmp = dir + "/dev.tmp";
    FILE* f = ::fopen(tmp.c_str(), "we");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
    ::rename(tmp.c_str(), (dir + "/dev").c_str());
}

// After this, every lookup answers from the board file again.
void reset_netifs() {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().overrides.clear();
}

}  // namespace vboard

extern "C" {

// Every board socket is created close-on-exec, so programs the process starts do not inherit it.
int plat_socket(int domain, int type, int protocol) { return ::socket(domain, type | SOCK_CLOEXEC, protocol); }

// The listed interface queries are answered from find_netif. Other requests in the 0x89 socket
// range fail, and everything else goes to the real socket.
int plat_socket_ioctl(int fd, unsigned long request, void* arg) {
    switch (request) {
    case SIOCGIFHWADDR:
    case SIOCGIFADDR:
    case SIOCGIFNETMASK:
    case SIOCGIFBRDADDR:
    case SIOCETHTOOL:
    case SIOCGIFFLAGS: {
        struct ifreq* ifr = static_cast<struct ifreq*>(arg);
        char name[IFNAMSIZ + 1];
        // The name field may fill all IFNAMSIZ bytes without a terminator, so it is copied into a
        // buffer one byte longer and terminated there.
        memcpy(name, ifr->ifr_name, IFNAMSIZ);
        name[IFNAMSIZ] = 0;
        vboard::netif n;
        if (!vboard::find_netif(name, n)) {
            errno = ENODEV;
            return -1;
        }
        // Knobs: the interface refuses its address or hardware address queries.
        bool fail_addr = vboard::setting_int(n.name + ".fail_addr", 0) != 0;
        bool fail_mac = vboard::setting_int(n.name + ".fail_mac", 0) != 0;
        if ((request == SIOCGIFHWADDR && fail_mac) ||
            (fail_addr && (request == SIOCGIFADDR || request == SIOCGIFNETMASK || request == SIOCGIFBRDADDR))) {
            errno = EADDRNOTAVAIL;
            return -1;
        }
        if (request == SIOCETHTOOL) {
            struct ethtool_value* ev = static_cast<struct ethtool_value*>(static_cast<void*>(ifr->ifr_data));
            if (!ev || ev->cmd != ETHTOOL_GLINK) {
                errno = EOPNOTSUPP;
                return -1;
            }
            // The link reads 1 only when the interface is up and its .link setting is not 0. An
            // interface brought up by ifconfig therefore still shows no link when the board file
            // sets .link to 0.
            ev->data = n.up && vboard::setting_int(n.name + ".link", 1) != 0 ? 1 : 0;
        } else if (request == SIOCGIFBRDADDR) {
            struct in_addr ip, mask;
            if (n.ip.empty() || inet_pton(AF_INET, n.ip.c_str(), &ip) != 1 ||
                inet_pton(AF_INET, n.netmask.c_str(), &mask) != 1) {
                errno = EADDRNOTAVAIL;
                return -1;
            }
            char text[INET_ADDRSTRLEN];
            struct in_addr brd;
            brd.s_addr = ip.s_addr | ~mask.s_addr;
            inet_ntop(AF_INET, &brd, text, sizeof text);
            vboard::fill_addr(&ifr->ifr_broadaddr, text);
        } else if (request == SIOCGIFHWADDR) {
            memset(&ifr->ifr_hwaddr, 0, sizeof ifr->ifr_hwaddr);
            ifr->ifr_hwaddr.sa_family = 1;  // ARPHRD_ETHER
            memcpy(ifr->ifr_hwaddr.sa_data, n.mac, 6);
        } else if (request == SIOCGIFADDR) {
            if (n.ip.empty()) {
                errno = EADDRNOTAVAIL;
                return -1;
            }
            vboard::fill_addr(&ifr->ifr_addr, n.ip);
        } else if (request == SIOCGIFNETMASK) {
            vboard::fill_addr(&ifr->ifr_netmask, n.netmask.empty() ? "0.0.0.0" : n.netmask);
        } else {
            // UP and RUNNING are reported together or not at all.
            ifr->ifr_flags = static_cast<short>(n.up ? (IFF_UP | IFF_RUNNING) : 0);
        }
        return 0;
    }
    default:
        // Requests that change interfaces never reach the host; read-only socket
        // queries (FIONREAD and the like) are the socket's own business.
        if ((request & 0xff00) == 0x8900) {
            // This also covers interface queries not handled above, such as any other SIOCG
            // request in that range, which likewise get EPERM.
            errno = EPERM;
            return -1;
        }
        return ::ioctl(fd, request, arg);
    }
}

}  // extern "C"
