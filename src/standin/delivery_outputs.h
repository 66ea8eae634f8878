// Stand-ins for the outputs frame distribution hands frames to, until the muxer
// manager, private stream packager and disk writer land: each records its call.
#pragma once

#include <cstdint>

void mux_write_video(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type, int64_t pts);
void mux_write_mjpeg(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type, int64_t pts);
void mux_write_aac(int group, const uint8_t* data, uint32_t size, int64_t pts);
void mux_write_mp3(int group, const uint8_t* data, uint32_t size, int64_t pts);
void mux_write_mp2(int group, const uint8_t* data, uint32_t size, int64_t pts);
void mux_write_ac3(int group, const uint8_t* data, uint32_t size, int64_t pts);
void mux_write_opus(int group, const uint8_t* data, uint32_t size, int64_t pts);
void mux_write_g711(int group, const uint8_t* data, uint32_t size, int64_t pts);
void mux_write_ts(int stream, const uint8_t* data, uint32_t size);
void mux_send_rtp(int stream, const uint8_t* data, uint32_t size);
void mux_send_private(int stream, const uint8_t* data, uint32_t size);
void pte_write_video(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type, int64_t pts);
void pte_write_audio(int group, const uint8_t* data, uint32_t size, int64_t pts, int id, uint32_t rate);
void close_input_streams(int group);
void open_input_streams(int group);
void flv_tag_splitter_reset_group(int group);
void hls_segment_buffer_clear_group(int group);
struct disk_writer {
    static void push(int stream, const uint8_t* data, uint32_t size);
};
