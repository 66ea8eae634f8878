/*
 * Fan-out points between the muxers and their destinations. Each sink except mjpeg_sink first lets
 * a test recorder installed through delivery_recorder see the call. It then passes the same
 * pointer and length on to the web server's outlets, the muxer manager or the board hook.
 */
#include "delivery/stream_sinks.h"

#include "board/board_registers.h"
#include "delivery/muxer_manager.h"
#include "delivery/outlets.h"

void private_udp_sink(int stream, const uint8_t* data, uint32_t size) { mux_send_private(stream, data, size); }

delivery_recorders& delivery_recorder() {
    // One recorder set for the process, created on first use.
    static delivery_recorders r;
    return r;
}

void ts_sink(int stream, const uint8_t* data, uint32_t length) {
    delivery_recorders& r = delivery_recorder();
    if (r.ts) r.ts(stream, data, length);
    // The web clients and mux_write_ts get only non-empty data; the recorder gets every push.
    if (data && length) {
        outlets().web_ts(stream, data, length);
        mux_write_ts(stream, data, length);
    }
    // An empty push marks the end of a recording segment.
    outlets().record_ts(stream, data, length);
}

void rtp_sink(int stream, const uint8_t* data, uint32_t length) {
    delivery_recorders& r = delivery_recorder();
    if (r.rtp) r.rtp(stream, data, length);
    mux_send_rtp(stream, data, length);
}

void flv_sink(int stream, const uint8_t* data, uint32_t length, int piece_type) {
    delivery_recorders& r = delivery_recorder();
    if (r.flv) r.flv(stream, data, length, piece_type);
    outlets().web_flv(stream, data, length, piece_type);
}

void hls_sink(int stream, const dizu::shared_buffer& segment) {
    delivery_recorders& r = delivery_recorder();
    if (r.hls) r.hls(stream, segment);
    outlets().web_hls_segment(stream, segment);
}

void mjpeg_sink(int stream, const uint8_t* data, uint32_t length) {
    outlets().web_mjpeg(stream, data, length);
}

void board_hook_push_state(int stream, int state) {
    delivery_recorders& r = delivery_recorder();
    if (r.push_state) r.push_state(stream, state);
    (void)board_hook_push_state(state);
}
