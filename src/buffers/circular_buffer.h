// A byte ring that grows by doubling. A write fits only when it is shorter than
// the free space, so the ring is never full and read_pos == write_pos means
// empty. The owner's pattern: write; on -1 double_buffer and write once more.
#ifndef BUFFERS_CIRCULAR_BUFFER_H
#define BUFFERS_CIRCULAR_BUFFER_H

#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>

class circular_buffer {
public:
    static const uint32_t default_capacity = 0x20000;
    // Beyond this a doubling acts as a failed allocation (the 32-bit
    // capacity would wrap otherwise).
    static const uint32_t max_capacity_limit = 0x80000000u;

    circular_buffer();
    // capacity 0 means default_capacity; max_capacity caps the doublings
    // (0 or anything above max_capacity_limit means max_capacity_limit).
    explicit circular_buffer(uint32_t capacity, uint32_t max_capacity = max_capacity_limit);
    ~circular_buffer();
    circular_buffer(const circular_buffer&) = delete;
    circular_buffer& operator=(const circular_buffer&) = delete;

    int write(const uint8_t* src, uint32_t len);
    int read(uint8_t* dst, uint32_t len);
    int peek(uint8_t* dst, uint32_t len);
    int skip(uint32_t len);
    void clear();
    uint32_t size();
    void double_buffer();

    // For tests and diagnostics.
    uint32_t capacity();
    uint32_t read_pos();
    uint32_t write_pos();

private:
    void allocate(uint32_t capacity, uint32_t max_capacity, const char* failure);
    int take(uint8_t* dst, uint32_t len, bool consume);

    uint32_t capacity_ = 0;
    uint32_t read_pos_ = 0;
    uint32_t write_pos_ = 0;
    uint32_t used_ = 0;
    uint8_t* data_ = nullptr;
    uint32_t max_capacity_ = max_capacity_limit;
    boost::recursive_mutex mutex_;
};

#endif
