// A loopback UDP receiver for the sender tests.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tsmuxtest {

struct udp_receiver {
    int fd = -1;
    int port = 0;
    udp_receiver() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 8 << 20;
        // Forced past rmem_max: needs CAP_NET_ADMIN, which the test's own
        // namespace gives; the plain request is the fallback.
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        timeval tv{5, 0};  // long enough for a loaded machine
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~udp_receiver() { close(fd); }
    // Bytes of one datagram (-1 after the 5-s receive timeout); the
    // sender's port in *from_port.
    int receive(uint8_t* buf, int size, int* from_port = nullptr) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        int n = static_cast<int>(recvfrom(fd, buf, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&from), &len));
        if (from_port) *from_port = ntohs(from.sin_port);
        return n;
    }
    // Sends a 3-byte marker from a socket of its own to this receiver.
    void send_marker() {
        int m = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        const uint8_t marker[3] = {'e', 'n', 'd'};
        sendto(m, marker, 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(m);
    }
    static bool is_marker(const uint8_t* b, int n) { return n == 3 && b[0] == 'e' && b[1] == 'n' && b[2] == 'd'; }
};

}  // namespace tsmuxtest
