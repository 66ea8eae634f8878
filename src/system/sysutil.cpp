/*
 * Small system helpers. They sample CPU load from successive /proc/stat readings and read memory
 * figures from /proc/meminfo. They also track process start time and uptime, format local time,
 * and find the executable's directory. Others read files and command output, split lines, and stop
 * Wi-Fi before a delayed reboot. The text functions return thread_local buffers, valid until the
 * same function runs again on the same thread. cpu_usage_update() is meant for one periodic
 * thread, while cpu_usage() reads the last percentage from any thread.
 */
#include "system/sysutil.h"

#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace {

// CPU sample state: written by the timer thread only, the load read by the web
// event thread.
int64_t g_cpu_prev_busy = 0;
// A zero previous busy count stands for no sample yet.
int64_t g_cpu_prev_idle = 0;
std::atomic<int32_t> g_cpu_usage_pct{0};

std::atomic<time_t> g_process_start_time{0};

constexpr const char kZeroDateTime[] = "0000-00-00 00:00:00";

bool local_now(struct tm* out) {
    time_t now = plat_time(nullptr);
    return localtime_r(&now, out) != nullptr;
}

}  // namespace

// ---- CPU and memory -----------------------------------------------------------

bool parse_cpu_times(const char* text, int64_t* busy, int64_t* idle) {
    // "cpu" may appear anywhere, but fields are read from the start of the text: the aggregate
    // line's user, nice, system, idle, iowait, irq and softirq. Fields not found stay 0, and the
    // result is true even when sscanf matched nothing.
    if (!text || !strstr(text, "cpu")) return false;
    char name[256];
    int64_t c[7] = {0, 0, 0, 0, 0, 0, 0};
    sscanf(text, "%255s %" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64, name,
           &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]);
    *idle = c[3];
    *busy = c[0] + c[1] + c[2] + c[4] + c[5] + c[6];
    return true;
}

void read_cpu_times(int64_t* busy, int64_t* idle) {
    FILE* f = plat_fopen("/proc/stat", "r");
    if (!f) return;
    char buf[256];
    // Only the first 255 bytes, enough for the first line. If the open fails, both outputs keep
    // the values the caller gave them.
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    buf[n] = 0;
    fclose(f);
    int64_t b = 0;
    if (!parse_cpu_times(buf, &b, idle)) b = 0;
    *busy = b;
}

void cpu_usage_feed(int64_t busy, int64_t idle) {
    // The first sample only primes the previous counts and leaves the percentage at its last
    // value.
    if (g_cpu_prev_busy == 0) {
        g_cpu_prev_busy = busy;
        g_cpu_prev_idle = idle;
        return;
    }
    // Example: busy goes from 1000 to 1300 and idle from 5000 to 5700, so d_busy is 300 and
    // d_total is 1000, giving 30%.
    const int64_t d_busy = busy - g_cpu_prev_busy;
    const int64_t d_total = (idle - g_cpu_prev_idle) + d_busy;
    // An unchanged total keeps the last percentage and avoids dividing by zero.
    if (d_total != 0) g_cpu_usage_pct.store(static_cast<int32_t>(d_busy * 100 / d_total));
    g_cpu_prev_busy = busy;
    g_cpu_prev_idle = idle;
}

void cpu_usage_update() {
    int64_t busy = 0, idle = 0;
    read_cpu_times(&busy, &idle);
    cpu_usage_feed(busy, idle);
}

int32_t cpu_usage() { return g_cpu_usage_pct.load(); }

void read_meminfo(uint32_t* free_kb, uint32_t* total_kb) {
    FILE* f = plat_fopen("/proc/meminfo", "r");
    if (!f) return;
    // Only the first five lines are read: the first line's number becomes the total and the third
    // line's the free figure, in the file's kB.
    for (int i = 0; i < 5; ++i) {
        char line[256];
        if (!fgets(line, sizeof line, f)) break;
        char name[256] = "", unit[256] = "";
        unsigned number = 0;
        sscanf(line, "%255s %u %255s", name, &number, unit);
        if (i == 0) *total_kb = number;
        if (i == 2) *free_kb = number;
    }
    fclose(f);
}

// ---- time -----------------------------------------------------------------------

time_t mark_start_time() {
    time_t now = plat_time(nullptr);
    g_process_start_time.store(now);
    return now;
}

time_t start_time() { return g_process_start_time.load(); }

// Seconds since mark_start_time; before that call, the whole current time.
int32_t uptime_s() { return static_cast<int32_t>(plat_time(nullptr) - g_process_start_time.load()); }

const char* uptime_text() {
    thread_local char buf[64];
    time_t t = plat_time(nullptr) - g_process_start_time.load();
    struct tm tmv;
    if (!gmtime_r(&t, &tmv)) {
        snprintf(buf, sizeof buf, "%s", kZeroDateTime);
        return buf;
    }
    // The elapsed time is printed as a date counted from the epoch. Example: 90061 s is 1970-01-02
    // 01:01:01, printed as 0000-00-01 01:01:01, that is years, months and days elapsed.
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tmv.tm_year - 70, tmv.tm_mon, tmv.tm_mday - 1,
             tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

const char* local_time_text() {
    thread_local char buf[64];
    struct tm tmv;
    if (!local_now(&tmv)) {
        snprintf(buf, sizeof buf, "%s", kZeroDateTime);
        return buf;
    }
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
             tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

const char* local_time_weekday_text() {
    thread_local char buf[80];
    struct tm tmv;
    if (!local_now(&tmv)) {
        snprintf(buf, sizeof buf, "%s", kZeroDateTime);
        return buf;
    }
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %s %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
             weekday_name(tmv.tm_wday), tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

const char* local_clock_text() {
    thread_local char buf[32];
    struct tm tmv;
    if (!local_now(&tmv)) {
        snprintf(buf, sizeof buf, "00:00:00");
        return buf;
    }
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

// The overlay font and the web pages use GBK.
const char* weekday_name(int wday) {
    static const char* const names[7] = {
        "\xd0\xc7\xc6\xda\xc8\xd5",  // Sunday
        "\xd0\xc7\xc6\xda\xd2\xbb",  // Monday
        "\xd0\xc7\xc6\xda\xb6\xfe",  // Tuesday
        "\xd0\xc7\xc6\xda\xc8\xfd",  // Wednesday
        "\xd0\xc7\xc6\xda\xcb\xc4",  // Thursday
        "\xd0\xc7\xc6\xda\xce\xe5",  // Friday
        "\xd0\xc7\xc6\xda\xc1\xf9",  // Saturday
    };
    // Indexes 1 to 6 pick their own entry; 0 and anything out of range give names[0].
    return (wday >= 1 && wday <= 6) ? names[wday] : names[0];
}

// The clock starts at a floor date in March 2018 until a real time is set.
int minute_of_day() {
    struct tm tmv;
    if (!local_now(&tmv)) return -1;
    const int year = tmv.tm_year + 1900;
    // Any year before 2018, or January to May 2018 (tm_mon 0 to 4), gives -1.
    if (year < 2018 || (year == 2018 && tmv.tm_mon < 5)) return -1;
    return tmv.tm_hour * 60 + tmv.tm_min;
}

// ---- files --------------------------------------------------------------------

std::string read_exe_dir() {
    char buf[1024];
    ssize_t n = plat_readlink("/proc/self/exe", buf, sizeof buf);
    // A link that fills the whole buffer may be cut off, so it counts as a failure.
    if (n < 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::string();
    buf[n] = 0;
    std::string path(buf);
    size_t slash = path.rfind('/');
    // Keeps the trailing slash: "/opt/app/bin" gives "/opt/app/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string exe_dir() {
    static std::mutex m;
    static std::string cached;
    std::lock_guard<std::mutex> lk(m);
    // Only a successful read is cached. A failure is retried on the next call and answered with
    // the working directory, which has no trailing slash.
    if (cached.empty()) cached = read_exe_dir();
    if (cached.empty()) {
        printf("get_exe_path err\n");
        char cwd[512];
        return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
    }
    return cached;
}

std::string file_to_string(const char* path) {
    std::string out;
    FILE* f = plat_fopen(path, "rb");
    if (!f) return out;
    char buf[1024];
    for (;;) {
        size_t n = fread(buf, 1, sizeof buf, f);
        out.append(buf, n);
        // A short read ends the loop, whether at end of file or on an error.
        if (n < sizeof buf) break;
    }
    fclose(f);
    return out;
}

void split_lines(const uint8_t* bytes, uint32_t count, std::vector<std::string>& lines) {
    uint32_t start = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes[i] != '\n') continue;
        uint32_t end = i;
        // One '\r' before '\n' is dropped, and empty lines are kept: "a\r\n\nb" gives "a", "" and
        // "b". Lines are added after whatever the vector already holds.
        if (end > start && bytes[end - 1] == '\r') --end;
        lines.emplace_back(reinterpret_cast<const char*>(bytes + start), end - start);
        start = i + 1;
    }
    // A last line without '\n' is still kept.
    if (start < count) {
        uint32_t end = count;
        if (bytes[end - 1] == '\r') --end;
        lines.emplace_back(reinterpret_cast<const char*>(bytes + start), end - start);
    }
}

// ---- device control -----------------------------------------------------------

void popen_capture(const std::string& command, std::string& text) {
    // Output is appended to text; if the command cannot start, text stays as it was.
    FILE* f = plat_popen(command.c_str(), "r");
    if (!f) return;
    char buf[1024];
    for (;;) {
        size_t n = fread(buf, 1, sizeof buf, f);
        if (n == 0) break;
        text.append(buf, n);
    }
    plat_pclose(f);
}

void value_after(const std::string& text, const std::string& key, std::string& value) {
    size_t at = text.find(key);
    if (at == std::string::npos) return;
    size_t start = at + key.size();
    size_t end = text.find('\n', start);
    // A key with no newline after it leaves value untouched. With "mode: ap\n" and key "mode: ",
    // value becomes "ap".
    if (end == std::string::npos) return;
    value = text.substr(start, end - start);
}

void stop_wifi_daemons() {
    plat_system("killall udhcpd");
    plat_system("killall hostapd");
    plat_system("killall wpa_supplicant");
    plat_system("rm /tmp/wlan0_dhcp_ip");
}

namespace {
void reboot_in(const char* command) {
    // The Wi-Fi daemons are stopped and the disk synced before the reboot command, which ends in
    // '&' so this call returns at once.
    stop_wifi_daemons();
    plat_system("sync");
    plat_system("ls /");
    plat_system(command);
}
}  // namespace

// The two differ only in the -d value passed to reboot, 2 against 6.
void reboot_soon() { reboot_in("reboot -f -d 2 &"); }
void reboot_later() { reboot_in("reboot -f -d 6 &"); }
