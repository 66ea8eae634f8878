/*
 * Provides the socket holder, IPv4 listener setup, socket close and port lookup, and a
 * process-wide connection id counter guarded by a recursive mutex.
 */
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdio>
#include <cstring>
#include <mutex>

tcp_socket::tcp_socket() {
    static std::once_flag once;
    // call_once makes the signal change happen at most once, however many holders are built and
    // from whatever threads.
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

bool tcp_listen(tcp_socket& sock, const std::string& host, uint32_t port) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only IPv4 is asked for; the first address found is used and its port is replaced.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    sockaddr_in addr;
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);
    // The port is cut to 16 bits: 65537 binds port 1.
    addr.sin_port = htons(uint16_t(port));

    // Closing the old descriptor first keeps a repeated listen from leaking it.
    if (sock.fd >= 0) close_socket(sock);
    // Close-on-exec: a virtual reboot re-executes the program, which must not
    // inherit this listener. Non-blocking: the accept loop polls first.
    sock.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock.fd < 0) {
        sock.fd = -1;
        return false;
    }
    // Connections of the previous run may sit in TIME_WAIT after a restart.
    int one = 1;
    setsockopt(sock.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(sock.fd, 128) != 0) {
        ::close(sock.fd);
        sock.fd = -1;
        return false;
    }
    return true;
}

void close_socket(tcp_socket& sock) {
    if (sock.fd < 0) return;
    shutdown(sock.fd, SHUT_RDWR);
    ::close(sock.fd);
    std::printf("closesocket %d\n", sock.fd);
    sock.fd = -1;
}

uint32_t tcp_local_port(const tcp_socket& sock) {
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (sock.fd < 0 || getsockname(sock.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

namespace {
boost::recursive_mutex g_id_mutex;
uint32_t g_id_counter = 100;
}  // namespace

uint32_t next_connection_id() {
    boost::lock_guard<boost::recursive_mutex> l(g_id_mutex);
    for (;;) {
        // Only even values are returned, and an odd counter is stepped past. Example: a counter of
        // 101 skips 101, returns 102 and leaves 103.
        uint32_t v = g_id_counter;
        // A counter below 100, as after the increment wraps 0xFFFFFFFF to 0, restarts the sequence
        // at 100.
        if (v < 100) {
            g_id_counter = 101;
            return 100;
        }
        g_id_counter = v + 1;
        if (v % 2 == 0) return v;
    }
}

void set_connection_id_counter(uint32_t value) {
    boost::lock_guard<boost::recursive_mutex> l(g_id_mutex);
    g_id_counter = value;
}
