// A queue of shared buffers between producer and consumer threads. No bound of
// its own: every producer checks size() (or uses push_back_within) and
// enforces its cap. A consumer waits for data either on the list itself
// (wait_pop_front) or on a wake-up signal the list raises when it goes from
// empty to non-empty.
//
// Entries sit in a vector from a head index on, not in list nodes: a fan-out
// queues every packet to hundreds of connections, and a node allocated on the
// producer's thread and freed on the consumer's costs more than the packet.
#ifndef BUFFERS_LOCKED_BUFFER_LIST_H
#define BUFFERS_LOCKED_BUFFER_LIST_H

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "buffers/shared_buffer.h"
#include "buffers/wake_signal.h"

class locked_buffer_list {
public:
    locked_buffer_list() = default;
    ~locked_buffer_list() { free_nodes(); }
    locked_buffer_list(const locked_buffer_list&) = delete;
    locked_buffer_list& operator=(const locked_buffer_list&) = delete;

    void push_back(const dizu::shared_buffer& entry);
    // push_back unless more than limit entries already wait; false (nothing
    // queued) when they do. One look under the lock for the check and the push.
    bool push_back_within(const dizu::shared_buffer& entry, uint32_t limit);
    // Puts a taken entry back at the head (a consumer that stopped).
    void push_front(const dizu::shared_buffer& entry);
    // Moves the oldest entry into out; false (out untouched, nothing
    // allocated) on an empty list.
    bool pop_front(dizu::shared_buffer& out);
    // Like pop_front, but waits up to timeout_ms for an entry or a wake().
    bool wait_pop_front(dizu::shared_buffer& out, int timeout_ms);
    // Appends the oldest entries to out, at most max_entries of them and, past
    // the first, no more than max_bytes in all. Returns how many were moved.
    // When out is empty and every entry fits, the storage itself changes
    // hands: the list keeps out's (empty) room for the next entries.
    uint32_t take(std::vector<dizu::shared_buffer>& out, uint32_t max_entries, uint64_t max_bytes);
    // Ends the current wait_pop_front, or the next one, early (a stop).
    void wake();
    // Raised whenever the list goes from empty to non-empty; null for none.
    void set_wake(std::shared_ptr<wake_signal> signal);
    uint32_t size();
    void clear();
    // Drops every entry without the mutex: only when no other thread uses the list.
    void free_nodes();

private:
    void push_locked(const dizu::shared_buffer& entry, std::shared_ptr<wake_signal>& signal);
    // After entries were taken from the head: resets an empty list, gives
    // back the room a burst left, and closes the gap a slow consumer leaves.
    void after_pop();

    std::vector<dizu::shared_buffer> entries_;  // waiting: from head_ on
    size_t head_ = 0;
    boost::recursive_mutex mutex_;
    boost::condition_variable_any nonempty_;
    int waiters_ = 0;
    bool woken_ = false;
    std::shared_ptr<wake_signal> wake_;
};

#endif
