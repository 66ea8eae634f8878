// A queue of shared buffers between producer and consumer threads. No bound of
// its own: every producer checks size() and enforces its cap. A consumer
// waits for data either on the list itself (wait_pop_front) or on a wake-up
// signal the list raises when it goes from empty to non-empty.
#ifndef FOUNDATION_LOCKED_BUFFER_LIST_H
#define FOUNDATION_LOCKED_BUFFER_LIST_H

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "foundation/shared_buffer.h"
#include "foundation/wake_signal.h"

class locked_buffer_list {
public:
    locked_buffer_list() = default;
    ~locked_buffer_list() { free_nodes(); }
    locked_buffer_list(const locked_buffer_list&) = delete;
    locked_buffer_list& operator=(const locked_buffer_list&) = delete;

    void push_back(const dizu::shared_buffer& entry);
    // Puts a taken entry back at the head (a consumer that stopped).
    void push_front(const dizu::shared_buffer& entry);
    // Moves the oldest entry into out; false (out untouched, nothing
    // allocated) on an empty list.
    bool pop_front(dizu::shared_buffer& out);
    // Like pop_front, but waits up to timeout_ms for an entry or a wake().
    bool wait_pop_front(dizu::shared_buffer& out, int timeout_ms);
    // Appends the oldest entries to out, at most max_entries of them and, past
    // the first, no more than max_bytes in all. Returns how many were moved.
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
    std::list<dizu::shared_buffer> entries_;
    boost::recursive_mutex mutex_;
    boost::condition_variable_any nonempty_;
    int waiters_ = 0;
    bool woken_ = false;
    std::shared_ptr<wake_signal> wake_;
};

#endif
