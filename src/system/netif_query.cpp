/*
 * Reads an interface's MAC, IPv4 addresses and link state through SIOCGIF* and ethtool ioctls.
 * Each query opens a short-lived datagram socket and closes it again. Failures come back as false
 * or 0 with a printed reason, except for the address query, which is silent.
 */
#include "system/netif_query.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/platform.h"

namespace {

// One ioctl on a fresh datagram socket: -1 no socket, -2 the request failed
// (errno kept), 0 done.
int ifreq_query(const std::string& ifname, unsigned long request, struct ifreq& ifr) {
    // A new socket for each call: no descriptor is kept between queries.
    int fd = plat_socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    // The kernel's name field holds 15 characters and a terminator.
    strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    int r = plat_socket_ioctl(fd, request, &ifr);
    // close may change errno; saving and restoring it lets link_detected test the ioctl's own
    // EOPNOTSUPP.
    int err = errno;
    plat_close(fd);
    errno = err;
    return r < 0 ? -2 : 0;
}

uint32_t addr_of(const struct sockaddr& sa) {
    // Reads the address union as IPv4 and converts it from network to host byte order.
    return ntohl(reinterpret_cast<const struct sockaddr_in*>(&sa)->sin_addr.s_addr);
}

bool addr_query(const std::string& ifname, unsigned long request, const char* what, uint32_t& out) {
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    int r = ifreq_query(ifname, request, ifr);
    if (r < 0) {
        // what is null only for the plain address query, which fails without a message.
        if (what) printf("Error: Get Local %s Fail!(%s)\r", what, r == -1 ? "socket" : "ioctl");
        return false;
    }
    out = addr_of(ifr.ifr_addr);
    return true;
}

}  // namespace

std::string format_mac(const uint8_t a[6]) {
    char text[18];
    // 18 bytes: six pairs of hex digits, five colons and the terminator.
    snprintf(text, sizeof text, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

bool iface_get_mac(const std::string& ifname, uint8_t mac[6]) {
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    int r = ifreq_query(ifname, SIOCGIFHWADDR, ifr);
    if (r < 0) {
        printf("%s: Get Local MAC Fail!(%s)\r\n", ifname.c_str(), r == -1 ? "socket" : "ioctl");
        return false;
    }
    memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return true;
}

bool iface_mac_text(const std::string& ifname, std::string& out) {
    uint8_t mac[6];
    if (!iface_get_mac(ifname, mac)) return false;
    out = format_mac(mac);
    return true;
}

bool iface_get_addr(const std::string& ifname, uint32_t& addr) {
    return addr_query(ifname, SIOCGIFADDR, nullptr, addr);
}

bool iface_get_netmask(const std::string& ifname, uint32_t& mask) {
    return addr_query(ifname, SIOCGIFNETMASK, "NETMASK", mask);
}

bool iface_get_broadcast(const std::string& ifname, uint32_t& brd) {
    return addr_query(ifname, SIOCGIFBRDADDR, "BROADADDR", brd);
}

int link_detected(const std::string& ifname) {
    struct ethtool_value ev;
    memset(&ev, 0, sizeof ev);
    ev.cmd = ETHTOOL_GLINK;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    ifr.ifr_data = reinterpret_cast<char*>(&ev);
    int r = ifreq_query(ifname, SIOCETHTOOL, ifr);
    if (r == -1) {
        printf("Cannot get control socket");
        return 0;
    }
    if (r == -2) {
        // EOPNOTSUPP, where the driver offers no ethtool link query, returns 0 without a message.
        if (errno != EOPNOTSUPP) printf("Cannot get link status");
        return 0;
    }
    int up = ev.data ? 1 : 0;
    printf("Link(%s) detected: %d\n", ifname.c_str(), up);
    return up;
}
