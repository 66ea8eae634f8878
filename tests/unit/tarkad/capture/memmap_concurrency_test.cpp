// The register-mapping list is built by whichever thread maps first (timer and
// main): threads mapping distinct pages at once leave one node per page.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "board/board_registers.h"
#include "vboard/media.h"

TEST(memmap_list, eight_threads_map_distinct_pages) {
    const size_t before = memmap_node_count();
    const uint32_t base = vboard::media::kPhysBase + 0x7E000000u;
    constexpr int kThreads = 8, kPerThread = 16;
    std::vector<std::thread> threads;
    std::vector<void*> got(kThreads * kPerThread, nullptr);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const int n = t * kPerThread + i;
                got[n] = memmap(base + static_cast<uint32_t>(n) * 4096u + 8, 4);
            }
        });
    for (auto& th : threads) th.join();
    for (void* p : got) ASSERT_NE(p, nullptr);
    EXPECT_EQ(memmap_node_count(), before + kThreads * kPerThread);
    // Every page is found again, each in its own node.
    for (int n = 0; n < kThreads * kPerThread; ++n)
        EXPECT_EQ(memmap(base + static_cast<uint32_t>(n) * 4096u + 8, 4), got[n]);
    EXPECT_EQ(memmap_node_count(), before + kThreads * kPerThread);
    for (void* p : got) {
        EXPECT_EQ(memunmap(p), 0);
        EXPECT_EQ(memunmap(p), 0);
    }
    EXPECT_EQ(memmap_node_count(), before);
}
