// Receive buffers of the RTP/UDP players the tests start. A player that reads
// slower than the server sends (a busy machine) loses datagrams in its own
// socket buffer; with room for the largest key frame a missed packet means the
// server lost it. The kernel caps the request at net.core.rmem_max, a host
// setting tests never change: when it is smaller, the failure message says so.
#pragma once

#include <string>

namespace deltest {

constexpr int kUdpBufferBytes = 4 << 20;

// The kernel's UDP counters of this network namespace (/proc/net/snmp).
struct udp_counters {
    long rcvbuf_errors = 0;  // datagrams dropped on a full receive buffer
    long sndbuf_errors = 0;  // sends refused on a full send buffer
};
udp_counters read_udp_counters();

// For a failure message: the cap on the buffer when it is below
// kUdpBufferBytes, and where the kernel dropped datagrams between two readings.
std::string udp_buffer_note(const udp_counters& before, const udp_counters& after);

}  // namespace deltest
