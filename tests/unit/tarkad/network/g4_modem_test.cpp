// The modem's receive path, its commands and the traffic figures, without the
// board's modem: the AT line is one end of a pty, so what the system writes is
// read back byte for byte at the other.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/g4_modem.h"
#include "web/iface_traffic.h"
#include "network/tty.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

// A fake millisecond clock for the modem; rows move it forward explicitly, so the online seconds
// are exact.
int64_t g_now_ms = 1000;
int64_t test_clock() { return g_now_ms; }

class g4_lines : public ::testing::Test {
protected:
    void SetUp() override {
        g4_modem::reset_for_tests();
        g4_modem::set_clock_for_tests(test_clock);
        g_now_ms = 1000;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        struct termios raw;
        ASSERT_EQ(tcgetattr(slave_, &raw), 0);
        // Raw mode stops the terminal line discipline from echoing or translating bytes, so master
        // reads back exactly what was written.
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
        // Non-blocking master: sent() stops once the pty is drained, rather than waiting for more
        // bytes.
        ASSERT_EQ(fcntl(master_, F_SETFL, O_NONBLOCK), 0);
        {
            std::lock_guard<std::mutex> lk(tty_table[0].mutex);
            // The AT line's writes go to the slave end and arrive at master_, where sent() reads
            // them.
            tty_table[0].fd = slave_;
        }
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        g_settings.g4_enable = 1;
        g_settings.g4_ifname = "usb0";
        // Empty APN and credentials make dial send the bare AT^NDISDUP=1,1, which the link-0 row
        // expects.
        g_settings.g4_apn = g_settings.g4_username = g_settings.g4_password = "";
        g_settings.g4_auth_type = 0;
        vboard::clear_commands();
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lk(tty_table[0].mutex);
            // The table entry is reset before close so it never holds a descriptor number that a
            // later open could reuse.
            tty_table[0].fd = -1;
        }
        close(slave_);
        close(master_);
        g4_modem::set_clock_for_tests(nullptr);
        // Undoes the wall-clock jump made in OnlineTimeIgnoresTheWallClock.
        vboard::set_clock_offset_us(0);
    }
    void feed(const std::string& bytes) {
        // Each byte goes through on_byte one at a time, as it would arrive from the line.
        for (char c : bytes) g4_modem::on_byte(uint8_t(c));
    }
    std::string sent() {
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(master_, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        return out;
    }
    int master_ = -1, slave_ = -1;
};

struct status {
    // The "?" default is what the rows expect while no ^HCSQ report has arrived.
    std::string mode = "?";
    uint32_t signal = 0, link = 0, online = 0, cme = 0;
};
status now() {
    status s;
    g4_modem::get_status(s.mode, s.signal, s.link, s.online, s.cme);
    return s;
}

// One table, applied in order: each row's bytes, then the whole status.
TEST_F(g4_lines, ReportsInOrder) {
    // Rows build on each other: state carries over from row to row, and time moves only by
    // advance_ms.
    struct row {
        const char* what;
        std::string bytes;
        int64_t advance_ms;
        const char* mode;
        uint32_t signal, link, online, cme;
        bool is_online;
        const char* to_modem;  // what went out on the AT line
    };
    const row rows[] = {
        {"nothing yet leaves mode alone", "", 0, "?", 0, 0, 0, 0, false, ""},
        {"empty lines report nothing", "\r\n\r\n\n", 0, "?", 0, 0, 0, 0, false, ""},
        {"echo and OK are ignored", "AT^HCSQ?\r\r\nOK\r\n", 0, "?", 0, 0, 0, 0, false, ""},
        {"mode keeps its quotes", "^HCSQ: \"LTE\",60,52,130,31\r\n", 0, "\"LTE\"", 60, 0, 0, 0, false, ""},
        {"a first field only keeps the signal", "^HCSQ: \"WCDMA\"\r\n", 0, "\"WCDMA\"", 60, 0, 0, 0, false, ""},
        {"a bare prefix changes nothing", "^HCSQ:\r\n^NDISSTATQRY:\r\n", 0, "\"WCDMA\"", 60, 0, 0, 0, false, ""},
        {"CR anywhere is dropped", "^HC\rSQ: \"LTE\",4\r2\r\n", 0, "\"LTE\"", 42, 0, 0, 0, false, ""},
        {"link 1 starts the online time", "^NDISSTATQRY: 1,,,\"IPV4\"\r\n", 3000, "\"LTE\"", 42, 1, 3, 0, true, ""},
        {"a repeated 1 does not restart it", "^NDISSTATQRY: 1,,,\"IPV4\"\r\n", 4000, "\"LTE\"", 42, 1, 7, 0, true, ""},
        {"strtok fields: 1,,,x gives 1", "^NDISSTATQRY: 1,,,x\r\n", 0, "\"LTE\"", 42, 1, 7, 0, true, ""},
        {"CME error 10", "+CME ERROR: 10\r\n", 0, "\"LTE\"", 42, 1, 7, 10, true, ""},
        {"other lines leave it", "^RSSI: 12\r\nOK\r\n", 0, "\"LTE\"", 42, 1, 7, 10, true, ""},
        {"link 2 counts but is not online", "^NDISSTATQRY: 2,,,\"IPV4\"\r\n", 1000, "\"LTE\"", 42, 2, 8, 10, false, ""},
        {"link 0 redials, online 0", "^NDISSTATQRY: 0,,,\"IPV4\"\r\n", 0, "\"LTE\"", 42, 0, 0, 10, false,
         "AT^NDISDUP=1,1\r\n"},
        {"up again counts from now", "^NDISSTATQRY: 1\n", 2000, "\"LTE\"", 42, 1, 2, 10, true, ""},
        {"a text CME error stores 0", "+CME ERROR: SIM failure\r\n", 0, "\"LTE\"", 42, 1, 2, 0, true, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        feed(r.bytes);
        // Time advances after the row's bytes. E.g. link 1 at 1000 ms, then +3000 gives online 3
        // s; a repeated 1 and +4000 gives 7; link 2 and +1000 gives 8 but not online; link 0
        // zeroes it and redials; 1 and +2000 gives 2.
        g_now_ms += r.advance_ms;
        status s = now();
        EXPECT_EQ(s.mode, r.mode);
        EXPECT_EQ(s.signal, r.signal);
        EXPECT_EQ(s.link, r.link);
        EXPECT_EQ(s.online, r.online);
        EXPECT_EQ(s.cme, r.cme);
        EXPECT_EQ(g4_modem::online(), r.is_online);
        // Also drains the pty, so a row's to_modem holds only what that row caused, such as the
        // redial for link 0.
        EXPECT_EQ(sent(), r.to_modem);
    }
}

TEST_F(g4_lines, LinkDownRestartsTheDhcpClient) {
    feed("^NDISSTATQRY: 0,,,\"IPV4\"\r\n");
    const std::vector<std::string> c = vboard::commands();
    ASSERT_FALSE(c.empty());
    // After link 0, the last recorded system command restarts the DHCP client on usb0.
    EXPECT_EQ(c.back(), "udhcpc -i usb0 -s /tmp/udhcpc.script -p /tmp/pid_usb0 &");
}

// The board clock (NTP, "date -s") may jump years after link-up.
TEST_F(g4_lines, OnlineTimeIgnoresTheWallClock) {
    g4_modem::set_clock_for_tests(nullptr);
    feed("^NDISSTATQRY: 1,,,\"IPV4\"\r\n");
    // Eight leap-years of microseconds, about 2.5e14, need int64_t before the multiply; online
    // time under 5 s shows it is not taken from the board's wall clock.
    vboard::set_clock_offset_us(int64_t(8) * 366 * 24 * 3600 * 1000000);
    EXPECT_LT(now().online, 5u);
}

TEST_F(g4_lines, ALongLineKeepsItsFirst131071Bytes) {
    // The first field is the mode: it shows how much of the line was kept.
    const std::string prefix = "^HCSQ: ";
    // 7 + 131165 bytes before CRLF; only 131071 are kept, so the mode field is 131071 - 7 = 131064
    // characters long.
    feed(prefix + std::string(131072 - prefix.size() + 100, 'A') + "\r\n");
    EXPECT_EQ(now().mode.size(), 131071 - prefix.size());
    // The next line starts clean.
    feed("^HCSQ: \"LTE\",7\r\n");
    EXPECT_EQ(now().mode, "\"LTE\"");
    EXPECT_EQ(now().signal, 7u);
}

TEST_F(g4_lines, QueriesAndDialOnTheLine) {
    g4_modem::query_signal();
    EXPECT_EQ(sent(), "AT^HCSQ?\r\n");
    g4_modem::query_connection();
    EXPECT_EQ(sent(), "AT^NDISSTATQRY?\r\n");
    {
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        g_settings.g4_enable = 0;
    }
    // With g4_enable at 0, neither query nor dial writes anything to the line.
    g4_modem::query_signal();
    g4_modem::query_connection();
    g4_modem::dial();
    EXPECT_EQ(sent(), "");
}

TEST_F(g4_lines, DialCommand) {
    struct row {
        const char *apn, *user, *password;
        uint32_t auth;
        const char* command;
    };
    // The full form is used only when APN, user and password are all non-empty and free of quotes,
    // CR/LF and control bytes; otherwise the bare command is used.
    const row rows[] = {
        {"cmnet", "u1", "p1", 2, "AT^NDISDUP=1,1,\"cmnet\",\"u1\",\"p1\",2\r\n"},
        {"cmnet", "", "p1", 2, "AT^NDISDUP=1,1\r\n"},
        {"", "u1", "p1", 1, "AT^NDISDUP=1,1\r\n"},
        {"cmnet", "u1", "", 1, "AT^NDISDUP=1,1\r\n"},
        // Texts that would break out of the quotes are not sent.
        {"cm\"net", "u1", "p1", 0, "AT^NDISDUP=1,1\r\n"},
        {"cmnet", "u1\r\nAT+CFUN=0", "p1", 0, "AT^NDISDUP=1,1\r\n"},
        {"cmnet", "u1", "p\x01", 0, "AT^NDISDUP=1,1\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        {
            std::lock_guard<std::recursive_mutex> lk(settings_lock());
            g_settings.g4_apn = r.apn;
            g_settings.g4_username = r.user;
            g_settings.g4_password = r.password;
            g_settings.g4_auth_type = r.auth;
        }
        EXPECT_EQ(g4_modem::dial_command(), r.command);
        g4_modem::dial();
        // dial writes exactly the text that dial_command returns.
        EXPECT_EQ(sent(), r.command);
    }
}

TEST(iface_traffic, ParsesTheKernelTable) {
    const std::string head =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n"
        "    lo:    1024       1    0    0    0     0          0         0     1024       1    0    0    0     0  "
        "     0          0\n";
    struct row {
        const char* what;
        std::string text;
        bool found;
        uint32_t rx, tx;
    };
    // Counters are in KiB, truncated: 5368709120 / 1024 = 5242880, 10240 gives 10, 1023 gives 0,
    // and a count too large for 32 bits is held at 0xffffffff; rx is the first field after the
    // colon and tx the ninth.
    const row rows[] = {
        {"5 GiB glued to the name",
         head + "  usb0:5368709120 3 0 0 0 0 0 0 10240 4 0 0 0 0 0 0\n", true, 5242880, 10},
        {"blanks after the colon", head + "  usb0: 2048 3 0 0 0 0 0 0 4096 4 0 0 0 0 0 0\n", true, 2, 4},
        {"beyond 32 bits of KiB is held", head + "usb0: 18446744073709551615 0 0 0 0 0 0 0 1023 0 0 0 0 0 0 0\n",
         true, 0xffffffffu, 0},
        {"no usb0 line", head, false, 77, 88},
        {"a longer name is another interface", head + "usb00: 2048 0 0 0 0 0 0 0 2048 0 0 0 0 0 0 0\n", false, 77,
         88},
        {"a cut line", head + "usb0: 2048 0 0\n", false, 77, 88},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // 77 and 88 show that a failed parse leaves both outputs untouched.
        uint32_t rx = 77, tx = 88;
        EXPECT_EQ(iface_traffic_parse(r.text, "usb0", rx, tx), r.found);
        EXPECT_EQ(rx, r.rx);
        EXPECT_EQ(tx, r.tx);
    }
}

TEST(iface_traffic, ReadsTheBoardsCounters) {
    uint32_t rx = 0, tx = 0;
    iface_traffic_kbytes("usb0", rx, tx);
    EXPECT_EQ(rx, 0u);  // no usb0 on this board yet: both stay 0
    EXPECT_EQ(tx, 0u);
    // Setting a MAC makes usb0 exist on the board; 3072 bytes then gives tx 3 KiB.
    vboard::set_setting("usb0.mac", "02:00:00:00:00:01");
    vboard::set_setting("usb0.rx_bytes", "5368709120");
    vboard::set_setting("usb0.tx_bytes", "3072");
    iface_traffic_kbytes("usb0", rx, tx);
    EXPECT_EQ(rx, 5242880u);
    EXPECT_EQ(tx, 3u);
    // Clears the usb0 counters so the interface does not carry over into other tests.
    vboard::clear_settings();
}

}  // namespace
