// The settings lock under contention (also run under ThreadSanitizer): readers
// that copy texts, concurrent saves and a writer changing the record meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "config_test_support.h"
#include "config/config.h"
#include "config/config_xml.h"
#include "config/settings.h"

namespace {

// Longer than the small-string buffer, so each replacement swaps heap storage.
const std::string kNameA = "encoder-studio-left-camera-0001";
// Both names are longer than the small-string buffer and differ in length and case, so a copy torn
// between them would match neither whole element.
const std::string kNameB = "ENCODER-STUDIO-RIGHT-CAMERA-0002-SPARE";

// Each test starts from a removed board directory and a record reset to its defaults, so no file
// or setting carries over between tests.
class ConfigConcurrency : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_board_root("config-concurrency");
        g_settings = device_settings();
        config_set_defaults();
    }
};

// The writer flips the hostname 4000 times while holding settings_lock(). The reader renders the
// system XML and counts a render as torn when it holds none of the two whole names or the default
// "encoder".
TEST_F(ConfigConcurrency, TextCopiesNeverSeeAHalfReplacedHostname) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 4000; ++i) {
            std::lock_guard<std::recursive_mutex> lk(settings_lock());
            g_settings.hostname = (i & 1) ? kNameA : kNameB;
        }
        done = true;
    });
    int torn = 0, reads = 0;
    // Reading goes on until the writer has finished and at least 50 renders are done, so the check
    // runs even if the writer ends before the first read.
    while (!done || reads < 50) {
        std::ostringstream out;
        config_sys_xml(out);
        const std::string x = out.str();
        if (x.find("<hostname>" + kNameA + "</hostname>") == std::string::npos &&
            x.find("<hostname>" + kNameB + "</hostname>") == std::string::npos &&
            x.find("<hostname>encoder</hostname>") == std::string::npos)
            ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

// Two savers each call config_save 200 times while the changer keeps rewriting the hostname, an
// OSD text, udp_ttl and a bitrate under the lock.
TEST_F(ConfigConcurrency, ConcurrentSavesKeepTheFileWhole) {
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (uint32_t i = 0; !stop; ++i) {
            std::lock_guard<std::recursive_mutex> lk(settings_lock());
            g_settings.hostname = (i & 1) ? kNameA : kNameB;
            // For example, i = 5 picks groups[1].streams[1].osd[1], and since 5 & 2 is 0 it writes
            // kNameA.
            g_settings.groups[i % 4].streams[(i / 4) % 4].osd[i % 4].txt = (i & 2) ? kNameB : kNameA;
            // udp_ttl always stays in 1..200.
            g_settings.udp_ttl = 1 + i % 200;
            g_settings.groups[2].aenc_bitrate = 64000 + i;
        }
    });
    std::atomic<int> failures{0};
    auto saver = [&] {
        for (int i = 0; i < 200; ++i)
            if (config_save() != 0) ++failures;
    };
    ::testing::internal::CaptureStdout();
    std::thread a(saver), b(saver);
    a.join();
    b.join();
    // The changer is stopped only after both savers have joined, so every save overlaps with
    // changes.
    stop = true;
    changer.join();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(printed.find("save config failed"), std::string::npos);
    EXPECT_FALSE(board_file_exists("/tarka/tarka.ini.tmp"));
    const std::string text = read_board_file("/tarka/tarka.ini");
    // Changing the values leaves the line count the same as a save of the defaults.
    EXPECT_EQ(split_at_lf(text).size(), 1457u);
    device_settings loaded = device_settings();
    config_parse_file("/tarka/tarka.ini", loaded);
    EXPECT_TRUE(loaded.hostname == kNameA || loaded.hostname == kNameB) << loaded.hostname;
    // The copy under /tmp/web is expected to be the main file less exactly the length of one mac
    // line with this address; only sizes are compared.
    EXPECT_EQ(read_board_file("/tmp/web/tarka.ini").size() + std::string("mac:00:08:08:0a:1b:66\n").size(),
              text.size());
}

}  // namespace
