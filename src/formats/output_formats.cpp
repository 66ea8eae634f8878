#include "formats/output_formats.h"

#include <cstring>

const AVOutputFormat* muxer_output_format(const char* name) {
  if (!name) return nullptr;
  // Never looked up in the library's registry: that would return its own
  // muxers of these names.
  if (strcmp(name, "flv") == 0) return flv_output_format();
  if (strcmp(name, "mpegts") == 0) return mpegts_output_format();
  return av_guess_format(name, nullptr, nullptr);
}
