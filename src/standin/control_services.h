// Stand-ins for the device control plane services that start-up calls, until
// that subsystem lands.
#pragma once

#include <cstdint>

void apply_time_zone();
void init_clock();
void tty_hook_noop();
void ntp_start();
void discover_start();
// Clock, time zone and NTP: sets the clock to `seconds` since 1970 (recorded).
void set_clock(uint32_t seconds);
void broadcast_start();
struct g4_modem {
    static void start();
    // The modem has a data connection.
    static bool online();
    // The timer's five-second status queries, in turn (recorded).
    static void query_connection();
    static void query_signal();
};
// Reachability pinger: one probe at a time (recorded).
struct ping_status {
    static void start();
};
