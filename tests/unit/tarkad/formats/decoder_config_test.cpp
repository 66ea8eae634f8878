// Parameter-set parsing behind the avcC/hvcC records: Exp-Golomb values that
// cannot be a bit depth, chroma format or picture size are refused before any
// arithmetic, and the records are built only from sets that parse.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "formats/decoder_config.h"

namespace {

// MSB-first writer of an SPS payload; nal() adds the header and the
// emulation-prevention bytes a real encoder would.
class sps_writer {
 public:
  // Appends the low n bits of v, most significant first, one int per bit; n of 0 appends nothing.
  sps_writer& u(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
    return *this;
  }
  // Exp-Golomb: len is floor(log2(v+1)), written as len zeros and then v+1 in len+1 bits. For v =
  // 3, v+1 = 4 gives len 2 and the bits 00100; ue_max gives 31 zeros and then 32 bits.
  sps_writer& ue(uint64_t v) {
    int len = 0;
    while ((v + 1) >> (len + 1)) ++len;
    u(len, 0);
    return u(len + 1, v + 1);
  }
  // The header bytes stay in front unchanged; only the payload bytes after them go through
  // emulation prevention.
  std::vector<uint8_t> nal(std::vector<uint8_t> header) {
    u(1, 1);  // rbsp_stop_one_bit
    while (bits_.size() % 8) bits_.push_back(0);
    // Padding that any parser must ignore, so the set is never too short.
    for (int i = 0; i < 32; ++i) bits_.push_back(i % 3 == 0);
    // Length of the current run of zero payload bytes.
    int zeros = 0;
    for (size_t i = 0; i < bits_.size(); i += 8) {
      uint8_t b = 0;
      for (int k = 0; k < 8; ++k) b = static_cast<uint8_t>(b << 1 | bits_[i + k]);
      // After two zero bytes, a byte of 0 to 3 would read as a start code or escape, so a 3 is
      // inserted first and the run restarts.
      if (zeros >= 2 && b <= 3) {
        header.push_back(3);
        zeros = 0;
      }
      // A zero byte after an inserted 3 starts a new run of one.
      zeros = b == 0 ? zeros + 1 : 0;
      header.push_back(b);
    }
    return header;
  }

 private:
  std::vector<int> bits_;
};

const uint64_t int_max = 2147483647;  // the largest value an int can hold
const uint64_t ue_max = 4294967294;   // the largest 32-bit Exp-Golomb value

// Writes profile_idc, the constraint byte, level_idc, SPS id 0 and then the High-profile fields up
// to the two bit depths. Nothing follows them, so a parser reads the padding next.
std::vector<uint8_t> h264_high_sps(uint64_t chroma_format, uint64_t luma_minus8, uint64_t chroma_minus8) {
  sps_writer w;
  w.u(8, 100).u(8, 0).u(8, 40).ue(0).ue(chroma_format);
  // separate_colour_plane_flag is present only when the chroma format is 3.
  if (chroma_format == 3) w.u(1, 0);
  w.ue(luma_minus8).ue(chroma_minus8);
  return w.nal({0x67});
}

// The profile_tier_level part is fixed; only chroma format, picture size and the two depths vary.
// The conformance-window flag is 0, so no cropping applies to width and height.
std::vector<uint8_t> hevc_sps(uint64_t width, uint64_t height, uint64_t luma_minus8, uint64_t chroma_minus8,
                              uint64_t chroma_format = 1) {
  sps_writer w;
  w.u(4, 0).u(3, 0).u(1, 1);                                     // one sub-layer, nested
  w.u(2, 0).u(1, 0).u(5, 1).u(32, 0x60000000).u(48, 0).u(8, 93);  // Main, level 3.1
  w.ue(0).ue(chroma_format);
  if (chroma_format == 3) w.u(1, 0);
  w.ue(width).ue(height).u(1, 0).ue(luma_minus8).ue(chroma_minus8);
  return w.nal({0x42, 0x01});
}

// Joins units with 4-byte start codes, the form in which build_avcc and build_hvcc take their
// input here.
std::vector<uint8_t> annexb(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<uint8_t> out;
  for (const auto& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

struct h264_case {
  const char* name;
  uint64_t chroma_format, luma_minus8, chroma_minus8;
  bool ok;
};

// Each case is checked three ways: the SPS parser's verdict, build_avcc agreeing with it on the
// same SPS, and, for accepted ones, the parsed fields and the record tail.
TEST(DecoderConfig, H264SpsFieldsAreBoundedBeforeUse) {
  // Depth 14 (minus8 6) is the top accepted value and 15 is refused. With int_max, adding 8 would
  // overflow; ue_max and chroma format 4 lie outside their ranges.
  const h264_case cases[] = {
      {"8-bit 4:2:0", 1, 0, 0, true},
      {"14-bit 4:4:4, the deepest", 3, 6, 6, true},
      {"luma depth 15", 1, 7, 0, false},
      {"chroma depth 15", 1, 0, 7, false},
      {"luma depth that overflows an int", 1, int_max, 0, false},
      {"chroma depth that overflows an int", 1, 0, int_max, false},
      {"luma depth past int range", 1, ue_max, 0, false},
      {"chroma format 4", 4, 0, 0, false},
      {"chroma format that reads negative as an int", ue_max, 0, 0, false},
  };
  const std::vector<uint8_t> pps = {0x68, 0xce, 0x3c, 0x80};
  for (const h264_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> sps = h264_high_sps(c.chroma_format, c.luma_minus8, c.chroma_minus8);
    h264_sps_info info;
    // ASSERT ends the test on a mismatch, because every later check assumes the parse outcome.
    ASSERT_EQ(h264_parse_sps(sps.data(), sps.size(), info), c.ok);
    const std::vector<uint8_t> extradata = annexb({sps, pps});
    std::vector<uint8_t> record;
    EXPECT_EQ(build_avcc(extradata.data(), extradata.size(), record), c.ok);
    // A refused SPS must leave the record empty, not partly built.
    if (!c.ok) {
      EXPECT_TRUE(record.empty());
      continue;
    }
    EXPECT_EQ(info.profile_idc, 100);
    EXPECT_EQ(info.level_idc, 40);
    EXPECT_EQ(info.chroma_format_idc, static_cast<int>(c.chroma_format));
    EXPECT_EQ(info.bit_depth_luma, static_cast<int>(c.luma_minus8 + 8));
    EXPECT_EQ(info.bit_depth_chroma, static_cast<int>(c.chroma_minus8 + 8));
    // High profile: the record ends with chroma format and the two depths.
    ASSERT_GE(record.size(), 4u);
    const uint8_t* tail = record.data() + record.size() - 4;
    // The reserved bits are set, so chroma 3 gives 0xff and luma minus8 6 gives 0xfe.
    EXPECT_EQ(tail[0], 0xfc | c.chroma_format);
    EXPECT_EQ(tail[1], 0xf8 | c.luma_minus8);
    EXPECT_EQ(tail[2], 0xf8 | c.chroma_minus8);
  }
}

struct hevc_case {
  const char* name;
  uint64_t width, height, luma_minus8, chroma_minus8, chroma_format;
  bool ok;
};

TEST(DecoderConfig, HevcSpsFieldsAreBoundedBeforeUse) {
  // Here 15 bits (minus8 7) is the deepest accepted and 16 is refused; a width or height of ue_max
  // cannot be held in an int.
  const hevc_case cases[] = {
      {"1080p 8-bit", 1920, 1080, 0, 0, 1, true},
      {"15-bit 4:4:4, the deepest", 640, 360, 7, 7, 3, true},
      {"luma depth 16", 640, 360, 8, 0, 1, false},
      {"chroma depth 16", 640, 360, 0, 8, 1, false},
      {"luma depth that overflows an int", 640, 360, int_max, 0, 1, false},
      {"chroma depth that overflows an int", 640, 360, 0, int_max, 1, false},
      {"width past int range", ue_max, 360, 0, 0, 1, false},
      {"height past int range", 640, ue_max, 0, 0, 1, false},
      {"chroma format that reads negative as an int", 640, 360, 0, 0, ue_max, false},
  };
  const std::vector<uint8_t> vps = {0x40, 0x01, 0x0c, 0x01, 0xff, 0xff};
  const std::vector<uint8_t> pps = {0x44, 0x01, 0xc1, 0x72, 0xb4, 0x62};
  for (const hevc_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> sps = hevc_sps(c.width, c.height, c.luma_minus8, c.chroma_minus8, c.chroma_format);
    hevc_sps_info info;
    ASSERT_EQ(hevc_parse_sps(sps.data(), sps.size(), info), c.ok);
    const std::vector<uint8_t> extradata = annexb({vps, sps, pps});
    std::vector<uint8_t> record;
    EXPECT_EQ(build_hvcc(extradata.data(), extradata.size(), record), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(record.empty());
      continue;
    }
    EXPECT_EQ(info.width, static_cast<int>(c.width));
    EXPECT_EQ(info.height, static_cast<int>(c.height));
    EXPECT_EQ(info.level_idc, 93);
    ASSERT_GE(record.size(), 23u);
    // hvcC holds chroma format and depths at bytes 16 to 18, the same offsets parse_hvcc reads.
    EXPECT_EQ(record[16], 0xfc | c.chroma_format);
    EXPECT_EQ(record[17], 0xf8 | c.luma_minus8);
    EXPECT_EQ(record[18], 0xf8 | c.chroma_minus8);
  }
}

}  // namespace
