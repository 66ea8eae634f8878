/*
 * Allocates, checks, resizes and releases the muxer's media blocks, and maintains the two singly
 * linked containers built from them. A block_create block is one allocation: the header followed
 * by its storage, so the generic release frees the header pointer itself. block_realloc consumes
 * its input and returns either the same block, adjusted in place, or a fresh block carrying the
 * old metadata and chain link. block_queue and block_chain keep a tail pointer to the last block's
 * next field, or to first when empty, so clear and take_all must reset it.
 */
#include "tsmux/block.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "buffers/buffer.h"

namespace tsmux {

namespace {
// room_front is the least gap kept before p_buffer. block_realloc replaces a block that would keep
// more than give_back_above unused bytes behind its payload.
const size_t room_front = 32;
const size_t room_total = 96;  // storage beyond the payload size
const size_t give_back_above = 2048;

void block_reset(block_t* b) {
    b->next = nullptr;
    b->flags = 0;
    b->pts = b->dts = b->length = 0;
}

// Takes over the metadata of old and releases it.
void block_take_over(block_t* dst, block_t* old) {
    dst->next = old->next;
    dst->pts = old->pts;
    dst->dts = old->dts;
    dst->length = old->length;
    dst->flags = old->flags;
    old->next = nullptr;
    block_release(old);
}
}  // namespace

block_t* block_create(size_t size) {
    // Keeps the size plus header, room and alignment slack within 32 bits, since i_size and
    // i_buffer are uint32_t.
    if (size > UINT32_MAX - room_total - sizeof(block_t) - 64) return nullptr;
    const size_t storage = size + room_total;
    void* mem = dizu::buffer_alloc(sizeof(block_t) + storage);
    if (!mem) return nullptr;
    block_t* b = static_cast<block_t*>(mem);
    block_reset(b);
    b->p_start = reinterpret_cast<uint8_t*>(b + 1);
    b->i_size = static_cast<uint32_t>(storage);
    // If storage starts at 0x1008, then 0x1008 + 32 = 0x1028, which rounds up to 0x1040. That
    // leaves 56 bytes in front and 40 behind.
    uintptr_t at = reinterpret_cast<uintptr_t>(b->p_start) + room_front;
    at = (at + 31) & ~static_cast<uintptr_t>(31);
    b->p_buffer = reinterpret_cast<uint8_t*>(at);
    b->i_buffer = static_cast<uint32_t>(size);
    b->pf_release = block_generic_Release;
    return b;
}

void block_generic_Release(block_t* block) {
    // Only block_create places storage right after the header; the assert and the free both depend
    // on that layout.
    assert(block->p_start == (unsigned char*)(block + 1));
    block->next = nullptr;
    block_check(block);
    std::free(block);
}

void block_init(block_t* block, uint8_t* storage, size_t size) {
    block_reset(block);
    block->p_buffer = block->p_start = storage;
    block->i_buffer = block->i_size = static_cast<uint32_t>(size);
    block->pf_release = block_no_release;
}

void block_no_release(block_t* block) {
    std::fprintf(stderr, "block %p has no release callback! This is a bug!\n", static_cast<void*>(block));
    std::abort();
}

void block_check(const block_t* block) {
    for (; block; block = block->next) {
        const uint8_t* start = block->p_start;
        const uint8_t* end = block->p_start + block->i_size;
        const uint8_t* bufstart = block->p_buffer;
        const uint8_t* bufend = block->p_buffer + block->i_buffer;
        assert(block->pf_release != block_no_release);
        assert(start <= end);
        assert(bufstart <= bufend);
        assert(bufstart >= start);
        assert(bufend <= end);
        (void)start, (void)end, (void)bufstart, (void)bufend;
    }
}

void block_chain_release(block_t* block) {
    while (block) {
        block_t* next = block->next;
        block->next = nullptr;
        block_release(block);
        block = next;
    }
}

block_t* block_realloc(block_t* p_block, int32_t i_prebody, int32_t i_body) {
    block_check(p_block);
    // The result would hold no bytes, so the block is released. For example, prebody -10 with body
    // 10 keeps nothing.
    if (i_prebody <= 0 && i_body <= -i_prebody) {
        block_release(p_block);
        return nullptr;
    }
    assert(p_block->p_start <= p_block->p_buffer);
    assert(p_block->p_start + p_block->i_size >= p_block->p_buffer + p_block->i_buffer);
    // With a negative prebody the unsigned sum wraps to body minus the dropped bytes: prebody -10
    // with body 50 gives 40.
    const size_t requested = static_cast<size_t>(i_prebody) + static_cast<size_t>(i_body);

    // No old byte survives here, so the payload is only resized. It is centred in the storage when
    // it fits (i_size 196 with requested 100 gives offset 48); otherwise it goes to a fresh,
    // unwritten block.
    const bool empties = (p_block->i_buffer == 0 && i_prebody > 0) ||
                         (i_prebody <= 0 && p_block->i_buffer <= static_cast<size_t>(-static_cast<int64_t>(i_prebody)));
    if (empties) {
        if (requested <= p_block->i_size) {
            p_block->p_buffer = p_block->p_start + (p_block->i_size - requested) / 2;
            p_block->i_buffer = static_cast<uint32_t>(requested);
            return p_block;
        }
        block_t* fresh = block_create(requested);
        if (!fresh) {
            block_release(p_block);
            return nullptr;
        }
        block_take_over(fresh, p_block);
        return fresh;
    }

    size_t body = static_cast<size_t>(i_body);
    size_t prebody = 0;
    // Take a 100-byte payload with prebody -10 and body 50: p_buffer moves 10 ahead and the
    // payload is cut to 40 bytes, old bytes 10 to 49.
    if (i_prebody < 0) {
        assert(p_block->i_buffer >= (size_t)-i_prebody);
        p_block->p_buffer += -i_prebody;
        p_block->i_buffer -= static_cast<uint32_t>(-i_prebody);
        body = requested;
        if (p_block->i_buffer > body) p_block->i_buffer = static_cast<uint32_t>(body);
    } else {
        prebody = static_cast<size_t>(i_prebody);
        if (p_block->i_buffer > body) p_block->i_buffer = static_cast<uint32_t>(body);
    }

    const size_t room_in_front = static_cast<size_t>(p_block->p_buffer - p_block->p_start);
    const size_t room_to_end = static_cast<size_t>(p_block->p_start + p_block->i_size - p_block->p_buffer);
    const bool too_small = room_in_front < prebody || room_to_end < body;
    // A copy is made when the payload does not fit in place, or when more than 2048 bytes would
    // sit unused behind it. If allocation fails, only the first case gives up; a wasteful block is
    // kept as it is.
    const bool wasteful = !too_small && room_to_end - body > give_back_above;
    if (too_small || wasteful) {
        block_t* fresh = block_create(prebody + body);
        if (fresh) {
            std::memcpy(fresh->p_buffer + prebody, p_block->p_buffer, p_block->i_buffer);
            block_take_over(fresh, p_block);
            return fresh;
        }
        if (too_small) {
            block_release(p_block);
            return nullptr;
        }
    }
    // When the old payload was shorter than body, the bytes added behind it are left unwritten.
    p_block->p_buffer -= prebody;
    p_block->i_buffer = static_cast<uint32_t>(body + prebody);
    return p_block;
}

block_queue* block_queue::create() {
    void* mem = dizu::buffer_alloc(sizeof(block_queue));
    return mem ? new (mem) block_queue() : nullptr;
}

// Releases every queued block before freeing the queue; a null queue is ignored.
void block_queue::destroy(block_queue* q) {
    if (!q) return;
    clear(q);
    q->~block_queue();
    std::free(q);
}

void block_queue::clear(block_queue* q) {
    block_chain_release(q->first);
    q->first = nullptr;
    q->last = &q->first;
    q->depth = q->bytes = 0;
}

size_t block_queue::push(block_queue* q, block_t* chain) {
    size_t added = 0;
    while (chain) {
        *q->last = chain;
        q->last = &chain->next;
        q->depth++;
        added += chain->i_buffer;
        chain = chain->next;
    }
    q->bytes += added;
    return added;
}

// The caller owns the returned block. An empty queue gives null and stays unchanged.
block_t* block_queue::pop(block_queue* q) {
    block_t* b = q->first;
    if (!b) return nullptr;
    q->first = b->next;
    if (!q->first) q->last = &q->first;
    b->next = nullptr;
    q->depth--;
    q->bytes -= b->i_buffer;
    return b;
}

void block_chain::append(block_t* b) {
    while (b) {
        *last = b;
        last = &b->next;
        depth++;
        b = b->next;
    }
}

// Ownership of the whole chain passes to the caller.
block_t* block_chain::take_all() {
    block_t* b = first;
    first = nullptr;
    last = &first;
    depth = 0;
    return b;
}

void block_chain::release() { block_chain_release(take_all()); }

}  // namespace tsmux
