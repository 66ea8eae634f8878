/*
 * Finds an interface's line in the text of /proc/net/dev and turns its received and sent byte
 * counters into KiB.
 */
#include "web/iface_traffic.h"

#include <stdlib.h>
#include <string.h>

#include "system/sysutil.h"

namespace {

// Shifting by 10 divides by 1024 and drops the remainder, so 5000 bytes give 4; a result wider
// than 32 bits is held at 0xffffffff.
uint32_t kbytes(unsigned long long bytes) {
    const unsigned long long k = bytes >> 10;
    return k > 0xffffffffull ? 0xffffffffu : uint32_t(k);
}

}  // namespace

bool iface_traffic_parse(const std::string& text, const char* iface, uint32_t& received, uint32_t& sent) {
    if (!iface || !*iface) return false;
    const std::string name = iface;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t start = line.find_first_not_of(" \t");
        // The name must be followed directly by a colon, so eth0 does not match a line for eth0.1.
        if (start == std::string::npos || line.compare(start, name.size(), name) != 0) continue;
        if (line.size() <= start + name.size() || line[start + name.size()] != ':') continue;
        // A counter wider than its column is glued to the colon.
        const char* p = line.c_str() + start + name.size() + 1;
        unsigned long long numbers[9] = {0};
        int got = 0;
        // Reads at most nine numbers; a matching line with fewer ends the search with false
        // instead of looking further.
        while (got < 9) {
            p += strspn(p, " \t");
            if (*p < '0' || *p > '9') break;
            char* after = nullptr;
            numbers[got++] = strtoull(p, &after, 10);
            p = after;
        }
        if (got < 9) return false;
        received = kbytes(numbers[0]);
        sent = kbytes(numbers[8]);
        return true;
    }
    return false;
}

void iface_traffic_kbytes(const char* iface, uint32_t& received, uint32_t& sent) {
    // The parse result is ignored, so the outputs keep their previous values when the interface is
    // not listed.
    iface_traffic_parse(file_to_string("/proc/net/dev"), iface, received, sent);
}
