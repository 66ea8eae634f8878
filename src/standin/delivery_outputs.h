// Stand-ins for the outputs frame distribution hands frames to that have not
// landed yet: the private stream packager and the disk writer. Each records its
// call (standin/call_record.h).
#pragma once

#include <cstdint>

void pte_write_video(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type, int64_t pts);
void pte_write_audio(int group, const uint8_t* data, uint32_t size, int64_t pts, int id, uint32_t rate);
struct disk_writer {
    static void push(int stream, const uint8_t* data, uint32_t size);
};
