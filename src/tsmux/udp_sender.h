// Sends queued datagrams from a thread of its own to one IPv4 destination,
// holding the rate near a limit measured over the last 200 ms. Nothing in the
// running system starts one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include "buffers/shared_buffer.h"

namespace tsmux {

int64_t monotonic_ms();

class udp_sender {
public:
    // Beyond this the newest datagram is dropped (and counted).
    static constexpr size_t queue_max = 1000;
    static constexpr int64_t window_ms = 200;

    udp_sender() = default;
    ~udp_sender();
    udp_sender(const udp_sender&) = delete;
    udp_sender& operator=(const udp_sender&) = delete;

    // Binds a new IPv4 datagram socket (host null or empty: any address);
    // 1, or 0 for an unknown name (descriptor untouched) or a failed bind (-1).
    static int create_socket(int& fd, const char* host, int port);
    int create_socket(const char* host, int port) { return create_socket(socket_, host, port); }

    void set_destination(const std::string& address, int port, int ttl);
    void set_bitrate(int bits_per_second);  // limit := bit/s / 1000 + 80 kbit/s
    void push(const uint8_t* data, uint32_t length);
    void start(const std::string& destination, int port, int ttl);
    // Stops the thread (cutting a pause short), waits for it, then closes the
    // socket. Returns 0.
    int clear();

    // Tests and diagnostics.
    int socket() const { return socket_; }
    uint32_t destination_address() const { return dest_addr_; }  // network order
    uint16_t destination_port() const { return dest_port_; }      // network order
    int32_t limit() const { return limit_.load(); }
    uint32_t measured_rate() const { return measured_rate_; }
    size_t queued();
    uint64_t dropped() const { return dropped_.load(); }
    bool thread_running() const { return thread_alive_.load(); }
    // CPU time of the sending thread in ns (-1 without one).
    int64_t thread_cpu_ns();
    // The accounting step, with its clock given.
    void account(uint32_t bytes, int64_t now_ms);

private:
    void run();
    uint32_t send_one();
    // When the window is over the limit: the time at which it is back at it.
    int64_t resume_time_ms() const;

    struct send_record {
        int64_t ms;
        uint32_t bytes;
    };

    int socket_ = -1;
    uint32_t dest_addr_ = 0;
    uint16_t dest_port_ = 0;
    std::deque<dizu::shared_buffer> queue_;
    std::mutex mutex_;
    std::condition_variable wake_;
    boost::shared_ptr<boost::thread> thread_;
    bool running_ = false;  // under mutex_
    std::atomic<bool> thread_alive_{false};
    std::deque<send_record> records_;
    uint32_t window_bytes_ = 0;
    uint32_t measured_rate_ = 0;
    std::atomic<int32_t> limit_{0};
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace tsmux
