/*
 * Keeps a FIFO of shared buffers in a vector whose live part starts at head_, all guarded by one
 * recursive mutex. Producers append through push_locked, which reports the empty-to-non-empty
 * change so the caller can raise the wake signal after dropping the lock. Consumers take from
 * head_ by pop_front, wait_pop_front or take in bulk, and each of these then calls after_pop,
 * which resets, shrinks or compacts the vector so taken slots do not pile up.
 */
#include "buffers/locked_buffer_list.h"

#include <boost/thread/lock_guard.hpp>

using lock = boost::lock_guard<boost::recursive_mutex>;

namespace {
// Room an emptied list keeps: a frame's packets for one connection.
const size_t k_kept_entries = 64;
}  // namespace

void locked_buffer_list::push_locked(const dizu::shared_buffer& entry, std::shared_ptr<wake_signal>& signal) {
    // Empty means head_ has reached the end. Only this transition copies the wake signal out and
    // notifies waiters, so a burst of pushes raises it once.
    bool was_empty = head_ == entries_.size();
    entries_.push_back(entry);
    if (was_empty) {
        signal = wake_;
        if (waiters_ > 0) nonempty_.notify_all();
    }
}

void locked_buffer_list::push_back(const dizu::shared_buffer& entry) {
    std::shared_ptr<wake_signal> signal;
    {
        lock l(mutex_);
        push_locked(entry, signal);
    }
    // Raised after the lock is released; a null signal (no set_wake, or a push onto a non-empty
    // list) does nothing.
    wake_signal::raise(std::move(signal));
}

bool locked_buffer_list::push_back_within(const dizu::shared_buffer& entry, uint32_t limit) {
    std::shared_ptr<wake_signal> signal;
    {
        lock l(mutex_);
        // Only waiting entries count: with limit 4, a push is accepted while 0 to 4 wait, so up to
        // 5 can be queued.
        if (entries_.size() - head_ > limit) return false;
        push_locked(entry, signal);
    }
    wake_signal::raise(std::move(signal));
    return true;
}

void locked_buffer_list::push_front(const dizu::shared_buffer& entry) {
    lock l(mutex_);
    // Reuses the slot the last pop vacated when there is one; otherwise every entry shifts up by
    // one.
    if (head_ > 0)
        entries_[--head_] = entry;
    else
        entries_.insert(entries_.begin(), entry);
}

void locked_buffer_list::after_pop() {
    if (head_ == entries_.size()) {
        entries_.clear();
        head_ = 0;
        if (entries_.capacity() > k_kept_entries) std::vector<dizu::shared_buffer>().swap(entries_);
    } else if (head_ >= k_kept_entries && head_ * 2 >= entries_.size()) {
        // A consumer that never quite empties the list: drop the taken half
        // so the vector does not grow without end.
        entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

bool locked_buffer_list::pop_front(dizu::shared_buffer& out) {
    lock l(mutex_);
    if (head_ == entries_.size()) return false;
    out = std::move(entries_[head_++]);
    after_pop();
    return true;
}

bool locked_buffer_list::wait_pop_front(dizu::shared_buffer& out, int timeout_ms) {
    boost::unique_lock<boost::recursive_mutex> l(mutex_);
    // Waits only on an empty list with no pending wake and a positive timeout; a timeout of 0 or
    // less makes this a plain pop.
    if (head_ == entries_.size() && !woken_ && timeout_ms > 0) {
        ++waiters_;
        nonempty_.wait_for(l, boost::chrono::milliseconds(timeout_ms),
                           [this] { return head_ != entries_.size() || woken_; });
        --waiters_;
    }
    woken_ = false;
    if (head_ == entries_.size()) return false;
    out = std::move(entries_[head_++]);
    after_pop();
    return true;
}

uint32_t locked_buffer_list::take(std::vector<dizu::shared_buffer>& out, uint32_t max_entries,
                                  uint64_t max_bytes) {
    lock l(mutex_);
    const size_t waiting = entries_.size() - head_;
    if (waiting == 0) return 0;
    size_t count = 0;
    uint64_t bytes = 0;
    while (count < waiting && count < max_entries) {
        uint32_t size = entries_[head_ + count].buffer->size;
        // The first entry is always taken even when larger than max_bytes; with sizes 500 and 700
        // and max_bytes 1000, only one entry moves.
        if (count > 0 && bytes + size > max_bytes) break;
        bytes += size;
        ++count;
    }
    if (out.empty() && head_ == 0 && count == waiting) {
        out.swap(entries_);
    } else {
        out.reserve(out.size() + count);
        for (size_t i = 0; i < count; ++i) out.push_back(std::move(entries_[head_ + i]));
        head_ += count;
        after_pop();
    }
    return uint32_t(count);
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
    return uint32_t(entries_.size() - head_);
}

void locked_buffer_list::clear() {
    // Entries are released outside the lock: the last reference frees a block.
    std::vector<dizu::shared_buffer> dropped;
    {
        lock l(mutex_);
        dropped.swap(entries_);
        head_ = 0;
    }
}

void locked_buffer_list::free_nodes() {
    entries_.clear();
    head_ = 0;
}
