// "/proc/net/dev" of the board: its interfaces in the kernel's layout, byte
// counters from the board file keys "<if>.rx_bytes" and "<if>.tx_bytes".
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "board_internal.h"

namespace vboard {

// Rebuilds the file from scratch on each call. Each of lo, eth0, wlan0 and usb0 that find_netif
// knows gets one line; interfaces it does not know are left out.
void sync_net_dev_file() {
    std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n";
    for (const char* name : {"lo", "eth0", "wlan0", "usb0"}) {
        netif n;
        if (!find_netif(name, n)) continue;
        // Missing or non-numeric counters read as 0, and every column other than the two byte
        // counts is printed as 0.
        const unsigned long long rx = strtoull(setting(std::string(name) + ".rx_bytes", "0").c_str(), nullptr, 10);
        const unsigned long long tx = strtoull(setting(std::string(name) + ".tx_bytes", "0").c_str(), nullptr, 10);
        char line[256];
        snprintf(line, sizeof line, "%6s:%8llu %7u %4u %4u %4u %5u %10u %9u %8llu %7u %4u %4u %4u %5u %7u %10u\n", name,
                 rx, 0u, 0u, 0u, 0u, 0u, 0u, 0u, tx, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
        text += line;
    }
    const std::string dir = root() + "/board/proc/net";
    ::mkdir((root() + "/board").c_str(), 0755);
    ::mkdir((root() + "/board/proc").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    // Written as dev.new and renamed over dev, so a reader never sees a half-written file; if
    // dev.new cannot be opened, the old file stays.
    const std::string tmp = dir + "/dev.new";
    FILE* f = ::fopen(tmp.c_str(), "we");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
    ::rename(tmp.c_str(), (dir + "/dev").c_str());
}

}  // namespace vboard
