// Frame distribution: hands every encoded frame and captured audio frame to its
// consumers in a fixed order, in the calling (main) thread, without copying.
#pragma once

#include <cstdint>

#include "buffers/shared_buffer.h"
#include "delivery/stream_sinks.h"

int dispatch_video_frame(int32_t stream, int32_t payload, const uint8_t* data, uint32_t size, int32_t frame_type,
                         int64_t pts);
int dispatch_audio_frame(const dizu::shared_buffer& frame);

// An observer that sees every video frame that is passed on, before its
// consumers (parameter sets, key frames, other frames and JPEG pictures, with
// their frame_type). None in tarkad; a test sets one while no stream runs.
using video_frame_observer = void (*)(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type);
void set_video_frame_observer(video_frame_observer observer);
