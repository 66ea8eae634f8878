// Reachability pinger: on request a probe thread pings public web hosts, then
// public resolvers, then the default gateway, and keeps the first level that
// answered, for the status document.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class ping_status {
public:
    // Creates the object on first use and launches a probe (the timer monitor).
    static void start();
    static ping_status& instance();
    // Starts a probe unless the previous one is still running after a 1-s wait.
    void launch();
    // -1 before the first probe; 1 web host, 2 resolver, 3 gateway only, 4 none.
    int value() const { return result_.load(); }
    // Probes launched since the process started.
    uint32_t launches() const { return launches_.load(); }
    // Waits up to timeout_ms for the running probe (if any) to end; true when
    // none runs.
    bool wait_idle(int timeout_ms);

private:
    ping_status() = default;
    void run();

    std::atomic<int> result_{-1};
    std::atomic<int> count_{0};  // probe threads started and not yet seen to end
    std::atomic<uint32_t> launches_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool running_ = false;
};

// The pinger's result for the status document.
int32_t ping_status_value();
// 0 when the host answers two IPv4 echo requests with a 2-s wait.
int ping_host(const std::string& host);
