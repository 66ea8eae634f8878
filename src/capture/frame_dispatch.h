// Frame distribution: hands every encoded frame, software-encoded audio frame
// and muxed byte range to its consumers in a fixed order, in the calling
// (main) thread, without copying.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/shared_buffer.h"

// frame_type values of encoded_frame.
enum frame_type : int32_t {
    FRAME_P = 0,       // video frame without parameter sets
    FRAME_KEY = 1,     // whole access unit with its parameter sets
    FRAME_PARAMS = 2,  // the parameter sets alone, just before the type-1 call
    FRAME_AUDIO = 3,   // audio entry of the muxer manager's queues
    FRAME_JPEG = 10,   // one JPEG picture
};

int dispatch_video_frame(int32_t stream, int32_t payload, const uint8_t* data, uint32_t size, int32_t frame_type,
                         int64_t pts);
int dispatch_audio_frame(const dizu::shared_buffer& frame);

void audio_out_aac(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_mp3(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_mp2(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_ac3(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_opus(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_g711(int group, const uint8_t* data, uint32_t size, int64_t pts, uint32_t rate);

void private_udp_sink(int stream, const uint8_t* data, uint32_t size);

// The muxers' sinks: TS to the web server's clients, mux_write_ts and the disk
// writer; TS-over-RTP packets to mux_send_rtp; FLV pieces and HLS segments to
// the web server. Tests may install recorders that see every call first.
void ts_sink(int stream, const uint8_t* data, uint32_t length);
void rtp_sink(int stream, const uint8_t* data, uint32_t length);
void flv_sink(int stream, const uint8_t* data, uint32_t length, int piece_type);
void hls_sink(int stream, const dizu::shared_buffer& segment);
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
