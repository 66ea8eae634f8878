// Shared helpers of the muxer tests: write-only outputs collecting bytes,
// media fixtures made at test time with Debian's ffmpeg, oracles run as
// commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace muxtest {

// A write-only custom I/O (no read or seek callback) appending to bytes.
struct byte_output {
  explicit byte_output(int buffer_size = 1316);
  ~byte_output();
  byte_output(const byte_output&) = delete;
  byte_output& operator=(const byte_output&) = delete;
  AVIOContext* pb = nullptr;
  std::vector<uint8_t> bytes;
  std::vector<int> callback_sizes;
};

// Folder for this process's fixtures and outputs (removed at exit).
const std::string& work_dir();

// Runs a shell command; returns its exit status and its standard output
// (standard error too when merge_stderr).
int run(const std::string& command, std::string* output = nullptr, bool merge_stderr = false);

// Generated once per process: "h264", "h264_high", "hevc" (Annex B, 25 fps, no B-frames,
// key frame every 10), "mjpeg_fitted_tables" (JPEG pictures, 4:2:0, with Huffman tables fitted to each
// picture), "mjpeg_444" (standard tables, 4:4:4), "aac" (ADTS), "mp2", "mp3" (48 kHz), "mp3_24k", "ac3",
// "opus" (Ogg). Returns the file path.
std::string fixture(const std::string& kind);

// The packets of an elementary file, read with libavformat.
struct elementary {
  AVCodecParameters* par = nullptr;
  AVRational tb{1, 90000};
  std::vector<AVPacket*> packets;
  elementary() = default;
  elementary(elementary&& o) noexcept;
  ~elementary();
};
elementary read_elementary(const std::string& path, size_t max_packets = 1000);

// Annex B parameter sets (SPS/PPS, or VPS/SPS/PPS) of the first key frame, with
// 4-byte start codes: what the encoders put into the codec extradata.
std::vector<uint8_t> parameter_sets(const elementary& video, bool hevc);

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace muxtest
