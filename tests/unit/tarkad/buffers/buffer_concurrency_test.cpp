// Shared buffers across threads: the locked list between producers and
// consumers, shared references dropped in other threads, a ring written and
// read from two threads while it doubles, and wake-ups given by helpers.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "buffers/circular_buffer.h"
#include "buffers/locked_buffer_list.h"
#include "buffers/wake_signal.h"
#include "tcp_client.h"

// Four producers each push 5000 entries with distinct indices 0..19999, and two consumers pop
// them. Each index must arrive exactly once.
TEST(locked_buffer_list_threads, every_entry_arrives_once) {
    locked_buffer_list list;
    const int producers = 4, per_producer = 5000;
    dizu::shared_buffer common;  // one block shared by every entry
    ASSERT_TRUE(common.buffer->assign(reinterpret_cast<const uint8_t*>("f"), 1));
    // One counter per index, atomic because both consumers increment.
    std::vector<std::atomic<int>> seen(producers * per_producer);
    std::atomic<int> received{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; ++i) {
                dizu::shared_buffer e = common;
                e.index = p * per_producer + i;
                list.push_back(e);
            }
        });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            // Both consumers stop once the shared count reaches the total.
            while (received < producers * per_producer) {
                dizu::shared_buffer got;
                // pop_front returns false on an empty list; the consumer yields and retries rather
                // than blocking.
                if (!list.pop_front(got)) {
                    std::this_thread::yield();
                    continue;
                }
                ++seen[size_t(got.index)];
                ++received;
            }
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
    EXPECT_EQ(list.size(), 0u);
    // With every popped copy destroyed and the list empty, only common still holds the block.
    EXPECT_EQ(common.buffer.use_count(), 1) << "every reference dropped";
}

// A waiting consumer returns on a push or a wake(), long before its time-out.
TEST(locked_buffer_list_threads, a_waiter_returns_on_data_and_on_wake) {
    locked_buffer_list list;
    const int long_wait_ms = 60000;
    // First pass: a push must end the wait with true and hand over index 7. Second pass: wake()
    // must end it with false.
    for (bool by_data : {true, false}) {
        std::atomic<int> result{-1};
        // Written by the waiter thread and read only after join.
        int32_t index = 0;
        auto t0 = std::chrono::steady_clock::now();
        std::thread waiter([&] {
            dizu::shared_buffer got;
            bool ok = list.wait_pop_front(got, long_wait_ms);
            index = got.index;
            result = ok ? 1 : 0;
        });
        dizu::shared_buffer e;
        e.index = 7;
        if (by_data)
            list.push_back(e);
        else
            list.wake();
        waiter.join();
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(result.load(), by_data ? 1 : 0);
        if (by_data) {
            EXPECT_EQ(index, 7);
        }
        // 60000 / 2000.0 is 30 seconds, half the wait's time-out.
        EXPECT_LT(waited, long_wait_ms / 2000.0) << (by_data ? "push" : "wake") << " did not end the wait";
    }
}

// The ring starts at 64 bytes. The writer uses 97-byte chunks and the reader 53-byte chunks, so
// pieces straddle the wrap point. The byte at stream position k is (k*7) mod 256, which lets the
// reader check order.
TEST(circular_buffer_threads, bytes_come_out_in_order_while_the_ring_doubles) {
    circular_buffer ring(64);
    const uint32_t total = 200000;
    std::thread writer([&] {
        uint8_t chunk[97];
        uint32_t next = 0;
        while (next < total) {
            uint32_t n = std::min<uint32_t>(sizeof chunk, total - next);
            for (uint32_t i = 0; i < n; ++i) chunk[i] = uint8_t((next + i) * 7);
            if (ring.write(chunk, n) != 0) {
                // Doubling only below 4096 caps the ring at 4096 (64 doubled six times). From then
                // on the writer waits for the reader.
                if (ring.capacity() < 4096) ring.double_buffer();
                // If the chunk still does not fit, next is not advanced, so the same chunk is
                // retried after yielding.
                if (ring.write(chunk, n) != 0) {
                    std::this_thread::yield();
                    continue;
                }
            }
            next += n;
        }
    });
    uint32_t got = 0;
    bool in_order = true;
    uint8_t buf[53];
    while (got < total) {
        uint32_t n = std::min<uint32_t>(sizeof buf, total - got);
        // A read of n bytes fails as a whole when fewer are stored, so the reader yields until n
        // are there.
        if (ring.read(buf, n) != 0) {
            std::this_thread::yield();
            continue;
        }
        for (uint32_t i = 0; i < n; ++i) in_order &= buf[i] == uint8_t((got + i) * 7);
        got += n;
    }
    writer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(ring.size(), 0u);
}

namespace {
// How many of the signals are raised, after waiting up to wait_ms for all.
size_t raised(const std::vector<std::shared_ptr<wake_signal>>& signals, int wait_ms) {
    // Polls with a zero time-out every 5 ms until all signals are readable or the deadline passes.
    // With wait_ms 0 it takes a single look. A negative poll result counts as 0.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        std::vector<pollfd> fds;
        for (const auto& s : signals) fds.push_back({s->fd(), POLLIN, 0});
        int n = poll(fds.data(), fds.size(), 0);
        if (size_t(n) == signals.size() || std::chrono::steady_clock::now() >= until) return size_t(std::max(n, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
}  // namespace

// A frame for many connections: its long wake list is shared with helper
// threads. Every signal is given, twice in a row; a short list is given by
// the closing thread before the batch's end returns; idle helpers end.
TEST(wake_batch_threads, long_lists_are_given_in_full_and_idle_helpers_end) {
    // Helper threads started during the test must be gone by the end, so the count is taken before
    // any are started.
    const int threads_before = tcptest::thread_count();
    // 300 signals make a long list, which is given by helper threads rather than by the closing
    // thread.
    std::vector<std::shared_ptr<wake_signal>> many(300);
    for (auto& s : many) {
        s = std::make_shared<wake_signal>();
        ASSERT_GE(s->fd(), 0);
    }
    for (int round = 0; round < 2; ++round) {
        {
            wake_batch frame;
            // Raised inside an open batch, so none may be readable before the batch closes.
            for (const auto& s : many) wake_signal::raise(s);
            EXPECT_EQ(raised(many, 0), 0u) << "round " << round << ": given before the batch closed";
        }
        // Helpers may give the signals after the batch's end returns, so the check waits up to 20
        // seconds for all 300.
        EXPECT_EQ(raised(many, 20000), many.size()) << "round " << round;
        // Consuming resets each signal so the second round starts with none raised.
        for (const auto& s : many) s->consume();
        EXPECT_EQ(raised(many, 0), 0u);
    }

    // Ten signals form a short list, given synchronously at close, hence the zero-wait check
    // below.
    std::vector<std::shared_ptr<wake_signal>> few(10);
    for (auto& s : few) s = std::make_shared<wake_signal>();
    {
        wake_batch frame;
        for (const auto& s : few) wake_signal::raise(s);
    }
    EXPECT_EQ(raised(few, 0), few.size()) << "a short list is given by the closing thread itself";

    // Waits up to 20 seconds for idle helpers to exit.
    tcptest::wait_for([&] { return tcptest::thread_count() <= threads_before; }, 20000);
    EXPECT_LE(tcptest::thread_count(), threads_before) << "idle helper threads did not end";
}
