// Per-stream media descriptions of the RTP outputs, as DESCRIBE serves them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "rtsp/rtp_start_point.h"

// What an entry was made for, so that a rebuild that changes the delivery kind
// or a codec can drop descriptions that no longer match what flows.
enum class rtsp_sdp_kind { rtp = 0, ts = 1 };

// Codec identifiers are the caller's (libavformat codec ids); this value means
// "no such stream" or "not recorded".
constexpr int rtsp_sdp_no_codec = -1;

struct rtsp_sdp_entry {
  std::string text;
  int codec = rtsp_sdp_no_codec;
};

struct rtsp_sdp_cache {
  static constexpr int streams = 16;
  rtsp_sdp_entry video[streams];
  rtsp_sdp_entry audio[streams];
  rtsp_sdp_entry ts[streams];
  std::recursive_mutex mutex;

  static rtsp_sdp_cache& instance();
};

// Appends the media lines ("m=audio", "m=video", "a=rtpmap:", "a=fmtp:") of an
// SDP text to out, each ended by CRLF. A last line without CRLF is not taken.
void rtsp_sdp_media_lines(const std::string& sdp, std::string& out);

// Keeps the media lines of the SDP that an RTP muxer of the stream produced.
// codec records which codec the entry describes (for rtsp_sdp_clear_stale).
void rtsp_sdp_store(int stream, bool video, bool ts, const char* sdp, std::size_t length,
                    int codec = rtsp_sdp_no_codec);

// The complete SDP for a DESCRIBE of the stream.
std::string rtsp_sdp_build(int stream);

// Called before a stream's outputs are rebuilt: clears the entries that were
// made for another delivery kind, or for a codec the stream no longer carries
// (audio_codec rtsp_sdp_no_codec: the stream has no audio). Entries that still
// match are kept, so DESCRIBE keeps answering until the new muxers open.
void rtsp_sdp_clear_stale(int stream, rtsp_sdp_kind kind, int video_codec, int audio_codec);

// The codec of the stream's RTP video track, as its rtpmap line names it
// (H264, H265; anything else, or no track, is "other").
rtp_start_point::codec rtsp_sdp_video_codec(int stream);
