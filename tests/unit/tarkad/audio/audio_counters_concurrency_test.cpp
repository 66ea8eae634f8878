// The per-group audio frame counters are written by the main thread and read
// by the timer thread and the web server without a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/audio_frame_path.h"

namespace {

TEST(audio_counters, readers_see_monotonic_values_while_the_main_thread_counts) {
    audio_frame_counters_reset();
    std::atomic<bool> done{false};
    std::atomic<bool> backwards{false};
    std::thread reader([&] {
        int last[4] = {0, 0, 0, 0};
        while (!done.load()) {
            for (int g = 0; g < 4; ++g) {
                const int v = audio_frame_counter(g);
                if (v < last[g]) backwards = true;
                last[g] = v;
            }
        }
    });
    for (int i = 0; i < 20000; ++i) audio_frame_counter_add(i & 3);
    done = true;
    reader.join();
    EXPECT_FALSE(backwards.load());
    for (int g = 0; g < 4; ++g) EXPECT_EQ(audio_frame_counter(g), 5000);
    audio_frame_counters_reset();
    EXPECT_EQ(audio_frame_counter(2), 0);
}

}  // namespace
