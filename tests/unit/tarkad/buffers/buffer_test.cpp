// Shared buffers: growth, sharing, the locked list and the byte ring (against a
// std::deque model).
#include "buffers/buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

#include "buffers/circular_buffer.h"
#include "buffers/locked_buffer_list.h"
#include "buffers/shared_buffer.h"

namespace {

// Returns null for any size. Installed through set_alloc_fn, it makes every allocation the buffers
// attempt fail.
void* failing_alloc(size_t) {
    return nullptr;
}

// Installs the failing allocator for one scope.
struct alloc_failure {
    // Installed on construction; the destructor passes nullptr, the same call the other tests use
    // to return to normal allocation.
    alloc_failure() { dizu::set_alloc_fn(failing_alloc); }
    ~alloc_failure() { dizu::set_alloc_fn(nullptr); }
};

// Returns n bytes counting up from first and wrapping at 256; bytes(4) is 1, 2, 3, 4.
std::vector<uint8_t> bytes(uint32_t n, uint8_t first = 1) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
    return v;
}

}  // namespace

TEST(buffer, grows_to_exactly_the_size_asked_and_keeps_content) {
    dizu::buffer b;
    EXPECT_EQ(b.data, nullptr);
    // Resizing an empty buffer to 0 succeeds without allocating.
    ASSERT_TRUE(b.resize(0));
    EXPECT_EQ(b.data, nullptr) << "resize(0) on a new buffer allocates nothing";
    auto v = bytes(10);
    ASSERT_TRUE(b.assign(v.data(), 10));
    // assign reserves exactly the size given, with no rounding up.
    EXPECT_EQ(b.capacity, 10u);
    ASSERT_TRUE(b.reserve(7));
    EXPECT_EQ(b.capacity, 10u) << "reserve below capacity changes nothing";
    // Growth keeps the size and the existing bytes; only capacity changes.
    ASSERT_TRUE(b.reserve(1000));
    EXPECT_EQ(b.capacity, 1000u);
    EXPECT_EQ(b.size, 10u);
    EXPECT_EQ(0, std::memcmp(b.data, v.data(), 10));
    // Shrinking the size keeps the block and its capacity.
    ASSERT_TRUE(b.resize(3));
    EXPECT_EQ(b.capacity, 1000u) << "never shrinks";
    // Appending 4 bytes after size 3 gives 1, 2, 3 followed by 1, 2, 3, 4.
    ASSERT_TRUE(b.append(v.data(), 4));
    EXPECT_EQ(b.size, 7u);
    const uint8_t want[] = {1, 2, 3, 1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(b.data, want, 7));
}

TEST(buffer, failed_growth_leaves_buffer_as_it_was) {
    dizu::buffer b;
    auto v = bytes(8);
    ASSERT_TRUE(b.assign(v.data(), 8));
    // A failed allocation prints a message, captured here and checked below.
    testing::internal::CaptureStdout();
    {
        alloc_failure f;
        // Each of these needs more than the current 8 bytes of capacity, so each reaches the
        // failing allocator and returns false.
        EXPECT_FALSE(b.reserve(100));
        EXPECT_FALSE(b.resize(100));
        EXPECT_FALSE(b.assign(bytes(50).data(), 50));
        EXPECT_FALSE(b.append(bytes(50).data(), 50));
        // Zero bytes fit in the existing capacity, so the allocator is never called.
        EXPECT_TRUE(b.append(v.data(), 0)) << "no growth needed, no allocation";
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("buffer::reserve malloc return 0"), std::string::npos);
    // After all four failures, size, capacity and bytes are those from before.
    EXPECT_EQ(b.size, 8u);
    EXPECT_EQ(b.capacity, 8u);
    EXPECT_EQ(0, std::memcmp(b.data, v.data(), 8));
}

TEST(buffer, append_past_32_bits_is_refused_not_wrapped) {
    dizu::buffer b;
    auto v = bytes(16);
    ASSERT_TRUE(b.assign(v.data(), 16));
    // size + n wraps to 15 in 32 bits: a wrapped reserve would succeed and the
    // copy would run far past the block.
    EXPECT_FALSE(b.append(v.data(), 0xFFFFFFFFu));
    // The refused append leaves size and capacity untouched.
    EXPECT_EQ(b.size, 16u);
    EXPECT_EQ(b.capacity, 16u);
}

TEST(shared_buffer, copies_share_bytes_not_metadata) {
    dizu::shared_buffer a;
    // A default entry already owns an empty block.
    EXPECT_TRUE(a.buffer);
    EXPECT_EQ(a.buffer->size, 0u);
    // OR-ing the fields is zero only if every one of them is zero.
    EXPECT_EQ(a.kind | a.index | a.type | a.close | a.spare | a.peer, 0);
    EXPECT_EQ(a.conn, 0u);
    EXPECT_EQ(a.pts, 0);
    a.kind = 3;
    a.pts = 77;
    ASSERT_TRUE(a.buffer->assign(bytes(4).data(), 4));
    // Copy construction shares the block, so the count becomes 2.
    dizu::shared_buffer b(a);
    EXPECT_EQ(a.buffer.use_count(), 2);
    a.buffer->data[0] = 0xAA;
    a.kind = 9;
    EXPECT_EQ(b.buffer->data[0], 0xAA) << "bytes are shared";
    EXPECT_EQ(b.kind, 3) << "metadata is copied";
    EXPECT_EQ(b.pts, 77);
    {
        dizu::shared_buffer c;
        // Assignment adds a third reference, dropped again when c leaves the scope.
        c = b;
        EXPECT_EQ(a.buffer.use_count(), 3);
    }
    EXPECT_EQ(a.buffer.use_count(), 2);
}

TEST(locked_buffer_list, fifo_and_empty_pop) {
    locked_buffer_list list;
    dizu::shared_buffer out;
    out.index = 42;
    // Keeps the block pointer to prove that the failed pop did not replace it.
    auto untouched = out.buffer;
    EXPECT_FALSE(list.pop_front(out));
    EXPECT_EQ(out.buffer, untouched) << "an empty look leaves the caller's entry alone";
    EXPECT_EQ(out.index, 42);

    dizu::shared_buffer e;
    for (int i = 0; i < 5; ++i) {
        e.index = i;
        list.push_back(e);
    }
    EXPECT_EQ(list.size(), 5u);
    // e plus one copy per entry for the five pushed gives 6.
    EXPECT_EQ(e.buffer.use_count(), 6) << "the list holds one reference per entry";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(list.pop_front(out));
        EXPECT_EQ(out.index, i);
    }
    // Drops out's reference before clear, so the count can come back to e's alone.
    out = dizu::shared_buffer();
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(e.buffer.use_count(), 1);
}

TEST(locked_buffer_list, take_bounds_a_batch_by_count_and_bytes) {
    locked_buffer_list list;
    // Byte sizes 300, 300, 300, 1000, 10, in list order.
    const uint32_t sizes[] = {300, 300, 300, 1000, 10};
    for (uint32_t i = 0; i < 5; ++i) {
        dizu::shared_buffer e;
        ASSERT_TRUE(e.buffer->resize(sizes[i]));
        e.index = int32_t(i);
        list.push_back(e);
    }
    std::vector<dizu::shared_buffer> batch;
    // With a 700-byte limit, 300 + 300 is 600, and a third entry would bring it to 900.
    EXPECT_EQ(list.take(batch, 10, 700), 2u) << "a third 300 would pass 700 bytes";
    // The next entry is 300 bytes, over the 100 limit, yet one entry is still taken.
    EXPECT_EQ(list.take(batch, 10, 100), 1u) << "the first always goes, however big";
    // The count limit of 1 stops after the 1000-byte entry, whatever the byte limit.
    EXPECT_EQ(list.take(batch, 1, 1 << 20), 1u);
    // take appends to batch rather than replacing it, so the three calls add up to four.
    ASSERT_EQ(batch.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(batch[size_t(i)].index, i) << "oldest first";
    EXPECT_EQ(list.size(), 1u);
}

TEST(locked_buffer_list, push_back_within_refuses_only_past_the_limit) {
    locked_buffer_list list;
    dizu::shared_buffer e;
    // A push is accepted while the size before it is at most 3, so sizes 0 to 3 give four entries.
    for (int i = 0; i <= 3; ++i) EXPECT_TRUE(list.push_back_within(e, 3)) << "entry " << i;
    EXPECT_FALSE(list.push_back_within(e, 3)) << "four already wait: more than the limit";
    EXPECT_EQ(list.size(), 4u);
    // e plus the four accepted entries gives 5.
    EXPECT_EQ(e.buffer.use_count(), 5) << "a refused entry is not held";
    dizu::shared_buffer out;
    // Popping one brings the size back to 3, which the limit accepts again.
    ASSERT_TRUE(list.pop_front(out));
    EXPECT_TRUE(list.push_back_within(e, 3));
}

// Random pushes, pops, takes and put-backs against a std::deque: order,
// counts and every entry's own metadata survive the head index, the
// storage handed over by take and the compaction of a never-empty list.
TEST(locked_buffer_list, matches_a_deque_model) {
    locked_buffer_list list;
    std::deque<int32_t> model;
    // A fixed seed makes every run the same sequence.
    std::mt19937 rng(7);
    std::vector<dizu::shared_buffer> batch;
    int32_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        // Phases where the list grows without emptying, then drains.
        const bool filling = (step / 500) % 2 == 0;
        const unsigned op = rng() % 20;
        // Operation codes 0..19 are split between push, pop and take. While filling, 0..13 push
        // and 14..16 pop. While draining, 0..7 push and 8..13 pop. The rest take in both phases.
        if (op < (filling ? 14u : 8u)) {
            dizu::shared_buffer e;
            e.index = next;
            // Byte size index % 7 ties each entry's block to its metadata, checked again on pop.
            ASSERT_TRUE(e.buffer->resize(uint32_t(next % 7)));
            list.push_back(e);
            model.push_back(next++);
        } else if (op < (filling ? 17u : 14u)) {
            dizu::shared_buffer out;
            bool got = list.pop_front(out);
            ASSERT_EQ(got, !model.empty());
            if (got) {
                ASSERT_EQ(out.index, model.front());
                ASSERT_EQ(out.buffer->size, uint32_t(out.index % 7));
                model.pop_front();
                // One pop in four puts the entry back at the front, on both the list and the
                // model.
                if (rng() % 4 == 0) {
                    list.push_front(out);
                    model.push_front(out.index);
                }
            }
        } else {
            // Half the time the batch keeps its earlier entries, so take must append after them.
            if (rng() % 2) batch.clear();
            const size_t before = batch.size();
            // Filling takes at most 4 per call and draining up to 80, each with a byte limit of
            // 1..200.
            const uint32_t max = 1 + rng() % (filling ? 4 : 80);
            uint32_t n = list.take(batch, max, 1 + rng() % 200);
            ASSERT_EQ(batch.size(), before + n);
            ASSERT_LE(n, std::min<size_t>(max, model.size()));
            // Whenever entries wait, at least one is taken, even if it is over the byte limit.
            if (!model.empty()) {
                ASSERT_GE(n, 1u);
            }
            // The taken entries are the model's oldest, in order.
            for (size_t i = before; i < batch.size(); ++i) {
                ASSERT_EQ(batch[i].index, model.front());
                model.pop_front();
            }
        }
        ASSERT_EQ(list.size(), model.size());
    }
}

// A list whose wake-up signal the test reads: signals() is how often it was
// given since the last look.
struct signalled_list {
    locked_buffer_list list;
    // The signal is created when the struct is built and handed to the list in the constructor.
    std::shared_ptr<wake_signal> signal = std::make_shared<wake_signal>();
    signalled_list() { list.set_wake(signal); }
    // Returns 0 when the read does not deliver a full 8-byte count.
    uint64_t signals() {
        uint64_t n = 0;
        return ::read(signal->fd(), &n, sizeof n) == sizeof n ? n : 0;
    }
};

TEST(locked_buffer_list, wake_signal_only_on_the_empty_to_full_step_and_once_per_batch) {
    signalled_list s;
    ASSERT_GE(s.signal->fd(), 0);
    locked_buffer_list& list = s.list;
    auto signals = [&] { return s.signals(); };
    dizu::shared_buffer e;
    // Only the first push moves the list from empty to non-empty, so two pushes give one signal.
    list.push_back(e);
    list.push_back(e);
    EXPECT_EQ(signals(), 1u);
    // Emptying the list makes the next push a new empty-to-non-empty step.
    list.clear();
    {
        wake_batch batch;
        list.push_back(e);
        EXPECT_EQ(signals(), 0u) << "held while the batch is open";
        list.push_back(e);
    }
    EXPECT_EQ(signals(), 1u) << "given once when it closes";
    // With no signal attached, a push onto an empty list gives nothing.
    list.set_wake(nullptr);
    list.clear();
    list.push_back(e);
    EXPECT_EQ(signals(), 0u);
}

// The paths a frame's first pieces take to a connection that has just sent
// its header: the consumer empties the list with take() (whose storage swap
// must leave an empty list behind), and the producer queues again inside a
// frame's batch, possibly nested in another one; every empty-to-non-empty step
// must reach the consumer by the time the batch it was raised in closes.
TEST(locked_buffer_list, wake_after_take_and_through_nested_batches) {
    signalled_list s;
    ASSERT_GE(s.signal->fd(), 0);
    locked_buffer_list& list = s.list;
    auto signals = [&] { return s.signals(); };
    dizu::shared_buffer e;
    // Each entry has 10 bytes, far under the 1 << 20 byte limits used below.
    e.buffer->resize(10);
    std::vector<dizu::shared_buffer> taken;
    list.push_back(e);  // the header
    EXPECT_EQ(signals(), 1u);
    ASSERT_EQ(list.take(taken, 64, 1 << 20), 1u);  // whole list: storage swapped
    taken.clear();
    {
        wake_batch frame;
        {
            wake_batch inner;
            list.push_back(e);
            list.push_back(e);
        }
        EXPECT_EQ(signals(), 1u) << "an inner batch gives its own when it closes";
        // Taking both entries empties the list, so the next push is a new step, held by the outer
        // batch.
        ASSERT_EQ(list.take(taken, 64, 1 << 20), 2u);  // taken while the frame is still queued
        taken.clear();
        list.push_back(e);
        EXPECT_EQ(signals(), 0u) << "held while the outer batch is open";
    }
    EXPECT_EQ(signals(), 1u) << "given when the outer batch closes";
    ASSERT_EQ(list.take(taken, 1, 1 << 20), 1u);
    taken.clear();
    list.push_back(e);
    list.push_back(e);
    EXPECT_EQ(signals(), 1u);
    // One of the two entries remains, so the following push is not an empty-to-non-empty step and
    // gives nothing.
    ASSERT_EQ(list.take(taken, 1, 1 << 20), 1u);  // part of it: still not empty
    list.push_back(e);
    EXPECT_EQ(signals(), 0u);
    EXPECT_EQ(list.size(), 2u);
}

// ---- circular_buffer ------------------------------------------------------

TEST(circular_buffer, edge_cases) {
    {
        // A requested size of 0 falls back to 0x20000 bytes, the same as the default constructor.
        circular_buffer ring(0);
        EXPECT_EQ(ring.capacity(), 0x20000u);
        circular_buffer fallback;
        EXPECT_EQ(fallback.capacity(), 0x20000u);
    }
    circular_buffer ring(16);
    auto v = bytes(16);
    // A write must leave at least one byte free: 16 bytes into 16 is refused, while 15 fits.
    EXPECT_EQ(ring.write(v.data(), 16), -1) << "filling exactly is refused";
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_EQ(ring.write(v.data(), 15), 0);
    EXPECT_EQ(ring.size(), 15u);
    uint8_t out[16];
    // Zero-length operations succeed and change nothing.
    EXPECT_EQ(ring.read(out, 0), 0);
    EXPECT_EQ(ring.peek(out, 0), 0);
    EXPECT_EQ(ring.skip(0), 0);
    EXPECT_EQ(ring.size(), 15u);
    // A read of more than is stored fails as a whole and consumes nothing.
    EXPECT_EQ(ring.read(out, 16), -1);
    EXPECT_EQ(ring.size(), 15u);

    // A write ending exactly at the end of the storage leaves write_pos 0.
    circular_buffer r2(16);
    // Write 10 bytes and skip 10, so both positions are at 10. Six more bytes then end exactly at
    // 16, wrapping write_pos to 0. Three more put it at 3.
    ASSERT_EQ(r2.write(v.data(), 10), 0);
    ASSERT_EQ(r2.skip(10), 0);
    ASSERT_EQ(r2.write(v.data(), 6), 0);
    EXPECT_EQ(r2.write_pos(), 0u);
    ASSERT_EQ(r2.write(v.data() + 6, 3), 0);
    // The 9-byte read runs from 10 across the wrap and returns v[0..8]; read_pos ends at (10 + 9)
    // % 16 = 3.
    ASSERT_EQ(r2.read(out, 9), 0);
    EXPECT_EQ(0, std::memcmp(out, v.data(), 9));
    EXPECT_EQ(r2.read_pos(), 3u);

    circular_buffer empty(8);
    EXPECT_EQ(empty.read(out, 0), 0);
    // Skipping past what is stored fails, even by one byte.
    EXPECT_EQ(empty.skip(1), -1);
}

TEST(circular_buffer, doubling_a_wrapped_ring_keeps_order) {
    circular_buffer ring(16);
    auto v = bytes(32);
    // After skipping 10 of 12 bytes, read_pos is 10 and v[10], v[11] remain.
    ASSERT_EQ(ring.write(v.data(), 12), 0);
    ASSERT_EQ(ring.skip(10), 0);
    // The next 12 bytes fill 12..15 and then 0..7, so write_pos 8 is below read_pos 10.
    ASSERT_EQ(ring.write(v.data() + 12, 12), 0);  // wraps: 2 old + 12 new
    ASSERT_LT(ring.write_pos(), ring.read_pos());
    // Doubling lays the 14 stored bytes out from 0 in order, giving read_pos 0 and write_pos 14.
    ring.double_buffer();
    EXPECT_EQ(ring.capacity(), 32u);
    EXPECT_EQ(ring.read_pos(), 0u);
    EXPECT_EQ(ring.write_pos(), 14u);
    uint8_t out[14];
    ASSERT_EQ(ring.read(out, 14), 0);
    EXPECT_EQ(0, std::memcmp(out, v.data() + 10, 14));
}

TEST(circular_buffer, growth_stops_at_the_rings_maximum) {
    // Starts at 16 KiB with a maximum of 64 KiB.
    circular_buffer ring(16 * 1024, 64 * 1024);
    std::vector<uint8_t> chunk = bytes(1000, 7);
    std::deque<uint8_t> model;
    testing::internal::CaptureStdout();
    int refused = 0;
    // Doubling goes 16 KiB, 32 KiB, 64 KiB. At 64 KiB, 65 chunks of 1000 bytes fit (65000 <
    // 65536), so the remaining 35 writes are refused and doubling past the maximum prints its
    // failure message.
    for (int i = 0; i < 100; ++i) {
        if (ring.write(chunk.data(), 1000) != 0) {
            ring.double_buffer();
            if (ring.write(chunk.data(), 1000) != 0) {
                ++refused;
                continue;
            }
        }
        model.insert(model.end(), chunk.begin(), chunk.end());
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ring.capacity(), 64u * 1024);
    EXPECT_GT(refused, 0);
    EXPECT_NE(out.find("circular_buffer::double_buffer malloc return 0"), std::string::npos);
    std::vector<uint8_t> got(ring.size());
    ASSERT_EQ(ring.size(), model.size());
    ASSERT_EQ(ring.read(got.data(), uint32_t(got.size())), 0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), model.begin())) << "content intact at the limit";
}

TEST(circular_buffer, doubling_past_two_gib_fails_instead_of_wrapping) {
    // 2^31 doubled is 2^32, which wraps to 0 in 32 bits: a ring of no storage
    // that would still take writes. The block is reserved lazily by the host,
    // so only the touched pages cost memory.
    circular_buffer ring(0x80000000u);
    // A failed construction leaves capacity 0, as the next test checks.
    if (ring.capacity() == 0) GTEST_SKIP() << "no 2 GiB of address space here";
    // Static, because a lambda passed to set_alloc_fn cannot capture and still convert to a
    // function pointer.
    static int asked = 0;
    dizu::set_alloc_fn([](size_t) -> void* {
        ++asked;
        return nullptr;
    });
    testing::internal::CaptureStdout();
    // Doubling 0x80000000 cannot be held in 32 bits, so it must fail before calling the allocator.
    ring.double_buffer();
    std::string out = testing::internal::GetCapturedStdout();
    dizu::set_alloc_fn(nullptr);
    EXPECT_EQ(asked, 0) << "a capacity beyond the limit is never allocated";
    EXPECT_NE(out.find("circular_buffer::double_buffer malloc return 0"), std::string::npos);
    // The ring keeps its capacity and still stores and returns bytes.
    EXPECT_EQ(ring.capacity(), 0x80000000u);
    uint8_t in[3] = {1, 2, 3}, got[3] = {};
    ASSERT_EQ(ring.write(in, 3), 0);
    ASSERT_EQ(ring.read(got, 3), 0);
    EXPECT_EQ(0, std::memcmp(in, got, 3));
}

TEST(circular_buffer, failed_construction_leaves_a_ring_that_refuses_writes) {
    testing::internal::CaptureStdout();
    dizu::set_alloc_fn(failing_alloc);
    // Construction with a failing allocator prints a message and leaves capacity 0.
    circular_buffer ring(64);
    dizu::set_alloc_fn(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("circular_buffer::circular_buffer(size_t) malloc return 0"), std::string::npos);
    uint8_t b[4] = {};
    EXPECT_EQ(ring.write(b, 1), -1);
    // Doubling a ring of no storage does not give it room; writes are still refused.
    ring.double_buffer();
    EXPECT_EQ(ring.write(b, 1), -1);
    EXPECT_EQ(ring.capacity(), 0u);
}

TEST(circular_buffer, random_operations_match_a_deque) {
    std::mt19937 rng(12345);
    circular_buffer ring(16);
    std::deque<uint8_t> model;
    uint8_t next = 0;
    std::vector<uint8_t> in(600), out(600);
    for (int step = 0; step < 20000; ++step) {
        uint32_t len = rng() % 300;
        // One step in eight sets len to the free space, or one or two below it. Since a write must
        // leave a byte free, exactly the free amount is refused.
        if (rng() % 8 == 0)
            len = ring.capacity() - ring.size() - (rng() % 3);  // around the exact-fit boundary
        switch (rng() % 5) {
            case 0: {  // write, doubling once when refused
                // Bytes come from a running counter, so the model's contents are consecutive.
                for (uint32_t i = 0; i < len && i < in.size(); ++i) in[i] = next++;
                len = len > in.size() ? uint32_t(in.size()) : len;
                uint32_t cap = ring.capacity(), used = ring.size();
                int r = ring.write(in.data(), len);
                // A write succeeds exactly when len is below the free space cap - used.
                ASSERT_EQ(r == 0, len < cap - used) << "step " << step;
                if (r != 0) {
                    ring.double_buffer();
                    // Doubling after a refusal must double the capacity exactly.
                    ASSERT_EQ(ring.capacity(), cap * 2);
                    r = ring.write(in.data(), len);
                }
                if (r == 0)
                    model.insert(model.end(), in.begin(), in.begin() + len);
                else
                    next = uint8_t(next - len);
                break;
            }
            case 1:
            case 2: {  // read / peek
                // Odd steps read and consume; even steps only peek.
                bool consume = (step & 1) != 0;
                len = len > out.size() ? uint32_t(out.size()) : len;
                int r = consume ? ring.read(out.data(), len) : ring.peek(out.data(), len);
                // Read and peek succeed exactly when len is no more than what is stored.
                ASSERT_EQ(r == 0, len <= model.size()) << "step " << step;
                if (r == 0) {
                    ASSERT_TRUE(std::equal(out.begin(), out.begin() + len, model.begin())) << "step " << step;
                    if (consume) model.erase(model.begin(), model.begin() + len);
                }
                break;
            }
            case 3: {  // skip
                int r = ring.skip(len);
                ASSERT_EQ(r == 0, len <= model.size());
                if (r == 0) model.erase(model.begin(), model.begin() + len);
                break;
            }
            case 4:
                // One step in 50 empties both. Otherwise one in 20 doubles, but only below 4096.
                if (rng() % 50 == 0) {
                    ring.clear();
                    model.clear();
                } else if (rng() % 20 == 0 && ring.capacity() < 4096) {
                    ring.double_buffer();
                }
                break;
        }
        // Checked after every step: the ring always keeps a free byte, and write_pos is read_pos +
        // size modulo capacity. With capacity 16, read_pos 10 and size 9, write_pos is 3.
        ASSERT_EQ(ring.size(), model.size());
        ASSERT_LT(ring.size(), ring.capacity());
        ASSERT_LT(ring.read_pos(), ring.capacity());
        ASSERT_EQ(ring.write_pos(), (ring.read_pos() + ring.size()) % ring.capacity());
    }
}
