// Stand-ins for the frame distribution's sinks and the board's push-state hook,
// until the capture subsystem lands. The sinks pass bytes on as frame
// distribution will (TS to the web server's clients and mux_write_ts, TS-over-RTP
// packets to mux_send_rtp, FLV pieces and HLS segments to the web server); tests
// may also install recorders that see every call first.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/shared_buffer.h"

void ts_sink(int stream, const uint8_t* data, uint32_t length);
void rtp_sink(int stream, const uint8_t* data, uint32_t length);
void flv_sink(int stream, const uint8_t* data, uint32_t length, int piece_type);
void hls_sink(int stream, const dizu::shared_buffer& segment);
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
