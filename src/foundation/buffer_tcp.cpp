/*
 * Serves one TCP connection per buffer_tcp on a thread of its own. start() runs run() through the
 * registered starter or on a detached boost thread, and the lambda's copy of the shared pointer
 * keeps the object alive until run() returns. run() alternates between polling for input, which
 * receive() hands to owner->on_received, and flushing send_queue; an entry marked close leads to a
 * half-close and drain. On exit it clears the queue, closes the socket, calls owner->on_closed and
 * unregisters the thread.
 */
#include "foundation/buffer_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/thread.hpp>
#include <cerrno>
#include <chrono>
#include <thread>

#include "foundation/thread_registry.h"

namespace {

// Returns false instead of throwing when no thread can be created.
bool start_detached(std::function<void()> body) {
    try {
        boost::thread::attributes attrs;
        attrs.set_stack_size(512 * 1024);  // a thousand connections must fit
        boost::thread t(attrs, std::move(body));
        t.detach();
        return true;
    } catch (const boost::thread_resource_error&) {
        return false;
    }
}

// Read on every start(); null selects start_detached.
std::atomic<tcp_thread_starter> g_starter{nullptr};

void set_option(int fd, int level, int name, int value) {
    setsockopt(fd, level, name, &value, sizeof value);
}

const int k_drain_ms = 2000;

}  // namespace

void tcp_set_thread_starter(tcp_thread_starter starter) {
    g_starter.store(starter);
}

shared_buffer_tcp buffer_tcp_create() {
    return boost::make_shared<buffer_tcp>();
}

buffer_tcp::~buffer_tcp() {
    close_descriptor();
}

// Returns false if the thread could not be started, in which case run() never runs.
bool buffer_tcp::start(const shared_buffer_tcp& self) {
    tcp_thread_starter starter = g_starter.load();
    std::function<void()> body = [self] { self->run(); };
    return starter ? starter(std::move(body)) : start_detached(std::move(body));
}

// shutdown rather than close: the descriptor stays valid for run(), which alone closes it, while
// the next recv or send in run() fails and ends its loop.
void buffer_tcp::shutdown_socket() {
    boost::lock_guard<boost::recursive_mutex> l(socket_mutex_);
    if (socket.fd >= 0) ::shutdown(socket.fd, SHUT_RDWR);
    connected = false;
}

void buffer_tcp::close_descriptor() {
    boost::lock_guard<boost::recursive_mutex> l(socket_mutex_);
    close_socket(socket);
    connected = false;
}

void buffer_tcp::run() {
    // Only this thread closes the descriptor, so the value stays valid here.
    int fd;
    {
        boost::lock_guard<boost::recursive_mutex> l(socket_mutex_);
        fd = socket.fd;
    }
    uint32_t peer = 0;
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET)
        peer = ntohl(addr.sin_addr.s_addr);

    // A dead peer is noticed after 60 s of silence plus two unanswered probes 5 s apart, about 70
    // s.
    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, 60);
    set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, 2);
    timeval five{5, 0};
    // Bounds each send and recv to 5 s, so a peer that stops reading cannot block the thread
    // longer than that.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &five, sizeof five);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);

    set_thread_name_n("tcp_", peer, 1);

    int idle = 0;
    while (connected) {
        // poll, not select: descriptors above 1023 are normal on a busy server.
        pollfd p{fd, POLLIN, 0};
        // idle counts rounds with no traffic. For the first 21 rounds poll does not wait and the
        // loop sleeps 50 ms, about a second of quick checks; after that, poll waits up to a second
        // for input.
        int ready = poll(&p, 1, idle <= 20 ? 0 : 1000);
        bool received = false;
        if (ready == 1) {
            // -1 covers both a closed peer and a read error; the thread ends either way.
            if (receive(fd, int32_t(peer)) == -1) break;
            received = true;
        }
        if (send_queue.size() > 0) {
            int r = flush(fd);
            if (r == -1) break;
            // 1 means a close entry was just sent.
            if (r == 1) {
                drain_and_close(fd);
                break;
            }
            idle = 0;
        } else if (received) {
            idle = 0;
        } else {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (idle > 100 && close_when_drained) break;
        }
    }

    send_queue.clear();
    close_descriptor();
    owner->on_closed(conn);
    thread_registry::unregister_current(1);
}

int buffer_tcp::receive(int fd, int32_t peer) {
    dizu::shared_buffer chunk;
    // Reserves receive_chunk bytes and trims the buffer to what recv returned. recv is retried on
    // EINTR, and 0 (peer closed) or an error returns -1.
    if (!chunk.buffer->resize(receive_chunk)) return -1;
    ssize_t n;
    do {
        n = recv(fd, chunk.buffer->data, receive_chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    chunk.buffer->resize(uint32_t(n));
    chunk.peer = peer;
    owner->on_received(conn, chunk);
    return int(n);
}

int buffer_tcp::flush(int fd) {
    for (;;) {
        locked_buffer_list::popped p = send_queue.pop_front();
        if (!p.got) return 0;
        const dizu::buffer& b = *p.entry.buffer;
        uint32_t done = 0;
        while (done < b.size) {
            ssize_t n = ::send(fd, b.data + done, b.size - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;  // also the 5 s send time-out of a peer that does not read
            done += uint32_t(n);
        }
        // Entries queued after a close entry are never sent: flush returns at once and
        // drain_and_close clears the queue.
        if (p.entry.close) {
            close_when_drained = true;
            return 1;
        }
    }
}

void buffer_tcp::drain_and_close(int fd) {
    // Closing with unread input would reset the connection and the peer could
    // lose the reply: end our side, then read and discard until the peer
    // closes or the time runs out.
    send_queue.clear();
    ::shutdown(fd, SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(k_drain_ms);
    static const size_t scratch_size = 4096;
    char scratch[scratch_size];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd, POLLIN, 0};
        // Waits at most the time left of k_drain_ms, so a peer that neither sends nor closes holds
        // the thread for at most 2 s.
        int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        ssize_t n = recv(fd, scratch, scratch_size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}
