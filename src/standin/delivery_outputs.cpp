#include "standin/delivery_outputs.h"

#include "standin/call_record.h"

void mux_write_video(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type, int64_t pts) {
    standin_record("mux_write_video", stream, frame_type, pts, data, size);
    (void)payload;
}
void mux_write_mjpeg(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type, int64_t pts) {
    standin_record("mux_write_mjpeg", stream, frame_type, pts, data, size);
    (void)payload;
}
void mux_write_aac(int group, const uint8_t*, uint32_t size, int64_t) { standin_record("mux_write_aac", group, size); }
void mux_write_mp3(int group, const uint8_t*, uint32_t size, int64_t) { standin_record("mux_write_mp3", group, size); }
void mux_write_mp2(int group, const uint8_t*, uint32_t size, int64_t) { standin_record("mux_write_mp2", group, size); }
void mux_write_ac3(int group, const uint8_t*, uint32_t size, int64_t) { standin_record("mux_write_ac3", group, size); }
void mux_write_opus(int group, const uint8_t*, uint32_t size, int64_t) { standin_record("mux_write_opus", group, size); }
void mux_write_g711(int group, const uint8_t*, uint32_t size, int64_t) { standin_record("mux_write_g711", group, size); }
void mux_write_ts(int stream, const uint8_t*, uint32_t size) { standin_record("mux_write_ts", stream, size); }
void mux_send_rtp(int stream, const uint8_t*, uint32_t size) { standin_record("mux_send_rtp", stream, size); }
void mux_send_private(int stream, const uint8_t*, uint32_t size) { standin_record("mux_send_private", stream, size); }
void pte_write_video(int stream, int, const uint8_t*, uint32_t, int frame_type, int64_t pts) {
    standin_record("pte_write_video", stream, frame_type, pts);
}
void pte_write_audio(int group, const uint8_t*, uint32_t size, int64_t, int id, uint32_t) {
    standin_record("pte_write_audio", group, id, size);
}
void close_input_streams(int group) { standin_record("close_input_streams", group); }
void open_input_streams(int group) { standin_record("open_input_streams", group); }
void flv_tag_splitter_reset_group(int group) { standin_record("flv_tag_splitter_reset_group", group); }
void hls_segment_buffer_clear_group(int group) { standin_record("hls_segment_buffer_clear_group", group); }
void disk_writer::push(int stream, const uint8_t*, uint32_t size) { standin_record("disk_writer::push", stream, size); }
