#include "foundation/locked_buffer_list.h"

#include <boost/thread/lock_guard.hpp>

using lock = boost::lock_guard<boost::recursive_mutex>;

void locked_buffer_list::push_back(const dizu::shared_buffer& entry) {
    lock l(mutex_);
    entries_.push_back(entry);
}

locked_buffer_list::popped locked_buffer_list::pop_front() {
    lock l(mutex_);
    if (entries_.empty()) return {false, dizu::shared_buffer()};
    popped p{true, entries_.front()};
    entries_.pop_front();
    return p;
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
