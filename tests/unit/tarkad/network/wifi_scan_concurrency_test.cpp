// The scan list: the route-check thread publishes while the web server's thread
// copies the newest document; every copy is whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "network/wifi.h"

namespace {

TEST(WifiScanList, CopiesStayWholeWhilePublished) {
    auto doc = [](int i) { return "<wifi>\r\n<!-- " + std::string(200 + i % 50, 'a' + i % 26) + " -->\r\n</wifi>\r\n"; };
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) wifi_scan_publish(doc(i));
        done = true;
    });
    int bad = 0, reads = 0;
    while (!done.load()) {
        const std::string d = wifi_scan_xml();
        ++reads;
        if (d == "<wifi>\r\n</wifi>\r\n") continue;
        // One repeated letter between fixed ends, of a length the writer uses.
        const size_t body = d.size() - std::string("<wifi>\r\n<!--  -->\r\n</wifi>\r\n").size();
        if (d.compare(0, 13, "<wifi>\r\n<!-- ") != 0 || body < 200 || body >= 250 ||
            d.find_first_not_of(d[13], 13) != 13 + body)
            ++bad;
    }
    writer.join();
    EXPECT_EQ(bad, 0) << "of " << reads;
    EXPECT_EQ(wifi_scan_xml(), doc(1999));
    EXPECT_EQ(wifi_scan_count(), 6u);
}

}  // namespace
