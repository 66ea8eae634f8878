// The zone file, the start-up clock, setting both clocks and the NTP daemon, on
// the board's hardware clock, command record and process table.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "network/clock_ntp.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// _IOR and _IOW fold the direction, the type letter, the number and sizeof(rtc_time) into one
// request value, so these asserts stop the build if rtc_time changes size or the requests stop
// matching these fixed values.
static_assert(_IOR('p', 9, rtc_time) == 0x801C7009, "hardware clock read command");
static_assert(_IOW('p', 10, rtc_time) == 0x401C700A, "hardware clock set command");

// The settings lock is held only for the store; apply_time_zone then derives /etc/TZ and the
// process's local zone from the stored value, as the first two tests check.
void set_zone(int32_t zone) {
    {
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        g_settings.time_zone = zone;
    }
    apply_time_zone();
}

void set_ntp(uint32_t enable, const std::string& server) {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    g_settings.ntp_enable = enable;
    g_settings.ntp_server = server;
}

// Prefix match over the board's command record, kept in record order; a command shorter than head
// never matches because compare then sees fewer characters than head has.
std::vector<std::string> commands_starting(const std::string& head) {
    std::vector<std::string> out;
    for (const std::string& c : vboard::commands())
        if (c.compare(0, head.size(), head) == 0) out.push_back(c);
    return out;
}

// The board's clock as local time of the board's zone.
std::string board_local_text(long east) {
    // Adding the zone's offset in seconds and formatting with gmtime_r gives that zone's wall time
    // without depending on the process's TZ; e.g. east = 8 * 3600 turns 08:00 UTC into 16:00.
    time_t t = plat_time(nullptr) + east;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
    return buf;
}

class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_board("clock_ntp");
        // TZ is saved because set_zone changes the process's local zone, and TearDown restores it
        // for the tests that follow.
        saved_tz_ = getenv("TZ") ? getenv("TZ") : "";
    }
    void TearDown() override {
        // Processes started on the board are killed so that none stays in the process table for
        // the next test.
        vboard::run_command("killall ntpd");
        vboard::run_command("killall vi");
        vboard::run_command("killall ntpdate");
        setenv("TZ", saved_tz_.c_str(), 1);
        tzset();
    }
    std::string saved_tz_;
};

TEST_F(Clock, ZoneFileWrittenOnlyWhenItDiffers) {
    set_zone(-5);
    // The file holds the POSIX form, whose offset sign is the reverse of the setting: -5 (west of
    // UTC) becomes ABC5, and 8 becomes ABC-8.
    EXPECT_EQ(read_board_file("/etc/TZ"), "ABC5\n");
    std::string host;
    ASSERT_TRUE(vboard::map_path("/etc/TZ", host, false));
    // Backdating the host file to mtime 1000 lets the repeated set_zone(-5) show that identical
    // text is not written again.
    struct utimbuf old = {1000, 1000};
    ASSERT_EQ(utime(host.c_str(), &old), 0);
    set_zone(-5);
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000) << "rewritten with the same text";
    set_zone(8);
    EXPECT_EQ(read_board_file("/etc/TZ"), "ABC-8\n");
}

// Python's own reading of the same zone text is the oracle for our local time.
TEST_F(Clock, ProcessZoneAgreesWithPython) {
    for (int32_t zone : {8, -5}) {
        set_zone(zone);
        char tz[16];
        // Same sign flip as the zone file: zone 8 gives ABC-8, so Python is handed exactly the
        // text the board holds.
        snprintf(tz, sizeof tz, "ABC%d", -zone);
        const time_t t = 1709193600;  // 2024-02-29 08:00:00 UTC
        std::string cmd = std::string("TZ=") + tz +
                          " /usr/bin/python3 -c 'import time; print(time.strftime(\"%Y-%m-%d %H:%M:%S\", "
                          "time.localtime(1709193600)))'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[64] = "";
        // fgets keeps Python's trailing newline, which is why our own format below ends in \n.
        ASSERT_NE(fgets(line, sizeof line, p), nullptr);
        pclose(p);
        struct tm lt;
        // localtime_r follows the zone that set_zone applied to this process, so the comparison
        // checks that zone against Python's reading of the same text.
        localtime_r(&t, &lt);
        char ours[64];
        strftime(ours, sizeof ours, "%Y-%m-%d %H:%M:%S\n", &lt);
        EXPECT_STREQ(ours, line) << tz;
    }
}

TEST_F(Clock, StartUpTakesTheHardwareClockAboveTheFloor) {
    struct row {
        const char* knob;  // board key "name=value", or ""
        const char* rtc;   // "rtc.time"
        int result;
        bool takes_rtc;
    } rows[] = {
        {"", "2024-02-29 08:00:00", 0, true},
        {"", "2017-06-01 12:00:00", 0, false},  // before the floor: the floor stays
        {"rtc=0", "2024-02-29 08:00:00", -1, false},
        {"rtc.read_fail=1", "2024-02-29 08:00:00", 0, false},
    };
    // Zone 8: the hardware clock's 08:00:00 is read as local time, and board_local_text(8 * 3600)
    // gives the board's clock back in that zone.
    set_zone(8);
    for (const row& r : rows) {
        vboard::clear_settings();
        vboard::clear_commands();
        vboard::set_setting("rtc.time", r.rtc);
        std::string knob = r.knob;
        // Splits a knob such as rtc.read_fail=1 into the setting name rtc.read_fail and the value
        // 1.
        if (!knob.empty()) vboard::set_setting(knob.substr(0, knob.find('=')), knob.substr(knob.find('=') + 1));
        EXPECT_EQ(init_clock(), r.result) << r.rtc << " " << r.knob;
        std::vector<std::string> dates = commands_starting("date -s ");
        ASSERT_GE(dates.size(), 1u);
        // Every row, failures included, first sets the system clock to this floor before the
        // hardware clock is consulted.
        EXPECT_EQ(dates[0], "date -s 2018.03.22-22:22:22");
        if (r.takes_rtc) {
            ASSERT_EQ(dates.size(), 2u);
            // The hardware clock runs on: a second or two may have passed.
            EXPECT_EQ(dates[1].substr(0, dates[1].size() - 1), "date -s 2024.02.29-08:00:0");
            EXPECT_EQ(board_local_text(8 * 3600).substr(0, 18), "2024-02-29 08:00:0");
        } else {
            EXPECT_EQ(dates.size(), 1u) << r.rtc << " " << r.knob;
            // The floor stayed, so the board still reads 2018-03-22 22:22:2x; the first 18
            // characters stop before the last seconds digit.
            EXPECT_EQ(board_local_text(8 * 3600).substr(0, 18), "2018-03-22 22:22:2");
        }
    }
}

TEST_F(Clock, SetClockWritesBothClocksInLocalTime) {
    set_zone(8);
    struct row {
        time_t t;
        rtc_time hw;
        const char* date;  // "" when the system clock is not set
        const char* knob;
    } rows[] = {
        {1709193600, {2024, 2, 29, 16, 0, 0, 0}, "date -s 2024.02.29-16:00:00", ""},
        {1709164800, {2024, 2, 29, 8, 0, 0, 0}, "date -s 2024.02.29-08:00:00", ""},
        {1483228800, {2017, 1, 1, 8, 0, 0, 0}, "", ""},  // before 2018: the hardware clock only
        // A failed write still sets the system clock.
        {1709164800, {2030, 1, 1, 0, 0, 0, 0}, "date -s 2024.02.29-08:00:00", "rtc.write_fail"},
    };
    for (const row& r : rows) {
        vboard::clear_settings();
        // A hardware clock that set_clock did not write still reads this sentinel, which is what
        // the write_fail row expects.
        const rtc_time sentinel = {2030, 1, 1, 0, 0, 0, 0};
        ASSERT_EQ(rtc_write(sentinel), 0);
        // The knob is set after the sentinel write so that the sentinel write itself succeeds.
        if (*r.knob) vboard::set_setting(r.knob, "1");
        // Cleared after the sentinel so only set_clock's commands are counted.
        vboard::clear_commands();
        set_clock(r.t);
        // Cleared again so a write-fail knob cannot affect the read-back.
        vboard::clear_settings();
        rtc_time hw = {};
        ASSERT_EQ(rtc_read(hw), 0);
        EXPECT_EQ(hw.year, r.hw.year) << r.t;
        EXPECT_EQ(hw.month, r.hw.month);
        EXPECT_EQ(hw.day, r.hw.day);
        EXPECT_EQ(hw.hour, r.hw.hour);
        EXPECT_EQ(hw.minute, r.hw.minute);
        std::vector<std::string> dates = commands_starting("date -s ");
        if (*r.date) {
            ASSERT_EQ(dates.size(), 1u);
            EXPECT_EQ(dates[0], r.date);
        } else {
            EXPECT_TRUE(dates.empty());
        }
    }
}

TEST_F(Clock, HardwareClockMissingFailsReadAndWrite) {
    vboard::set_setting("rtc", "0");
    rtc_time t = {2024, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(rtc_read(t), -1);
    EXPECT_EQ(rtc_write(t), -1);
}

TEST(NtpdPid, FirstLineWhoseProgramIsNtpd) {
    struct row {
        const char* ps;
        int pid;
    } rows[] = {
        {"  12 root 1024 S    ntpd -p pool.ntp.org\n", 12},
        {"  10 root 1024 S    vi /etc/ntpd.conf\n  11 root 1024 S    ntpdate x\n  12 root 1024 S    /usr/sbin/ntpd -p a\n",
         12},
        {"  PID USER       VSZ STAT COMMAND\n  13 root 1024 S    ntpd\n  14 root 1024 S    ntpd\n", 13},
        {"", -1},
        {"ntpd\n", -1},
        {"  15 root 1024 S    xntpd\n", -1},
    };
    // The first ps line whose program is ntpd gives the pid: the header is skipped, 13 wins over
    // 14, and xntpd or a line without a pid column gives -1.
    for (const row& r : rows) EXPECT_EQ(ntpd_pid_from_ps(r.ps), r.pid) << r.ps;
}

TEST_F(Clock, NtpStartKillsOnlyTheDaemonThenStartsANewOne) {
    const int vi = vboard::process_start("vi", "vi /etc/ntpd.conf");
    const int date = vboard::process_start("ntpdate", "ntpdate pool.ntp.org");
    const int old = vboard::process_start("ntpd", "ntpd -p old.example");
    set_ntp(1, "pool.ntp.org");
    vboard::clear_commands();
    ntp_start();
    // Expected order: the ps query, a kill of the old daemon's pid only, then a start with the
    // configured server.
    std::vector<std::string> want = {"ps | grep 'ntpd' | grep -v 'grep'", "kill -9 " + std::to_string(old),
                                     "ntpd -p pool.ntp.org"};
    EXPECT_EQ(vboard::commands(), want);
    std::vector<int> pids;
    for (const auto& p : vboard::process_list()) pids.push_back(p.first);
    ASSERT_EQ(pids.size(), 3u);
    EXPECT_EQ(pids[0], vi);
    EXPECT_EQ(pids[1], date);
    // The third entry is a new daemon under a new pid, while vi and ntpdate keep theirs.
    EXPECT_NE(pids[2], old);

    // Disabled: a running daemon is left alone.
    set_ntp(0, "pool.ntp.org");
    vboard::clear_commands();
    ntp_start();
    EXPECT_TRUE(vboard::commands().empty());
    EXPECT_TRUE(vboard::process_running("ntpd"));
}

TEST_F(Clock, NtpServerThatIsNoHostNameStartsNoDaemon) {
    // None of these texts is a plain host name (shell characters, a leading dash, a blank, empty
    // text, an embedded newline), so no ntpd command may be issued.
    for (const char* server : {"x;reboot", "$(id)", "-d", "a b", "", "host\n-d"}) {
        set_ntp(1, server);
        vboard::clear_commands();
        ntp_start();
        EXPECT_TRUE(commands_starting("ntpd").empty()) << server;
        EXPECT_FALSE(vboard::process_running("ntpd")) << server;
    }
}

}  // namespace
