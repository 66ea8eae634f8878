// Stand-in for the disk writer, the one output frame distribution hands frames
// to that has not landed yet. It records its call (standin/call_record.h).
#pragma once

#include <cstdint>

struct disk_writer {
    static void push(int stream, const uint8_t* data, uint32_t size);
};
