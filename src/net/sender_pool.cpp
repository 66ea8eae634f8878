/*
 * Runs the pool of TCP sender threads, each owning one epoll set with its connections' sockets and
 * its wake_signal, and one loop that receives, writes and times them out. tcp_pool::assign binds a
 * record to the least busy thread and readies its socket, adopt adds it to that thread's set, and
 * hand_off queues outgoing blocks under the thread's inbox mutex. Each pass handles epoll events,
 * moves the queued hand-offs into connection queues, writes the connections that got data, then
 * ends those past their deadline.
 */
#include "net/sender_pool.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/thread/thread.hpp>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "buffers/wake_signal.h"
#include "system/thread_registry.h"

namespace {

using steady = std::chrono::steady_clock;

// A write that makes no progress for this long ends the connection: a peer
// that stopped reading.
const auto k_write_timeout = std::chrono::seconds(5);
// After a send_and_close reply, the peer's input is read for this long at most.
const auto k_drain_time = std::chrono::milliseconds(2000);
const int k_events = 256;
// Spare piece records a thread keeps for the next frames.
const size_t k_kept_pieces = 1024;
const int k_max_threads = 8;

std::atomic<tcp_watch_fn> g_watch{nullptr};

void set_option(int fd, int level, int name, int value) {
    setsockopt(fd, level, name, &value, sizeof value);
}

int watch(int epfd, int fd, epoll_event* event) {
    tcp_watch_fn fn = g_watch.load();
    return fn ? fn(epfd, EPOLL_CTL_ADD, fd, event) : ::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, event);
}

}  // namespace

void tcp_set_watch(tcp_watch_fn fn) {
    g_watch.store(fn);
}

// One sender thread. The inbox fields are shared with other threads under inbox_mutex_, while the
// fields after them belong to the run loop alone.
class tcp_sender {
public:
    explicit tcp_sender(unsigned index) : index_(index) {}

    bool start();
    static tcp_sender* of(const buffer_tcp& rec) { return rec.sender_; }
    void assign(buffer_tcp& rec) { rec.sender_ = this; }
    uint32_t load() const { return served_.load(std::memory_order_relaxed); }
    bool adopt(const shared_buffer_tcp& rec);
    void hand_off(buffer_tcp& rec, const dizu::shared_buffer& buf);

private:
    // Consecutive hand-offs of one block: the connections are
    // targets[first, first + count).
    struct handoff {
        boost::shared_ptr<dizu::buffer> block;
        bool close;
        uint32_t first;
        uint32_t count;
    };

    void run();
    void take_handoffs();
    held_piece* hold(handoff& h);
    void release_done();
    void on_event(buffer_tcp& rec, uint32_t events);
    void receive(buffer_tcp& rec);
    void drain_input(buffer_tcp& rec);
    void write(buffer_tcp& rec);
    void watch_out(buffer_tcp& rec, bool on);
    void set_deadline(buffer_tcp& rec, steady::time_point at);
    void start_drain(buffer_tcp& rec);
    void end(buffer_tcp& rec);
    void expire();
    int wait_ms() const;

    const unsigned index_;
    int epfd_ = -1;
    std::shared_ptr<wake_signal> wake_;
    std::atomic<uint32_t> served_{0};

    std::mutex inbox_mutex_;  // the hand-offs, abandoned_ and the connections' detached_
    std::vector<handoff> inbox_;
    std::vector<buffer_tcp*> inbox_to_;
    std::vector<buffer_tcp*> abandoned_;  // adopted without a watch: to be ended

    // The thread's own.
    std::vector<handoff> taken_;
    std::vector<buffer_tcp*> taken_to_;
    std::vector<buffer_tcp*> ready_;
    std::set<buffer_tcp*> timed_;
    steady::time_point next_check_ = steady::time_point::max();
    std::vector<shared_buffer_tcp> retired_;
    std::vector<held_piece*> done_;
    std::vector<held_piece*> spare_;
    held_piece* last_ = nullptr;  // the newest piece record, while queues hold it
    std::vector<iovec> iov_;
    char input_[buffer_tcp::receive_chunk];  // what a receive or a drain reads into
};

bool tcp_sender::start() {
    epfd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epfd_ < 0) return false;
    wake_ = std::make_shared<wake_signal>();
    epoll_event ev{};
    ev.events = EPOLLIN;
    // A null pointer marks the wake event, which run tells apart from connection records.
    ev.data.ptr = nullptr;
    if (wake_->fd() < 0 || ::epoll_ctl(epfd_, EPOLL_CTL_ADD, wake_->fd(), &ev) != 0) {
        ::close(epfd_);
        epfd_ = -1;
        return false;
    }
    try {
        boost::thread::attributes attrs;
        // The thread is detached and never joined. If it cannot be made, the epoll set is undone
        // so this sender counts as not started.
        attrs.set_stack_size(256 * 1024);
        boost::thread t(attrs, [this] { run(); });
        t.detach();
    } catch (const boost::thread_resource_error&) {
        ::epoll_ctl(epfd_, EPOLL_CTL_DEL, wake_->fd(), nullptr);
        ::close(epfd_);
        epfd_ = -1;
        return false;
    }
    return true;
}

bool tcp_sender::adopt(const shared_buffer_tcp& rec) {
    // The record holds a shared pointer to itself, which keeps it alive while the thread serves
    // it; end moves that pointer to retired_.
    rec->self_ = rec;
    // Both counts rise before the watch, so end, which lowers both, also balances them on the
    // failure path.
    served_.fetch_add(1, std::memory_order_relaxed);
    thread_registry::count_tcp_connections(1);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.ptr = rec.get();
    if (watch(epfd_, rec->socket.fd, &ev) == 0) return true;
    std::shared_ptr<wake_signal> signal;
    {
        std::lock_guard<std::mutex> l(inbox_mutex_);
        // The socket could not be watched, so the serving thread ends the record on its next pass,
        // through the same end as every other close.
        abandoned_.push_back(rec.get());
        signal = wake_;
    }
    wake_signal::raise(std::move(signal));
    return false;
}

void tcp_sender::hand_off(buffer_tcp& rec, const dizu::shared_buffer& buf) {
    std::shared_ptr<wake_signal> signal;
    {
        std::lock_guard<std::mutex> l(inbox_mutex_);
        // end sets detached_ under this same mutex, so a send that arrives after the connection
        // ended only undoes the waiting count that rec.admit added.
        if (rec.detached_) {
            rec.waiting_.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        const bool close = buf.close != 0;
        // Consecutive sends of one block with one close flag share an entry, whose targets stay
        // contiguous because inbox_to_ grows in the same order. Example: a frame sent to 1000
        // connections of this thread makes one entry with count 1000.
        if (!inbox_.empty() && inbox_.back().block == buf.buffer && inbox_.back().close == close) {
            ++inbox_.back().count;
        } else {
            // Only the first entry of an empty inbox raises the wake; later entries find a wake
            // already pending.
            if (inbox_.empty()) signal = wake_;
            inbox_.push_back({buf.buffer, close, uint32_t(inbox_to_.size()), 1});
        }
        inbox_to_.push_back(&rec);
    }
    wake_signal::raise(std::move(signal));
}

void tcp_sender::run() {
    set_thread_name_n("tcpsend", index_, 0);
    tcp_schedule_as_sender();
    epoll_event events[k_events];
    for (;;) {
        int n = epoll_wait(epfd_, events, k_events, wait_ms());
        if (n < 0) n = 0;  // EINTR
        // Connections ended in the last pass may still be named by hand-offs
        // queued before they ended: they are let go once those are taken.
        std::vector<shared_buffer_tcp> ending;
        ending.swap(retired_);
        for (int i = 0; i < n; ++i) {
            buffer_tcp* rec = static_cast<buffer_tcp*>(events[i].data.ptr);
            if (rec)
                on_event(*rec, events[i].events);
            else
                wake_->consume();
        }
        take_handoffs();
        // Connections waiting for EPOLLOUT are left to that event. Each ready connection is
        // written once per pass, however many pieces it got.
        for (size_t i = 0; i < ready_.size(); ++i) {
            buffer_tcp& rec = *ready_[i];
            rec.ready_ = false;
            if (!rec.closed_ && !rec.out_armed_) write(rec);
        }
        ready_.clear();
        expire();
    }
}

void tcp_sender::take_handoffs() {
    std::vector<buffer_tcp*> abandoned;
    {
        std::lock_guard<std::mutex> l(inbox_mutex_);
        taken_.swap(inbox_);
        taken_to_.swap(inbox_to_);
        abandoned.swap(abandoned_);
    }
    for (handoff& h : taken_) {
        held_piece* p = nullptr;
        for (uint32_t i = 0; i < h.count; ++i) {
            buffer_tcp& rec = *taken_to_[h.first + i];
            // A closing or draining connection takes no more data, so its waiting count is undone
            // here instead.
            if (rec.closed_ || rec.draining_) {
                rec.waiting_.fetch_sub(1, std::memory_order_relaxed);
                continue;
            }
            // The piece record is made only when some target still accepts data, and one record
            // serves every target of the entry.
            if (!p) p = hold(h);
            rec.queue_.push_back(p);
            ++p->users;
            if (!rec.ready_) {
                rec.ready_ = true;
                ready_.push_back(&rec);
            }
        }
    }
    // The entries keep their room for the next hand-offs; the blocks not
    // moved into a piece record go here.
    taken_.clear();
    taken_to_.clear();
    for (buffer_tcp* rec : abandoned) end(*rec);
}

held_piece* tcp_sender::hold(handoff& h) {
    // The newest record is reused for the same block and close flag, so a block spread over
    // several entries or passes costs one record while queues hold it.
    if (last_ && last_->block == h.block && last_->close == h.close) return last_;
    held_piece* p;
    if (spare_.empty()) {
        p = new held_piece;
    } else {
        p = spare_.back();
        spare_.pop_back();
    }
    p->block = std::move(h.block);
    p->close = h.close;
    p->users = 0;
    last_ = p;
    return p;
}

void tcp_sender::release_done() {
    for (held_piece* p : done_) {
        if (--p->users != 0) continue;
        // Clearing last_ keeps hold from returning a record that is now spare or deleted.
        if (last_ == p) last_ = nullptr;
        p->block.reset();
        if (spare_.size() < k_kept_pieces)
            spare_.push_back(p);
        else
            delete p;
    }
    done_.clear();
}

void tcp_sender::on_event(buffer_tcp& rec, uint32_t events) {
    if (rec.closed_) return;
    // Pending output goes first. The write may end the connection, hence the second closed_ check.
    if ((events & EPOLLOUT) && rec.out_armed_) write(rec);
    if (rec.closed_ || !(events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) return;
    // A hang-up or an error is handled by the read, whose failing recv ends the connection.
    if (rec.draining_)
        drain_input(rec);
    else
        receive(rec);
}

void tcp_sender::receive(buffer_tcp& rec) {
    // Read into the thread's own room; the service gets a block of just the
    // bytes read. A chunk waits in the service's event list until its handler
    // takes it, and a thousand clients that each sent a short request must
    // not hold a full chunk each meanwhile.
    ssize_t n;
    do {
        n = recv(rec.socket.fd, input_, sizeof input_, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    dizu::shared_buffer chunk;
    // An n of 0 is the peer's orderly close; a failed read, or a block that cannot take the bytes,
    // also ends the connection.
    if (n <= 0 || !chunk.buffer->assign(reinterpret_cast<const uint8_t*>(input_), uint32_t(n))) {
        end(rec);
        return;
    }
    chunk.peer = int32_t(rec.peer);
    // The service gets the chunk on this thread, with the peer address that assign recorded.
    rec.owner->on_received(rec.conn, chunk);
}

void tcp_sender::drain_input(buffer_tcp& rec) {
    // At most 16 reads per event, so one peer cannot hold the thread; level-triggered epoll
    // reports the rest on the next wait.
    for (int i = 0; i < 16; ++i) {
        ssize_t n = recv(rec.socket.fd, input_, sizeof input_, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            end(rec);
            return;
        }
    }
}

void tcp_sender::write(buffer_tcp& rec) {
    const size_t head = rec.head_;
    const uint32_t offset = rec.offset_;
    buffer_tcp::flushed r = rec.flush(iov_, done_);
    // Progress means a piece finished or the queue's head or offset moved; only progress postpones
    // the write time-out.
    const bool progress = !done_.empty() || rec.head_ != head || rec.offset_ != offset;
    release_done();
    switch (r) {
        case buffer_tcp::flushed::empty:
            if (rec.out_armed_) {
                watch_out(rec, false);
                timed_.erase(&rec);
            }
            break;
        case buffer_tcp::flushed::blocked:
            if (!rec.out_armed_) {
                watch_out(rec, true);
                set_deadline(rec, steady::now() + k_write_timeout);
            } else if (progress) {
                rec.deadline_ = steady::now() + k_write_timeout;  // later: the next check is early, not late
            }
            break;
        case buffer_tcp::flushed::closing:
            start_drain(rec);
            break;
        case buffer_tcp::flushed::failed:
            end(rec);
            break;
    }
}

void tcp_sender::watch_out(buffer_tcp& rec, bool on) {
    epoll_event ev{};
    // EPOLLIN and EPOLLRDHUP stay in the mask either way, since MOD replaces the whole event mask.
    ev.events = EPOLLIN | EPOLLRDHUP | (on ? EPOLLOUT : 0u);
    ev.data.ptr = &rec;
    ::epoll_ctl(epfd_, EPOLL_CTL_MOD, rec.socket.fd, &ev);
    rec.out_armed_ = on;
}

void tcp_sender::set_deadline(buffer_tcp& rec, steady::time_point at) {
    rec.deadline_ = at;
    timed_.insert(&rec);
    next_check_ = std::min(next_check_, at);
}

void tcp_sender::start_drain(buffer_tcp& rec) {
    // Closing with unread input would reset the connection and the peer could
    // lose the reply: end our side, then read and discard until the peer
    // closes or the time runs out. Anything queued after the reply is dropped.
    rec.discard(done_);
    release_done();
    ::shutdown(rec.socket.fd, SHUT_WR);
    rec.draining_ = true;
    if (rec.out_armed_) watch_out(rec, false);
    // The drain reuses the timed set, so expire ends the connection after 2 s if the peer never
    // closes.
    set_deadline(rec, steady::now() + k_drain_time);
}

void tcp_sender::end(buffer_tcp& rec) {
    if (rec.closed_) return;
    rec.closed_ = true;
    ::epoll_ctl(epfd_, EPOLL_CTL_DEL, rec.socket.fd, nullptr);
    {
        std::lock_guard<std::mutex> l(inbox_mutex_);
        rec.detached_ = true;
    }
    rec.discard(done_);
    release_done();
    timed_.erase(&rec);
    rec.close_descriptor();
    served_.fetch_sub(1, std::memory_order_relaxed);
    thread_registry::count_tcp_connections(-1);
    rec.owner->on_closed(rec.conn);
    retired_.push_back(std::move(rec.self_));
}

void tcp_sender::expire() {
    const steady::time_point now = steady::now();
    if (now < next_check_) return;
    // Due records are gathered first because end erases them from timed_, which must not change
    // while it is being iterated.
    std::vector<buffer_tcp*> due;
    next_check_ = steady::time_point::max();
    for (buffer_tcp* rec : timed_) {
        if (rec->deadline_ <= now)
            due.push_back(rec);
        else
            next_check_ = std::min(next_check_, rec->deadline_);
    }
    for (buffer_tcp* rec : due) end(*rec);
}

int tcp_sender::wait_ms() const {
    if (timed_.empty() || next_check_ == steady::time_point::max()) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_check_ - steady::now()).count();
    // The extra millisecond rounds the truncated wait up, so the wake lands at or after the
    // deadline; the wait stays within 0 to 60 s. Example: 1500.6 ms left gives 1501.
    return int(std::clamp<long long>(left + 1, 0, 60000));
}

namespace {

struct pool_state {
    std::mutex mutex;
    std::vector<tcp_sender*> threads;  // never destroyed: they run until the process ends
};

pool_state& pool() {
    // The pool state is heap-allocated and never freed, so the running threads never see it
    // destroyed at process exit.
    static pool_state* p = new pool_state;
    return *p;
}

// One per CPU this process may run on, at most eight.
int threads_for_this_machine() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The thread count falls back to 1 if the affinity cannot be read. Example: 16 usable CPUs
    // give 8 threads.
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cpus, 1, k_max_threads);
}

}  // namespace

namespace tcp_pool {

bool start() {
    pool_state& p = pool();
    std::lock_guard<std::mutex> l(p.mutex);
    if (!p.threads.empty()) return true;
    const int want = threads_for_this_machine();
    for (int i = 0; i < want; ++i) {
        // The index is the count of threads started so far, so names stay consecutive when one
        // fails; unique_ptr deletes a sender that failed.
        std::unique_ptr<tcp_sender> s(new tcp_sender(unsigned(p.threads.size())));
        if (s->start()) p.threads.push_back(s.release());
    }
    return !p.threads.empty();
}

void assign(buffer_tcp& rec) {
    pool_state& p = pool();
    {
        std::lock_guard<std::mutex> l(p.mutex);
        tcp_sender* best = nullptr;
        for (tcp_sender* s : p.threads)
            if (!best || s->load() < best->load()) best = s;
        best->assign(rec);
    }
    const int fd = rec.socket.fd;
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET)
        rec.peer = ntohl(addr.sin_addr.s_addr);
    // The socket is made non-blocking so no call on it stalls the sender thread.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // Probes start after 60 s idle and repeat every 5 s; two unanswered probes drop the
    // connection, about 70 s after the peer goes silent.
    set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, 60);
    set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, 2);
}

bool adopt(const shared_buffer_tcp& rec) {
    return tcp_sender::of(*rec)->adopt(rec);
}

void hand_off(buffer_tcp& rec, const dizu::shared_buffer& buf) {
    tcp_sender::of(rec)->hand_off(rec, buf);
}

}  // namespace tcp_pool
