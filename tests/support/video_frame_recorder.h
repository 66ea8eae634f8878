// Recorder of the video frames that frame distribution passes on: while a test
// has it on, every frame is kept with its stream, payload and frame type. It
// watches through the video frame observer.
#pragma once

#include <cstdint>
#include <vector>

struct video_frame_call {
    int stream = 0;
    int payload = 0;
    int frame_type = 0;
    std::vector<uint8_t> bytes;
};

void video_frame_recorder_enable(bool on);
std::vector<video_frame_call> video_frame_calls();
void video_frame_recorder_clear();
// A stream's pictures joined as a decoder reads them: every frame but the
// parameter-set pieces (type 2), which the following key frame carries again.
std::vector<uint8_t> video_frame_stream(int stream);
