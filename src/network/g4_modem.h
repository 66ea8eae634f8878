// The USB 4G modem: brought up once at start (IMEI, APN, dial, interface up, DHCP
// client), then watched through the AT line's reader, which turns the modem's
// answers into a small state record that the status page and the muxers read.
#pragma once

#include <stdint.h>

#include <string>

struct g4_modem {
    // "/dev/ttyUSB0" opens.
    static bool device_present();
    static void start();
    // The timer's periodic queries; nothing while g4_enable is 0.
    static void query_signal();
    static void query_connection();
    static void dial();
    // mode is left as it is until the modem reported one.
    static void get_status(std::string& mode, uint32_t& signal, uint32_t& link_state, uint32_t& online_seconds,
                           uint32_t& cme_error);
    static std::string imei();
    // Link state 1.
    static bool online();

    // Receive path, in the reader thread.
    static void on_byte(uint8_t byte);
    static void on_line(const char* text);
    static void on_hcsq(const char* text);
    static void on_ndisstatqry(const char* text);
    static void on_cme_error(const char* text);

    // Start's steps: the IMEI digits ("" when the port fails or stays silent) and
    // the three PDP contexts on "/dev/ttyUSB2".
    static std::string read_imei();
    static void set_apn(const std::string& apn);
    // The dial command for the current settings.
    static std::string dial_command();

    // Tests: the state back to its zero values, the line dropped; the monotonic
    // clock of the online time (nullptr: steady_clock).
    static void reset_for_tests();
    static void set_clock_for_tests(int64_t (*now_ms)());
};
