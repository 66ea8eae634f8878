// Threads around the modem: status readers while the reader thread parses
// reports, and a writer on the AT line while the modem is unplugged and plugged
// back (the reader swaps the descriptor under the writers' mutex).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "network/g4_modem.h"
#include "network/tty.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

TEST(g4_concurrency, StatusReadersSeeWholeReports) {
    g4_modem::reset_for_tests();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            std::string mode;
            uint32_t signal = 0, link = 0, online = 0, cme = 0;
            g4_modem::get_status(mode, signal, link, online, cme);
            if (!mode.empty() && mode != "\"LTE\"" && mode != "\"WCDMA\"") ++torn;
            (void)g4_modem::online();
            (void)g4_modem::imei();
        }
    });
    const std::string lines[] = {"^HCSQ: \"LTE\",60,1\r\n", "^HCSQ: \"WCDMA\",61\r\n", "^NDISSTATQRY: 1,,,\"IPV4\"\r\n",
                                 "^NDISSTATQRY: 2,,,\"IPV4\"\r\n", "+CME ERROR: 3\r\n"};
    for (int i = 0; i < 4000; ++i)
        for (char c : lines[i % 5]) g4_modem::on_byte(uint8_t(c));
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(g4_concurrency, WriterDuringUnplugAndReplug) {
    g4_modem::reset_for_tests();
    {
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        g_settings.g4_enable = 1;
    }
    vboard::set_setting("ttyUSB0", "1");
    vboard::modem_sync();
    // Short real waits: the reader's back-off steps without taking seconds.
    tty_set_sleeper([](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    tty::open();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            g4_modem::query_signal();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 3; ++i) {
        vboard::set_setting("ttyUSB0", "0");
        vboard::modem_sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        vboard::set_setting("ttyUSB0", "1");
        vboard::modem_sync();
    }
    // After the last replug the answers come through again.
    g4_modem::reset_for_tests();
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answered && std::chrono::steady_clock::now() < end) {
        std::string mode;
        uint32_t a, b, c, d;
        g4_modem::get_status(mode, a, b, c, d);
        answered = !mode.empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    writer.join();
    tty_stop_for_tests();
    tty_set_sleeper(nullptr);
    vboard::clear_settings();
    vboard::modem_sync();
    EXPECT_TRUE(answered);
}

}  // namespace
