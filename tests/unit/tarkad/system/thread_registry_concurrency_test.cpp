// The page is built while threads come and go; the registry lock must keep the
// map and the TCP count whole (run under ThreadSanitizer too).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system/thread_registry.h"

TEST(ThreadRegistryConcurrency, RegisterUnregisterWhileDumping) {
    thread_registry::reset();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            std::string page = thread_registry::dump_xml();
            ASSERT_EQ(page.compare(0, 8, "<list>\r\n"), 0);
            ASSERT_EQ(page.compare(page.size() - 9, 9, "</list>\r\n"), 0);
        }
    });
    std::thread ts([&] {
        for (int i = 0; i < 2000; ++i) thread_registry::set_video_ts(0, i);
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([w] {
            for (int i = 0; i < 200; ++i) {
                set_thread_name_n("tcp_", static_cast<uint32_t>(w), 1);
                thread_registry::unregister_current(1);
            }
        });
    }
    for (auto& t : workers) t.join();
    ts.join();
    done = true;
    reader.join();
    const std::string page = thread_registry::dump_xml();
    EXPECT_NE(page.find("<tcp>0</tcp>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<thread>"), std::string::npos) << page;
    thread_registry::reset();
}
