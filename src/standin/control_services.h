// Stand-ins for the device control plane services that start-up calls, until
// that subsystem lands.
#pragma once

#include <cstdint>

#include "control/clock_ntp.h"
#include "control/ping_status.h"

void storage_init();
void tty_hook_noop();
struct usb_monitor {
    static void start();
};
void discover_start();
// Recording: the recording controller takes these on its next pass (recorded).
void record_request(uint32_t on);
void disk_request(uint32_t mount);
void broadcast_start();
struct g4_modem {
    static void start();
    // The modem has a data connection.
    static bool online();
    // The timer's five-second status queries, in turn (recorded).
    static void query_connection();
    static void query_signal();
};
