// Media blocks: room rules, block_realloc's cases, queue and chain accounting,
// and allocation failures through the buffer allocation hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "buffers/buffer.h"
#include "tsmux/block.h"

using namespace tsmux;

namespace {

// Room in front is the distance from the storage start to p_buffer; room behind is what is left of
// i_size after the payload ends.
size_t front_room(const block_t* b) { return static_cast<size_t>(b->p_buffer - b->p_start); }
size_t back_room(const block_t* b) { return static_cast<size_t>(b->p_start + b->i_size - b->p_buffer - b->i_buffer); }

// Fills each byte with its own index, wrapping at 256, so a check can tell which old byte ended up
// where after a move or a cut.
block_t* counted(size_t n) {
    block_t* b = block_create(n);
    for (size_t i = 0; i < n; ++i) b->p_buffer[i] = static_cast<uint8_t>(i);
    return b;
}

// Allocation hook for the failure tests. The call whose zero-based number equals g_fail_at gets
// nullptr, and every other call goes to malloc. With g_fail_at at -1, no call matches while the
// counter stays non-negative.
int g_fail_at = -1;
int g_calls = 0;
void* failing_alloc(size_t n) {
    if (g_calls++ == g_fail_at) return nullptr;
    return std::malloc(n);
}

}  // namespace

TEST(block, room_in_front_and_behind_every_new_payload) {
    // Sizes run from empty to 65500. For each one, the payload must start on a 32-byte boundary
    // with 32 to 63 bytes in front of it and 33 to 64 behind it.
    for (size_t size : {0u, 1u, 7u, 31u, 188u, 1316u, 65500u}) {
        block_t* b = block_create(size);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->i_buffer, size);
        EXPECT_GE(front_room(b), 32u) << size;
        EXPECT_LE(front_room(b), 63u) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->p_buffer) % 32, 0u) << size;
        EXPECT_GE(back_room(b), 33u) << size;
        EXPECT_LE(back_room(b), 64u) << size;
        EXPECT_EQ(b->pf_release, block_generic_Release);
        block_release(b);
    }
    // Sizes near the top of size_t, and 0xffffffff, are refused: the result is nullptr and no
    // block is made.
    EXPECT_EQ(block_create(SIZE_MAX - 10), nullptr);
    EXPECT_EQ(block_create(0xffffffffu), nullptr);
}

TEST(block, realloc_cases) {
    // Each row gives the payload size, the prebody bytes added in front (a negative value drops
    // that many), the body bytes kept from the old start, the expected size, and whether the same
    // block comes back.
    struct row {
        size_t size;
        int32_t prebody, body;
        size_t want_size;
        int first_old_byte;  // old payload byte at position prebody (or 0), -1 for none
        bool in_place;
    };
    const row rows[] = {
        {100, 7, 100, 107, 0, true},     // header in front, in place
        {100, -7, 100, 93, 7, true},      // first 7 bytes dropped
        {100, 0, 50, 50, 0, true},       // cut
        {100, 70, 100, 170, 0, false},   // more than the room in front: moved
        {100, 0, 200, 200, 0, false},    // more than the room behind: moved
        {5000, 0, 100, 100, 0, false},   // over 2048 bytes unused behind: given back
        {0, 10, 0, 10, -1, true},        // empty payload: centred in the storage
    };
    for (const row& r : rows) {
        block_t* b = counted(r.size);
        b->pts = 11;
        b->dts = 12;
        b->length = 13;
        b->flags = block_flag_type_i;
        block_t* before = b;
        block_t* after = block_realloc(b, r.prebody, r.body);
        ASSERT_NE(after, nullptr) << r.size << " " << r.prebody;
        EXPECT_EQ(after->i_buffer, r.want_size) << r.size << " " << r.prebody << " " << r.body;
        EXPECT_EQ(after == before, r.in_place) << r.size << " " << r.prebody << " " << r.body;
        // Content check, traced for the row that drops 7 bytes: at is 0 and the first byte is old
        // byte 7. 93 old bytes remain, so last is min(93, 93) - 1 = 92, and that byte must read 7
        // + 92 = 99.
        if (r.first_old_byte >= 0) {
            size_t at = r.prebody > 0 ? static_cast<size_t>(r.prebody) : 0;
            EXPECT_EQ(after->p_buffer[at], r.first_old_byte) << r.size << " " << r.prebody;
            size_t old_bytes = r.size - static_cast<size_t>(r.prebody < 0 ? -r.prebody : 0);
            size_t last = std::min<size_t>(after->i_buffer, at + old_bytes) - 1;
            EXPECT_EQ(after->p_buffer[last],
                      static_cast<uint8_t>(r.first_old_byte + last - at));
        }
        // Timestamps, length and flags must carry over whether the block stayed in place or moved.
        EXPECT_EQ(after->pts, 11);
        EXPECT_EQ(after->dts, 12);
        EXPECT_EQ(after->length, 13);
        EXPECT_EQ(after->flags, block_flag_type_i);
        block_check(after);
        block_release(after);
    }
    // Nothing left: released, none returned.
    EXPECT_EQ(block_realloc(counted(10), -10, 0), nullptr);
}

TEST(block, failed_realloc_releases_the_block_and_returns_none) {
    block_t* b = counted(100);
    // The hook is set after the block exists, so call 0 is the first allocation inside
    // block_realloc. Asking for 200 bytes in front is more than the at most 63 available, so it
    // must allocate, and that allocation fails.
    dizu::set_alloc_fn(failing_alloc);
    g_calls = 0;
    g_fail_at = 0;
    block_t* after = block_realloc(b, 200, 100);  // must move; the move fails
    dizu::set_alloc_fn(nullptr);
    EXPECT_EQ(after, nullptr);  // ASan reports a leak or double free otherwise

    dizu::set_alloc_fn(failing_alloc);
    g_calls = 0;
    g_fail_at = 0;
    EXPECT_EQ(block_create(10), nullptr);
    // The counter is reset so that the queue's own first allocation fails too.
    g_calls = 0;
    EXPECT_EQ(block_queue::create(), nullptr);
    dizu::set_alloc_fn(nullptr);
}

TEST(block, queue_and_chain_count_blocks_and_bytes) {
    block_queue* q = block_queue::create();
    ASSERT_NE(q, nullptr);
    block_t* a = counted(10);
    a->next = counted(20);
    a->next->next = counted(30);
    // push returns the bytes of the whole chain it was given, here 10 + 20 + 30 = 60. Pushing null
    // adds nothing and returns 0.
    EXPECT_EQ(block_queue::push(q, a), 60u);
    EXPECT_EQ(block_queue::count(q), 3u);
    EXPECT_EQ(block_queue::size_bytes(q), 60u);
    EXPECT_EQ(block_queue::push(q, nullptr), 0u);
    // pop hands back one block cut off from the rest, and both counts drop by that block's 10
    // bytes.
    block_t* first = block_queue::pop(q);
    ASSERT_EQ(first, a);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(block_queue::count(q), 2u);
    EXPECT_EQ(block_queue::size_bytes(q), 50u);
    EXPECT_EQ(block_queue::peek(q)->i_buffer, 20u);
    block_release(first);
    block_release(block_queue::pop(q));
    block_release(block_queue::pop(q));
    EXPECT_EQ(block_queue::pop(q), nullptr);
    // Emptied: the tail must point at the head again.
    EXPECT_EQ(block_queue::push(q, counted(5)), 5u);
    EXPECT_EQ(block_queue::peek(q)->i_buffer, 5u);
    block_queue::destroy(q);  // with a block still in it

    block_chain chain;
    block_t* c = counted(1);
    c->next = counted(2);
    // Appending a two-block chain counts both blocks, so one more append brings depth to 3.
    // release then empties the chain and resets its fields.
    chain.append(c);
    chain.append(counted(3));
    EXPECT_EQ(chain.depth, 3u);
    EXPECT_EQ(chain.first->next->next->i_buffer, 3u);
    chain.release();
    EXPECT_EQ(chain.depth, 0u);
    EXPECT_EQ(chain.first, nullptr);
}
