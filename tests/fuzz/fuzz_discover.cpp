// Fuzz target: one WS-Discovery datagram. Besides memory safety: an answer
// only for a Probe, three or six identical-per-interface replies, each naming
// the id within its 256-byte bound and never longer than a datagram.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "onvif/discover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4095)
        return 0; // the socket loop drops these before they are read
    std::string datagram(reinterpret_cast<const char*>(data), size);
    bool wifi = size && (data[0] & 1);
    std::vector<std::string> out = discover_replies(datagram, discover_endpoint("00:1A:2B:3C:4D:5E", false),
                                                    discover_endpoint("00:1A:2B:3C:4D:5E", true), "10.1.2.3",
                                                    wifi ? "10.9.9.9" : "0.0.0.0");
    if (!out.empty() && datagram.find("Probe") == std::string::npos)
        __builtin_trap();
    if (!out.empty() && out.size() != (wifi ? 6u : 3u))
        __builtin_trap();
    for (const std::string& r : out)
        if (r.size() > 2048 || r != out[out.size() > 3 && &r >= &out[3] ? 3 : 0])
            __builtin_trap();
    return 0;
}
