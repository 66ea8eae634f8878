// Annex B scanning and the conversion to 4-byte length prefixes (FLV payloads)
// on arbitrary bytes: units stay inside the input and survive the round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/annexb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<nal_unit> units = annexb_split(data, size);
  for (const nal_unit& n : units) {
    if (n.size == 0 || n.data < data || n.data + n.size > data + size) abort();
    if (n.data[n.size - 1] == 0) abort();  // trailing zeros never belong to a unit
  }
  std::vector<uint8_t> out = {0xee};
  size_t added = annexb_to_length_prefixed(data, size, out);
  if (out.size() != added + 1 || out[0] != 0xee) abort();
  bool has_start = annexb_find_start_code(data, data + size) != data + size;
  if (!has_start) {
    if (added != size || (size && memcmp(out.data() + 1, data, size) != 0)) abort();
    return 0;
  }
  size_t pos = 1, i = 0;
  while (pos < out.size()) {
    if (pos + 4 > out.size() || i >= units.size()) abort();
    size_t len = static_cast<size_t>(out[pos]) << 24 | out[pos + 1] << 16 | out[pos + 2] << 8 | out[pos + 3];
    pos += 4;
    if (len != units[i].size || pos + len > out.size() || memcmp(out.data() + pos, units[i].data, len) != 0)
      abort();
    pos += len;
    ++i;
  }
  if (i != units.size()) abort();
  return 0;
}
