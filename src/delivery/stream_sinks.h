// Where the muxers' bytes leave delivery: TS to the web server's clients,
// mux_write_ts and the recorder; TS-over-RTP packets to mux_send_rtp; FLV pieces
// and HLS segments to the web server; MJPEG pictures to the web server's clients.
// Every call runs in the calling thread, without copying.
#pragma once

#include <cstdint>
#include <functional>

#include "buffers/shared_buffer.h"

// frame_type values of encoded_frame.
enum frame_type : int32_t {
    FRAME_P = 0,       // video frame without parameter sets
    FRAME_KEY = 1,     // whole access unit with its parameter sets
    FRAME_PARAMS = 2,  // the parameter sets alone, just before the type-1 call
    FRAME_AUDIO = 3,   // audio entry of the muxer manager's queues
    FRAME_JPEG = 10,   // one JPEG picture
};

void private_udp_sink(int stream, const uint8_t* data, uint32_t size);

// Tests may install recorders that see every call first.
void ts_sink(int stream, const uint8_t* data, uint32_t length);
void rtp_sink(int stream, const uint8_t* data, uint32_t length);
void flv_sink(int stream, const uint8_t* data, uint32_t length, int piece_type);
void hls_sink(int stream, const dizu::shared_buffer& segment);
void mjpeg_sink(int stream, const uint8_t* data, uint32_t length);
// A stream's publish state, passed on to the board hook.
void board_hook_push_state(int stream, int state);

struct delivery_recorders {
    // ts: web push_ts and disk_writer::push (data null marks a recording cut).
    std::function<void(int, const uint8_t*, uint32_t)> ts;
    std::function<void(int, const uint8_t*, uint32_t, int)> flv;
    std::function<void(int, const dizu::shared_buffer&)> hls;
    std::function<void(int, const uint8_t*, uint32_t)> rtp;
    std::function<void(int, int)> push_state;
};
// Set only while no stream is running.
delivery_recorders& delivery_recorder();
