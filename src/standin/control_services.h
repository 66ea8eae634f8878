// Stand-ins for the device control plane services that start-up calls, until
// that subsystem lands.
#pragma once

void apply_time_zone();
void init_clock();
void storage_init();
void tty_hook_noop();
struct usb_monitor {
    static void start();
};
void eth0_apply();
void ntp_start();
void route_check_start();
void discover_start();
void broadcast_start();
struct g4_modem {
    static void start();
    // The modem has a data connection.
    static bool online();
};
