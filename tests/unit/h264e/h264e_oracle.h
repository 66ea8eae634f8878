// ffmpeg and ffprobe as oracles of a drained H.264 stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h264e_test {

// Writes the stream to a file in the test's board root; returns its path.
std::string write_stream(const std::vector<uint8_t>& annexb, const std::string& name);
// `ffmpeg -v error -err_detect explode` over the file: its messages and exit code
// ("" and 0 when the stream decodes silently).
std::string decode_errors(const std::string& file, int* code);
// Decoded pictures as raw bytes in the decoder's own format (no range conversion),
// all pictures in a row.
std::vector<uint8_t> decode_yuv(const std::string& file);

struct probe {
    std::string profile;
    int level = 0, width = 0, height = 0, frames = 0, key_frames = 0;
};
probe probe_stream(const std::string& file);

// One NAL unit's syntax elements as ffmpeg's trace_headers filter prints them.
struct traced_nal {
    std::vector<std::pair<std::string, long>> fields;
    // The first element of that name (-1 when absent).
    long get(const std::string& name) const;
    // Every element whose name starts with the prefix, in stream order.
    std::vector<long> all(const std::string& prefix) const;
};
std::vector<traced_nal> trace_headers(const std::string& file);
// The slices only (NAL unit types 1 and 5).
std::vector<traced_nal> traced_slices(const std::string& file);

}  // namespace h264e_test
