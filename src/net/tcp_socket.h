// Socket holder and helpers of the TCP server framework.
#ifndef NET_TCP_SOCKET_H
#define NET_TCP_SOCKET_H

#include <cstdint>
#include <string>

// One socket descriptor, -1 when there is none. The first holder of the
// process makes SIGPIPE ignored: a write to a closed peer must fail, not kill.
struct tcp_socket {
    tcp_socket();
    int fd = -1;
};

// A close-on-exec listener (address reuse on, backlog 128) bound to host:port,
// replacing the holder's previous descriptor. False on any failure.
bool tcp_listen(tcp_socket& socket, const std::string& host, uint32_t port);
// Shuts both directions down, closes, prints "closesocket %d", sets -1.
void close_socket(tcp_socket& socket);
// The port a listener is bound to (0 when none).
uint32_t tcp_local_port(const tcp_socket& socket);

// Process-wide connection ids: even numbers from 100, back to 100 after the
// 32-bit counter wraps.
uint32_t next_connection_id();
// Test seam: the counter's next value.
void set_connection_id_counter(uint32_t value);

#endif
