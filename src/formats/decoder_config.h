// ISO/IEC 14496-15 decoder configuration records (avcC, hvcC) built from the
// Annex B parameter sets that the encoders put into the codec extradata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Parameter-set fields the records carry.
struct h264_sps_info {
  int profile_idc = 0;
  int constraint_flags = 0;
  int level_idc = 0;
  int chroma_format_idc = 1;
  int bit_depth_luma = 8;
  int bit_depth_chroma = 8;
};

struct hevc_sps_info {
  int profile_space = 0;
  int tier_flag = 0;
  int profile_idc = 0;
  uint32_t profile_compatibility = 0;
  uint64_t constraint_flags = 0;  // 48 bits
  int level_idc = 0;
  int max_sub_layers = 1;
  int temporal_id_nesting = 0;
  int chroma_format_idc = 1;
  int bit_depth_luma = 8;
  int bit_depth_chroma = 8;
  int width = 0;
  int height = 0;
};

// NAL unit payload without emulation-prevention bytes.
std::vector<uint8_t> nal_to_rbsp(const uint8_t* nal, size_t size);

// Parse an SPS NAL unit (header included). False when it is cut short or not
// an SPS.
bool h264_parse_sps(const uint8_t* nal, size_t size, h264_sps_info& out);
bool hevc_parse_sps(const uint8_t* nal, size_t size, hevc_sps_info& out);

// Builds the record from Annex B extradata (or copies extradata that already is
// a record, first byte 1). Returns false, leaving out empty, when the
// parameter sets needed are missing or malformed.
bool build_avcc(const uint8_t* extradata, size_t size, std::vector<uint8_t>& out);
bool build_hvcc(const uint8_t* extradata, size_t size, std::vector<uint8_t>& out);
