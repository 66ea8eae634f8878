// The sender pool of the TCP server framework: a few threads ("tcpsend" + a
// number, one per CPU, at most eight) serve every accepted connection of every
// service. Each waits in epoll_wait on its share of the sockets and on an
// eventfd of its own; it receives (passing chunks to the connection's
// service), writes the queues with gathered non-blocking writes, arms
// EPOLLOUT for a full socket, and keeps the time-outs: a write that makes no
// progress for 5 s ends the connection, and a send_and_close reply is
// followed by up to 2 s of reading the peer's input before the close.
//
// A send hands the buffer to the connection's thread. Consecutive hand-offs
// of one buffer to connections of one thread travel as one entry, so a frame
// that goes to a thousand connections wakes each thread once and costs each
// thread one reference to each piece.
#ifndef NET_SENDER_POOL_H
#define NET_SENDER_POOL_H

#include <sys/epoll.h>

#include "buffers/shared_buffer.h"
#include "net/buffer_tcp.h"

namespace tcp_pool {

// Starts the pool's threads once for the process (they are never stopped);
// false when none could be started.
bool start();
// Picks the least busy thread for a new connection (socket, owner and id
// set) and readies its socket; sends may be handed off from now on.
void assign(buffer_tcp& rec);
// The assigned thread starts serving the connection. When its socket cannot
// be watched the thread ends it at once: the owner gets on_closed and nothing
// else. False in that case.
bool adopt(const shared_buffer_tcp& rec);
// Queues buf for rec (already counted as waiting by rec.admit).
void hand_off(buffer_tcp& rec, const dizu::shared_buffer& buf);

}  // namespace tcp_pool

// Test seam: how the pool adds a socket to a thread's epoll set (epoll_ctl
// with EPOLL_CTL_ADD); null restores epoll_ctl.
using tcp_watch_fn = int (*)(int epfd, int op, int fd, epoll_event* event);
void tcp_set_watch(tcp_watch_fn watch);

#endif
