// A queue of shared buffers between producer and consumer threads. No bound of
// its own: every producer checks size() and enforces its cap.
#ifndef FOUNDATION_LOCKED_BUFFER_LIST_H
#define FOUNDATION_LOCKED_BUFFER_LIST_H

#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <list>

#include "foundation/shared_buffer.h"

class locked_buffer_list {
public:
    struct popped {
        bool got;
        dizu::shared_buffer entry;
    };

    locked_buffer_list() = default;
    ~locked_buffer_list() { free_nodes(); }
    locked_buffer_list(const locked_buffer_list&) = delete;
    locked_buffer_list& operator=(const locked_buffer_list&) = delete;

    void push_back(const dizu::shared_buffer& entry);
    // The oldest entry; on an empty list got is false and entry a new empty one.
    popped pop_front();
    uint32_t size();
    void clear();
    // Drops every entry without the mutex: only when no other thread uses the list.
    void free_nodes();

private:
    std::list<dizu::shared_buffer> entries_;
    boost::recursive_mutex mutex_;
};

#endif
