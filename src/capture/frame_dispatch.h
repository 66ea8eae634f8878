// Frame distribution: hands every encoded frame, software-encoded audio frame
// and muxed byte range to its consumers in a fixed order, in the calling
// (main) thread, without copying.
#pragma once

#include <cstdint>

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

// The TS, RTP, FLV and HLS sinks are still the stand-ins of standin/frame_sinks.h.
void private_udp_sink(int stream, const uint8_t* data, uint32_t size);
