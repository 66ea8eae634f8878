// Audio oracles of the capture tests: board-like tones in, FFmpeg's decoders
// and a Goertzel filter on what comes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 1024-sample mono frame n of a continuous tone at -12 dBFS.
std::vector<int16_t> tone_frame(double hz, uint32_t rate, int n, uint32_t samples = 1024);

// Power of `hz` in x (Goertzel), in dB.
double tone_db(const std::vector<int16_t>& x, double hz, uint32_t rate);

struct decoded_audio {
    bool ok = false;
    std::string errors;              // ffmpeg's stderr
    std::vector<int16_t> left, right;
};
// Decodes `bytes` (a raw elementary stream ffmpeg recognises, demuxer `format`
// or "" to probe) with `ffmpeg -v error -xerror` to 16-bit stereo at the
// stream's own rate.
decoded_audio ffmpeg_decode(const std::vector<uint8_t>& bytes, const std::string& format);
// Decodes Opus packets with libavcodec's decoder, 48000 Hz stereo.
decoded_audio opus_decode(const std::vector<std::vector<uint8_t>>& packets);

// A scratch path beside the test's board root.
std::string scratch_path(const std::string& name);
