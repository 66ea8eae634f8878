/*
 * Reads an interface's hardware address with the SIOCGIFHWADDR ioctl on a throwaway datagram
 * socket and formats its first six bytes as text.
 */
#include "foundation/netif_query.h"

#include <net/if.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/platform.h"

bool iface_mac_text(const std::string& ifname, std::string& out) {
    int fd = plat_socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        printf("%s: Get Local MAC Fail!(socket)\r\n", ifname.c_str());
        return false;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    // The kernel's name field holds 15 characters and a terminator.
    strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    if (plat_socket_ioctl(fd, SIOCGIFHWADDR, &ifr) < 0) {
        printf("%s: Get Local MAC Fail!(ioctl)\r\n", ifname.c_str());
        plat_close(fd);
        return false;
    }
    // The socket is closed on the failure path and on this success path before formatting.
    plat_close(fd);
    const unsigned char* a = reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data);
    // Holds 17 characters, six two-digit groups and five colons, plus the terminator.
    char text[18];
    snprintf(text, sizeof text, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", a[0], a[1], a[2], a[3], a[4], a[5]);
    out = text;
    return true;
}
