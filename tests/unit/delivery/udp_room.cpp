/*
 * Reads the kernel's net.core.rmem_max and, when it is below kUdpBufferBytes, returns the note for
 * failure messages.
 */
#include "udp_room.h"

#include <fstream>

namespace deltest {

std::string udp_buffer_note() {
    // Starting at -1 means an unreadable file yields a note reporting -1.
    long cap = -1;
    std::ifstream in("/proc/sys/net/core/rmem_max");
    in >> cap;
    if (cap >= kUdpBufferBytes) return "";
    return "\nnote: the kernel caps UDP receive buffers at " + std::to_string(cap) +
           " bytes (net.core.rmem_max), below the " + std::to_string(kUdpBufferBytes) +
           " the player asked for: packets may have been lost in this host's buffer, not by the server";
}

}  // namespace deltest
