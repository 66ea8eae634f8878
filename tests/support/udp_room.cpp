/*
 * Reads the kernel's UDP error counters from /proc/net/snmp and turns two readings into a text for
 * failure messages. The note gives the buffer drops and refused sends that occurred between the
 * readings. When net.core.rmem_max is below kUdpBufferBytes, it adds that losses may have happened
 * in this host's buffer.
 */
#include "udp_room.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace deltest {

udp_counters read_udp_counters() {
    udp_counters c;
    std::ifstream in("/proc/net/snmp");
    std::string names, values, line;
    // A "Udp:" line of names is followed by one of values.
    while (std::getline(in, line)) {
        // The trailing space keeps lines of other protocols that begin with "Udp", such as
        // "UdpLite:", from matching.
        if (line.rfind("Udp: ", 0) != 0) continue;
        if (names.empty()) {
            names = line;
        } else {
            values = line;
            break;
        }
    }
    std::istringstream n(names), v(values);
    std::string name, value;
    // Names and values are paired by column. The leading "Udp:" tokens pair with each other and
    // are ignored. If the file cannot be read, both counters stay 0.
    while (n >> name && v >> value) {
        if (name == "RcvbufErrors") c.rcvbuf_errors = std::stol(value);
        if (name == "SndbufErrors") c.sndbuf_errors = std::stol(value);
    }
    return c;
}

std::string udp_buffer_note(const udp_counters& before, const udp_counters& after) {
    long cap = -1;
    std::ifstream in("/proc/sys/net/core/rmem_max");
    in >> cap;
    std::string note = "\nUDP in this namespace meanwhile: " +
                       std::to_string(after.rcvbuf_errors - before.rcvbuf_errors) +
                       " datagrams dropped on a full receive buffer, " +
                       std::to_string(after.sndbuf_errors - before.sndbuf_errors) + " sends refused";
    if (cap < kUdpBufferBytes)
        note += "\nnote: the kernel caps UDP receive buffers at " + std::to_string(cap) +
                " bytes (net.core.rmem_max), below the " + std::to_string(kUdpBufferBytes) +
                " the player asked for: packets may have been lost in this host's buffer, not by the server";
    return note;
}

}  // namespace deltest
