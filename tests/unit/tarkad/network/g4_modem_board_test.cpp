// The modem against the board's model on two ptys: start-up's commands in order,
// the IMEI read, a silent modem, and the AT line's reader across an unplug and a
// replug (its waits go through a fake sleeper, so no test waits seconds for them).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "network/g4_modem.h"
#include "network/tty.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

using clock_type = std::chrono::steady_clock;

class g4_board : public ::testing::Test {
protected:
    void SetUp() override {
        g4_modem::reset_for_tests();
        vboard::clear_settings();
        vboard::set_setting("ttyUSB0", "1");
        vboard::modem_sync();
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        g_settings.g4_dev_exist = 1;
        g_settings.g4_enable = 1;
        g_settings.g4_ifname = "usb0";
        g_settings.g4_apn = "cmnet";
        g_settings.g4_username = g_settings.g4_password = "";
        vboard::clear_commands();
    }
    void TearDown() override {
        tty_stop_for_tests();
        tty_set_sleeper(nullptr);
        vboard::clear_settings();
        vboard::modem_sync();
    }
    // The modem's commands and the system's commands, in the record's order.
    static std::vector<std::string> record() { return vboard::commands(); }
    // Waits (bounded) until the reader has turned an answer into a mode.
    static bool mode_arrives(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = clock_type::now() + limit;
        while (clock_type::now() < end) {
            std::string mode;
            uint32_t a, b, c, d;
            g4_modem::get_status(mode, a, b, c, d);
            if (!mode.empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(g4_board, StartSendsItsCommandsInOrder) {
    g4_modem::start();
    EXPECT_EQ(g4_modem::imei(), "861234567890128");
    const std::vector<std::string> want = {
        "ttyUSB0: AT+GSN",
        "ttyUSB2: AT+CGDCONT=0,\"IP\",\"cmnet\"",
        "ttyUSB2: AT+CGDCONT=1,\"IP\",\"cmnet\"",
        "ttyUSB2: AT+CGDCONT=2,\"IP\",\"cmnet\"",
        "ttyUSB0: AT^NDISDUP=1,1",
        "ifconfig usb0 up",
        "udhcpc -i usb0 -s /tmp/udhcpc.script -p /tmp/pid_usb0 &",
    };
    EXPECT_EQ(record(), want);
    // The reader takes the answers to the queries.
    g4_modem::query_signal();
    ASSERT_TRUE(mode_arrives());
    std::string mode;
    uint32_t signal = 0, link = 0, online = 0, cme = 0;
    g4_modem::get_status(mode, signal, link, online, cme);
    EXPECT_EQ(mode, "\"LTE\"");
    EXPECT_EQ(signal, 60u);
}

TEST_F(g4_board, ImeiSkipsShortDigitRunsAndASilentModemEndsTheRead) {
    vboard::set_setting("modem.imei", "12345,861234567890999");
    EXPECT_EQ(g4_modem::read_imei(), "861234567890999");
    vboard::set_setting("modem.silent", "1");
    const auto t0 = clock_type::now();
    EXPECT_EQ(g4_modem::read_imei(), "");
    g4_modem::set_apn("cmnet");
    // Five seconds for the IMEI, two for each of the three contexts, and room.
    EXPECT_LT(clock_type::now() - t0, std::chrono::seconds(20));
    EXPECT_EQ(record().size(), 5u);  // two GSN, three CGDCONT: all sent all the same
}

TEST_F(g4_board, ApnThatCouldBreakTheCommandIsNotSent) {
    g4_modem::set_apn("cm\"net");
    g4_modem::set_apn("cm\r\nAT+CFUN=0");
    EXPECT_TRUE(record().empty());
}

// Unplugged: 1-s waits after each failed read, the port closed after five, a
// reopen every 5 s; writes meanwhile do nothing; after the replug the line works.
TEST_F(g4_board, ReaderBacksOffWhileUnpluggedAndReopens) {
    std::vector<int> sleeps;
    std::vector<int> writes_while_closed;
    tty_set_sleeper([&](int seconds) {
        sleeps.push_back(seconds);
        if (seconds == 5) {
            static const char q[] = "AT^HCSQ?\r\n";
            writes_while_closed.push_back(tty_write_at(q, sizeof q - 1));
            if (std::count(sleeps.begin(), sleeps.end(), 5) == 2) {
                vboard::set_setting("ttyUSB0", "1");
                vboard::modem_sync();
            }
        }
        return false;
    });
    tty::open();
    vboard::set_setting("ttyUSB0", "0");
    vboard::modem_sync();
    // The reader notices, backs off and reopens; then the line carries queries again.
    const auto end = clock_type::now() + std::chrono::seconds(20);
    bool answered = false;
    while (!answered && clock_type::now() < end) {
        g4_modem::query_signal();
        answered = mode_arrives(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(answered);
    tty_stop_for_tests();
    EXPECT_EQ(sleeps, (std::vector<int>{1, 1, 1, 1, 5, 5}));
    EXPECT_EQ(writes_while_closed, (std::vector<int>{0, 0}));
}

// With standard input closed the port may get descriptor 0: still an open line.
TEST_F(g4_board, DescriptorZeroIsAnOpenLine) {
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    tty::open();
    int fd;
    {
        std::lock_guard<std::mutex> lk(tty_table[0].mutex);
        fd = tty_table[0].fd;
    }
    g4_modem::query_signal();
    const bool answered = mode_arrives();
    tty_stop_for_tests();
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(fd, 0);
    EXPECT_TRUE(answered);
}

}  // namespace
