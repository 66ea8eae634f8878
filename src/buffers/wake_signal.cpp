#include "buffers/wake_signal.h"

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "system/thread_registry.h"

namespace {
thread_local wake_batch* t_batch = nullptr;

using signal_list = std::vector<std::shared_ptr<wake_signal>>;

// Each wake-up costs the thread that gives it a system call, and often its CPU
// for a while (the woken thread runs there). A frame for hundreds of
// connections would keep the producer at it for milliseconds, the last
// connection waiting for all the others. Long lists are therefore cut into
// parts that a few helper threads give side by side with the producer.
//
// Lists shorter than this are given by the closing thread alone.
constexpr size_t kSpreadFrom = 64;
// A helper with nothing to give for this long ends; the next long list starts
// one again.
constexpr auto kHelperIdle = std::chrono::seconds(2);

class wake_helpers {
public:
    // Never destroyed: a helper may still be giving while statics unwind.
    static wake_helpers& instance() {
        static wake_helpers* helpers = new wake_helpers;
        return *helpers;
    }

    void give(signal_list& list) {
        const size_t n = list.size();
        size_t parts = std::min<size_t>(max_helpers_ + 1, n / (kSpreadFrom / 2));
        if (n < kSpreadFrom || parts < 2) {
            notify_all(list.begin(), list.end());
            return;
        }
        const size_t per_part = (n + parts - 1) / parts;
        bool helped = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = per_part; i < n; i += per_part)
                parts_.emplace_back(std::make_move_iterator(list.begin() + long(i)),
                                    std::make_move_iterator(list.begin() + long(std::min(n, i + per_part))));
            while (running_ < max_helpers_ && idle_ + starting_ < parts_.size() && start_helper()) {
            }
            if (running_ == 0) {
                // No helper could be started: give the rest here too.
                helped = false;
                for (signal_list& part : parts_)
                    list.insert(list.end(), std::make_move_iterator(part.begin()),
                                std::make_move_iterator(part.end()));
                parts_.clear();
            }
        }
        if (helped) work_.notify_all();
        notify_all(list.begin(), list.begin() + long(per_part));
        if (!helped) notify_all(list.begin() + long(n), list.end());
    }

private:
    // Half the CPUs this process may run on, one to four.
    static unsigned helpers_for_this_machine() {
        cpu_set_t set;
        CPU_ZERO(&set);
        int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
        return unsigned(std::clamp(cpus / 2, 1, 4));
    }

    wake_helpers() : max_helpers_(helpers_for_this_machine()) {}

    static void notify_all(signal_list::iterator from, signal_list::iterator to) {
        for (auto it = from; it != to; ++it)
            if (*it) (*it)->notify();
    }

    // With mutex_ held.
    bool start_helper() {
        unsigned slot = 0;
        while (slot < busy_slots_.size() && busy_slots_[slot]) ++slot;
        if (slot == busy_slots_.size()) busy_slots_.push_back(false);
        try {
            std::thread([this, slot] { run(slot); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        busy_slots_[slot] = true;
        ++running_;
        ++starting_;
        return true;
    }

    void run(unsigned slot) {
        set_thread_name_n("wakehelp", slot, 0);
        std::unique_lock<std::mutex> lock(mutex_);
        --starting_;
        for (;;) {
            if (parts_.empty()) {
                ++idle_;
                const bool got = work_.wait_for(lock, kHelperIdle, [this] { return !parts_.empty(); });
                --idle_;
                if (!got) break;
            }
            signal_list part = std::move(parts_.front());
            parts_.pop_front();
            lock.unlock();
            notify_all(part.begin(), part.end());
            part.clear();  // the last reference may close a descriptor: not under the lock
            lock.lock();
        }
        busy_slots_[slot] = false;
        --running_;
        lock.unlock();
        thread_registry::unregister_current(0);
    }

    const unsigned max_helpers_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<signal_list> parts_;
    std::vector<bool> busy_slots_;
    unsigned running_ = 0;   // started and not yet ended
    unsigned starting_ = 0;  // started, not yet looking for parts
    unsigned idle_ = 0;      // waiting for parts
};
}  // namespace

wake_signal::wake_signal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

wake_signal::~wake_signal() {
    if (fd_ >= 0) ::close(fd_);
}

void wake_signal::notify() {
    if (fd_ < 0) return;
    uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void wake_signal::consume() {
    if (fd_ < 0) return;
    uint64_t count;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void wake_signal::raise(std::shared_ptr<wake_signal> signal) {
    if (!signal) return;
    if (t_batch)
        t_batch->pending_.push_back(std::move(signal));
    else
        signal->notify();
}

wake_batch::wake_batch() : outer_(t_batch) { t_batch = this; }

wake_batch::~wake_batch() {
    t_batch = outer_;
    // A queue signals only when it stops being empty, so each consumer is
    // here at most once.
    wake_helpers::instance().give(pending_);
}
