// Stand-in frame distribution sinks (see frame_sinks.h).
#include "standin/frame_sinks.h"

#include "control/web_manager.h"
#include "delivery/muxer_manager.h"
#include "standin/delivery_outputs.h"

// The recorders are built on first use and shared by every sink; a sink skips any field left
// empty.
delivery_recorders& delivery_recorder() {
    static delivery_recorders r;
    return r;
}

void ts_sink(int stream, const uint8_t* data, uint32_t length) {
    delivery_recorders& r = delivery_recorder();
    // The recorder runs before the real destinations, so a test sees every call, including empty
    // ones.
    if (r.ts) r.ts(stream, data, length);
    // Null or empty TS reaches only the recorder and the disk writer.
    if (data && length) {
        web_manager::push_ts(stream, data, length);
        mux_write_ts(stream, data, length);
    }
    // An empty push marks the end of a recording segment.
    disk_writer::push(stream, data, length);
}

void rtp_sink(int stream, const uint8_t* data, uint32_t length) {
    delivery_recorders& r = delivery_recorder();
    if (r.rtp) r.rtp(stream, data, length);
    // RTP is passed on without any check for null or empty data.
    mux_send_rtp(stream, data, length);
}

void flv_sink(int stream, const uint8_t* data, uint32_t length, int piece_type) {
    delivery_recorders& r = delivery_recorder();
    if (r.flv) r.flv(stream, data, length, piece_type);
    web_manager::push_flv(stream, data, length, piece_type);
}

void hls_sink(int stream, const dizu::shared_buffer& segment) {
    delivery_recorders& r = delivery_recorder();
    if (r.hls) r.hls(stream, segment);
    web_manager::push_hls_segment(stream, segment);
}

void board_hook_push_state(int stream, int state) {
    delivery_recorders& r = delivery_recorder();
    // The push-state hook goes only to the recorder; with none installed, the call does nothing.
    if (r.push_state) r.push_state(stream, state);
}
