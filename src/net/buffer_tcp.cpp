#include "net/buffer_tcp.h"

#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <cerrno>
#include <climits>

namespace {

std::atomic<tcp_written_observer> g_written{nullptr};

// A batch is what one write pass may take off the waiting count: at most a
// gather list's worth of buffers and, past the first, 256 KB.
const size_t k_batch_buffers = IOV_MAX;
const uint64_t k_batch_bytes = 256 * 1024;
// Room an emptied queue keeps: a frame or two of pieces.
const size_t k_kept_entries = 64;

}  // namespace

void tcp_schedule_as_sender() {
    // A frame wakes every sender thread at once. Woken normally, each would
    // take the CPU of the thread that woke it, so the producer is pushed
    // aside while the frame is still being handed over. As batch threads they
    // get the same share of the CPU but wait for a free one instead. A system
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

bool buffer_tcp::admit(uint32_t limit) {
    uint32_t now = waiting_.load(std::memory_order_relaxed);
    do {
        if (now > limit) return false;
    } while (!waiting_.compare_exchange_weak(now, now + 1, std::memory_order_relaxed));
    return true;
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

buffer_tcp::flushed buffer_tcp::flush(std::vector<iovec>& iov, std::vector<held_piece*>& done) {
    const tcp_written_observer observer = g_written.load(std::memory_order_relaxed);
    for (;;) {
        if (head_ == batch_end_) {
            if (batch_end_ == queue_.size()) {
                queue_.clear();
                head_ = batch_end_ = 0;
                // A connection that fell behind once held a long queue; most
                // of the time it holds a frame, so the room is given back.
                if (queue_.capacity() > k_kept_entries) std::vector<held_piece*>().swap(queue_);
                return flushed::empty;
            }
            size_t n = 0;
            uint64_t bytes = 0;
            while (batch_end_ + n < queue_.size() && n < k_batch_buffers) {
                uint32_t size = queue_[batch_end_ + n]->block->size;
                if (n > 0 && bytes + size > k_batch_bytes) break;
                bytes += size;
                ++n;
            }
            batch_end_ += n;
            waiting_.fetch_sub(uint32_t(n), std::memory_order_relaxed);
        }
        // One gathered write from where the last one ended, up to the batch's
        // end or its first close-after-send buffer.
        iov.resize(std::max(iov.size(), batch_end_ - head_));
        size_t count = 0;
        size_t last = head_;
        for (size_t i = head_; i < batch_end_; ++i) {
            const dizu::buffer& b = *queue_[i]->block;
            uint32_t skip = i == head_ ? offset_ : 0;
            if (b.size > skip)
                iov[count++] = {b.data + skip, b.size - skip};
            last = i;
            if (queue_[i]->close) break;
        }
        size_t n = 0;
        if (count > 0) {
            msghdr m{};
            m.msg_iov = iov.data();
            m.msg_iovlen = count;
            ssize_t w;
            do {
                w = ::sendmsg(socket.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
            } while (w < 0 && errno == EINTR);
            if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? flushed::blocked : flushed::failed;
            n = size_t(w);
        }
        // Step past what was written; a buffer written up to its end counts
        // as done, so empty ones go with their neighbours.
        while (head_ <= last) {
            held_piece* p = queue_[head_];
            uint32_t left = p->block->size - offset_;
            if (n < left) {
                offset_ += uint32_t(n);
                return flushed::blocked;  // the socket took less: it is full
            }
            n -= left;
            offset_ = 0;
            if (observer) observer(conn, *p->block);
            done.push_back(p);
            ++head_;
            if (p->close) return flushed::closing;
        }
    }
}

void buffer_tcp::discard(std::vector<held_piece*>& done) {
    waiting_.fetch_sub(uint32_t(queue_.size() - batch_end_), std::memory_order_relaxed);
    done.insert(done.end(), queue_.begin() + std::ptrdiff_t(head_), queue_.end());
    std::vector<held_piece*>().swap(queue_);
    head_ = batch_end_ = 0;
    offset_ = 0;
}
