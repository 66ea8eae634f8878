#include "net/buffer_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/thread.hpp>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "system/thread_registry.h"

namespace {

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

std::atomic<tcp_thread_starter> g_starter{nullptr};
std::atomic<tcp_written_observer> g_written{nullptr};

void set_option(int fd, int level, int name, int value) {
    setsockopt(fd, level, name, &value, sizeof value);
}

const int k_drain_ms = 2000;
const uint32_t k_batch_buffers = IOV_MAX;
const uint64_t k_batch_bytes = 256 * 1024;
const size_t k_kept_batch = 64;
// An idle connection thread looks at its flags once a second.
const int k_idle_wait_ms = 1000;

}  // namespace

void tcp_set_thread_starter(tcp_thread_starter starter) {
    g_starter.store(starter);
}

void tcp_schedule_as_sender() {
    // A frame wakes every connection's thread at once. Woken normally, each
    // would take the CPU of the thread that woke it, so the producer and the
    // wake-up helpers are pushed aside hundreds of times a frame, the last
    // connection waiting for all those switches. As batch threads they get
    // the same share of the CPU but wait for a free one instead. A system
    // that refuses the policy leaves the thread as it is.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

void tcp_set_written_observer(tcp_written_observer observer) {
    g_written.store(observer);
}

shared_buffer_tcp buffer_tcp_create() {
    return boost::make_shared<buffer_tcp>();
}

buffer_tcp::~buffer_tcp() {
    close_descriptor();
}

bool buffer_tcp::start(const shared_buffer_tcp& self) {
    tcp_thread_starter starter = g_starter.load();
    std::function<void()> body = [self] { self->run(); };
    return starter ? starter(std::move(body)) : start_detached(std::move(body));
}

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

    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, 60);
    set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, 2);
    timeval five{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &five, sizeof five);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);

    set_thread_name_n("tcp_", peer, 1);
    tcp_schedule_as_sender();

    // Producers signal the descriptor when the queue stops being empty; what
    // they queued before it was set is found by the first flush.
    wake_ = std::make_shared<wake_signal>();
    const int wake_fd = wake_->fd();
    if (wake_fd >= 0) send_queue.set_wake(wake_);

    while (connected) {
        int r = flush(fd);
        if (r == -1) break;
        if (r == 1) {
            drain_and_close(fd);
            break;
        }
        // poll, not select: descriptors above 1023 are normal on a busy server.
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        // Without a wake-up descriptor the queue is looked at every 50 ms.
        int ready = poll(p, wake_fd >= 0 ? 2 : 1, wake_fd >= 0 ? k_idle_wait_ms : 50);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            if (close_when_drained && send_queue.size() == 0) break;
            continue;
        }
        if (wake_fd >= 0 && (p[1].revents & POLLIN)) wake_->consume();
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (receive(fd, int32_t(peer)) == -1) break;
        }
    }

    send_queue.set_wake(nullptr);
    send_queue.clear();
    batch_.clear();
    close_descriptor();
    owner->on_closed(conn);
    thread_registry::unregister_current(1);
}

int buffer_tcp::receive(int fd, int32_t peer) {
    dizu::shared_buffer chunk;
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
        if (batch_next_ >= batch_.size()) {
            batch_.clear();
            // A connection that fell behind once took a long batch; most of
            // the time a batch is a frame or two, so the room is given back
            // rather than kept by every connection.
            if (batch_.capacity() > k_kept_batch) {
                std::vector<dizu::shared_buffer>().swap(batch_);
                std::vector<iovec>().swap(iov_);
            }
            batch_next_ = 0;
            batch_offset_ = 0;
            if (send_queue.take(batch_, k_batch_buffers, k_batch_bytes) == 0) return 0;
        }
        int r = write_batch(fd);
        if (r != 0) return r;
    }
}

int buffer_tcp::write_batch(int fd) {
    // Kept with the connection, not on the stack: a thousand threads that
    // each touched an IOV_MAX array would keep 16 KB of stack apiece.
    iov_.resize(batch_.size() - batch_next_);
    iovec* iov = iov_.data();
    int count = 0;
    size_t last = batch_next_;  // the buffer the write ends with
    for (size_t i = batch_next_; i < batch_.size(); ++i) {
        const dizu::buffer& b = *batch_[i].buffer;
        uint32_t skip = i == batch_next_ ? batch_offset_ : 0;
        if (b.size > skip) iov[count++] = {b.data + skip, b.size - skip};
        last = i;
        if (batch_[i].close) break;
    }
    size_t n = 0;
    if (count > 0) {
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = size_t(count);
        ssize_t w;
        do {
            w = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        } while (w < 0 && errno == EINTR);
        if (w <= 0) return -1;  // also the 5 s send time-out of a peer that does not read
        n = size_t(w);
    }
    // Step past what was written; a buffer written up to its end counts as
    // done, so empty ones go with their neighbours.
    while (batch_next_ <= last) {
        const dizu::buffer& b = *batch_[batch_next_].buffer;
        uint32_t left = b.size - batch_offset_;
        if (n < left) {
            batch_offset_ += uint32_t(n);
            return 0;
        }
        n -= left;
        batch_offset_ = 0;
        bool close_after = batch_[batch_next_].close != 0;
        if (tcp_written_observer observer = g_written.load(std::memory_order_relaxed)) observer(conn, b);
        batch_[batch_next_].buffer.reset();  // let the block go now, not with the batch
        ++batch_next_;
        if (close_after) {
            close_when_drained = true;
            return 1;
        }
    }
    return 0;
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
        int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        ssize_t n = recv(fd, scratch, scratch_size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}
