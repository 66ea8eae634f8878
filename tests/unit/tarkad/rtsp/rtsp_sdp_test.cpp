/*
 * Exercises the process-wide SDP cache that keeps one video, one audio and one TS entry per
 * stream. rtsp_sdp_store fills an entry from a muxer's description, rtsp_sdp_media_lines picks its
 * media lines, and rtsp_sdp_build assembles the DESCRIBE body from the session lines and the
 * entries, giving video track1 and audio track2. rtsp_sdp_clear_stale drops the entries a change
 * of codec or of transport kind makes outdated. Each test first resets the streams it uses,
 * because entries persist across tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtsp/rtsp_sdp_cache.h"

namespace {

// Codec ids as the caller passes them (libavformat's numbers for H.264, HEVC, AAC).
constexpr int h264 = 27, hevc = 173, aac = 86018;

// Session-level lines that every built description begins with, whatever was stored.
const std::string session =
    "v=0\r\no=- 18467 41 IN IP4 0.0.0.0\r\ns=Unnamed\r\ni=N/A\r\nc=IN IP4 0.0.0.0\r\n"
    "t=0 0\r\na=control:*\r\na=range:npt=0-\r\n";

// What an RTP muxer's session description looks like.
const std::string video_sdp =
    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=No Name\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "a=tool:libavformat 59.27.100\r\nm=video 0 RTP/AVP 96\r\nb=AS:2000\r\n"
    "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==; "
    "profile-level-id=42001F\r\n";
// The part of video_sdp that is kept: its m=, rtpmap and fmtp lines; session lines and b=AS are
// dropped.
const std::string video_lines =
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1; "
    "sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==; profile-level-id=42001F\r\n";
const std::string audio_sdp =
    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=No Name\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 0 RTP/AVP 97\r\nb=AS:128\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3; config=1190\r\n";
const std::string audio_lines =
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3; config=1190\r\n";
// Built for a TS entry whatever text was stored with it, so a TS entry's stored text never shows
// in the output.
const std::string ts_line = "m=video 9400 RTP/AVP 33\r\n";

// Passes an explicit size, so the text is not read up to a terminator; with no codec given, it is
// stored as rtsp_sdp_no_codec.
void store(int stream, bool video, bool ts, const std::string& sdp, int codec = rtsp_sdp_no_codec) {
  rtsp_sdp_store(stream, video, ts, sdp.data(), sdp.size(), codec);
}

// Every test works on its own stream numbers: the cache is process-wide.
void reset(int stream) {
  rtsp_sdp_cache& c = rtsp_sdp_cache::instance();
  // All three entries go back to default, so leftovers from an earlier test on the same stream
  // cannot leak into the build.
  c.video[stream] = c.audio[stream] = c.ts[stream] = rtsp_sdp_entry();
}

TEST(rtsp_sdp, media_lines_keep_only_media_descriptions_in_order) {
  struct row {
    const char* sdp;
    const char* kept;
  } rows[] = {
      {"v=0\r\nm=video 0 RTP/AVP 96\r\nb=AS:1\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 x\r\na=control:x\r\n",
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 x\r\n"},
      // found anywhere in the line, not only at its start
      {"x m=audio 1\r\n", "x m=audio 1\r\n"},
      // a last line without CRLF is dropped
      {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 opus/48000/2", "m=audio 0 RTP/AVP 97\r\n"},
      // an empty line ends the text
      {"m=audio 1\r\n\r\na=rtpmap:97 x\r\n", "m=audio 1\r\n"},
      {"v=0\r\ns=No Name\r\nt=0 0\r\n", ""},
      {"", ""},
  };
  // The output starts non-empty to show that media lines are appended after existing text rather
  // than replacing it.
  for (const row& r : rows) {
    std::string out = "prefix|";
    rtsp_sdp_media_lines(r.sdp, out);
    EXPECT_EQ(out, std::string("prefix|") + r.kept) << r.sdp;
  }
}

TEST(rtsp_sdp, describe_of_video_and_audio_lists_both_tracks) {
  reset(3);
  store(3, true, false, video_sdp, h264);
  store(3, false, false, audio_sdp, aac);
  // Video comes before audio, each followed by its control line, and a blank line ends the body.
  EXPECT_EQ(rtsp_sdp_build(3), session + video_lines + "a=control:track1\r\n" + audio_lines +
                                   "a=control:track2\r\n\r\n");
}

TEST(rtsp_sdp, edge_cases) {
  struct row {
    const char* what;
    void (*act)(int stream);
    // Lets a row build a stream other than the one it filled.
    int describe;  // stream asked for
    std::string expected;
  } rows[] = {
      {"never opened: session lines and the empty line", [](int) {}, 4, session + "\r\n"},
      {"SDP without media lines keeps the previous entry",
       [](int s) {
         store(s, true, false, video_sdp, h264);
         // This second store has no media lines, so the first video entry must remain.
         store(s, true, false, "v=0\r\ns=x\r\nt=0 0\r\n", h264);
       },
       4, session + video_lines + "a=control:track1\r\n\r\n"},
      {"the TS line stands in only while the video entry is empty",
       [](int s) { store(s, false, true, "anything"); }, 4, session + ts_line + "a=control:track1\r\n\r\n"},
      {"a video entry wins over the TS entry",
       [](int s) {
         // A TS entry stored with empty text still counts as present; the video store after it
         // must take precedence.
         store(s, false, true, "");
         store(s, true, false, video_sdp, h264);
       },
       4, session + video_lines + "a=control:track1\r\n\r\n"},
      {"audio alone is track2",
       [](int s) { store(s, false, false, audio_sdp, aac); }, 4,
       session + audio_lines + "a=control:track2\r\n\r\n"},
  };
  for (const row& r : rows) {
    reset(4);
    r.act(4);
    EXPECT_EQ(rtsp_sdp_build(r.describe), r.expected) << r.what;
  }
}

TEST(rtsp_sdp, streams_outside_the_table_reach_stream_0) {
  reset(0);
  // Stream 16 and stream -1 both land in stream 0's entries; building stream 0, 16 or -7 reads
  // those same entries.
  store(16, true, false, video_sdp, h264);
  store(-1, false, false, audio_sdp, aac);
  std::string both = session + video_lines + "a=control:track1\r\n" + audio_lines + "a=control:track2\r\n\r\n";
  EXPECT_EQ(rtsp_sdp_build(0), both);
  EXPECT_EQ(rtsp_sdp_build(16), both);
  EXPECT_EQ(rtsp_sdp_build(-7), both);
  // Stream 0 is cleared again so later tests that use it start empty.
  reset(0);
}

TEST(rtsp_sdp, switch_to_ts_over_rtsp_clears_the_elementary_descriptions) {
  reset(5);
  store(5, true, false, video_sdp, h264);
  store(5, false, false, audio_sdp, aac);
  // The switch to TS clears video and audio even though their codecs are unchanged, and it runs
  // before the TS entry is stored.
  rtsp_sdp_clear_stale(5, rtsp_sdp_kind::ts, h264, aac);
  store(5, false, true, "");
  EXPECT_EQ(rtsp_sdp_build(5), session + "m=video 9400 RTP/AVP 33\r\na=control:track1\r\n\r\n");
}

TEST(rtsp_sdp, rebuild_with_the_same_codecs_keeps_the_entries) {
  reset(6);
  store(6, true, false, video_sdp, h264);
  store(6, false, false, audio_sdp, aac);
  rtsp_sdp_clear_stale(6, rtsp_sdp_kind::rtp, h264, aac);
  EXPECT_EQ(rtsp_sdp_build(6), session + video_lines + "a=control:track1\r\n" + audio_lines +
                                   "a=control:track2\r\n\r\n");
  // The TS entry also survives a rebuild that stays on TS.
  reset(6);
  store(6, false, true, "");
  // Same kind and the same codecs as stored: nothing is cleared.
  rtsp_sdp_clear_stale(6, rtsp_sdp_kind::ts, h264, aac);
  EXPECT_EQ(rtsp_sdp_build(6), session + ts_line + "a=control:track1\r\n\r\n");
}

TEST(rtsp_sdp, codec_changes_clear_only_the_changed_entry) {
  struct row {
    const char* what;
    rtsp_sdp_kind kind;
    int video, audio;
    std::string expected;
  } rows[] = {
      {"H.264 to H.265 clears the video entry", rtsp_sdp_kind::rtp, hevc, aac,
       session + audio_lines + "a=control:track2\r\n\r\n"},
      {"audio switched off clears the audio entry", rtsp_sdp_kind::rtp, h264, rtsp_sdp_no_codec,
       session + video_lines + "a=control:track1\r\n\r\n"},
      {"back from TS to RTP clears the TS entry", rtsp_sdp_kind::rtp, hevc, rtsp_sdp_no_codec, session + "\r\n"},
  };
  for (const row& r : rows) {
    reset(7);
    store(7, true, false, video_sdp, h264);
    store(7, false, false, audio_sdp, aac);
    // Every row starts with all three entries filled, so each expectation shows exactly which ones
    // the clear removed.
    store(7, false, true, "");
    rtsp_sdp_clear_stale(7, r.kind, r.video, r.audio);
    EXPECT_EQ(rtsp_sdp_build(7), r.expected) << r.what;
  }
}

}  // namespace
