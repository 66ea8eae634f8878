// Growable byte block shared by the queues and receivers of the application.
#ifndef BUFFERS_BUFFER_H
#define BUFFERS_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace dizu {

// Allocation hook of the buffers and rings: malloc unless a test installs a
// failing one. Passing null restores malloc.
using alloc_fn = void* (*)(size_t);
void set_alloc_fn(alloc_fn fn);
void* buffer_alloc(size_t n);

// Always lives on the heap, held through a reference-counted pointer. The block
// only ever grows, to exactly the size asked for, so a reused buffer stops
// allocating once it has seen its largest content.
class buffer {
public:
    buffer() = default;
    ~buffer();
    buffer(const buffer&) = delete;
    buffer& operator=(const buffer&) = delete;

    // capacity >= n afterwards; false (and nothing changed) when the block
    // cannot be allocated.
    bool reserve(uint32_t n);
    // reserve(n), then size := n; nothing changes on failure.
    bool resize(uint32_t n);
    // resize(n), then copy the n bytes to the start.
    bool assign(const uint8_t* bytes, uint32_t n);
    // Grow by n bytes behind the content; false when size + n does not fit in
    // 32 bits or cannot be allocated, and nothing is appended.
    bool append(const uint8_t* bytes, uint32_t n);

    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 0;
};

}  // namespace dizu

#endif
