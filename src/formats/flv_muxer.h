// The system's own FLV output format: H.264, HEVC (FLV video codec 12), AAC
// and MP3, with the decoder configuration records as sequence headers.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

enum {
  FLV_AAC_SEQ_HEADER_DETECT = 0x01,
  FLV_NO_SEQUENCE_END = 0x02,
  FLV_ADD_KEYFRAME_INDEX = 0x04,
  FLV_NO_METADATA = 0x08,
  FLV_NO_DURATION_FILESIZE = 0x10,
};

enum { FLV_TAG_AUDIO = 8, FLV_TAG_VIDEO = 9, FLV_TAG_SCRIPT = 18 };

struct flv_muxer {
  const AVClass* av_class;  // first: the library's option system reads it
  int reserved;             // tag stream id
  int64_t duration_offset;
  int64_t filesize_offset;
  int64_t duration;
  int64_t delay;  // minus the first dts
  int64_t datastart_offset;
  AVCodecParameters* video_par;
  AVCodecParameters* audio_par;
  AVCodecParameters* data_par;
  double framerate;
  int flags;
};

struct flv_stream {
  int64_t last_ts;
};

const AVOutputFormat* flv_output_format();

int flv_write_header(AVFormatContext* s);
int flv_write_packet(AVFormatContext* s, AVPacket* pkt);
int flv_write_trailer(AVFormatContext* s);
// The audio flags byte, or a negative error (with a message).
int flv_get_audio_flags(AVFormatContext* s, const AVCodecParameters* par);
// FLV codec ids; -1 when the codec has none.
int flv_video_codec_id(AVCodecID id);
int flv_audio_codec_id(AVCodecID id);
