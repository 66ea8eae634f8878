#include "net/accept_service.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/thread/lock_guard.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "config/settings.h"
#include "net/sender_pool.h"
#include "system/thread_registry.h"

using map_lock = boost::lock_guard<boost::recursive_mutex>;

accept_service* accept_service_create() {
    return new accept_service();
}

accept_service::~accept_service() {
    stop();
    join_service_threads();
    close_all();
    {
        boost::unique_lock<boost::mutex> l(live_mutex_);
        while (live_ > 0) live_changed_.wait(l);
    }
    close_socket(listener_[0]);
    close_socket(listener_[1]);
    events_.clear();
}

void accept_service::set_handler(tcp_handle* handler) {
    handler_.store(handler, std::memory_order_release);
}

void accept_service::join_service_threads() {
    for (boost::thread& t : accept_thread_)
        if (t.joinable()) t.join();
    if (event_thread_.joinable()) event_thread_.join();
}

bool accept_service::start(uint32_t port, uint32_t port2) {
    // Threads of an earlier run end on their own once stopped; wait for them
    // before their listeners are replaced.
    join_service_threads();
    port_ = port;
    port2_ = port2;
    if (!tcp_listen(listener_[0], "0.0.0.0", port)) return false;
    if (port2 != 0 && !tcp_listen(listener_[1], "0.0.0.0", port2)) return false;
    if (port == 0) port_ = tcp_local_port(listener_[0]);
    if (!tcp_pool::start()) {
        close_socket(listener_[0]);
        close_socket(listener_[1]);
        return false;
    }
    running_ = true;
    accept_done_[0] = accept_done_[1] = event_done_ = false;
    try {
        accept_thread_[0] = boost::thread([this] { accept_loop(0); });
        if (port2 != 0) accept_thread_[1] = boost::thread([this] { accept_loop(1); });
        event_thread_ = boost::thread([this] { event_loop(); });
    } catch (const boost::thread_resource_error&) {
        stop();
        return false;
    }
    return true;
}

void accept_service::stop() {
    running_ = false;
    events_.wake();
    // Shut down only: the accept threads may still be polling these
    // descriptors; they are closed once the threads have ended.
    for (tcp_socket& s : listener_)
        if (s.fd >= 0) ::shutdown(s.fd, SHUT_RDWR);
    if (accept_thread_[0].joinable() && !join_within_10ms(accept_thread_[0], accept_done_[0])) {
        std::printf("accept service(%d) thread is running\n", int(port_));
        return;
    }
    close_socket(listener_[0]);
    if (accept_thread_[1].joinable() && !join_within_10ms(accept_thread_[1], accept_done_[1])) {
        std::printf("accept service(%d) thread is running\n", int(port2_));
        return;
    }
    close_socket(listener_[1]);
    if (event_thread_.joinable() && !join_within_10ms(event_thread_, event_done_))
        std::printf("mt2st service(%d,%d) thread is running\n", int(port_), int(port2_));
}

bool accept_service::join_within_10ms(boost::thread& t, const std::atomic<bool>& done) {
    for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done) return false;
    t.join();  // past its last statement
    return true;
}

void accept_service::accept_loop(int which) {
    uint32_t port = which ? port2_ : port_;
    set_thread_name_n(which ? "accept1_" : "accept0_", port, 0);
    int fd = listener_[which].fd;
    while (running_) {
        // A stop shuts the listener down, which ends the wait at once; the
        // bound only keeps an idle thread from sleeping without end.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        if (!running_) break;  // woken by the stop's shutdown: accept would fail and back off
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of descriptors: don't spin
            continue;
        }
        uint32_t id = next_connection_id();
        // The accept event goes first, ahead of every other event of the connection.
        post_event(which ? event_accept2 : event_accept, id);
        add_connection(id, c);
    }
    thread_registry::unregister_current(0);
    accept_done_[which] = true;
}

void accept_service::add_connection(uint32_t id, int fd) {
    shared_buffer_tcp rec = buffer_tcp_create();
    rec->conn = id;
    rec->owner = this;
    rec->socket.fd = fd;
    rec->connected = true;
    tcp_pool::assign(*rec);
    // In the map before its thread serves it, so a connection that ends at
    // once is found and erased by on_closed.
    {
        map_lock l(mutex_);
        connections_[id] = rec;
    }
    {
        boost::lock_guard<boost::mutex> l(live_mutex_);
        ++live_;
    }
    // A connection the pool cannot watch is ended by its thread: on_closed
    // follows as for any other.
    tcp_pool::adopt(rec);
}

void accept_service::connection_ended() {
    boost::lock_guard<boost::mutex> l(live_mutex_);
    --live_;
    live_changed_.notify_all();
}

void accept_service::post_event(int kind, uint32_t conn) {
    dizu::shared_buffer e;
    e.kind = kind;
    e.conn = conn;
    events_.push_back(e);
}

void accept_service::event_loop() {
    set_thread_name_n("mt2st_", port_, 0);
    // running_ is checked before each event: once stop() has returned, no
    // further event reaches the handler (its owner may be going away). The
    // rest stay queued for a restart. The wait is bounded only so a stop is
    // seen; events end it at once.
    dizu::shared_buffer e;
    while (running_) {
        if (!events_.wait_pop_front(e, 1000)) continue;
        if (!running_) {
            events_.push_front(e);
            break;
        }
        tcp_handle* handler = handler_.load(std::memory_order_acquire);
        if (!handler) continue;
        switch (e.kind) {
            case event_accept:
                handler->on_tcp_accept(e.conn, port_);
                break;
            case event_accept2:
                handler->on_tcp_accept(e.conn, port2_);
                break;
            case event_close:
                handler->on_tcp_close(e.conn);
                break;
            case event_data:
                handler->on_tcp_data(e.conn, e);
                break;
            default:
                break;
        }
    }
    thread_registry::unregister_current(0);
    event_done_ = true;
}

shared_buffer_tcp accept_service::find(uint32_t conn) {
    map_lock l(mutex_);
    auto it = connections_.find(conn);
    return it == connections_.end() ? shared_buffer_tcp() : it->second;
}

void accept_service::send(uint32_t conn, const dizu::shared_buffer& buf) {
    shared_buffer_tcp rec = find(conn);
    if (rec) send_to(*rec, buf);
}

void accept_service::send_to(buffer_tcp& rec, const dizu::shared_buffer& buf) {
    uint32_t threshold = __atomic_load_n(&g_settings.net_packet_drop_threshold, __ATOMIC_RELAXED);
    if (!rec.admit(threshold)) {
        __atomic_add_fetch(&g_settings.net_packet_dropped, 1u, __ATOMIC_RELAXED);
        return;
    }
    __atomic_add_fetch(&g_settings.net_packet_sent, 1u, __ATOMIC_RELAXED);
    tcp_pool::hand_off(rec, buf);
}

namespace {

// The four ranges in one new buffer. A null range keeps its place (zeros),
// so the offsets of the others stay those the caller computed. A total that
// does not fit, or cannot be allocated, leaves the buffer empty.
dizu::shared_buffer join_parts(const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                               const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) {
    dizu::shared_buffer out;
    const uint8_t* d[4] = {d1, d2, d3, d4};
    uint32_t l[4] = {l1, l2, l3, l4};
    uint64_t total = uint64_t(l1) + l2 + l3 + l4;
    if (total > UINT32_MAX) {
        std::printf("buffer::reserve malloc return 0\n");
        return out;
    }
    if (!out.buffer->resize(uint32_t(total))) return out;
    uint8_t* at = out.buffer->data;
    for (int k = 0; k < 4; ++k) {
        if (l[k] == 0) continue;
        if (d[k])
            std::memcpy(at, d[k], l[k]);
        else
            std::memset(at, 0, l[k]);
        at += l[k];
    }
    return out;
}

}  // namespace

void accept_service::send_parts(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                                const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) {
    if (!find(conn)) return;
    send(conn, join_parts(d1, l1, d2, l2, d3, l3, d4, l4));
}

void accept_service::send_to_set(const std::set<uint32_t>& conns, const uint8_t* d1, uint32_t l1,
                                 const uint8_t* d2, uint32_t l2, const uint8_t* d3, uint32_t l3,
                                 const uint8_t* d4, uint32_t l4) {
    dizu::shared_buffer joined = join_parts(d1, l1, d2, l2, d3, l3, d4, l4);
    for (uint32_t conn : conns) send(conn, joined);
}

void accept_service::send_and_close(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2,
                                    uint32_t l2, const uint8_t* d3, uint32_t l3, const uint8_t* d4,
                                    uint32_t l4) {
    if (!find(conn)) return;
    dizu::shared_buffer joined = join_parts(d1, l1, d2, l2, d3, l3, d4, l4);
    joined.close = 1;
    send(conn, joined);
}

void accept_service::close(uint32_t conn) {
    shared_buffer_tcp rec = find(conn);
    if (rec) rec->shutdown_socket();
}

std::set<uint32_t> accept_service::connection_ids() {
    std::set<uint32_t> ids;
    map_lock l(mutex_);
    for (const auto& entry : connections_) ids.insert(entry.first);
    return ids;
}

void accept_service::close_all() {
    for (uint32_t conn : connection_ids()) close(conn);
}

uint32_t accept_service::send_queue_size(uint32_t conn) {
    shared_buffer_tcp rec = find(conn);
    return rec ? rec->waiting() : 0;
}

void accept_service::on_received(uint32_t conn, dizu::shared_buffer& data) {
    data.conn = conn;
    data.kind = event_data;
    events_.push_back(data);
}

void accept_service::on_closed(uint32_t conn) {
    {
        map_lock l(mutex_);
        connections_.erase(conn);
    }
    post_event(event_close, conn);
    connection_ended();
}
