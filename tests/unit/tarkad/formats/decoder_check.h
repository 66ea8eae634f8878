// Test tool: reads the video of an FLV we wrote (our tag parser), takes the
// configuration record of its sequence header as decoder extradata and
// decodes the length-prefixed frames with libavcodec.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace muxtest {

struct hvcc_fields {
  int version = 0;
  int profile_idc = -1;
  int level_idc = -1;
  int chroma_format = -1;
  int bit_depth_luma = -1;
  int bit_depth_chroma = -1;
  int num_temporal_layers = -1;
  int length_size = -1;
  bool compatibility_has_profile = false;
  std::vector<int> array_types;
};

// Parses an HEVCDecoderConfigurationRecord; false when it is malformed.
bool parse_hvcc(const std::vector<uint8_t>& record, hvcc_fields& out);

struct decoded_stream {
  int packets = 0;
  int frames = 0;
  int errors = 0;
  int width = 0, height = 0;
  int pix_fmt = -1;
  int profile = -1, level = -1;
  hvcc_fields hvcc;
};

decoded_stream decode_flv_video(const std::vector<uint8_t>& flv, AVCodecID codec);

}  // namespace muxtest
