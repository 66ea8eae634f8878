// The FLV muxer's tags, flags, metadata and records, checked on its bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "flv_support.h"

extern "C" {
#include <libavutil/intfloat.h>
#include <libavutil/intreadwrite.h>
}

using namespace muxtest;

namespace {

// Builds the HEVC extradata once per test run from the parameter sets of the "hevc" fixture, read
// with a limit of 1, and hands each caller its own copy of the cached bytes.
std::vector<uint8_t> hevc_extradata() {
  static std::vector<uint8_t> ps = [] {
    elementary e = read_elementary(fixture("hevc"), 1);
    return parameter_sets(e, true);
  }();
  return ps;
}

// Same as hevc_extradata for the "h264" fixture; the false argument is the only difference in how
// parameter_sets is asked for the bytes.
std::vector<uint8_t> h264_extradata() {
  static std::vector<uint8_t> ps = [] {
    elementary e = read_elementary(fixture("h264"), 1);
    return parameter_sets(e, false);
  }();
  return ps;
}

// An Annex B frame of exactly `size` bytes: NAL units of the given header
// bytes behind 4-byte start codes, sharing the size.
std::vector<uint8_t> annexb_frame(const std::vector<std::vector<uint8_t>>& headers, size_t size) {
  std::vector<uint8_t> out;
  // Each NAL unit gets an equal share, and the last one takes the remainder: for 3 headers and
  // 1000 bytes the units are 333, 333 and 334 bytes long, start codes included. The caller must
  // pass at least one header, and each share must hold the start code and its header.
  size_t each = size / headers.size();
  for (size_t i = 0; i < headers.size(); ++i) {
    for (uint8_t b : {0, 0, 0, 1}) out.push_back(b);
    for (uint8_t b : headers[i]) out.push_back(b);
    // Earlier units stop at their share boundary; the last one is padded up to exactly `size`.
    size_t end = i + 1 == headers.size() ? size : (i + 1) * each;
    while (out.size() < end) out.push_back(0x5a);
  }
  return out;
}

// A parse failure is recorded as a non-fatal expectation, so the test goes on with whatever tags
// were collected.
std::vector<flv_tag> tags_of(const flv_output& f) {
  std::vector<flv_tag> tags;
  EXPECT_TRUE(parse_flv(f.out.bytes, tags));
  return tags;
}

const std::vector<uint8_t> aac_48k_mono = {0x11, 0x88};  // AAC LC, 48 kHz, 1 channel

// The key frame carries three NAL units of 333, 333 and 334 bytes, and the second frame carries
// one unit of 300 bytes.
TEST(flv_muxer, hevc_frames_become_length_prefixed_video_tags) {
  flv_output f;
  f.add_video(AV_CODEC_ID_HEVC, hevc_extradata());
  ASSERT_EQ(f.open(), 0);
  std::vector<uint8_t> key = annexb_frame({{0x40, 0x01}, {0x42, 0x01}, {0x26, 0x01}}, 1000);
  std::vector<uint8_t> other = annexb_frame({{0x02, 0x01}}, 300);
  // The arguments are pts 40 and dts 0, which is why the key frame's composition time below is 40.
  ASSERT_EQ(f.write(0, key, 40, 0, true), 0);  // milliseconds: the muxer's time base
  ASSERT_EQ(f.write(0, other, 80, 40, false), 0);
  ASSERT_EQ(f.finish(), 0);
  std::vector<flv_tag> tags = tags_of(f);
  ASSERT_EQ(tags.size(), 5u);  // script, sequence header, two frames, end of sequence

  const flv_tag& seq = tags[1];
  EXPECT_EQ(seq.type, 9);
  ASSERT_GT(seq.data.size(), 28u);
  // Byte 0 holds the frame type in its high nibble (1, key) and the codec id in its low nibble.
  // Byte 1 is packet type 0 (sequence header), then a 3-byte composition time of 0, and byte 5 is
  // the configuration record's version 1.
  EXPECT_EQ(std::vector<uint8_t>(seq.data.begin(), seq.data.begin() + 6),
            (std::vector<uint8_t>{0x1c, 0x00, 0x00, 0x00, 0x00, 0x01}));

  const flv_tag& k = tags[2];
  // 1005 is 5 header bytes plus the 1000 frame bytes. The size does not change because each 4-byte
  // start code becomes a 4-byte length.
  ASSERT_EQ(k.data.size(), 1005u);
  EXPECT_EQ(std::vector<uint8_t>(k.data.begin(), k.data.begin() + 5),
            (std::vector<uint8_t>{0x1c, 0x01, 0x00, 0x00, 0x28}));  // composition time 40 ms
  // Same NAL units with lengths instead of start codes.
  std::vector<uint8_t> expected = key;
  // Builds the expected payload by overwriting each start code with its unit's length minus the 4
  // prefix bytes: 333 becomes 329, and 334 becomes 330.
  size_t pos = 0;
  for (size_t len : {333u, 333u, 334u}) {
    AV_WB32(&expected[pos], static_cast<uint32_t>(len - 4));
    pos += len;
  }
  EXPECT_EQ(std::vector<uint8_t>(k.data.begin() + 5, k.data.end()), expected);
  // Packet type 1 marks NAL unit data, as opposed to the sequence header.
  EXPECT_EQ(k.data[1], 1);
  // 0x2c is frame type 2 (inter) with the same codec id, and its size of 305 is 5 header bytes
  // plus 300.
  EXPECT_EQ(tags[3].data[0], 0x2c);
  EXPECT_EQ(tags[3].data[1], 0x01);
  EXPECT_EQ(tags[3].data.size(), 305u);
  // End of sequence: flags 0x17 for HEVC too, at the last timestamp.
  EXPECT_EQ(tags[4].data, (std::vector<uint8_t>{0x17, 0x02, 0x00, 0x00, 0x00}));
  // 40 is the dts of the second frame, the last one written.
  EXPECT_EQ(tags[4].timestamp, 40u);
}

// The input is 17 bytes: a 4-byte SEI and a 7-byte slice, each behind a 3-byte start code. After
// the 5-byte tag header the output is 4+4+4+5 = 17 bytes, because each start code grows by one
// byte and the slice loses its two trailing zeros.
TEST(flv_muxer, three_byte_start_codes_grow_the_payload_by_one_byte_each) {
  flv_output f;
  f.add_video(AV_CODEC_ID_H264, h264_extradata());
  ASSERT_EQ(f.open(), 0);
  std::vector<uint8_t> frame = {0, 0, 1, 0x06, 0x05, 0x01, 0x80, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x21, 0x00, 0x00};
  ASSERT_EQ(f.write(0, frame, 0, 0, true), 0);
  ASSERT_EQ(f.finish(), 0);
  std::vector<flv_tag> tags = tags_of(f);
  // At least the script tag, the sequence header and this frame.
  ASSERT_GE(tags.size(), 3u);
  // The trailing zero bytes before the end are not part of the slice.
  EXPECT_EQ(tags[2].data, (std::vector<uint8_t>{0x17, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x06, 0x05,
                                                0x01, 0x80, 0x00, 0x00, 0x00, 0x05, 0x65, 0x88, 0x84, 0x00, 0x21}));
}

// Each row gives codec parameters and the expected FLV sound flags byte. The high nibble is the
// format, and the low nibble holds a 2-bit rate, a 1-bit size and a 1-bit channel type. For
// example, 0x2e is MP3 at rate code 3, 16-bit, mono. AAC is always 0xaf, whatever its rate and
// channels.
TEST(flv_muxer, audio_flags) {
  struct row {
    AVCodecID codec;
    int rate, channels, bits;
    int flags;  // negative: refused
  } rows[] = {
      {AV_CODEC_ID_AAC, 48000, 1, 0, 0xaf},       {AV_CODEC_ID_AAC, 8000, 6, 0, 0xaf},
      {AV_CODEC_ID_MP3, 48000, 2, 0, 0x2f},       {AV_CODEC_ID_MP3, 44100, 1, 0, 0x2e},
      {AV_CODEC_ID_MP3, 22050, 2, 0, 0x2b},       {AV_CODEC_ID_MP3, 32000, 2, 0, -1},
      {AV_CODEC_ID_MP3, 8000, 1, 0, -1},          {AV_CODEC_ID_PCM_S16LE, 44100, 2, 16, 0x3f},
      {AV_CODEC_ID_PCM_S16LE, 48000, 2, 16, -1},  {AV_CODEC_ID_PCM_ALAW, 8000, 1, 8, 0x72},
      {AV_CODEC_ID_PCM_MULAW, 8000, 1, 8, 0x82},  {AV_CODEC_ID_NELLYMOSER, 8000, 1, 0, 0x52},
      {AV_CODEC_ID_NELLYMOSER, 16000, 1, 0, 0x42}, {AV_CODEC_ID_SPEEX, 16000, 1, 0, 0xb6},
      {AV_CODEC_ID_SPEEX, 8000, 1, 0, -1},        {AV_CODEC_ID_MP2, 48000, 2, 0, -1},
      {AV_CODEC_ID_AC3, 44100, 2, 0, -1},
  };
  for (const row& r : rows) {
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = r.codec;
    par->sample_rate = r.rate;
    av_channel_layout_default(&par->ch_layout, r.channels);
    par->bits_per_coded_sample = r.bits;
    // Called with no format context; only the parameters decide the result.
    int flags = flv_get_audio_flags(nullptr, par);
    if (r.flags < 0)
      EXPECT_LT(flags, 0) << avcodec_get_name(r.codec) << " " << r.rate;
    else
      EXPECT_EQ(flags, r.flags) << avcodec_get_name(r.codec) << " " << r.rate;
    // Each row's parameters are freed before the next one is allocated.
    avcodec_parameters_free(&par);
  }
  // In a stream: AAC 48 kHz mono still 0xAF, in the sequence header and the frames.
  flv_output f;
  f.add_audio(AV_CODEC_ID_AAC, 48000, 1, aac_48k_mono);
  ASSERT_EQ(f.open(), 0);
  // A raw AAC frame with no ADTS header.
  ASSERT_EQ(f.write(0, {0x21, 0x10, 0x04}, 0, 0, true), 0);
  ASSERT_EQ(f.finish(), 0);
  std::vector<flv_tag> tags = tags_of(f);
  ASSERT_EQ(tags.size(), 3u);
  // Packet type 0 followed by the extradata given to add_audio, which is the AudioSpecificConfig.
  EXPECT_EQ(tags[1].data, (std::vector<uint8_t>{0xaf, 0x00, 0x11, 0x88}));
  // Packet type 1 followed by the frame bytes unchanged.
  EXPECT_EQ(tags[2].data, (std::vector<uint8_t>{0xaf, 0x01, 0x21, 0x10, 0x04}));

  // A rate the flags cannot express makes the header write fail, not just the flags call.
  flv_output bad;
  bad.add_audio(AV_CODEC_ID_MP3, 32000, 2);
  EXPECT_LT(bad.open(), 0);
}

TEST(flv_muxer, timestamps_and_order) {
  flv_output f;
  f.add_audio(AV_CODEC_ID_MP3, 48000, 2);
  ASSERT_EQ(f.open(), 0);
  // The value needs more than 24 bits, so the tag must use its timestamp extension byte.
  const int64_t dts = 0x1234567;  // 19088743 ms
  ASSERT_EQ(f.write(0, {0xff, 0xfb, 0x90, 0x00}, dts, dts, true), 0);
  // A dts one below the previous packet's is refused with EINVAL, and the next write at a higher
  // dts still succeeds.
  EXPECT_EQ(f.write_direct(0, {0xff, 0xfb, 0x90, 0x00}, dts - 1, dts - 1, true), AVERROR(EINVAL));
  ASSERT_EQ(f.write(0, {0xff, 0xfb, 0x90, 0x00}, dts + 24, dts + 24, true), 0);
  ASSERT_EQ(f.finish(), 0);
  std::vector<flv_tag> tags = tags_of(f);
  ASSERT_EQ(tags.size(), 3u);  // MP3 has no sequence header; the refused packet left nothing
  EXPECT_EQ(tags[1].timestamp, 0x1234567u);
  // Raw bytes of the tag header: 23 45 67 then the extension 01.
  size_t first_audio = 13 + 11 + tags[0].data.size() + 4;
  EXPECT_EQ(std::vector<uint8_t>(f.out.bytes.begin() + static_cast<long>(first_audio) + 4,
                                 f.out.bytes.begin() + static_cast<long>(first_audio) + 8),
            (std::vector<uint8_t>{0x23, 0x45, 0x67, 0x01}));
  // MP3 at 48 kHz, stereo: 0x2f.
  EXPECT_EQ(tags[1].data[0], 0x2f);
}

// The names of the onMetaData entries and their order depend on two settings. "framerate" appears
// only when the video stream has an average frame rate, and "encoder" is dropped in bitexact mode.
TEST(flv_muxer, on_metadata_entries_and_count) {
  struct row {
    bool framerate, bitexact;
    std::vector<std::string> names;
  } rows[] = {
      {true, false, {"duration", "width", "height", "videodatarate", "framerate", "videocodecid", "audiodatarate",
                     "audiosamplerate", "audiosamplesize", "stereo", "audiocodecid", "encoder", "filesize"}},
      {false, false, {"duration", "width", "height", "videodatarate", "videocodecid", "audiodatarate",
                      "audiosamplerate", "audiosamplesize", "stereo", "audiocodecid", "encoder", "filesize"}},
      {true, true, {"duration", "width", "height", "videodatarate", "framerate", "videocodecid", "audiodatarate",
                    "audiosamplerate", "audiosamplesize", "stereo", "audiocodecid", "filesize"}},
  };
  for (const row& r : rows) {
    flv_output f;
    AVStream* v = f.add_video(AV_CODEC_ID_H264, h264_extradata());
    if (r.framerate) v->avg_frame_rate = AVRational{25, 1};
    f.add_audio(AV_CODEC_ID_AAC, 48000, 2, {0x11, 0x90});
    if (r.bitexact) f.ctx->flags |= AVFMT_FLAG_BITEXACT;
    av_dict_set(&f.ctx->metadata, "width", "640", 0);  // reserved: ignored
    ASSERT_EQ(f.open(), 0);
    ASSERT_EQ(f.finish(), 0);
    std::vector<flv_tag> tags = tags_of(f);
    ASSERT_GE(tags.size(), 3u);
    EXPECT_EQ(tags[0].type, 18);
    uint32_t count = 0;
    // The ECMA array's declared count must match the number of entries actually written.
    EXPECT_EQ(metadata_names(tags[0], &count), r.names);
    EXPECT_EQ(count, r.names.size());
    // Width and height come from the stream's codec parameters; the "width" set in the dictionary
    // above does not replace them.
    EXPECT_EQ(metadata_number(tags[0], "width"), 1920.0);
    EXPECT_EQ(metadata_number(tags[0], "height"), 1080.0);
    EXPECT_EQ(metadata_number(tags[0], "videocodecid"), 7.0);
    EXPECT_EQ(metadata_number(tags[0], "audiocodecid"), 10.0);
    EXPECT_EQ(metadata_number(tags[0], "audiosamplerate"), 48000.0);
    EXPECT_EQ(metadata_number(tags[0], "audiosamplesize"), 16.0);
    // The data rate is written as bit rate / 1024, so 4000000 becomes 3906.25.
    EXPECT_EQ(metadata_number(tags[0], "videodatarate"), 4000000 / 1024.0);
    if (r.framerate) {
      EXPECT_EQ(metadata_number(tags[0], "framerate"), 25.0);
    }
    // Header tags in stream order: video then audio sequence header.
    EXPECT_EQ(tags[1].type, 9);
    EXPECT_EQ(tags[1].data[0], 0x17);
    EXPECT_EQ(tags[1].data[5], 0x01);  // avcC version
    EXPECT_EQ(tags[2].type, 8);
    // The audio sequence header carries the extradata given to add_audio.
    EXPECT_EQ(tags[2].data, (std::vector<uint8_t>{0xaf, 0x00, 0x11, 0x90}));
  }
}

// Everything of a one-packet MP3 stream is determined: compare every byte.
TEST(flv_muxer, golden_mp3_output) {
  flv_output f;
  f.add_audio(AV_CODEC_ID_MP3, 48000, 2);
  f.ctx->flags |= AVFMT_FLAG_BITEXACT;
  ASSERT_EQ(f.open(), 0);
  // The last argument is the packet duration of 24 ms, which shows up as duration 0.024 below.
  ASSERT_EQ(f.write(0, {0xff, 0xfb, 0x94, 0x64}, 0, 0, true, 24), 0);
  ASSERT_EQ(f.finish(), 0);
  // An AMF0 number: marker 0x00, then the IEEE double in big-endian byte order.
  auto dbl = [](double d) {
    std::vector<uint8_t> b = {0x00};
    uint64_t v = av_double2int(d);
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    return b;
  };
  // An AMF0 object key: a 2-byte big-endian length, then the characters; the high length byte is
  // written as 0, so names must stay under 256 bytes.
  auto name = [](const char* n) {
    std::vector<uint8_t> b;
    b.push_back(0x00);
    b.push_back(static_cast<uint8_t>(strlen(n)));
    for (const char* c = n; *c; ++c) b.push_back(static_cast<uint8_t>(*c));
    return b;
  };
  // AMF0 string marker 0x02 with length 10 for "onMetaData", then ECMA array marker 0x08 with a
  // 32-bit count of 7.
  std::vector<uint8_t> meta = {0x02, 0x00, 0x0a, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 0x08, 0, 0, 0, 7};
  auto add = [&](const std::vector<uint8_t>& b) { meta.insert(meta.end(), b.begin(), b.end()); };
  // 13 for the file header and the first previous-tag size, then the script tag (11-byte header,
  // 0xa8 body, 4-byte back size) and the audio tag (11 + 5 + 4). That gives 13 + 183 + 20 = 216.
  const size_t total = 13 + (11 + 0xa8 + 4) + (11 + 5 + 4);
  add(name("duration")), add(dbl(0.024));  // patched: the header was still in the output buffer
  add(name("audiodatarate")), add(dbl(125.0));
  add(name("audiosamplerate")), add(dbl(48000.0));
  add(name("audiosamplesize")), add(dbl(16.0));
  // AMF0 boolean: marker 0x01, value 1.
  add(name("stereo")), add({0x01, 0x01});
  add(name("audiocodecid")), add(dbl(2.0));
  // The file size patched in by the trailer is the whole output, 216 bytes.
  add(name("filesize")), add(dbl(static_cast<double>(total)));
  // AMF0 object end: an empty key followed by marker 0x09.
  add({0x00, 0x00, 0x09});
  ASSERT_EQ(meta.size(), 0xa8u);
  // "FLV", version 1, flags 0x04 (audio only), header size 9, then previous tag size 0. Next is
  // the script tag header: type 0x12, 24-bit size 0xa8, timestamp 0 with extension 0, and stream
  // id 0.
  std::vector<uint8_t> expected = {'F', 'L', 'V', 0x01, 0x04, 0, 0, 0, 9, 0, 0, 0, 0,
                                   0x12, 0x00, 0x00, 0xa8, 0, 0, 0, 0, 0, 0, 0};
  expected.insert(expected.end(), meta.begin(), meta.end());
  // Previous tag size of the script tag: 11 + 0xa8 = 0xb3.
  for (uint8_t b : {0x00, 0x00, 0x00, 0xb3}) expected.push_back(b);
  // Audio tag: type 8, size 5, timestamp 0, stream id 0, flags 0x2f, the 4 MP3 bytes, then its
  // previous tag size 16 = 11 + 5.
  for (uint8_t b : {0x08, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x2f, 0xff, 0xfb, 0x94, 0x64, 0, 0, 0, 0x10})
    expected.push_back(b);
  ASSERT_EQ(expected.size(), total);
  EXPECT_EQ(f.out.bytes, expected);
}

// 40 frames of 400 bytes are 16000 bytes, far beyond the 4096 passed to flv_output. The header has
// therefore been written out before the trailer, and its duration and filesize keep their initial
// zeros.
TEST(flv_muxer, trailer_values_stay_zero_once_the_header_has_left_the_buffer) {
  flv_output f(4096);
  f.add_audio(AV_CODEC_ID_MP3, 44100, 2);
  ASSERT_EQ(f.open(), 0);
  std::vector<uint8_t> frame(400, 0x11);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(f.write(0, frame, i * 26, i * 26, true, 26), 0);
  ASSERT_EQ(f.finish(), 0);
  std::vector<flv_tag> tags = tags_of(f);
  // The script tag plus 40 audio tags; MP3 has no sequence header.
  ASSERT_EQ(tags.size(), 41u);
  EXPECT_EQ(metadata_number(tags[0], "duration"), 0.0);
  EXPECT_EQ(metadata_number(tags[0], "filesize"), 0.0);
}

TEST(flv_muxer, header_refusals) {
  struct row {
    const char* what;
    // A captureless lambda converts to this plain function pointer, so each row can set up its own
    // streams.
    void (*setup)(flv_output&);
  } rows[] = {
      {"two video streams",
       [](flv_output& f) {
         f.add_video(AV_CODEC_ID_H264);
         f.add_video(AV_CODEC_ID_H264);
       }},
      {"two audio streams",
       [](flv_output& f) {
         f.add_audio(AV_CODEC_ID_AAC, 48000, 2);
         f.add_audio(AV_CODEC_ID_AAC, 48000, 2);
       }},
      {"video codec without FLV id", [](flv_output& f) { f.add_video(AV_CODEC_ID_MJPEG); }},
      {"MPEG-4 part 2 without -strict -1", [](flv_output& f) { f.add_video(AV_CODEC_ID_MPEG4); }},
      {"audio codec without FLV id", [](flv_output& f) { f.add_audio(AV_CODEC_ID_OPUS, 48000, 2); }},
  };
  for (const row& r : rows) {
    flv_output f;
    r.setup(f);
    // Each setup is expected to make the header write fail.
    EXPECT_LT(f.open(), 0) << r.what;
  }
}

TEST(flv_muxer, adts_aac_is_refused_on_the_first_frame_only) {
  flv_output f;
  f.add_audio(AV_CODEC_ID_AAC, 48000, 2, {0x11, 0x90});
  ASSERT_EQ(f.open(), 0);
  std::vector<uint8_t> adts = {0xff, 0xf1, 0x4c, 0x80, 0x01, 0x7f, 0xfc, 0x21};
  // The first frame starts with an ADTS sync word and is refused with AVERROR_INVALIDDATA; the raw
  // frame that follows is still accepted.
  EXPECT_EQ(f.write(0, adts, 0, 0, true), AVERROR_INVALIDDATA);
  EXPECT_EQ(f.write(0, {0x21, 0x10}, 0, 0, true), 0);
  EXPECT_EQ(f.write(0, adts, 21, 21, true), 0);  // later: a warning, written as it is
  ASSERT_EQ(f.finish(), 0);
  // The script tag, the sequence header and the two accepted frames; the refused frame left no
  // tag.
  EXPECT_EQ(tags_of(f).size(), 4u);
}

TEST(flv_muxer, new_extradata_side_data_writes_a_new_sequence_header) {
  flv_output f;
  f.add_audio(AV_CODEC_ID_AAC, 48000, 2, {0x11, 0x90});
  ASSERT_EQ(f.open(), 0);
  AVPacket* pkt = av_packet_alloc();
  av_new_packet(pkt, 2);
  pkt->data[0] = 0x21;
  pkt->data[1] = 0x10;
  pkt->pts = pkt->dts = 0;
  // New-extradata side data on a packet makes a second sequence header come out ahead of that
  // packet's frame.
  uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, 2);
  side[0] = 0x11;
  side[1] = 0x88;
  ASSERT_EQ(av_write_frame(f.ctx, pkt), 0);
  av_packet_free(&pkt);
  ASSERT_EQ(f.finish(), 0);
  std::vector<flv_tag> tags = tags_of(f);
  // The script tag, the original sequence header, the new one, then the frame.
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[1].data, (std::vector<uint8_t>{0xaf, 0x00, 0x11, 0x90}));
  EXPECT_EQ(tags[2].data, (std::vector<uint8_t>{0xaf, 0x00, 0x11, 0x88}));
  EXPECT_EQ(tags[3].data, (std::vector<uint8_t>{0xaf, 0x01, 0x21, 0x10}));
}

}  // namespace
