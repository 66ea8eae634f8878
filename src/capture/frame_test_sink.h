// Test sink of frame distribution: while the folder "/tmp/frame_sink" exists on
// the device, each stream's video frames are appended to
// "/tmp/frame_sink/stream<N>.<h264|h265|mjpeg>" (type 0, 1 and 10 frames; the
// parameter-set piece is part of the following key frame). Tests create the
// folder and decode the files; without it the sink costs one check a second.
#pragma once

#include <cstdint>

void frame_test_sink_write(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type);
// Closes the files (so a test can read them whole).
void frame_test_sink_close();
