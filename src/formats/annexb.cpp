/*
 * Scans Annex B byte streams for 00 00 01 start codes, splits them into NAL units and rewrites
 * them with 4-byte big-endian lengths. annexb_find_start_code is the scanner both other functions
 * build on. The units point into the caller's buffer, which must outlive them.
 */
#include "formats/annexb.h"

const uint8_t* annexb_find_start_code(const uint8_t* p, const uint8_t* end) {
  while (end - p >= 3) {
    // p[2] > 1 rules out a start code at p, p+1 and p+2. A non-zero p[1] rules out p and p+1.
    if (p[2] > 1) {
      p += 3;
    } else if (p[1] != 0) {
      p += 2;
    } else if (p[0] != 0 || p[2] != 1) {
      p += 1;
    } else {
      return p;
    }
  }
  return end;
}

std::vector<nal_unit> annexb_split(const uint8_t* data, size_t size) {
  std::vector<nal_unit> units;
  if (!data) return units;
  const uint8_t* end = data + size;
  const uint8_t* sc = annexb_find_start_code(data, end);
  while (sc < end) {
    const uint8_t* start = sc + 3;
    const uint8_t* next = annexb_find_start_code(start, end);
    const uint8_t* stop = next;
    // Zero bytes before a start code (the first byte of a 4-byte start code,
    // trailing_zero_8bits) never end a NAL unit.
    while (stop > start && stop[-1] == 0) --stop;
    if (stop > start) units.push_back(nal_unit{start, static_cast<size_t>(stop - start)});
    sc = next;
  }
  return units;
}

bool annexb_has_start_code(const uint8_t* data, size_t size) {
  if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

size_t annexb_to_length_prefixed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  size_t before = out.size();
  // A buffer without a start code is appended unchanged; null data appends nothing and returns 0.
  if (!data || annexb_find_start_code(data, data + size) == data + size) {
    if (data) out.insert(out.end(), data, data + size);
    return out.size() - before;
  }
  for (const nal_unit& n : annexb_split(data, size)) {
    uint32_t len = static_cast<uint32_t>(n.size);
    // A 300-byte unit gets 00 00 01 2C.
    out.push_back(static_cast<uint8_t>(len >> 24));
    out.push_back(static_cast<uint8_t>(len >> 16));
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
    out.insert(out.end(), n.data, n.data + n.size);
  }
  return out.size() - before;
}
