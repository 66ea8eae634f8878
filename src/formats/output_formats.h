// Output formats by name for the stream muxers: "flv" and "mpegts" are the
// system's own records, everything else (e.g. "rtp", "rtsp") is the library's.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

const AVOutputFormat* mpegts_output_format();
const AVOutputFormat* flv_output_format();
const AVOutputFormat* muxer_output_format(const char* name);
