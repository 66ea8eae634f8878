// Where the RTCP of a stream's TS over RTP multicast goes: the RTP group on
// port + 1 (RFC 3550 section 11), unless another stream's multicast output
// uses that port of the group. Its receivers must not get this stream's
// reports, so the stream then sends none and its description says so.
#pragma once

#include <cstdint>
#include <vector>

struct multicast_endpoint {
    uint32_t address = 0;  // network order
    uint16_t port = 0;     // host order
};

// The RTCP port for RTP sent to `own`; 0 when port + 1 is one of `taken` or
// beyond 65535.
uint16_t multicast_rtcp_port(const multicast_endpoint& own, const std::vector<multicast_endpoint>& taken);

// The configured multicast group and port of every stream, by stream number,
// whether its multicast output is on or not: receivers may wait there for a
// stream that is off.
std::vector<multicast_endpoint> configured_multicast_endpoints();

// The RTCP port of the stream's TS over RTP multicast by the configuration
// alone (0: no RTCP), as its announcement describes it.
uint16_t configured_multicast_rtcp_port(int stream);
