// Elementary-stream descriptions and the PES packetiser of the alternative TS
// muxer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tsmux/block.h"

namespace tsmux {

enum es_category { es_video = 1, es_audio = 2, es_subtitle = 3 };

// Four-character codes as the muxer compares them.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

inline uint32_t fourcc_of(const char* s) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

struct es_format {
    int category = 0;
    uint32_t codec = 0;
    int id = -1;
    std::string language;
    std::vector<std::string> extra_languages;
    int sample_rate = 0;
    int channels = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> extra;
};

const int pes_payload_default = 65500;

// Consumes block and sets *out to the first PES of a chain (null when the
// frame had to be dropped for lack of memory). Only MPEG-2 PES headers are
// written. Returns 0.
int es_to_pes(block_t** out, block_t* block, const es_format* fmt, int stream_id, int mpeg2,
              int alignment, int header_size, int max_pes_size);

}  // namespace tsmux
