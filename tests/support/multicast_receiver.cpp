/*
 * Opens one UDP socket, binds it to the group's port and joins it to the group on the loopback
 * interface. Any failure closes the socket and leaves fd_ at -1, which ok() reports. next waits
 * with poll for a single datagram, drain takes whatever is already queued without blocking, and
 * the destructor closes the socket.
 */
#include "multicast_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace deltest {

multicast_receiver::multicast_receiver(const char* group, int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) return;
    const int one = 1, big = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Forced past rmem_max where allowed, so a loaded machine drops nothing.
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Binding to the group address rather than to any address keeps datagrams sent to other groups
    // on this port out.
    a.sin_addr.s_addr = inet_addr(group);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = inet_addr(group);
    m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

multicast_receiver::~multicast_receiver() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<uint8_t> multicast_receiver::next(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout or a poll error returns an empty vector, as does an empty datagram; the two cannot
    // be told apart.
    if (poll(&p, 1, timeout_ms) != 1) return {};
    // 65536 bytes hold any UDP payload.
    std::vector<uint8_t> b(65536);
    const ssize_t n = recv(fd_, b.data(), b.size(), 0);
    b.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return b;
}

std::vector<std::vector<uint8_t>> multicast_receiver::drain() {
    std::vector<std::vector<uint8_t>> out;
    for (;;) {
        std::vector<uint8_t> b(65536);
        const ssize_t n = recv(fd_, b.data(), b.size(), MSG_DONTWAIT);
        // Stops on the first error, including EAGAIN once the queue is empty; a zero-length
        // datagram is kept as an empty entry.
        if (n < 0) break;
        b.resize(static_cast<size_t>(n));
        out.push_back(b);
    }
    return out;
}

}  // namespace deltest
