/*
 * Builds the FLV decoder configuration records: avcC from H.264 parameter sets and hvcC from HEVC
 * ones. Extradata whose first byte is 1 is taken as a finished record and copied. Otherwise it is
 * split as Annex B, the parameter sets are collected by NAL type, and the first SPS is parsed for
 * the profile, level, chroma and bit-depth fields the record repeats. Emulation-prevention bytes
 * are removed before parsing. bit_reader fails for good on any read past the end or out-of-range
 * value, and a parse succeeds only if it is still ok at the end.
 */
#include "formats/decoder_config.h"

#include "formats/annexb.h"

namespace {

// MSB-first reader over an RBSP; reads past the end fail the reader.
class bit_reader {
 public:
  explicit bit_reader(const std::vector<uint8_t>& b) : buf_(b) {}
  bool ok() const { return ok_; }
  // Reads n bits, most significant first. Once ok_ is false it stays false.
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= buf_.size() * 8) {
        ok_ = false;
        return 0;
      }
      v = (v << 1) | ((buf_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  // Reads in chunks of at most 32 bits because u returns 32 bits: 48 is read as 32, then 16.
  uint64_t u64(int n) {
    uint64_t v = 0;
    while (n > 0) {
      int k = n > 32 ? 32 : n;
      v = (v << k) | u(k);
      n -= k;
    }
    return v;
  }
  // Counts leading zeros, then reads that many bits: 00111 has 2 zeros and suffix 3, giving 3 + 3
  // = 6. More than 31 zeros fails because the shift would overflow.
  uint32_t ue() {
    int zeros = 0;
    while (u(1) == 0) {
      if (!ok_ || ++zeros > 31) {
        ok_ = false;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + u(zeros);
  }
  // An Exp-Golomb field that cannot exceed max: a larger value fails the
  // reader and reads as 0, so no caller computes with it.
  int ue_max(uint32_t max) {
    uint32_t v = ue();
    if (v > max) {
      ok_ = false;
      return 0;
    }
    return static_cast<int>(v);
  }
  // Landing exactly on the end is allowed; only going past it fails.
  void skip(size_t n) {
    pos_ += n;
    if (pos_ > buf_.size() * 8) ok_ = false;
  }

 private:
  // A reference: the reader must not outlive the vector it reads.
  const std::vector<uint8_t>& buf_;
  size_t pos_ = 0;
  bool ok_ = true;
};

void put16(std::vector<uint8_t>& o, unsigned v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}

// Larger than any picture an encoder makes; keeps sizes clear of int overflow.
const uint32_t max_picture_size = 65535;

// The profiles whose avcC carries the chroma and bit-depth bytes.
bool high_profile(int profile_idc) {
  return profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 144;
}

}  // namespace

// Drops a 03 that follows two zeros, so 00 00 03 01 becomes 00 00 01. The zero count restarts
// after the drop.
std::vector<uint8_t> nal_to_rbsp(const uint8_t* nal, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    out.push_back(nal[i]);
  }
  return out;
}

bool h264_parse_sps(const uint8_t* nal, size_t size, h264_sps_info& out) {
  // At least the header byte plus profile, constraint flags and level.
  if (size < 4 || (nal[0] & 0x1f) != 7) return false;
  std::vector<uint8_t> rbsp = nal_to_rbsp(nal + 1, size - 1);
  bit_reader br(rbsp);
  // Fields this SPS does not carry keep h264_sps_info's defaults.
  out = h264_sps_info();
  out.profile_idc = static_cast<int>(br.u(8));
  out.constraint_flags = static_cast<int>(br.u(8));
  out.level_idc = static_cast<int>(br.u(8));
  br.ue();  // seq_parameter_set_id
  // These profiles put chroma_format_idc and the bit depths in the SPS.
  if (high_profile(out.profile_idc) || out.profile_idc == 244 || out.profile_idc == 44 ||
      out.profile_idc == 83 || out.profile_idc == 86 || out.profile_idc == 118 || out.profile_idc == 128 ||
      out.profile_idc == 138 || out.profile_idc == 139 || out.profile_idc == 134 || out.profile_idc == 135) {
    out.chroma_format_idc = br.ue_max(3);
    if (out.chroma_format_idc == 3) br.u(1);  // separate_colour_plane_flag
    // Gives 8 to 14; a failed read gives 8 with the reader failed.
    out.bit_depth_luma = br.ue_max(6) + 8;    // up to 14 bits
    out.bit_depth_chroma = br.ue_max(6) + 8;
  }
  return br.ok();
}

bool hevc_parse_sps(const uint8_t* nal, size_t size, hevc_sps_info& out) {
  // HEVC NAL headers are two bytes; type 33 is the SPS.
  if (size < 3 || ((nal[0] >> 1) & 0x3f) != 33) return false;
  std::vector<uint8_t> rbsp = nal_to_rbsp(nal + 2, size - 2);
  bit_reader br(rbsp);
  out = hevc_sps_info();
  br.u(4);  // sps_video_parameter_set_id
  int max_sub_layers_minus1 = static_cast<int>(br.u(3));
  out.max_sub_layers = max_sub_layers_minus1 + 1;
  out.temporal_id_nesting = static_cast<int>(br.u(1));
  // profile_tier_level(1, sps_max_sub_layers_minus1)
  out.profile_space = static_cast<int>(br.u(2));
  out.tier_flag = static_cast<int>(br.u(1));
  out.profile_idc = static_cast<int>(br.u(5));
  out.profile_compatibility = br.u(32);
  out.constraint_flags = br.u64(48);
  out.level_idc = static_cast<int>(br.u(8));
  int profile_present[8] = {0}, level_present[8] = {0};
  // Three bits allow at most 7 lower sub-layers, so 8-entry arrays suffice.
  for (int i = 0; i < max_sub_layers_minus1; ++i) {
    profile_present[i] = static_cast<int>(br.u(1));
    level_present[i] = static_cast<int>(br.u(1));
  }
  // Reserved 2-bit fields pad the flag pairs up to 8 entries.
  if (max_sub_layers_minus1 > 0)
    for (int i = max_sub_layers_minus1; i < 8; ++i) br.u(2);
  for (int i = 0; i < max_sub_layers_minus1; ++i) {
    // 88 bits of sub-layer profile and 8 of level are not kept.
    if (profile_present[i]) br.skip(88);
    if (level_present[i]) br.skip(8);
  }
  br.ue();  // sps_seq_parameter_set_id
  out.chroma_format_idc = br.ue_max(3);
  if (out.chroma_format_idc == 3) br.u(1);
  out.width = br.ue_max(max_picture_size);
  out.height = br.ue_max(max_picture_size);
  if (br.u(1)) {  // conformance_window_flag
    // The conformance window offsets are read and dropped, so width and height stay uncropped.
    for (int i = 0; i < 4; ++i) br.ue();
  }
  out.bit_depth_luma = br.ue_max(7) + 8;  // up to 15 bits
  out.bit_depth_chroma = br.ue_max(7) + 8;
  return br.ok();
}

bool build_avcc(const uint8_t* extradata, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (!extradata || size == 0) return false;
  // A record starts with configurationVersion 1, while Annex B starts with a zero byte.
  if (extradata[0] == 1) {
    out.assign(extradata, extradata + size);
    return true;
  }
  std::vector<nal_unit> sps, pps;
  for (const nal_unit& n : annexb_split(extradata, size)) {
    // Longer units are skipped because the record's unit lengths are 16-bit.
    if (n.size > 0xffff) continue;
    if (h264_nal_type(n) == 7) sps.push_back(n);
    if (h264_nal_type(n) == 8) pps.push_back(n);
  }
  h264_sps_info info;
  // The record holds an SPS count of 5 bits (at most 31) and a PPS count of 8 bits.
  if (sps.empty() || pps.empty() || sps.size() > 31 || pps.size() > 255 ||
      !h264_parse_sps(sps[0].data, sps[0].size, info))
    return false;
  out.push_back(1);  // configurationVersion
  out.push_back(static_cast<uint8_t>(info.profile_idc));
  out.push_back(static_cast<uint8_t>(info.constraint_flags));
  out.push_back(static_cast<uint8_t>(info.level_idc));
  // lengthSizeMinusOne 3 means 4-byte lengths, matching annexb_to_length_prefixed.
  out.push_back(0xff);  // reserved, lengthSizeMinusOne 3
  // Three reserved one-bits above the 5-bit count.
  out.push_back(static_cast<uint8_t>(0xe0 | sps.size()));
  for (const nal_unit& n : sps) {
    put16(out, static_cast<unsigned>(n.size));
    out.insert(out.end(), n.data, n.data + n.size);
  }
  out.push_back(static_cast<uint8_t>(pps.size()));
  for (const nal_unit& n : pps) {
    put16(out, static_cast<unsigned>(n.size));
    out.insert(out.end(), n.data, n.data + n.size);
  }
  // Only the four profiles of high_profile get these extra bytes.
  if (high_profile(info.profile_idc)) {
    out.push_back(static_cast<uint8_t>(0xfc | info.chroma_format_idc));
    // Depth 8 gives 0xf8; depth 10 gives 0xfa.
    out.push_back(static_cast<uint8_t>(0xf8 | (info.bit_depth_luma - 8)));
    out.push_back(static_cast<uint8_t>(0xf8 | (info.bit_depth_chroma - 8)));
    out.push_back(0);  // numOfSequenceParameterSetExt
  }
  return true;
}

bool build_hvcc(const uint8_t* extradata, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (!extradata || size == 0) return false;
  if (extradata[0] == 1) {
    out.assign(extradata, extradata + size);
    return true;
  }
  // Arrays in the order the record lists them: VPS, SPS, PPS, prefix SEI, suffix SEI.
  const int types[5] = {32, 33, 34, 39, 40};
  std::vector<nal_unit> arrays[5];
  for (const nal_unit& n : annexb_split(extradata, size)) {
    if (n.size > 0xffff) continue;
    for (int a = 0; a < 5; ++a)
      if (hevc_nal_type(n) == types[a]) arrays[a].push_back(n);
  }
  hevc_sps_info info;
  if (arrays[0].empty() || arrays[1].empty() || arrays[2].empty() ||
      !hevc_parse_sps(arrays[1][0].data, arrays[1][0].size, info))
    return false;
  out.push_back(1);  // configurationVersion
  // profile_space in 2 bits, tier in 1 bit and profile_idc in 5 bits.
  out.push_back(static_cast<uint8_t>(info.profile_space << 6 | info.tier_flag << 5 | info.profile_idc));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(info.profile_compatibility >> s));
  // Six bytes, big-endian, for the 48 constraint bits.
  for (int s = 40; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(info.constraint_flags >> s));
  out.push_back(static_cast<uint8_t>(info.level_idc));
  put16(out, 0xf000);  // min_spatial_segmentation_idc 0: no indication
  out.push_back(0xfc);  // parallelismType 0: unknown
  out.push_back(static_cast<uint8_t>(0xfc | info.chroma_format_idc));
  out.push_back(static_cast<uint8_t>(0xf8 | (info.bit_depth_luma - 8)));
  out.push_back(static_cast<uint8_t>(0xf8 | (info.bit_depth_chroma - 8)));
  put16(out, 0);  // avgFrameRate: unspecified
  // constantFrameRate 0, numTemporalLayers, temporalIdNested, lengthSizeMinusOne 3
  out.push_back(static_cast<uint8_t>((info.max_sub_layers & 7) << 3 | info.temporal_id_nesting << 2 | 3));
  int arrays_used = 0;
  // The SEI arrays are optional, so the count may be 3, 4 or 5.
  for (const auto& a : arrays) arrays_used += !a.empty();
  out.push_back(static_cast<uint8_t>(arrays_used));
  for (int a = 0; a < 5; ++a) {
    if (arrays[a].empty()) continue;
    out.push_back(static_cast<uint8_t>(types[a]));  // array_completeness 0
    // Unit count, then each unit with its own 16-bit length.
    put16(out, static_cast<unsigned>(arrays[a].size()));
    for (const nal_unit& n : arrays[a]) {
      put16(out, static_cast<unsigned>(n.size));
      out.insert(out.end(), n.data, n.data + n.size);
    }
  }
  return true;
}
