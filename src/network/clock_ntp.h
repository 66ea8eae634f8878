// The appliance's clocks: the zone file, the system clock's floor date and the
// hardware clock ("/dev/vx_rtc", local time), and the NTP daemon.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The hardware clock driver's record: seven 32-bit words.
struct rtc_time {
    int32_t year;     // four digits
    int32_t month;    // 1-12
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t weekday;  // written as 0
};
static_assert(sizeof(rtc_time) == 28, "rtc_time is 28 bytes");
static_assert(offsetof(rtc_time, weekday) == 24, "rtc_time weekday offset");

// "ABC%d\n" with -time_zone (8 gives "ABC-8\n").
std::string time_zone_text();
// Rewrites "/etc/TZ" when it differs from time_zone_text(), and always applies
// the zone to this process.
void apply_time_zone();
// Floor date, then the hardware clock's time; -1 when the clock cannot be opened.
int init_clock();
// Both clocks to the local time of `t`; before 2018 only the hardware clock.
void set_clock(time_t t);
// "date -s" with the record when its year is 2018 or later; the command's
// result, 0 when nothing ran.
int set_date(const rtc_time& t);
int rtc_read(rtc_time& t);
int rtc_write(const rtc_time& t);
// When ntp_enable is set: ends a running ntpd and starts a new one.
void ntp_start();
// Ends the first listed process whose program is ntpd.
void ntp_kill();
// The pid of the first "ps" line whose command word is the program ntpd; -1
// when none is listed.
int ntpd_pid_from_ps(const std::string& ps_text);
