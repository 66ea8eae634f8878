// Stand-ins for the device control plane's start-up pieces. Only the clock's floor
// date is set, through the command seam as on the device; everything else waits
// for that subsystem. The timer's periodic calls record themselves.
#include <stdio.h>

#include "platform/platform.h"
#include "standin/call_record.h"
#include "standin/control_services.h"

void apply_time_zone() { standin_record("apply_time_zone"); }

void init_clock() {
    const char* cmd = "date -s 2018.03.22-22:22:22";
    printf("%s\n", cmd);
    plat_system(cmd);
}

void ntp_start() { standin_record("ntp_start"); }
void set_clock(uint32_t seconds) { standin_record("set_clock", seconds); }
void ping_status::start() { standin_record("ping_status::start"); }
