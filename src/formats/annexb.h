// Annex B byte streams: start-code scanning and the length-prefixed form that
// FLV (and MP4-style records) carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct nal_unit {
  const uint8_t* data;  // first byte of the NAL unit header
  size_t size;          // without the start code and without trailing zero bytes
};

// Position of the next 00 00 01 at or after p, or end.
const uint8_t* annexb_find_start_code(const uint8_t* p, const uint8_t* end);

// The NAL units of an Annex B buffer, in order. Bytes before the first start
// code belong to no unit and are skipped.
std::vector<nal_unit> annexb_split(const uint8_t* data, size_t size);

// True when the buffer begins with a 3- or 4-byte start code.
bool annexb_has_start_code(const uint8_t* data, size_t size);

// Rewrites the start-code-delimited NAL units as 4-byte big-endian lengths
// followed by the unit; appends to out and returns the number of bytes
// appended. A buffer that holds no start code at all is appended unchanged:
// it is not Annex B and dropping it would lose the frame.
size_t annexb_to_length_prefixed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// H.264 and HEVC NAL unit types.
inline int h264_nal_type(const nal_unit& n) { return n.size ? n.data[0] & 0x1f : -1; }
inline int hevc_nal_type(const nal_unit& n) { return n.size ? (n.data[0] >> 1) & 0x3f : -1; }
