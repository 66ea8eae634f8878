// Parameter-set parsing for the avcC/hvcC records on arbitrary extradata: a
// record that is built is well formed, and nothing reads past the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/annexb.h"
#include "formats/decoder_config.h"

namespace {

// Walks the NAL arrays of a built record; false when the lengths do not add up.
bool hvcc_well_formed(const std::vector<uint8_t>& r) {
  if (r.size() < 23 || r[0] != 1 || (r[21] & 3) != 3) return false;
  size_t p = 23;
  for (int a = 0; a < r[22]; ++a) {
    if (p + 3 > r.size()) return false;
    size_t n = static_cast<size_t>(r[p + 1]) << 8 | r[p + 2];
    p += 3;
    for (size_t k = 0; k < n; ++k) {
      if (p + 2 > r.size()) return false;
      p += 2 + (static_cast<size_t>(r[p]) << 8 | r[p + 1]);
    }
  }
  return p == r.size();
}

bool avcc_well_formed(const std::vector<uint8_t>& r) {
  if (r.size() < 7 || r[0] != 1 || r[4] != 0xff) return false;
  size_t p = 5;
  for (int list = 0; list < 2; ++list) {
    if (p >= r.size()) return false;
    size_t n = list == 0 ? (r[p] & 0x1f) : r[p];
    ++p;
    for (size_t k = 0; k < n; ++k) {
      if (p + 2 > r.size()) return false;
      p += 2 + (static_cast<size_t>(r[p]) << 8 | r[p + 1]);
    }
  }
  // High profiles carry four more bytes.
  return p == r.size() || p + 4 == r.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const nal_unit& n : annexb_split(data, size)) {
    h264_sps_info h;
    hevc_sps_info v;
    h264_parse_sps(n.data, n.size, h);
    hevc_parse_sps(n.data, n.size, v);
  }
  std::vector<uint8_t> record;
  bool annexb = size > 0 && data[0] != 1;
  if (build_avcc(data, size, record) && annexb && !avcc_well_formed(record)) abort();
  if (build_hvcc(data, size, record) && annexb && !hvcc_well_formed(record)) abort();
  return 0;
}
