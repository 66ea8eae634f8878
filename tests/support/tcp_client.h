// Loopback clients and a recording handler for the TCP framework tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/accept_service.h"

namespace tcptest {

// A blocking client socket connected to 127.0.0.1:port (-1 on failure).
int connect_local(uint32_t port);
bool send_all(int fd, const std::string& bytes);
// Reads until n bytes or EOF or timeout; returns what came.
std::string recv_n(int fd, size_t n, int timeout_ms = 5000);
// Reads until EOF; eof tells whether it was a clean end (not a reset or time-out).
std::string recv_to_eof(int fd, bool& eof, int timeout_ms = 10000);

// Polls pred every millisecond until it holds or the time runs out.
bool wait_for(const std::function<bool()>& pred, int timeout_ms = 5000);

// Names of this process's threads (from /proc/self/task/*/comm).
std::vector<std::string> thread_names();
int thread_count();
// Kernel ids of the process's threads.
std::set<int> thread_ids();
int open_descriptor_count();
// Raises this process's descriptor limit to want where the hard limit allows;
// false when it stays below.
bool raise_descriptor_limit(unsigned long want);

// Records every event with the name of the thread that delivered it.
class recorder : public tcp_handle {
public:
    struct event {
        char what;  // 'a' accept, 'd' data, 'c' close
        uint32_t conn;
        uint32_t port;
        std::string bytes;
        std::string thread;
    };

    void on_tcp_accept(uint32_t conn, uint32_t port) override;
    void on_tcp_close(uint32_t conn) override;
    void on_tcp_data(uint32_t conn, dizu::shared_buffer& data) override;

    std::vector<event> events();
    std::vector<event> events_of(uint32_t conn);
    size_t count(char what);
    // Data received so far on conn, joined.
    std::string data_of(uint32_t conn);

    // Called after recording a data event, on the event thread.
    std::function<void(uint32_t conn, const std::string& bytes)> on_data;
    std::function<void(uint32_t conn)> on_accept;

private:
    void add(event e);
    std::mutex mutex_;
    std::vector<event> events_;
};

}  // namespace tcptest
