/*
 * Guards one list of shared buffers with a recursive mutex, which every method except free_nodes
 * takes. Producers append with push_back. Only when the list goes from empty to non-empty does it
 * notify threads blocked in wait_pop_front and raise the optional wake_signal. That raise happens
 * after the mutex is released.
 */
#include "foundation/locked_buffer_list.h"

#include <boost/thread/lock_guard.hpp>

using lock = boost::lock_guard<boost::recursive_mutex>;

void locked_buffer_list::push_back(const dizu::shared_buffer& entry) {
    std::shared_ptr<wake_signal> signal;
    {
        lock l(mutex_);
        bool was_empty = entries_.empty();
        entries_.push_back(entry);
        if (was_empty) {
            signal = wake_;
            // Only the empty-to-non-empty step signals, and notify_all is skipped when no thread
            // waits.
            if (waiters_ > 0) nonempty_.notify_all();
        }
    }
    wake_signal::raise(std::move(signal));
}

void locked_buffer_list::push_front(const dizu::shared_buffer& entry) {
    lock l(mutex_);
    entries_.push_front(entry);
}

bool locked_buffer_list::pop_front(dizu::shared_buffer& out) {
    lock l(mutex_);
    if (entries_.empty()) return false;
    out = std::move(entries_.front());
    entries_.pop_front();
    return true;
}

bool locked_buffer_list::wait_pop_front(dizu::shared_buffer& out, int timeout_ms) {
    boost::unique_lock<boost::recursive_mutex> l(mutex_);
    // There is no wait when entries exist, a wake() is pending, or timeout_ms is 0 or negative;
    // the predicate also absorbs spurious wakeups.
    if (entries_.empty() && !woken_ && timeout_ms > 0) {
        ++waiters_;
        nonempty_.wait_for(l, boost::chrono::milliseconds(timeout_ms),
                           [this] { return !entries_.empty() || woken_; });
        --waiters_;
    }
    // A pending wake() is used up by this call even when it returns an entry.
    woken_ = false;
    if (entries_.empty()) return false;
    out = std::move(entries_.front());
    entries_.pop_front();
    return true;
}

uint32_t locked_buffer_list::take(std::vector<dizu::shared_buffer>& out, uint32_t max_entries,
                                  uint64_t max_bytes) {
    lock l(mutex_);
    uint32_t moved = 0;
    uint64_t bytes = 0;
    while (!entries_.empty() && moved < max_entries) {
        uint32_t size = entries_.front().buffer->size;
        // The first entry is always moved, however large: with max_bytes 1000 and sizes 1500 then
        // 200, 1500 is moved and 1 is returned.
        if (moved > 0 && bytes + size > max_bytes) break;
        bytes += size;
        out.push_back(std::move(entries_.front()));
        entries_.pop_front();
        ++moved;
    }
    return moved;
}

void locked_buffer_list::wake() {
    lock l(mutex_);
    woken_ = true;
    nonempty_.notify_all();
}

void locked_buffer_list::set_wake(std::shared_ptr<wake_signal> signal) {
    lock l(mutex_);
    wake_ = std::move(signal);
}

uint32_t locked_buffer_list::size() {
    lock l(mutex_);
    return uint32_t(entries_.size());
}

void locked_buffer_list::clear() {
    // Entries are released outside the lock: the last reference frees a block.
    std::list<dizu::shared_buffer> dropped;
    {
        lock l(mutex_);
        dropped.swap(entries_);
    }
}

void locked_buffer_list::free_nodes() {
    entries_.clear();
}
