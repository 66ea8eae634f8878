// The hot-plug monitor: reads the kernel's uevents and queues a disk event
// for the recording controller when the USB disk or the SD card comes or goes.
#pragma once

#include <atomic>
#include <thread>

struct usb_monitor {
    // Creates the monitor and starts its thread; once, from start-up.
    static void start();
    // A uevent's text (up to its first zero byte): 1 with added and kind
    // filled for a whole disk's add or remove, 0 for anything else.
    static int parse(const char* text, int& added, int& kind);
    // A bound uevent socket, or -1 (printed).
    static int open_socket();
    // Receives one message and queues its event; the recv result.
    static long receive_once(int fd);

    void run();
    std::atomic<bool> running{true};
    std::thread thread;
};
