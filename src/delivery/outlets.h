// What delivery hands to, or asks of, the services above it: the web server's
// stream clients, the recorder, the software audio encoders and the 4G modem.
// Each service fills its entries from its own source when the service is part
// of the program (a registration run at process start, before any thread);
// an entry not filled answers as that service does before it has ever
// started (no clients, nothing recorded, nothing opened, link down).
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
    void (*web_ts)(int stream, const uint8_t* data, uint32_t length) = [](int, const uint8_t*, uint32_t) {};
    void (*web_private)(int stream, const uint8_t* data, uint32_t length) = [](int, const uint8_t*, uint32_t) {};
    void (*web_mjpeg)(int stream, const uint8_t* data, uint32_t length) = [](int, const uint8_t*, uint32_t) {};
    void (*web_flv)(int stream, const uint8_t* data, uint32_t length, int32_t piece_type) =
        [](int, const uint8_t*, uint32_t, int32_t) {};
    void (*web_hls_segment)(int stream, const dizu::shared_buffer& segment) = [](int, const dizu::shared_buffer&) {};
    // The recorder: stream 0's TS (data null or length 0 ends a file), a pending
    // stop taken once, and the stop carried out between two pictures.
    void (*record_ts)(int stream, const uint8_t* data, uint32_t length) = [](int, const uint8_t*, uint32_t) {};
    bool (*record_stop_take)() = [] { return false; };
    void (*record_stop_now)() = [] {};
    // The software audio encoders' output of a group: nothing opened.
    audio_group_output (*audio_output)(int group) = [](int) {
        const audio_group_output::stream none{-1, 0, 2};
        return audio_group_output{none, none, false};
    };
    // The capture pipeline's time-stamp clock now, in microseconds: unknown (-1).
    int64_t (*capture_clock_us)() = [] { return int64_t(-1); };
    // The 4G modem's link: down.
    bool (*modem_online)() = [] { return false; };
};

delivery_outlets& outlets();
