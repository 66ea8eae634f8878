/*
 * Byte buffer whose storage comes from a swappable allocation hook and is released with free.
 * reserve grows the block by allocating a new one, copying the current content into it and freeing
 * the old one. resize, assign and append all build on reserve, so they change nothing when it
 * fails.
 */
#include "buffers/buffer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dizu {

namespace {
// Atomic, so a hook installed on one thread is seen by allocations on others.
std::atomic<alloc_fn> g_alloc{nullptr};
}

void set_alloc_fn(alloc_fn fn) {
    g_alloc.store(fn);
}

void* buffer_alloc(size_t n) {
    alloc_fn fn = g_alloc.load();
    return fn ? fn(n) : std::malloc(n);
}

buffer::~buffer() {
    // Blocks are released with free, so an installed hook must return memory that free accepts.
    std::free(data);
}

bool buffer::reserve(uint32_t n) {
    if (capacity >= n) return true;
    uint8_t* block = static_cast<uint8_t*>(buffer_alloc(n));
    if (!block) {
        std::printf("buffer::reserve malloc return 0\n");
        return false;
    }
    if (data) {
        // Only the first size bytes are carried over; bytes between size and the old capacity are
        // not copied.
        std::memcpy(block, data, size);
        std::free(data);
    }
    data = block;
    capacity = n;
    return true;
}

bool buffer::resize(uint32_t n) {
    if (!reserve(n)) return false;
    size = n;
    return true;
}

bool buffer::assign(const uint8_t* bytes, uint32_t n) {
    if (!resize(n)) return false;
    if (n) std::memcpy(data, bytes, n);
    return true;
}

bool buffer::append(const uint8_t* bytes, uint32_t n) {
    // A wrapped size + n would shrink the request and overwrite the block.
    uint64_t total = uint64_t(size) + n;
    if (total > UINT32_MAX) return false;
    if (!reserve(uint32_t(total))) return false;
    if (n) std::memcpy(data + size, bytes, n);
    size = uint32_t(total);
    return true;
}

}  // namespace dizu
