// Session announcements (SAP, RFC 2974) of the streams sent to a multicast
// address: one packet with a session description per stream, to 224.2.127.254
// port 9875. The media loop marks them for rebuilding at every pipeline start;
// the timer thread sends them every 5 seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "buffers/shared_buffer.h"

class sap_announcer {
public:
    static const int first_version = 100;

    // Main thread, at every pipeline start.
    static void start();
    // Timer thread only; nothing is sent before the first start.
    static void send();

    static sap_announcer& instance();
    ~sap_announcer();
    int socket() const { return socket_; }
    int version() const { return version_; }

    // Test seam: runs at every rebuild, after the mark was taken.
    static void set_build_hook(std::function<void()> hook);

private:
    sap_announcer();
    dizu::shared_buffer announcements_[16];
    int socket_ = -1;
    uint32_t address_ = 0;  // network order
    uint16_t port_ = 0;     // network order
    std::atomic<uint8_t> rebuild_{1};
    int version_ = first_version;
};

// The session description of stream 4 * group + index; empty without multicast output.
std::string sap_build_sdp(int version, int group, int index);
// The SAP packet carrying it (announce 0 would set the deletion bit); empty with it.
dizu::shared_buffer sap_build_packet(int version, int group, int index, int announce);
