// What delivery hands to, or asks of, the services above it: the web server's
// stream clients, the recorder, the software audio encoders and the 4G modem.
// Each service fills its entries from its own source when the service is part
// of the program (a registration run at process start, before any thread);
// an entry left empty is skipped, or answers as that service does before it
// has ever started.
#pragma once

#include <cstdint>

#include "buffers/shared_buffer.h"

// What each group's software encoders produce now, for the outputs that must
// declare it (muxer slots) and for tests.
struct audio_group_output {
    struct stream {
        int codec;             // -1 when nothing opened
        uint32_t sample_rate;  // Hz
        int channels;
    };
    stream first;   // the group's codec, as opened
    stream flv;     // what the FLV-based outputs get (the second encoder when used)
    bool second_used;
};

struct delivery_outlets {
    // The web server's stream clients.
    void (*web_ts)(int stream, const uint8_t* data, uint32_t length) = nullptr;
    void (*web_private)(int stream, const uint8_t* data, uint32_t length) = nullptr;
    void (*web_mjpeg)(int stream, const uint8_t* data, uint32_t length) = nullptr;
    void (*web_flv)(int stream, const uint8_t* data, uint32_t length, int32_t piece_type) = nullptr;
    void (*web_hls_segment)(int stream, const dizu::shared_buffer& segment) = nullptr;
    // The recorder: stream 0's TS (data null or length 0 ends a file), a pending
    // stop taken once, and the stop carried out between two pictures.
    void (*record_ts)(int stream, const uint8_t* data, uint32_t length) = nullptr;
    bool (*record_stop_take)() = nullptr;
    void (*record_stop_now)() = nullptr;
    // The software audio encoders' output of a group.
    audio_group_output (*audio_output)(int group) = nullptr;
    // The 4G modem's link.
    bool (*modem_online)() = nullptr;
};

delivery_outlets& outlets();

// The audio encoders' output of a group; nothing opened without the encoders.
audio_group_output audio_output_of_group(int group);
// The modem's link is up; false without the modem.
bool modem_link_online();
// A recording stop is pending (taken once); false without the recorder.
bool record_stop_pending();
