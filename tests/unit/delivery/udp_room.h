// Receive buffers of the RTP/UDP players the tests start. A player that reads
// slower than the server sends (a busy machine) loses datagrams in its own
// socket buffer; with room for the largest key frame a missed packet means the
// server lost it. The kernel caps the request at net.core.rmem_max, a host
// setting tests never change: when it is smaller, the failure message says so.
#pragma once

#include <string>

namespace deltest {

constexpr int kUdpBufferBytes = 4 << 20;

// "" when the kernel grants kUdpBufferBytes, else a sentence for a failure message.
std::string udp_buffer_note();

}  // namespace deltest
