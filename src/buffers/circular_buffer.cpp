/*
 * Byte ring in which every public member holds a recursive mutex. write copies in at write_pos_,
 * wrapping to the start. read, peek and skip all go through take, which copies out from read_pos_
 * and advances it only when consuming. used_ counts the bytes held. double_buffer moves the
 * content into a block twice the size, starting at offset 0. Storage comes from dizu::buffer_alloc
 * and is released with free.
 */
#include "buffers/circular_buffer.h"

#include <boost/thread/lock_guard.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buffer.h"

using lock = boost::lock_guard<boost::recursive_mutex>;

circular_buffer::circular_buffer() {
    allocate(default_capacity, max_capacity_limit, "circular_buffer::circular_buffer malloc return 0");
}

circular_buffer::circular_buffer(uint32_t capacity, uint32_t max_capacity) {
    allocate(capacity ? capacity : default_capacity, max_capacity,
             "circular_buffer::circular_buffer(size_t) malloc return 0");
}

void circular_buffer::allocate(uint32_t capacity, uint32_t max_capacity, const char* failure) {
    // Sets the cap even when allocation fails.
    max_capacity_ =
        (max_capacity == 0 || max_capacity > max_capacity_limit) ? max_capacity_limit : max_capacity;
    data_ = static_cast<uint8_t*>(dizu::buffer_alloc(capacity));
    // On failure capacity_ stays 0 and data_ null, so every write returns -1.
    if (!data_) {
        std::printf("%s\n", failure);
        return;
    }
    capacity_ = capacity;
}

circular_buffer::~circular_buffer() {
    std::free(data_);
}

int circular_buffer::write(const uint8_t* src, uint32_t len) {
    lock l(mutex_);
    // Strict: filling the ring exactly would make full look like empty.
    if (!data_ || len >= capacity_ - used_) return -1;
    uint32_t tail = capacity_ - write_pos_;
    // With len equal to tail the else branch runs and write_pos_ wraps to 0, so write_pos_ never
    // equals capacity_. Example: capacity 8, write_pos_ 6, len 3: tail 2, 2 bytes at the end, 1 at
    // the start, write_pos_ 1.
    if (len < tail) {
        std::memcpy(data_ + write_pos_, src, len);
        write_pos_ += len;
    } else {
        std::memcpy(data_ + write_pos_, src, tail);
        std::memcpy(data_, src + tail, len - tail);
        write_pos_ = len - tail;
    }
    used_ += len;
    return 0;
}

int circular_buffer::take(uint8_t* dst, uint32_t len, bool consume) {
    lock l(mutex_);
    // Asking for more than is held fails and changes nothing; len 0 succeeds with no effect.
    if (used_ < len) return -1;
    if (len == 0) return 0;
    uint32_t tail = capacity_ - read_pos_;
    if (dst) {
        if (len <= tail) {
            std::memcpy(dst, data_ + read_pos_, len);
        } else {
            std::memcpy(dst, data_ + read_pos_, tail);
            std::memcpy(dst + tail, data_, len - tail);
        }
    }
    if (consume) {
        // The same wrap rule as write: consuming exactly up to the end sets read_pos_ to 0.
        read_pos_ = len < tail ? read_pos_ + len : len - tail;
        used_ -= len;
    }
    return 0;
}

int circular_buffer::read(uint8_t* dst, uint32_t len) {
    return take(dst, len, true);
}
int circular_buffer::peek(uint8_t* dst, uint32_t len) {
    return take(dst, len, false);
}
int circular_buffer::skip(uint32_t len) {
    return take(nullptr, len, true);
}

void circular_buffer::clear() {
    lock l(mutex_);
    // Keeps the storage and capacity; only the content is dropped.
    read_pos_ = write_pos_ = used_ = 0;
}

uint32_t circular_buffer::size() {
    lock l(mutex_);
    return used_;
}

uint32_t circular_buffer::capacity() {
    lock l(mutex_);
    return capacity_;
}

uint32_t circular_buffer::read_pos() {
    lock l(mutex_);
    return read_pos_;
}

uint32_t circular_buffer::write_pos() {
    lock l(mutex_);
    return write_pos_;
}

void circular_buffer::double_buffer() {
    lock l(mutex_);
    if (!data_) return;  // a ring without storage stays without: its owner drops the data
    // In 64 bits: doubling 0x80000000 must not wrap to an empty ring.
    uint64_t wanted = uint64_t(capacity_) * 2;
    // Logs only large requests before trying them.
    if (wanted > 0xA00000)
        std::printf("circular_buffer::double_buffer try malloc %d Kbytes\n", int(wanted / 1024));
    uint8_t* block =
        wanted > max_capacity_ ? nullptr : static_cast<uint8_t*>(dizu::buffer_alloc(size_t(wanted)));
    if (!block) {
        std::printf("circular_buffer::double_buffer malloc return 0\n");
        return;
    }
    // Contiguous content, or empty when used_ is 0. Otherwise the content wraps: the part from
    // read_pos_ to the end comes first, then write_pos_ bytes from the start.
    if (write_pos_ > read_pos_ || used_ == 0) {
        std::memcpy(block, data_ + read_pos_, used_);
    } else {
        uint32_t tail = capacity_ - read_pos_;
        std::memcpy(block, data_ + read_pos_, tail);
        std::memcpy(block + tail, data_, write_pos_);
    }
    std::free(data_);
    data_ = block;
    capacity_ = uint32_t(wanted);
    // The content now starts at offset 0. Because the block doubled, write_pos_ = used_ stays
    // below capacity_.
    read_pos_ = 0;
    write_pos_ = used_;
}
