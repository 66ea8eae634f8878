/*
 * Keeps, for each of 16 stream slots, the SDP media lines of that stream's RTP video, RTP audio
 * and TS-over-RTP outputs in one process-wide cache, and builds DESCRIBE answers from them.
 * rtsp_sdp_store reduces a muxer's SDP to its media lines and files it by kind.
 * rtsp_sdp_clear_stale empties entries that no longer match a rebuilt stream. rtsp_sdp_build and
 * rtsp_sdp_video_codec read the entries back. Every access to the tables holds the cache's
 * recursive mutex.
 */
#include "rtsp/rtsp_sdp_cache.h"

namespace {

// Any number outside 0..15 maps to slot 0, so -1 and 16 both read or overwrite stream 0's entries
// instead of indexing past the arrays.
int table_index(int stream) { return stream >= 0 && stream < rtsp_sdp_cache::streams ? stream : 0; }

// Entries carry the kind in the slot they sit in: ts[] for TS over RTP, the
// others for RTP elementary streams.
const char* const ts_media_line = "m=video 9400 RTP/AVP 33\r\n";

}  // namespace

// A function-local static, built on first use and shared by every caller.
rtsp_sdp_cache& rtsp_sdp_cache::instance() {
  static rtsp_sdp_cache cache;
  return cache;
}

// Walks CRLF-ended lines from the start and stops at the first empty line as well as at a missing
// CRLF, so nothing after a blank line is taken. A keyword counts anywhere in a line. From
// "v=0\r\nm=video 5000 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n" it appends the last two lines.
void rtsp_sdp_media_lines(const std::string& sdp, std::string& out) {
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = sdp.find("\r\n", pos);
    if (end == std::string::npos || end == pos) return;
    std::string line = sdp.substr(pos, end - pos);
    if (line.find("m=audio") != std::string::npos || line.find("m=video") != std::string::npos ||
        line.find("a=rtpmap:") != std::string::npos || line.find("a=fmtp:") != std::string::npos) {
      out += line;
      out += "\r\n";
    }
    pos = end + 2;
  }
}

void rtsp_sdp_store(int stream, bool video, bool ts, const char* sdp, std::size_t length, int codec) {
  std::string media;
  // A TS entry ignores the given SDP and always stores the fixed media line.
  if (ts) {
    media = ts_media_line;
  } else {
    if (sdp) rtsp_sdp_media_lines(std::string(sdp, length), media);
    // A null SDP, or one with no media line, leaves the earlier entry in place instead of emptying
    // it.
    if (media.empty()) return;
  }
  rtsp_sdp_cache& cache = rtsp_sdp_cache::instance();
  int i = table_index(stream);
  std::lock_guard<std::recursive_mutex> lock(cache.mutex);
  // ts takes precedence over the video flag.
  rtsp_sdp_entry& entry = ts ? cache.ts[i] : video ? cache.video[i] : cache.audio[i];
  entry.text = media;
  entry.codec = codec;
}

std::string rtsp_sdp_build(int stream) {
  rtsp_sdp_cache& cache = rtsp_sdp_cache::instance();
  int i = table_index(stream);
  std::string video, audio;
  {
    std::lock_guard<std::recursive_mutex> lock(cache.mutex);
    video = cache.video[i].text;
    audio = cache.audio[i].text;
    // The TS entry stands in for video only when the RTP video entry is empty. The copies are
    // taken under the lock, so the text below is assembled after the lock is released.
    if (video.empty()) video = cache.ts[i].text;
  }
  std::string sdp =
      "v=0\r\n"
      "o=- 18467 41 IN IP4 0.0.0.0\r\n"
      "s=Unnamed\r\n"
      "i=N/A\r\n"
      "c=IN IP4 0.0.0.0\r\n"
      "t=0 0\r\n"
      "a=control:*\r\n"
      "a=range:npt=0-\r\n";
  // Text of five characters or fewer counts as no track. Video is always track1 and audio track2,
  // which is what on_setup matches on.
  if (video.size() > 5) sdp += video + "a=control:track1\r\n";
  if (audio.size() > 5) sdp += audio + "a=control:track2\r\n";
  sdp += "\r\n";
  return sdp;
}

// For TS, both RTP entries are emptied and the TS entry is kept. For RTP, the TS entry is always
// emptied, and each elementary entry only when its recorded codec differs. With audio_codec -1, an
// audio entry stored with a real codec is dropped, but one stored with the default -1 stays.
void rtsp_sdp_clear_stale(int stream, rtsp_sdp_kind kind, int video_codec, int audio_codec) {
  rtsp_sdp_cache& cache = rtsp_sdp_cache::instance();
  int i = table_index(stream);
  std::lock_guard<std::recursive_mutex> lock(cache.mutex);
  if (kind == rtsp_sdp_kind::ts) {
    // TS over RTP carries everything on track1: any RTP elementary entry would
    // be offered in its place and describe packets that never come.
    cache.video[i] = rtsp_sdp_entry();
    cache.audio[i] = rtsp_sdp_entry();
    return;
  }
  cache.ts[i] = rtsp_sdp_entry();
  if (cache.video[i].codec != video_codec) cache.video[i] = rtsp_sdp_entry();
  if (cache.audio[i].codec != audio_codec) cache.audio[i] = rtsp_sdp_entry();
}

rtp_start_point::codec rtsp_sdp_video_codec(int stream) {
  rtsp_sdp_cache& cache = rtsp_sdp_cache::instance();
  std::lock_guard<std::recursive_mutex> lock(cache.mutex);
  // Only the RTP video entry is read, never the TS one.
  const std::string& text = cache.video[table_index(stream)].text;
  const size_t map = text.find("a=rtpmap:");
  if (map == std::string::npos) return rtp_start_point::other;
  // The encoding name starts after the first space following "a=rtpmap:", so "a=rtpmap:96
  // H265/90000" gives h265.
  const size_t name = text.find(' ', map);
  if (name == std::string::npos) return rtp_start_point::other;
  if (text.compare(name + 1, 5, "H264/") == 0) return rtp_start_point::h264;
  if (text.compare(name + 1, 5, "H265/") == 0) return rtp_start_point::h265;
  return rtp_start_point::other;
}
