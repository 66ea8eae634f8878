// System utilities: load figures, time texts, files and line splitting.
#include <iconv.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysinfo.h>
#include <sys/time.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system/sysutil.h"
#include "platform/platform.h"
#include "vboard/board.h"

namespace {

// Each test program gets its own board root in the build tree.
const bool kBoardRoot = [] {
    // The build directory comes from the environment, and without it the board root is left as it
    // was. Forcing TZ to UTC0 and calling tzset makes local time equal UTC, so the local-time
    // texts below line up with the utc() helper, which uses timegm.
    const char* b = getenv("TARKA_BUILD_DIR");
    if (b) vboard::set_root(std::string(b) + "/board-roots/sysutil_test");
    setenv("TZ", "UTC0", 1);
    tzset();
    return true;
}();

// This is the host wall clock in microseconds. set_board_time subtracts it to get the board's
// offset from the host.
int64_t host_now_us() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Puts the board clock a tenth of a second past t, so a test reads t for the
// next 900 ms.
void set_board_time(time_t t) {
    // Example: t = 1000 s with the host at 400 s gives an offset of 1000e6 + 1e5 − 400e6 = 600.1e6
    // µs, so the board reads 1000.1 s.
    vboard::set_clock_offset_us(static_cast<int64_t>(t) * 1000000 + 100000 - host_now_us());
}

// tm_year counts from 1900 and tm_mon from 0, so utc(2024, 5, 6, …) sets tm_year 124 and tm_mon 4.
// timegm ignores TZ.
time_t utc(int y, int mo, int d, int h, int mi, int s) {
    struct tm tmv = {};
    tmv.tm_year = y - 1900;
    tmv.tm_mon = mo - 1;
    tmv.tm_mday = d;
    tmv.tm_hour = h;
    tmv.tm_min = mi;
    tmv.tm_sec = s;
    return timegm(&tmv);
}

// The input is copied because iconv advances a non-const pointer. The output goes into a 64-byte
// stack buffer. Any failure, including output longer than 64 bytes, gives an empty string, so this
// only suits short texts such as the weekday names.
std::string to_gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    std::string in = utf8;
    char out[64];
    char* ip = &in[0];
    char* op = out;
    size_t il = in.size(), ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // The converted bytes run from out up to op, where iconv left the output pointer.
    return r == static_cast<size_t>(-1) ? "" : std::string(out, op);
}

TEST(CpuTimes, ParserTakesSixtyFourBitCounters) {
    // Host counters pass 2^31 (and on big machines 2^32).
    const char* text =
        "cpu  5000000000 10 4294967296 9000000000 3 2 1 0 0 0\n"
        "cpu0 1 2 3 4 5 6 7 0 0 0\n";
    // Only the line starting "cpu " is read; "cpu0" is ignored. Idle is the fourth field alone,
    // and busy is the sum of every other field. Here the trailing zeros add nothing to busy.
    int64_t busy = -1, idle = -1;
    ASSERT_TRUE(parse_cpu_times(text, &busy, &idle));
    EXPECT_EQ(busy, 5000000000LL + 10 + 4294967296LL + 3 + 2 + 1);
    EXPECT_EQ(idle, 9000000000LL);
}

TEST(CpuTimes, MissingCountersCountAsZeroAndNoCpuWritesNothing) {
    int64_t busy = -1, idle = -1;
    // With only two counters present, busy is 7 + 8 = 15 and the missing fourth field makes idle
    // 0.
    ASSERT_TRUE(parse_cpu_times("cpu 7 8", &busy, &idle));
    EXPECT_EQ(busy, 15);
    EXPECT_EQ(idle, 0);
    busy = idle = -1;
    // A text with no cpu line returns false and leaves both outputs untouched, so a caller keeps
    // its earlier values.
    EXPECT_FALSE(parse_cpu_times("intr 1 2 3", &busy, &idle));
    EXPECT_EQ(busy, -1);
    EXPECT_EQ(idle, -1);
}

TEST(CpuTimes, HostSampleThroughTheSeam) {
    int64_t busy = 0, idle = 0;
    // These are real host figures, and any running host has spent jiffies both busy and idle.
    read_cpu_times(&busy, &idle);
    EXPECT_GT(busy, 0);
    EXPECT_GT(idle, 0);
}

TEST(CpuUsage, FirstSampleOnlyStoresThenPercentOfDelta) {
    // Deltas across the 2^32 boundary must not wrap.
    const int64_t base = 4294967000LL;
    // The arguments are busy then idle totals. With no earlier sample there is no delta yet, so
    // usage stays 0.
    cpu_usage_feed(base, base);
    EXPECT_EQ(cpu_usage(), 0);
    cpu_usage_feed(base + 300, base + 700);  // 300 busy of 1000
    EXPECT_EQ(cpu_usage(), 30);
    // A zero total delta keeps the previous percentage instead of dividing by zero.
    cpu_usage_feed(base + 300, base + 700);  // no jiffy passed: unchanged
    EXPECT_EQ(cpu_usage(), 30);
    // The deltas are busy 2 and idle 1, so 2 × 100 / 3 = 66.67, which truncates to 66.
    cpu_usage_feed(base + 300 + 2, base + 700 + 1);  // 2 of 3: truncates
    EXPECT_EQ(cpu_usage(), 66);
    // This reads the real host counters, so the delta from the fake totals above is arbitrary.
    // Only the lower bound is checked.
    cpu_usage_update();  // a real sample after a fake one must not crash or go wild
    EXPECT_GE(cpu_usage(), -100);
}

TEST(Meminfo, TotalMatchesTheKernel) {
    uint32_t free_kb = 0, total_kb = 0;
    read_meminfo(&free_kb, &total_kb);
    struct sysinfo si;
    ASSERT_EQ(sysinfo(&si), 0);
    // The kernel reports RAM in mem_unit-sized blocks, so the total in KiB is totalram × mem_unit
    // / 1024.
    const uint64_t kernel_total_kb = static_cast<uint64_t>(si.totalram) * si.mem_unit / 1024;
    EXPECT_EQ(total_kb, kernel_total_kb);
    EXPECT_GT(free_kb, 0u);
    EXPECT_LE(free_kb, total_kb);
}

// The text is the run time laid out as a date past 1970-01-01, with year − 1970, month − 1 and day
// − 1. For example, 40 days lands on 1970-02-10, giving "0000-01-09". 365 days lands on
// 1971-01-01, giving "0001-00-00".
TEST(Uptime, TextsCountCalendarFieldsFrom1970) {
    struct row {
        time_t run;
        const char* text;
    };
    const row rows[] = {
        {0, "0000-00-00 00:00:00"},
        {86400 + 2 * 3600 + 3 * 60 + 4, "0000-00-01 02:03:04"},
        {40 * 86400, "0000-01-09 00:00:00"},
        {365 * 86400 + 59, "0001-00-00 00:00:59"},
    };
    const time_t start = utc(2024, 5, 6, 7, 8, 9);
    for (const row& r : rows) {
        // Each row marks a fresh start. mark_start_time returns the board time it records, and
        // start_time reads it back.
        set_board_time(start);
        EXPECT_EQ(mark_start_time(), start);
        EXPECT_EQ(start_time(), start);
        set_board_time(start + r.run);
        EXPECT_STREQ(uptime_text(), r.text);
        EXPECT_EQ(uptime_s(), static_cast<int32_t>(r.run));
    }
    vboard::set_clock_offset_us(0);
}

// Any board time before 2018-06-01 00:00 UTC gives −1. After that the result is the minutes since
// midnight, for example 10:30 → 630 and 23:59 → 1439.
TEST(Clock, MinuteOfDayIsMinusOneUntilJune2018) {
    struct row {
        time_t when;
        int minute;
    };
    const row rows[] = {
        {utc(2018, 3, 22, 22, 22, 22), -1},  // the floor date set at start
        {utc(2018, 5, 31, 23, 59, 0), -1},
        {utc(2018, 6, 1, 23, 59, 0), 1439},
        {utc(2018, 6, 1, 0, 0, 0), 0},
        {utc(2017, 12, 31, 12, 0, 0), -1},
        {utc(2019, 1, 1, 10, 30, 0), 630},
    };
    for (const row& r : rows) {
        set_board_time(r.when);
        EXPECT_EQ(minute_of_day(), r.minute) << r.when;
    }
    vboard::set_clock_offset_us(0);
}

TEST(Clock, DateSetThroughTheCommandSeamReachesMinuteOfDay) {
    // The date command goes through the command seam and moves the board clock rather than the
    // host's, so minute_of_day follows it. The offset is reset at the end.
    plat_system("date -s 2018.06.01-23:59:00");
    EXPECT_EQ(minute_of_day(), 1439);
    plat_system("date -s 2018.05.31-23:59:00");
    EXPECT_EQ(minute_of_day(), -1);
    vboard::set_clock_offset_us(0);
}

TEST(Clock, LocalTimeTexts) {
    set_board_time(utc(2024, 5, 6, 7, 8, 9));  // a Monday
    EXPECT_STREQ(local_time_text(), "2024-05-06 07:08:09");
    EXPECT_STREQ(local_clock_text(), "07:08:09");
    // The GBK weekday name sits between the date and the clock. It is built with to_gbk because
    // this source file is UTF-8.
    EXPECT_EQ(std::string(local_time_weekday_text()), "2024-05-06 " + to_gbk("星期一") + " 07:08:09");
    vboard::set_clock_offset_us(0);
}

TEST(Clock, LocalTimeTextBelongsToItsCaller) {
    // The overlay renderer (main thread) and the status page (web thread) both
    // call it; one thread's call must not rewrite the other's text.
    set_board_time(utc(2020, 1, 2, 3, 4, 5));
    // mine is held across the other thread's call. If both threads shared one buffer, it would
    // read the 2021 text afterwards.
    const char* mine = local_time_text();
    std::thread other([] {
        set_board_time(utc(2021, 6, 7, 8, 9, 10));
        EXPECT_STREQ(local_time_text(), "2021-06-07 08:09:10");
    });
    other.join();
    EXPECT_STREQ(mine, "2020-01-02 03:04:05");
    vboard::set_clock_offset_us(0);
}

TEST(Weekday, GbkNamesMatchIconv) {
    EXPECT_EQ(std::string(weekday_name(1)), "\xd0\xc7\xc6\xda\xd2\xbb");
    const char* utf8[7] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
    // Index 0 is Sunday. Out-of-range indexes such as −1, 7 and 100 all fall back to Sunday's
    // name.
    for (int d = 0; d < 7; ++d) EXPECT_EQ(std::string(weekday_name(d)), to_gbk(utf8[d])) << d;
    for (int d : {-1, 7, 100}) EXPECT_EQ(std::string(weekday_name(d)), to_gbk("星期日")) << d;
}

// Lines end at "\n", and one "\r" right before the end is dropped, including the end of the input
// ("b\r" → "b"). An inner "\r" stays. A final newline adds no empty line, and empty input gives no
// lines. Length-driven splitting keeps NUL bytes inside a line.
TEST(SplitLines, Cases) {
    struct row {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const row rows[] = {
        {"a\r\n\r\nb\r", {"a", "", "b"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"", {}},
        {"x\n", {"x"}},
        {"a\rb\n", {"a\rb"}},
        {"\r\n", {""}},
        {"one\ntwo", {"one", "two"}},
        {std::string("z\0y\n", 4), {std::string("z\0y", 3)}},
    };
    for (const row& r : rows) {
        std::vector<std::string> got;
        split_lines(reinterpret_cast<const uint8_t*>(r.bytes.data()), static_cast<uint32_t>(r.bytes.size()), got);
        EXPECT_EQ(got, r.lines) << testing::PrintToString(r.bytes);
    }
    std::vector<std::string> kept = {"old"};
    const char more[] = "new\n";
    // New lines are appended after what the vector already holds.
    split_lines(reinterpret_cast<const uint8_t*>(more), 4, kept);
    EXPECT_EQ(kept, (std::vector<std::string>{"old", "new"}));
}

TEST(Files, WholeFileByteForByte) {
    // The sizes sit around 1024-byte multiples, plus empty. i × 7 wraps as a char, giving a zero
    // byte at every multiple of 256.
    for (size_t size : {size_t(0), size_t(1023), size_t(1024), size_t(2048), size_t(3001)}) {
        std::string data;
        for (size_t i = 0; i < size; ++i) data += static_cast<char>(i * 7);  // includes zero bytes
        FILE* f = plat_fopen("/tmp/file_to_string.bin", "wb");
        ASSERT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        EXPECT_EQ(file_to_string("/tmp/file_to_string.bin"), data) << size;
    }
    // A missing file gives the same empty string as an empty file.
    EXPECT_EQ(file_to_string("/tmp/no-such-file"), "");
}

TEST(Files, ExeDirIsTheDeviceFolder) {
    EXPECT_EQ(read_exe_dir(), "/tmp/");
    EXPECT_EQ(exe_dir(), "/tmp/");
}

}  // namespace

namespace {

TEST(CommandOutput, CaptureAppendsEveryReadOfTheOutput) {
    // Longer than several 1024-byte reads, with a NUL inside: nothing is cut short.
    std::string big;
    for (int i = 0; i < 3000; ++i) big += static_cast<char>('a' + i % 26);
    big[1500] = '\0';
    // The board runs this lambda in place of any program named bigout and returns exit status 0
    // with the text. The lambda holds its own copy of big.
    vboard::register_command("bigout", [big](const std::vector<std::string>&, const std::string&) {
        return vboard::command_result{0, big};
    });
    std::string text = "before:";
    // The output is appended after "before:" and never replaces it.
    popen_capture("bigout -x", text);
    EXPECT_EQ(text, "before:" + big);
    // A program the board does not know writes nothing: the text stays.
    popen_capture("no_such_program", text);
    EXPECT_EQ(text, "before:" + big);
}

TEST(CommandOutput, ValueAfterKey) {
    struct row {
        const char* text;
        const char* key;
        const char* want;  // "<kept>" when the value must stay as it was
    } rows[] = {
        {"wpa_state=COMPLETED\nssid=x\n", "wpa_state=", "COMPLETED"},
        {"bssid=aa\nssid=net\n", "\nssid=", "net"},
        {"a=1\na=2\n", "a=", "1"},                 // the first occurrence counts
        {"k=\n", "k=", ""},                        // empty value
        {"k=v\r\n", "k=", "v\r"},                  // only "\n" ends the value
        {"k=tail-without-newline", "k=", "<kept>"},
        {"other=1\n", "k=", "<kept>"},
        {"", "k=", "<kept>"},
    };
    for (const row& r : rows) {
        std::string v = "<kept>";
        // value_after takes the text from the first match of the key up to the next "\n". If the
        // key is missing or no "\n" follows, v keeps its value. A key of "\nssid=" skips "bssid=".
        value_after(r.text, r.key, v);
        EXPECT_EQ(v, r.want) << r.text;
    }
}

}  // namespace
