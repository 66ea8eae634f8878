// Input receivers: the PCM1865 input selection through the HDMI or SDI receiver
// driver, and the monitor thread that applies the receivers' format reports
// (netlink protocol 21) to the capture settings and restarts the group. A
// byte-stream form of the report for group 0 is kept beside it; nothing feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The report after the 16-byte netlink header.
struct input_format_report {
    uint32_t port;        // 0..3; group = 3 - port
    uint32_t width;
    uint32_t height;
    uint32_t frame_rate;
    uint32_t interlaced;  // written by the handler
    uint32_t spare;
    uint32_t audio_rate;
};
static_assert(sizeof(input_format_report) == 28, "format report is 28 bytes");

// Programs the converter's inputs from groups 0 and 1's `aenc_input`; 0, or -1
// when no receiver node opens.
int receiver_audio_select();

class it66021_monitor {
public:
    // Starts the process's monitor thread, then selects the audio inputs (its result).
    static int start();

    // The pause after a failed socket, bind or receive (1 s; tests replace it).
    std::function<void()> pause = [] { defaults_pause(); };

    // The thread body: socket, bind, then receive and apply forever.
    void run();
    // One receive on the bound socket: applies a whole report, pauses after a
    // failed receive. False when the receive failed.
    bool receive_once();
    // Opens and binds the socket (one try); false after the failure's pause.
    bool connect_once();
    // Applies one report.
    void on_report(input_format_report report);

    int fd() const { return fd_; }

private:
    static void defaults_pause();
    bool same_as_last(int group, const input_format_report& r) const;

    int fd_ = -1;
    bool have_last_[4] = {};
    input_format_report last_[4] = {};  // the last report applied, after rounding
};

// Byte-stream variant (group 0): bytes up to '#' form one report.
void input_status_byte(uint8_t byte);
void input_status_parse(const std::string& bytes);
void on_input_format(int width, int height, int frame_rate);
