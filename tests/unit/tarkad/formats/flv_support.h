// FLV outputs and a small FLV tag reader for the muxer tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mux_support.h"
#include "formats/flv_muxer.h"

namespace muxtest {

struct flv_output {
  explicit flv_output(int buffer_size = 8192);
  ~flv_output();
  AVStream* add_stream(const AVCodecParameters* par);
  AVStream* add_video(AVCodecID codec, const std::vector<uint8_t>& extradata = {});
  AVStream* add_audio(AVCodecID codec, int sample_rate, int channels, const std::vector<uint8_t>& extradata = {});
  int open(const std::map<std::string, std::string>& options = {});
  int write(int stream, const std::vector<uint8_t>& data, int64_t pts, int64_t dts, bool key, int64_t duration = 0);
  // Into the format's write_packet, past the library's own checks.
  int write_direct(int stream, const std::vector<uint8_t>& data, int64_t pts, int64_t dts, bool key);
  int finish();
  byte_output out;
  AVFormatContext* ctx = nullptr;
  bool opened = false;
};

struct flv_tag {
  int type;
  uint32_t timestamp;  // with the extension byte
  std::vector<uint8_t> data;
  uint32_t previous_size;  // the size field after the tag
};

// Parses the 13-byte file header and the tags; false when the structure is
// broken (sizes that do not add up).
bool parse_flv(const std::vector<uint8_t>& bytes, std::vector<flv_tag>& tags, uint8_t* header_flags = nullptr);

// onMetaData entry names in order, and the count field of its mixed array.
std::vector<std::string> metadata_names(const flv_tag& script, uint32_t* count);
// The number value of a metadata entry (NaN when absent or not a number).
double metadata_number(const flv_tag& script, const std::string& name);

}  // namespace muxtest
