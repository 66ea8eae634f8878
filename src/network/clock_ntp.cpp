#include "network/clock_ntp.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include <sstream>

#include "config/net_text.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "platform/platform.h"

namespace {

constexpr unsigned long kRtcReadTime = _IOR('p', 9, rtc_time);
constexpr unsigned long kRtcSetTime = _IOW('p', 10, rtc_time);
const char kRtcPath[] = "/dev/vx_rtc";

// Opens the clock, issues one command, closes: 0, -1 when it cannot be opened,
// -2 when the command failed.
int rtc_command(unsigned long request, rtc_time* t, const char* failure) {
    int fd = plat_open(kRtcPath, O_RDWR);
    if (fd < 0) {
        printf("open %s failed\n", kRtcPath);
        return -1;
    }
    int r = plat_ioctl(fd, request, t);
    if (r < 0) printf("%s\n", failure);
    plat_close(fd);
    return r < 0 ? -2 : 0;
}

}  // namespace

std::string time_zone_text() {
    int32_t zone;
    {
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        zone = g_settings.time_zone;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "ABC%d\n", -zone);
    return buf;
}

void apply_time_zone() {
    const std::string text = time_zone_text();
    if (file_to_string("/etc/TZ") != text) {
        printf("%s", text.c_str());
        if (FILE* f = plat_fopen("/etc/TZ", "w")) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
    }
    // The C library here does not read "/etc/TZ": give the zone to the process.
    setenv("TZ", text.substr(0, text.size() - 1).c_str(), 1);
    tzset();
}

int rtc_read(rtc_time& t) {
    int r = rtc_command(kRtcReadTime, &t, "ioctl: VX_RTC_RD_TIME failed");
    return r == 0 ? 0 : -1;
}

int rtc_write(const rtc_time& t) {
    rtc_time copy = t;
    // A failed command still counts as written: the system clock is set anyway.
    return rtc_command(kRtcSetTime, &copy, "ioctl: VX_RTC_SET_TIME failed") == -1 ? -1 : 0;
}

int set_date(const rtc_time& t) {
    if (t.year < 2018) return 0;
    char cmd[64];
    snprintf(cmd, sizeof cmd, "date -s %04d.%02d.%02d-%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
             t.second);
    printf("%s\n", cmd);
    return plat_system(cmd);
}

int init_clock() {
    const char* floor = "date -s 2018.03.22-22:22:22";
    printf("%s\n", floor);
    plat_system(floor);
    rtc_time t = {};
    const int r = rtc_command(kRtcReadTime, &t, "ioctl: VX_RTC_RD_TIME failed");
    if (r == -1) return -1;
    if (r != 0) return 0;  // the floor date stays
    set_date(t);
    return 0;
}

void set_clock(time_t t) {
    struct tm tmv;
    localtime_r(&t, &tmv);
    rtc_time r = {tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, 0};
    rtc_write(r);
    set_date(r);
}

int ntpd_pid_from_ps(const std::string& ps_text) {
    std::istringstream lines(ps_text);
    std::string line;
    while (std::getline(lines, line)) {
        // PID USER VSZ STAT COMMAND...: the fifth word is the program.
        std::istringstream words(line);
        std::string pid, user, vsz, stat, command;
        if (!(words >> pid >> user >> vsz >> stat >> command)) continue;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        size_t slash = command.rfind('/');
        if (command.substr(slash == std::string::npos ? 0 : slash + 1) != "ntpd") continue;
        return atoi(pid.c_str());
    }
    return -1;
}

void ntp_kill() {
    std::string ps;
    popen_capture("ps | grep 'ntpd' | grep -v 'grep'", ps);
    printf("ps_result:\n%s\n", ps.c_str());
    // Only the daemon itself: an editor on its configuration or ntpdate may be
    // listed first.
    int pid = ntpd_pid_from_ps(ps);
    if (pid <= 0) return;
    char cmd[32];
    snprintf(cmd, sizeof cmd, "kill -9 %d", pid);
    printf("%s\n", cmd);
    plat_system(cmd);
}

void ntp_start() {
    std::string server;
    uint32_t enable;
    {
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        enable = g_settings.ntp_enable;
        server = g_settings.ntp_server;
    }
    if (!enable) return;
    ntp_kill();
    // The name goes to the daemon as one word, never through a shell.
    if (!ntp_server_ok(server)) {
        printf("ntp server refused: %s\n", server.c_str());
        return;
    }
    const char* argv[] = {"ntpd", "-p", server.c_str(), nullptr};
    plat_run(argv, 0, nullptr, 0);
}
