#include "capture/frame_dispatch.h"

#include "capture/audio_test_sink.h"
#include "capture/board_registers.h"
#include "capture/frame_test_sink.h"
#include "control/web_manager.h"
#include "delivery/muxer_manager.h"
#include "foundation/settings.h"
#include "foundation/thread_registry.h"
#include "foundation/wake_signal.h"
#include "standin/capture_services.h"
#include "delivery/pte_packager.h"
#include "control/disk_writer.h"

int dispatch_video_frame(int32_t stream, int32_t payload, const uint8_t* data, uint32_t size, int32_t frame_type,
                         int64_t pts) {
    if (g_settings.debug_off_stream != 0) return 0;
    // Connection threads wake once for the frame's pieces, not once per piece.
    wake_batch wakes;
    thread_registry::set_video_ts(stream, pts);
    frame_test_sink_write(stream, payload, data, size, frame_type);
    if (payload == 1002) {
        mux_write_mjpeg(stream, payload, data, size, frame_type, pts);
        web_manager::push_mjpeg(stream, data, size);
        return 0;
    }
    if (stream == 0) {
        if (frame_type == FRAME_PARAMS) osd_upload_canvases();
        osd_refresh();
    }
    mux_write_video(stream, payload, data, size, frame_type, pts);
    pte_write_video(stream, payload, data, size, frame_type, pts);
    return 0;
}

int dispatch_audio_frame(const dizu::shared_buffer& frame) {
    if (g_settings.debug_off_stream != 0 || g_settings.video_only != 0) return 0;
    wake_batch wakes;
    const int chn = frame.index;
    thread_registry::set_audio_ts(chn, frame.pts);
    const int group = (chn / 2) & 3;
    audio_gain(frame.buffer->data, frame.buffer->size, g_settings.groups[group].digital_vol);
    if (chn % 2 == 1) {
        audio_frame_counter_add(group);
        g711_encode_group(group, frame.buffer->data, frame.buffer->size, frame.pts);
    }
    audio_pair_cache(frame);
    return 0;
}

void audio_out_aac(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_aac(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 111, 0);
    audio_test_sink_write(group, 111, data, size, pts, 0);
}
void audio_out_mp3(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_mp3(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 113, 0);
    audio_test_sink_write(group, 113, data, size, pts, 0);
}
void audio_out_mp2(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_mp2(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 112, 0);
    audio_test_sink_write(group, 112, data, size, pts, 0);
}
void audio_out_ac3(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_ac3(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 114, 0);
    audio_test_sink_write(group, 114, data, size, pts, 0);
}
void audio_out_opus(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_opus(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 115, 0);
    audio_test_sink_write(group, 115, data, size, pts, 0);
}
void audio_out_g711(int group, const uint8_t* data, uint32_t size, int64_t pts, uint32_t rate) {
    if (g_settings.groups[group & 3].rtsp_g711) mux_write_g711(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 110, rate);
    audio_test_sink_write(group, 110, data, size, pts, rate);
}

void private_udp_sink(int stream, const uint8_t* data, uint32_t size) { mux_send_private(stream, data, size); }

delivery_recorders& delivery_recorder() {
    static delivery_recorders r;
    return r;
}

void ts_sink(int stream, const uint8_t* data, uint32_t length) {
    delivery_recorders& r = delivery_recorder();
    if (r.ts) r.ts(stream, data, length);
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
    if (r.push_state) r.push_state(stream, state);
    (void)board_hook_push_state(state);
}
