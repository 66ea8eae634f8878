// A UDP receiver joined to a multicast group on loopback, for the delivery
// tests that run in their own network namespace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace deltest {

class multicast_receiver {
public:
    multicast_receiver(const char* group, int port);
    ~multicast_receiver();
    bool ok() const { return fd_ >= 0; }
    // The next datagram, waiting up to timeout_ms; empty when none came.
    std::vector<uint8_t> next(int timeout_ms = 5000);
    // Datagrams already queued, without waiting.
    std::vector<std::vector<uint8_t>> drain();

private:
    int fd_ = -1;
};

}  // namespace deltest
