// Media for the alternative TS muxer's tests: H.264 or H.265 (closed GOPs)
// with AAC, MP3 or no audio, made at test time, and a driver that pushes it
// into an alt_ts_muxer in timestamp order and collects the chunks it emits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "delivery/i_muxer.h"
#include "feeder.h"

namespace tsmuxtest {

enum class audio_kind { none, aac, mp3 };

struct av_media {
    bool hevc = false;
    audio_kind audio = audio_kind::none;
    int fps = 25;
    std::vector<uint8_t> parameter_sets;
    std::vector<deltest::frame> video;  // types 1 and 0 only
    std::vector<std::vector<uint8_t>> audio_frames;
    int audio_frame_samples = 1024;  // per channel, 48 kHz
};

// Made once per process and shape; the first frame is a key frame.
const av_media& make_media(bool hevc, audio_kind audio, int seconds);

const int64_t start_us = 10000000;  // input timestamps start at 10 s
inline int64_t video_pts(const av_media& m, size_t i) { return start_us + int64_t(i) * 1000000 / m.fps; }
inline int64_t audio_pts(const av_media& m, size_t j) {
    return start_us + int64_t(j) * m.audio_frame_samples * 1000000 / 48000;
}

muxer_params params_for(const av_media& m);

struct mux_result {
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> bytes;
    size_t video_written = 0, audio_written = 0;
};

// Opens a fresh alt_ts_muxer with params, writes every frame (audio only when
// with_audio) in timestamp order, then flushes.
mux_result mux_all(const av_media& m, const muxer_params& params, bool with_audio = true);

// What ffmpeg prints at level error for the arguments (shortened), with the
// exit status when not 0: empty when all went well.
std::string ffmpeg_errors(const std::string& args);

// Writes bytes to a file in the test's work folder; returns its path.
std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace tsmuxtest
