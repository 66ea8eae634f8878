/*
 * Producers call push, which copies each datagram into a shared queue guarded by mutex_, and a
 * thread started by start drains it one datagram at a time in run. After each send, account
 * records the size and time, and resume_time_ms tells the thread how long to pause so the bytes in
 * the last 200 ms stay within limit_. create_socket must come before start, because
 * set_destination applies its socket options to socket_. clear stops the thread and closes the
 * socket, and the destructor calls it.
 */
#include "tsmux/udp_sender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <boost/regex.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "delivery/muxer_manager.h"
#include "config/settings.h"
#include "system/thread_registry.h"

namespace tsmux {

// Milliseconds on CLOCK_MONOTONIC, so pacing does not jump when the wall clock is set.
int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

udp_sender::~udp_sender() { clear(); }

int udp_sender::create_socket(int& fd, const char* host, int port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (host && *host) {
        // getaddrinfo: gethostbyname is not safe with other threads resolving.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        // An unknown name returns before fd is touched, so an existing socket survives a failed
        // lookup.
        if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return 0;
        local.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    // Both 0 and -1 count as "no descriptor" here, as they do in clear and send_one.
    if (fd != 0 && fd != -1) ::close(fd);
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fd = -1;
        return 0;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        fd = -1;
        return 0;
    }
    // The send and receive buffer sizes come from global settings; a failing setsockopt is not
    // reported.
    int size = static_cast<int>(g_settings.udp_sock_buf_size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return 1;
}

void udp_sender::set_destination(const std::string& address, int port, int ttl) {
    // inet_addr and htons give network byte order, which send_one copies straight into the
    // sockaddr_in.
    dest_addr_ = inet_addr(address.c_str());
    dest_port_ = htons(static_cast<uint16_t>(port));
    // The TTL is cut to one byte, and neither option's result is checked.
    unsigned char t = static_cast<unsigned char>(ttl);
    setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof t);
    ip_mreq group{};
    group.imr_multiaddr.s_addr = dest_addr_;
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
}

// For example, 2,000,000 bit/s gives 2000 + 80 = 2080, in the kbit/s that resume_time_ms divides
// by.
void udp_sender::set_bitrate(int bits_per_second) { limit_.store(bits_per_second / 1000 + 80); }

void udp_sender::push(const uint8_t* data, uint32_t length) {
    dizu::shared_buffer b;
    // The data is copied into a new buffer; if the copy fails, the datagram is dropped without
    // being counted.
    if (!b.buffer->assign(data, length)) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // When the queue is full the newest datagram is lost, not the oldest.
        if (queue_.size() >= queue_max) {
            dropped_++;
            return;
        }
        queue_.push_back(b);
    }
    // The notify comes after the lock is released, so the woken thread does not block on mutex_ at
    // once.
    wake_.notify_one();
}

size_t udp_sender::queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void udp_sender::start(const std::string& destination, int port, int ttl) {
    static const boost::regex dotted(
        "(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)");
    // The whole string must be a dotted quad; anything else is looked up by name, and an empty
    // lookup result leaves the destination unset, so send_one sends nothing.
    if (boost::regex_match(destination, dotted)) {
        set_destination(destination, port, ttl);
    } else {
        std::string address = resolve_host(destination);
        if (!address.empty()) set_destination(address, port, ttl);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
    }
    // This is set before the thread exists, so thread_running is true as soon as start returns.
    thread_alive_ = true;
    thread_.reset(new boost::thread([this] { run(); }));
}

int udp_sender::clear() {
    std::printf("udp_sender::clear %p\n", static_cast<void*>(this));
    {
        // Under the mutex: the thread is either before its check (and sees
        // the stop) or already waiting (and gets the notification).
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_ && thread_->joinable()) {
        // The thread gets a 10 ms grace period and is then joined without limit, with a message in
        // between.
        if (!thread_->try_join_for(boost::chrono::milliseconds(10))) {
            std::printf("udp_sender_thread is running\n");
            thread_->join();
        }
    }
    thread_.reset();
    // Only now: a socket closed under a running thread could be sent through
    // once its number is reused.
    if (socket_ != 0 && socket_ != -1) ::close(socket_);
    socket_ = -1;
    return 0;
}

int64_t udp_sender::thread_cpu_ns() {
    if (!thread_) return -1;
    clockid_t clock;
    if (pthread_getcpuclockid(thread_->native_handle(), &clock) != 0) return -1;
    timespec ts;
    if (clock_gettime(clock, &ts) != 0) return -1;
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint32_t udp_sender::send_one() {
    dizu::shared_buffer b;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return 0;
        b = queue_.front();
        queue_.pop_front();
    }
    // The size is returned even when nothing is sent for lack of a socket or destination, so
    // pacing still counts those bytes.
    const uint32_t size = b.buffer->size;
    if (socket_ != 0 && socket_ != -1 && dest_addr_ && dest_port_) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = dest_addr_;
        to.sin_port = dest_port_;
        sendto(socket_, b.buffer->data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    return size;
}

void udp_sender::account(uint32_t bytes, int64_t now) {
    records_.push_back({now, bytes});
    window_bytes_ += bytes;
    if (records_.size() == 1) return;
    const send_record oldest = records_.front();
    // Only one record leaves the window per call, and the rate is measured only when it leaves.
    if (now - oldest.ms <= window_ms) return;
    records_.pop_front();
    // Bytes per millisecond times 8 is kbit/s: for example, 30000 bytes over 240 ms gives 125 * 8
    // = 1000.
    measured_rate_ = static_cast<uint32_t>(window_bytes_ / static_cast<uint64_t>(now - oldest.ms) * 8);
    window_bytes_ -= oldest.bytes;
}

int64_t udp_sender::resume_time_ms() const {
    const int32_t limit = limit_.load();
    // No records or no limit means no pause.
    if (records_.empty() || limit <= 0) return 0;
    // bytes * 8 / limit (kbit/s) is the span in ms the window must cover.
    return records_.front().ms + static_cast<int64_t>(window_bytes_) * 8 / limit;
}

void udp_sender::run() {
    // SIGPIPE is ignored for the whole process, not just this thread.
    signal(SIGPIPE, SIG_IGN);
    set_thread_name("udp_sender");
    window_bytes_ = 0;
    records_.clear();
    // The measurement starts 10 kbit/s below the limit until the first full window is measured.
    measured_rate_ = static_cast<uint32_t>(limit_.load() - 10);
    std::printf("flow_kbps:%d\n", limit_.load());
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !running_ || !queue_.empty(); });
            // A stop wins over queued data, and anything still queued is discarded after the loop.
            if (!running_) break;
        }
        account(send_one(), monotonic_ms());
        // The window's rate decides, not only the last measurement: the
        // measurement starts below the limit and lags a burst by 200 ms.
        const int64_t resume = resume_time_ms();
        const int64_t now = monotonic_ms();
        if (resume <= now) continue;
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate only tests running_, so a push during the pause does not end it early;
        // only clear does.
        wake_.wait_for(lock, std::chrono::milliseconds(resume - now), [this] { return !running_; });
        if (!running_) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
    }
    thread_registry::unregister_current(0);
    thread_alive_ = false;
}

}  // namespace tsmux
