// The board's hardware clock, "date -s" in the zone of the board's "/etc/TZ",
// ps with its grep filters, and "/proc/net/dev".
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "vboard/board.h"

namespace {

// Gives this binary its own board root before any test runs, but only when TARKA_BUILD_DIR is set.
const bool kRoot = [] {
    const char* b = getenv("TARKA_BUILD_DIR");
    if (b) vboard::set_root(std::string(b) + "/board-roots/vboard_clock_process_test");
    return true;
}();

// Seven 32-bit words; the test below uses w[0] to w[5] as year, month, day, hour, minute and
// second.
struct rtc_words {
    int32_t w[7];
};
// _IOR and _IOW encode sizeof(rtc_words) in the request number, so this layout must match what the
// board's clock driver expects.
const unsigned long kRead = _IOR('p', 9, rtc_words);
const unsigned long kSet = _IOW('p', 10, rtc_words);

void write_tz(const char* text) {
    FILE* f = plat_fopen("/etc/TZ", "w");
    // ASSERT_NE in a void helper returns from write_tz only; the calling test goes on.
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}

std::string read_file(const char* device_path) {
    FILE* f = plat_fopen(device_path, "r");
    // "<missing>" tells an absent file apart from an empty one.
    if (!f) return "<missing>";
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

TEST(BoardClock, DateTakesTheZoneOfTheBoardsTzFile) {
    // Worked values: ABC-8 is eight hours east of UTC, so 08:00 local is 00:00 UTC, giving
    // 1709193600 - 28800 = 1709164800. ABC5 adds 18000 to give 1709211600. ABC-5:30 subtracts
    // 19800 to give 1709173800.
    struct row {
        const char* tz;
        int64_t utc;  // what "date -s 2024.02.29-08:00:00" sets
    } rows[] = {
        {"ABC-8\n", 1709164800},
        {"ABC5\n", 1709211600},
        {"ABC-5:30\n", 1709173800},
    };
    for (const row& r : rows) {
        write_tz(r.tz);
        ASSERT_EQ(plat_system("date -s 2024.02.29-08:00:00"), 0);
        // The 2 s margin allows for time passing between setting and reading.
        EXPECT_NEAR(static_cast<double>(plat_time(nullptr)), static_cast<double>(r.utc), 2.0) << r.tz;
    }
    ASSERT_EQ(plat_system("date -u -s 2024.02.29-08:00:00"), 0);
    // With -u the zone file is ignored, so 08:00 UTC reads back as 1709193600.
    EXPECT_NEAR(static_cast<double>(plat_time(nullptr)), 1709193600.0, 2.0);
}

TEST(BoardClock, HardwareClockKeepsItsOwnTimeAndKnobs) {
    // Drops overrides left by earlier tests so the clock knobs start unset.
    vboard::clear_settings();
    write_tz("ABC-8\n");
    int fd = plat_open("/dev/vx_rtc", O_RDWR);
    ASSERT_GE(fd, 0);
    rtc_words t = {{2030, 12, 31, 23, 59, 58, 0}};
    ASSERT_EQ(plat_ioctl(fd, kSet, &t), 0);
    // The system clock moving does not move it.
    ASSERT_EQ(plat_system("date -s 2019.01.01-00:00:00"), 0);
    rtc_words back = {};
    ASSERT_EQ(plat_ioctl(fd, kRead, &back), 0);
    // The date packs as YYYYMMDD: 2030*10000 + 12*100 + 31 = 20301231.
    EXPECT_EQ(back.w[0] * 10000 + back.w[1] * 100 + back.w[2], 20301231);
    EXPECT_EQ(back.w[3], 23);
    // Kept on disk for the next start of the program.
    EXPECT_NE(read_file("/board/rtc_offset"), "<missing>");
    // The read_fail and write_fail knobs make the matching clock ioctl return -1.
    vboard::set_setting("rtc.read_fail", "1");
    EXPECT_EQ(plat_ioctl(fd, kRead, &back), -1);
    vboard::set_setting("rtc.write_fail", "1");
    EXPECT_EQ(plat_ioctl(fd, kSet, &t), -1);
    vboard::clear_settings();
    // rtc.time pins the clock's value. A read right after gives 2017, with the seconds still near
    // zero.
    vboard::set_setting("rtc.time", "2017-06-01 12:00:00");
    ASSERT_EQ(plat_ioctl(fd, kRead, &back), 0);
    EXPECT_EQ(back.w[0], 2017);
    EXPECT_LT(back.w[5], 5);
    plat_close(fd);
    // Setting "rtc" to "0" takes the device away, so it can no longer be opened.
    vboard::set_setting("rtc", "0");
    EXPECT_EQ(plat_open("/dev/vx_rtc", O_RDWR), -1);
    vboard::clear_settings();
}

TEST(BoardProcesses, PsFiltersAndKill) {
    const int a = vboard::process_start("vi", "vi /etc/ntpd.conf");
    const int b = vboard::process_start("ntpd", "ntpd -p x");
    // vi's command line contains "ntpd" in its file name, so the first grep keeps it and the
    // second drops it. The ps header matches neither.
    FILE* p = plat_popen("ps | grep 'ntpd' | grep -v 'vi'", "r");
    ASSERT_NE(p, nullptr);
    char line[256] = "";
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    // atoi reads the pid at the start of the line.
    EXPECT_EQ(atoi(line), b);
    EXPECT_EQ(fgets(line, sizeof line, p), nullptr);  // header and vi filtered out
    plat_pclose(p);
    // kill -9 on a board pid exits 0. The repeat below fails once the process is gone.
    EXPECT_EQ(WEXITSTATUS(plat_system(("kill -9 " + std::to_string(b)).c_str())), 0);
    EXPECT_FALSE(vboard::process_running("ntpd"));
    EXPECT_TRUE(vboard::process_kill(a));
    EXPECT_NE(WEXITSTATUS(plat_system(("kill -9 " + std::to_string(b)).c_str())), 0);
}

TEST(BoardNetDev, CountersOfTheBoardsInterfaces) {
    vboard::clear_settings();
    vboard::set_setting("usb0.mac", "02:00:00:00:00:01");
    // 5368709120 does not fit in 32 bits, so the line shows whether counters are kept at full
    // width.
    vboard::set_setting("usb0.rx_bytes", "5368709120");
    vboard::set_setting("usb0.tx_bytes", "7");
    const std::string text = read_file("/proc/net/dev");
    // "  usb0:" is seven characters long, hence the + 7 below.
    const size_t at = text.find("  usb0:5368709120       0");
    ASSERT_NE(at, std::string::npos) << text;
    // The ninth number after the name is the sent bytes.
    unsigned long long v[9];
    ASSERT_EQ(sscanf(text.c_str() + at + 7, "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2],
                     &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]),
              9);
    EXPECT_EQ(v[8], 7u);
    // wlan0 is not declared, so it gets no line.
    EXPECT_EQ(text.find("wlan0:"), std::string::npos);
    vboard::clear_settings();
}

}  // namespace
