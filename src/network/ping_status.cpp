/*
 * Runs the reachability probe on one background thread per request and keeps its level in an
 * atomic that the status document reads. launch joins a finished previous thread before it starts
 * the next one. running_, guarded by mutex_ and signalled through done_cv_, tells wait_idle and
 * launch when a probe has ended. The probe tries each listed web host, then each listed resolver
 * address, then the default gateway, and stores the first level reached.
 */
#include "network/ping_status.h"

#include <resolv.h>
#include <stdio.h>

#include <chrono>

#include "board/board_registers.h"
#include "network/net_setup.h"
#include "system/thread_registry.h"
#include "platform/platform.h"

namespace {

const char* const kPublicHosts[] = {"www.google.com", "www.cloudflare.com", "www.microsoft.com",
                                    "www.apple.com",  "www.amazon.com",     "www.wikipedia.org"};
const char* const kPublicResolvers[] = {"8.8.8.8", "1.1.1.1", "9.9.9.9", "208.67.222.222"};

}  // namespace

int ping_host(const std::string& host) {
    // The gateway comes from settings: one word to the program, never shell text.
    const char* argv[] = {"ping", host.c_str(), "-4", "-c", "2", "-W", "2", nullptr};
    // Only a zero exit status counts as an answer; any other status gives -1.
    return plat_run(argv, 1, nullptr, 0) == 0 ? 0 : -1;
}

ping_status& ping_status::instance() {
    // Never destroyed: a probe may still run while the process exits.
    static ping_status* p = new ping_status;
    return *p;
}

void ping_status::start() { instance().launch(); }

bool ping_status::wait_idle(int timeout_ms) {
    std::unique_lock<std::mutex> lk(mutex_);
    return done_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return !running_; });
}

void ping_status::launch() {
    if (thread_.joinable()) {
        // A probe still running after 1 s leaves this request unstarted rather than starting a
        // second thread.
        if (!wait_idle(1000)) return;
        thread_.join();
        printf("ping done %d\n", --count_);
    }
    ++count_;
    ++launches_;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // Set before the thread exists, so a wait_idle issued right after launch already sees a
        // running probe.
        running_ = true;
    }
    thread_ = std::thread([this] { run(); });
}

void ping_status::run() {
    set_thread_name("ping");
    int result = 4;
    bool found = false;
    for (const char* host : kPublicHosts) {
        if (ping_host(host) == 0) {
            result = 1;
            found = true;
            break;
        }
        // Rereads the resolver configuration, so the next name lookup uses a resolv.conf that may
        // have been rewritten meanwhile.
        res_init();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!found) {
        for (const char* ip : kPublicResolvers) {
            if (ping_host(ip) == 0) {
                result = 2;
                found = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    if (!found) {
        const std::string gw = net_default_gateway();
        result = !gw.empty() && ping_host(gw) == 0 ? 3 : 4;
    }
    // The result is stored before running_ clears, so a caller woken by done_cv_ reads the new
    // level.
    result_.store(result);
    board_hook_ping(result);
    thread_registry::unregister_current(0);
    std::lock_guard<std::mutex> lk(mutex_);
    running_ = false;
    done_cv_.notify_all();
}

int32_t ping_status_value() { return ping_status::instance().value(); }
