// Whole MPEG-1 Layer III frames out of the MP3 encoder's output. The encoder
// hands out the next piece of one continuous stream per call, cut anywhere;
// each piece sent on as a packet of its own would start most packets inside a
// frame, so a client that joins there (HTTP-TS, FLV, RTMP) decodes a false
// header, and FLV tags would not hold whole frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Length in bytes of the frame whose header starts at `h` (4 bytes), padding
// included; 0 when it is no MPEG-1 Layer III header with a listed bit rate
// and sample rate.
size_t mp3_frame_length(const uint8_t* h);

class mp3_framer {
public:
    void append(const uint8_t* data, size_t length);
    // The next whole frame, valid until the next call of any member; 0 while
    // none is complete. Bytes before a header are passed over.
    size_t next(const uint8_t** frame);
    void clear();

private:
    std::vector<uint8_t> bytes_;
    size_t start_ = 0;
};
