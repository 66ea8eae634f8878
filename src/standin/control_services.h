// Stand-ins for the device control plane services that start-up calls, until
// that subsystem lands.
#pragma once

#include <cstdint>

#include "control/g4_modem.h"
#include "control/tty.h"

void apply_time_zone();
void init_clock();
void ntp_start();
// Clock, time zone and NTP: sets the clock to `seconds` since 1970 (recorded).
void set_clock(uint32_t seconds);
// Reachability pinger: one probe at a time (recorded).
struct ping_status {
    static void start();
};
