// PES packetisation of the TS muxer: per-codec preparation, audio gathering,
// PES header fields, PCR placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "formats/mpegts_muxer.h"
#include "ts_support.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace muxtest;

namespace {

// Builds one NAL unit behind a 4-byte start code, or a 3-byte one when four_byte is false. The
// body bytes run from 0x80 to 0xbf, so they never contain zeros and cannot form a false start
// code.
std::vector<uint8_t> nal(std::vector<uint8_t> header, size_t body = 20, bool four_byte = true) {
  std::vector<uint8_t> out;
  out.reserve(4 + header.size() + body);
  if (four_byte) out.push_back(0);
  for (uint8_t b : {0, 0, 1}) out.push_back(b);
  for (uint8_t b : header) out.push_back(b);
  for (size_t i = 0; i < body; ++i) out.push_back(static_cast<uint8_t>(0x80 + i % 64));
  return out;
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Muxes a single video frame and returns the payload of the one PES on PID 256. It returns an
// empty vector when the output holds a different number of PES, so a mismatch shows up as a
// payload difference.
std::vector<uint8_t> written_frame(AVCodecID codec, const std::vector<uint8_t>& extradata,
                                   const std::vector<uint8_t>& frame, bool key) {
  ts_output ts;
  AVStream* st = ts.add_stream(AVMEDIA_TYPE_VIDEO, codec);
  if (!extradata.empty()) {
    st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(st->codecpar->extradata, extradata.data(), extradata.size());
    st->codecpar->extradata_size = static_cast<int>(extradata.size());
  }
  EXPECT_EQ(ts.open(), 0);
  // The arguments after the size are pts 1, dts 1 and the key flag.
  EXPECT_EQ(ts.write(0, frame.data(), static_cast<int>(frame.size()), 1, 1, key), 0);
  ts.finish();
  std::vector<pes> all = pes_of(ts.out.bytes, 256);
  if (all.size() != 1) return {};
  return std::vector<uint8_t>(all[0].payload(), all[0].payload() + all[0].payload_size());
}

TEST(mpegts_pes, access_unit_delimiters_and_parameter_sets) {
  // NAL type 9, an access unit delimiter, as the muxer inserts it; compare the 3-byte HEVC
  // delimiter below.
  const std::vector<uint8_t> h264_aud = {0, 0, 0, 1, 0x09, 0xf0};
  const std::vector<uint8_t> hevc_aud = {0, 0, 0, 1, 0x46, 0x01, 0x50};
  const std::vector<uint8_t> h264_ps = cat({nal({0x67, 0x42}, 8), nal({0x68}, 4)});
  const std::vector<uint8_t> hevc_ps = cat({nal({0x40, 0x01}, 8), nal({0x42, 0x01}, 8), nal({0x44, 0x01}, 4)});
  const std::vector<uint8_t> idr = nal({0x65}), non_idr = nal({0x41}), sps = nal({0x67, 0x42}, 8);
  const std::vector<uint8_t> hevc_idr = nal({0x26, 0x01}), hevc_trail = nal({0x02, 0x01});
  const std::vector<uint8_t> sei = nal({0x06, 0x05});
  struct row {
    const char* what;
    AVCodecID codec;
    std::vector<uint8_t> extradata, frame;
    bool key;
    std::vector<uint8_t> expected;
  } rows[] = {
      {"H.264 with a delimiter stays", AV_CODEC_ID_H264, h264_ps, cat({nal({0x09, 0xf0}, 0), idr}), true,
       cat({nal({0x09, 0xf0}, 0), idr})},
      {"H.264 starting with an SPS gets a delimiter only", AV_CODEC_ID_H264, h264_ps, cat({sps, idr}), true,
       cat({h264_aud, sps, idr})},
      {"H.264 key IDR without SPS gets delimiter and parameter sets", AV_CODEC_ID_H264, h264_ps, cat({sei, idr}),
       true, cat({h264_aud, h264_ps, sei, idr})},
      {"the same frame not flagged key gets the delimiter only", AV_CODEC_ID_H264, h264_ps, idr, false,
       cat({h264_aud, idr})},
      {"a non-IDR key frame gets no parameter sets", AV_CODEC_ID_H264, h264_ps, non_idr, true,
       cat({h264_aud, non_idr})},
      {"parameter sets only from Annex B extradata", AV_CODEC_ID_H264, {1, 0x42, 0, 0x1e, 0xff}, idr, true,
       cat({h264_aud, idr})},
      {"three-byte start codes count too", AV_CODEC_ID_H264, h264_ps, nal({0x65}, 20, false), true,
       cat({h264_aud, h264_ps, nal({0x65}, 20, false)})},
      {"HEVC with a delimiter stays", AV_CODEC_ID_HEVC, hevc_ps, cat({nal({0x46, 0x01, 0x50}, 0), hevc_idr}), true,
       cat({nal({0x46, 0x01, 0x50}, 0), hevc_idr})},
      {"HEVC key frame without VPS gets delimiter and parameter sets", AV_CODEC_ID_HEVC, hevc_ps, hevc_idr, true,
       cat({hevc_aud, hevc_ps, hevc_idr})},
      {"HEVC key frame with its VPS", AV_CODEC_ID_HEVC, hevc_ps, cat({hevc_ps, hevc_idr}), true,
       cat({hevc_aud, hevc_ps, hevc_idr})},
      {"HEVC non-key frame", AV_CODEC_ID_HEVC, hevc_ps, hevc_trail, false, cat({hevc_aud, hevc_trail})},
  };
  // Each row's PES payload must match exactly, with delimiter and parameter sets in the given
  // order.
  for (const row& r : rows) EXPECT_EQ(written_frame(r.codec, r.extradata, r.frame, r.key), r.expected) << r.what;
}

TEST(mpegts_pes, missing_start_code_fails_the_first_frame_only) {
  for (AVCodecID codec : {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC}) {
    ts_output ts;
    ts.add_stream(AVMEDIA_TYPE_VIDEO, codec);
    ASSERT_EQ(ts.open(), 0);
    // A frame with a 4-byte length prefix (20) instead of a start code.
    std::vector<uint8_t> length_prefixed = {0, 0, 0, 20, 0x65, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                            16, 17, 18, 19};
    std::vector<uint8_t> good = nal({0x65, 0x01});
    // On the first frame the missing start code is an error, and no PES is written.
    EXPECT_EQ(ts.write(0, length_prefixed.data(), 24, 1, 1, true), AVERROR_INVALIDDATA);
    EXPECT_EQ(ts.write(0, good.data(), static_cast<int>(good.size()), 2, 2, true), 0);
    EXPECT_EQ(ts.write(0, length_prefixed.data(), 24, 3, 3, true), 0);  // later: a warning
    // A frame of only a start code and one header byte is still accepted.
    std::vector<uint8_t> tiny = {0, 0, 1, 0x65};
    EXPECT_EQ(ts.write(0, tiny.data(), 4, 4, 4, true), 0);
    ts.finish();
    // The good frame, the later length-prefixed frame and the tiny frame.
    EXPECT_EQ(pes_of(ts.out.bytes, 256).size(), 3u);
  }
}

TEST(mpegts_pes, first_packet_needs_a_pts_and_short_audio_is_refused) {
  ts_output ts;
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_OPUS);
  ASSERT_EQ(ts.open(), 0);
  uint8_t one[1] = {0xff};
  uint8_t adts[9] = {0xff, 0xf1, 0x50, 0x80, 0x01, 0x3f, 0xfc, 0x21, 0x00};
  // A first packet without pts is refused with AVERROR_INVALIDDATA, even though its contents are a
  // valid ADTS frame.
  EXPECT_EQ(ts.write_direct(0, adts, 9, AV_NOPTS_VALUE, AV_NOPTS_VALUE, true), AVERROR_INVALIDDATA);
  // A one-byte AAC packet is refused, and a later write of the full frame on the same stream
  // succeeds.
  EXPECT_EQ(ts.write_direct(0, one, 1, 1, 1, true), AVERROR_INVALIDDATA);
  EXPECT_EQ(ts.write_direct(0, adts, 9, 1, 1, true), 0);
  // Opus is refused the same way for a one-byte packet.
  EXPECT_EQ(ts.write_direct(1, one, 1, 1, 1, true), AVERROR_INVALIDDATA);
}

// Audio is gathered into PES packets of up to pes_payload_size bytes.
TEST(mpegts_pes, audio_gathering) {
  struct row {
    const char* what;
    std::vector<int> sizes;
    int64_t step;  // dts step between packets, 90 kHz
    std::vector<size_t> pes_sizes;
  } rows[] = {
      {"ten 1000-byte packets: two per PES", std::vector<int>(10, 1000), 1920, {2000, 2000, 2000, 2000, 2000}},
      {"a 4000-byte packet goes alone, after the pending audio", {1000, 4000, 1000}, 1920, {1000, 4000, 1000}},
      {"a packet more than D after the pending one writes it", {100, 100, 100}, 27001, {100, 100, 100}},
      {"exactly D after is still gathered", {100, 100, 100}, 13500, {200, 100}},
  };
  // In the third row each packet comes 27001 ticks after the pending one, more than D = 27000, so
  // every packet goes into its own PES.
  for (const row& r : rows) {
    ts_output ts;
    ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
    ASSERT_EQ(ts.open(), 0);  // max_delay 300000 us: D = 27000
    int64_t t = 1;
    for (int size : r.sizes) {
      std::vector<uint8_t> frame(static_cast<size_t>(size), 0x11);
      ASSERT_EQ(ts.write(0, frame.data(), size, t, t, true), 0);
      t += r.step;
    }
    // A null packet flushes the muxer; 1 means nothing is left to flush.
    EXPECT_EQ(av_write_frame(ts.ctx, nullptr), 1);  // flush: pending audio out
    avio_flush(ts.ctx->pb);
    size_t before_trailer = ts.out.bytes.size();
    ts.finish();
    std::vector<size_t> sizes;
    for (const pes& p : pes_of(ts.out.bytes, 256)) sizes.push_back(p.payload_size());
    EXPECT_EQ(sizes, r.pes_sizes) << r.what;
    // After the flush the trailer must add no bytes, because no gathered audio was left for it to
    // write.
    EXPECT_EQ(ts.out.bytes.size(), before_trailer) << "flushed audio left nothing for the trailer";
  }
}

TEST(mpegts_pes, packets_of_another_stream_more_than_d_later_write_pending_audio) {
  ts_output ts;
  ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
  ASSERT_EQ(ts.open(), 0);
  std::vector<uint8_t> audio(300, 0x22), video = nal({0x65}, 100);
  ASSERT_EQ(ts.write(1, audio.data(), 300, 1, 1, true), 0);
  // The video comes exactly D (27001 - 1) after the pending audio, and that does not yet write the
  // audio.
  ASSERT_EQ(ts.write(0, video.data(), static_cast<int>(video.size()), 27001, 27001, true), 0);
  EXPECT_TRUE(pes_of(ts.out.bytes, 257).empty());  // nothing flushed the I/O yet: look at the muxer
  // The 300 audio bytes are still held in the stream's gathering buffer.
  EXPECT_EQ(static_cast<mpegts_stream*>(ts.ctx->streams[1]->priv_data)->payload_size, 300);
  // 27002 - 1 is more than D, so this write sends the pending audio out and empties the buffer.
  ASSERT_EQ(ts.write(0, video.data(), static_cast<int>(video.size()), 27002, 27002, false), 0);
  EXPECT_EQ(static_cast<mpegts_stream*>(ts.ctx->streams[1]->priv_data)->payload_size, 0);
}

TEST(mpegts_pes, pes_header_fields) {
  ts_output ts;
  ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3);
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_OPUS);
  // With copyts the timestamps are written unshifted, so the PTS below reads back as 7200.
  ASSERT_EQ(ts.open({{"mpegts_copyts", "1"}}), 0);
  std::vector<uint8_t> video = nal({0x65}, 5000), audio(2000, 0x44), opus = {0xfc, 0xff, 0xfe};
  // pts 7200 with dts 3600, so the PES must carry both timestamps.
  ASSERT_EQ(ts.write(0, video.data(), static_cast<int>(video.size()), 7200, 3600, true), 0);
  ASSERT_EQ(ts.write(1, audio.data(), 2000, 3600, 3600, true), 0);
  ASSERT_EQ(ts.write(2, audio.data(), 2000, 3600, 3600, true), 0);
  ASSERT_EQ(ts.write(3, opus.data(), 3, 3600, 3600, true), 0);
  ASSERT_EQ(av_write_frame(ts.ctx, nullptr), 1);
  ts.finish();
  pes v = pes_of(ts.out.bytes, 256).at(0), a = pes_of(ts.out.bytes, 257).at(0);
  pes ac3 = pes_of(ts.out.bytes, 258).at(0), op = pes_of(ts.out.bytes, 259).at(0);
  EXPECT_EQ(v.stream_id(), 0xe0);
  EXPECT_EQ(v.length_field(), 0);  // omitted for video
  // The '10' marker bits that start the optional PES header.
  EXPECT_EQ(v.bytes[6], 0x80);
  EXPECT_EQ(v.bytes[7], 0xc0);  // PTS and DTS
  // 5 bytes of PTS and 5 bytes of DTS.
  EXPECT_EQ(v.header_data_length(), 10);
  EXPECT_EQ(v.pts(), 7200);
  EXPECT_EQ(v.bytes[9] >> 4, 3);   // PTS prefix 0011
  EXPECT_EQ(v.bytes[14] >> 4, 1);  // DTS prefix 0001
  EXPECT_EQ(a.stream_id(), 0xc0);
  EXPECT_EQ(a.length_field(), 2008);  // PTS only: 2000 + 5 + 3
  EXPECT_EQ(a.bytes[7], 0x80);
  EXPECT_EQ(a.bytes[9] >> 4, 2);  // PTS prefix 0010
  EXPECT_EQ(a.pts(), 3600);
  // AC-3 and Opus both use private stream 1 (0xbd), not an audio stream id.
  EXPECT_EQ(ac3.stream_id(), 0xbd);
  EXPECT_EQ(op.stream_id(), 0xbd);
  // Opus-in-TS control header: 7F E0, size 3, then the packet.
  std::vector<uint8_t> opus_payload(op.payload(), op.payload() + op.payload_size());
  EXPECT_EQ(opus_payload, (std::vector<uint8_t>{0x7f, 0xe0, 0x03, 0xfc, 0xff, 0xfe}));
}

TEST(mpegts_pes, timestamps_are_shifted_by_twice_the_maximum_delay) {
  ts_output ts;
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
  ASSERT_EQ(ts.open(), 0);
  std::vector<uint8_t> audio(3000, 0x44);
  ASSERT_EQ(ts.write(0, audio.data(), 3000, 1, 1, true), 0);
  ts.finish();
  // D = 27000 for the default max_delay, so dts 1 is written as 1 + 54000.
  EXPECT_EQ(pes_of(ts.out.bytes, 256).at(0).pts(), 1 + 2 * 27000);
}

TEST(mpegts_pes, opus_control_header) {
  struct row {
    const char* what;
    int initial_padding;
    std::vector<uint8_t> packet;
    std::vector<uint8_t> header;  // before the packet bytes
  } rows[] = {
      // CELT 20 ms (config 31), one frame: 960 samples; start trim 312 pending
      {"start trim", 312, std::vector<uint8_t>(300, 0xf8), {0x7f, 0xf0, 0xff, 0x2d, 0x01, 0x38}},
      {"size run of 255s", 0, std::vector<uint8_t>(510, 0xf8), {0x7f, 0xe0, 0xff, 0xff, 0x00}},
      {"already in TS form", 0, {0x7f, 0xe0, 0x01, 0xf8}, {}},
  };
  for (const row& r : rows) {
    ts_output ts;
    AVStream* st = ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_OPUS);
    st->codecpar->initial_padding = r.initial_padding;
    ASSERT_EQ(ts.open(), 0);
    ASSERT_EQ(ts.write(0, r.packet.data(), static_cast<int>(r.packet.size()), 1, 1, true), 0);
    ts.finish();
    std::vector<pes> all = pes_of(ts.out.bytes, 256);
    ASSERT_EQ(all.size(), 1u);
    std::vector<uint8_t> expected = cat({r.header, r.packet});
    EXPECT_EQ(std::vector<uint8_t>(all[0].payload(), all[0].payload() + all[0].payload_size()), expected) << r.what;
  }
  struct dur {
    std::vector<uint8_t> packet;
    int samples;
  } durations[] = {{{0x00}, 480},        {{0x08}, 960},        {{0x18}, 2880},      {{0x60}, 480},
                   {{0x80}, 120},        {{0xf8}, 960},        {{0xf9, 0}, 1920},   {{0xfb, 0x06}, 5760},
                   {{0xfb, 0x3f}, 60480}, {{0x1b, 0x02}, 5760}};
  // The samples per packet follow the Opus TOC byte. For example, 0xf8 is one 20 ms CELT frame
  // (960 samples), and 0xfb with count byte 0x3f is 63 such frames (60480 samples).
  for (const dur& d : durations)
    EXPECT_EQ(opus_packet_samples(d.packet.data(), static_cast<int>(d.packet.size())), d.samples)
        << std::hex << int(d.packet[0]);
}

// Variable rate, PCR on the video PID: the first PES carries one, so does every
// key frame and every PES 20 ms or more after the last PCR; a caller's time
// base of 1/25 still brings one every 2nd PES as well.
TEST(mpegts_pes, pcr_placement) {
  struct row {
    AVRational tb;
    int64_t step;  // 90 kHz between frames
    std::vector<bool> keys;
    std::vector<bool> pcr;
  } rows[] = {
      {{1, 90000}, 3600, {true, false, false, false, true, false}, {true, true, true, true, true, true}},
      {{1, 90000}, 900, {true, false, false, false, false, false}, {true, false, true, false, true, false}},
      {{1, 90000}, 900, {true, true, false, false, false, false}, {true, true, false, true, false, true}},
      {{1, 25}, 600, {true, false, false, false, false, false}, {true, false, true, false, true, false}},
  };
  for (const row& r : rows) {
    ts_output ts;
    AVStream* st = ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
    // The caller's time base is replaced on open; the assertion below checks that it becomes
    // 1/90000.
    st->time_base = r.tb;
    ASSERT_EQ(ts.open(), 0);
    ASSERT_EQ(st->time_base.den, 90000);
    std::vector<uint8_t> frame = nal({0x41}, 400);
    for (size_t i = 0; i < r.keys.size(); ++i) {
      int64_t t = 1 + static_cast<int64_t>(i) * r.step;
      ASSERT_EQ(ts.write(0, frame.data(), static_cast<int>(frame.size()), t, t, r.keys[i]), 0);
    }
    ts.finish();
    std::vector<bool> pcr;
    for (const ts_packet& p : packets_of(ts.out.bytes)) {
      // Only packets that start a PES on the video PID are checked for a PCR.
      if (p.pid() != 256 || !p.start()) continue;
      bool has = p.af_flags() & 0x10;
      pcr.push_back(has);
      if (has) {
        // PCR = (dts - D) * 300 in variable-rate mode, dts shifted by 2D.
        int64_t base = static_cast<int64_t>(p.p[6]) << 25 | p.p[7] << 17 | p.p[8] << 9 | p.p[9] << 1 | p.p[10] >> 7;
        int64_t dts = pes_of(std::vector<uint8_t>(p.p, p.p + 188), 256).at(0).pts();
        // The dts was shifted up by 2D and the PCR runs D behind it, so base = dts - 27000.
        EXPECT_EQ(base, dts - 27000);
      }
    }
    EXPECT_EQ(pcr, r.pcr) << r.tb.den << " step " << r.step;
  }
}

namespace {

// What a TS timing check sees in a variable-rate output, in 90 kHz units.
struct ts_timing {
  int64_t max_pcr_gap = 0;
  int64_t max_pat_gap = 0;  // stream time (latest PCR) between two PATs
  // Stays at INT64_MAX until some PES starts after a PCR.
  int64_t min_dts_after_pcr = INT64_MAX;
  int pcrs = 0, pcr_only = 0, pcrs_back = 0, pcr_after_dts = 0, cc_errors = 0;
  bool pat_first = false;  // a PAT ahead of every media packet
};

// A 33-bit PES timestamp from its 5 bytes, with the marker bits dropped.
int64_t read_timestamp(const uint8_t* q) {
  return static_cast<int64_t>(q[0] & 0x0e) << 29 | q[1] << 22 | (q[2] >> 1) << 15 | q[3] << 7 | q[4] >> 1;
}

// Walks the packets once and gathers the figures of ts_timing. The checks in the test below
// compare them with limits in 90 kHz units.
ts_timing check_timing(const std::vector<uint8_t>& bytes) {
  ts_timing t;
  std::map<int, int> cc;
  int64_t last_pcr = -1, last_pat_clock = -1;
  bool first = true;
  for (const ts_packet& p : packets_of(bytes)) {
    // Becomes true if a PAT packet comes before the first packet with PID 256 or above.
    if (p.pid() == 0) t.pat_first |= first;
    if (p.pid() >= 256) first = false;
    if (p.af_flags() & 0x10) {
      const uint8_t* q = p.p + 6;
      int64_t base = static_cast<int64_t>(q[0]) << 25 | q[1] << 17 | q[2] << 9 | q[3] << 1 | q[4] >> 7;
      if (last_pcr >= 0) {
        t.max_pcr_gap = std::max(t.max_pcr_gap, base - last_pcr);
        if (base < last_pcr) ++t.pcrs_back;
      }
      last_pcr = base;
      ++t.pcrs;
      if (!p.has_payload()) ++t.pcr_only;
    }
    auto seen = cc.find(p.pid());
    // The continuity counter must rise by 1 modulo 16 on packets with payload, and stay the same
    // on packets without payload.
    if (seen != cc.end() && p.cc() != (p.has_payload() ? (seen->second + 1) & 15 : seen->second)) ++t.cc_errors;
    cc[p.pid()] = p.cc();
    // The gap between PATs is measured in stream time, as the latest PCR seen at each PAT start.
    if (p.pid() == 0 && p.start() && last_pcr >= 0) {
      if (last_pat_clock >= 0) t.max_pat_gap = std::max(t.max_pat_gap, last_pcr - last_pat_clock);
      last_pat_clock = last_pcr;
    }
    const uint8_t* pl = p.payload();
    if (p.start() && p.pid() >= 256 && pl[0] == 0 && pl[1] == 0 && pl[2] == 1) {
      // When the PES header has both PTS and DTS (flag 0x40 in byte 7), the DTS sits at offset 14;
      // otherwise the PTS at offset 9 is used.
      int64_t dts = read_timestamp(pl + ((pl[7] & 0x40) ? 14 : 9));
      if (last_pcr > dts) ++t.pcr_after_dts;
      if (last_pcr >= 0) t.min_dts_after_pcr = std::min(t.min_dts_after_pcr, dts - last_pcr);
    }
  }
  return t;
}

}  // namespace

// Variable rate, whatever the streams: a PCR at least every 100 ms, never
// going back, never ahead of a PES still to come, PAT/PMT at least every half
// second of stream time, counters unbroken. Audio gathered into large PES, or
// pictures at a low rate, need PCR-only packets between their PES.
TEST(mpegts_pes, variable_rate_timing) {
  struct source {
    AVMediaType type;
    AVCodecID codec;
    int64_t step;     // 90 kHz between frames
    int size;         // bytes a frame
    int64_t latency;  // arrival after its own time stamp, 90 kHz
  };
  const source video30{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 3000, 3000, 5400};
  const source video5{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 18000, 3000, 5400};
  const source video30_in_order{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 3000, 3000, 0};
  const source video30_late{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 3000, 3000, 180000};
  const source aac48{AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, 1920, 340, 0};
  const source mp2_low{AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2, 2160, 192, 0};
  const source aac16{AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, 5760, 200, 0};
  struct row {
    const char* what;
    std::vector<source> sources;
    int max_delay_us;
    bool pcr_only;    // PCR-only packets needed
    bool video_stall;  // no pictures for 400 ms from 2 s on
  } rows[] = {
      {"30 fps video and AAC, HTTP-TS", {video30, aac48}, 300000, false, false},
      {"30 fps video and AAC, HLS (in order, no delay)", {video30_in_order, aac48}, 0, false, false},
      {"5 fps video and AAC", {video5, aac48}, 300000, true, false},
      {"AAC alone", {aac48}, 300000, true, false},
      {"low-rate MP2 alone", {mp2_low}, 300000, true, false},
      {"AAC alone at 16 kHz", {aac16}, 300000, true, false},
      {"AAC alone, HLS (no delay)", {aac48}, 0, true, false},
      {"audio two seconds ahead of the pictures", {video30_late, aac48}, 300000, false, false},
      {"pictures stop for 400 ms, audio runs on", {video30, aac48}, 300000, true, true},
  };
  for (const row& r : rows) {
    ts_output ts;
    ts.ctx->max_delay = r.max_delay_us;
    for (const source& src : r.sources) ts.add_stream(src.type, src.codec);
    ASSERT_EQ(ts.open(), 0);
    // Six seconds of frames in arrival order.
    struct frame {
      int64_t arrival, dts;
      int stream;
    };
    std::vector<frame> frames;
    for (size_t i = 0; i < r.sources.size(); ++i)
      for (int64_t dts = 0; dts < 6 * 90000; dts += r.sources[i].step) {
        // In the stall row, video frames with dts from 180000 to 215999 (2 s to 2.4 s) are left
        // out.
        bool stalled = r.video_stall && r.sources[i].type == AVMEDIA_TYPE_VIDEO && dts >= 180000 && dts < 216000;
        // Arrival is the dts plus the source's latency, so the late video row arrives 2 s after
        // its own time.
        if (!stalled) frames.push_back({dts + r.sources[i].latency, dts, static_cast<int>(i)});
      }
    // Frames are fed in arrival order; the stable sort keeps streams in source order when they
    // arrive at the same time.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const frame& a, const frame& b) { return a.arrival < b.arrival; });
    std::vector<uint8_t> video = nal({0x41}, 3000), key = nal({0x65}, 3000);
    std::vector<uint8_t> adts(340, 0x55);
    adts[0] = 0xff;
    adts[1] = 0xf1;
    for (const frame& f : frames) {
      const source& src = r.sources[static_cast<size_t>(f.stream)];
      int64_t n = f.dts / src.step;
      if (src.type == AVMEDIA_TYPE_VIDEO) {
        // Every 30th video frame is an IDR key frame, and the others are non-IDR slices.
        const std::vector<uint8_t>& v = n % 30 == 0 ? key : video;
        ASSERT_EQ(ts.write(f.stream, v.data(), static_cast<int>(v.size()), f.dts, f.dts, n % 30 == 0), 0);
      } else {
        // Only the first src.size bytes of the 340-byte ADTS-like buffer are written, so aac16 and
        // mp2_low send 200 and 192 bytes.
        ASSERT_EQ(ts.write(f.stream, adts.data(), src.size, f.dts, f.dts, true), 0);
      }
    }
    ts.finish();
    ts_timing t = check_timing(ts.out.bytes);
    EXPECT_GT(t.pcrs, 50) << r.what;
    // 9000 ticks are 100 ms, and 45000 ticks below are half a second.
    EXPECT_LE(t.max_pcr_gap, 9000) << r.what;
    EXPECT_GE(t.min_dts_after_pcr, 0) << r.what;
    EXPECT_EQ(t.pcrs_back, 0) << r.what;
    EXPECT_EQ(t.pcr_after_dts, 0) << r.what;
    EXPECT_LE(t.max_pat_gap, 45000) << r.what;
    EXPECT_EQ(t.cc_errors, 0) << r.what;
    EXPECT_TRUE(t.pat_first) << r.what;
    EXPECT_EQ(t.pcr_only > 0, r.pcr_only) << r.what << ": " << t.pcr_only << " PCR-only packets";
  }
}

// The caller asks for the tables again (an HLS segment or a recording file
// ends): the next transport packets are the SDT, PAT and PMT, also for audio
// alone, where no key picture would bring them.
TEST(mpegts_pes, resent_tables_come_first) {
  for (bool with_video : {false, true}) {
    ts_output ts;
    if (with_video) ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
    ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
    ASSERT_EQ(ts.open(), 0);
    const int audio = with_video ? 1 : 0;
    std::vector<uint8_t> frame(192, 0x66), video = nal({0x41}, 500);
    size_t cut = 0;
    for (int i = 0; i < 100; ++i) {
      int64_t t = 1 + i * 2160;
      // Before packet 50 the output is flushed and its length recorded; then resend_headers is
      // set, so the tables are due next.
      if (i == 50) {
        avio_flush(ts.ctx->pb);
        cut = ts.out.bytes.size();
        ASSERT_GE(av_opt_set(ts.ctx->priv_data, "mpegts_flags", "+resend_headers", 0), 0);
      }
      if (with_video && i % 2) {
        ASSERT_EQ(ts.write(0, video.data(), static_cast<int>(video.size()), t, t, false), 0);
      }
      ASSERT_EQ(ts.write(audio, frame.data(), 192, t, t, true), 0);
    }
    ts.finish();
    ASSERT_GT(cut, 0u);
    // The cut must fall on a packet boundary, or packets_of would misread the tail.
    ASSERT_EQ(cut % 188, 0u);
    const std::vector<uint8_t> tail(ts.out.bytes.begin() + static_cast<long>(cut), ts.out.bytes.end());
    std::vector<ts_packet> after = packets_of(tail);
    ASSERT_GE(after.size(), 3u);
    std::vector<int> first = {after[0].pid(), after[1].pid(), after[2].pid()};
    // The SDT, the PAT and the PMT on PID 0x1000 must lead the tail, before any media packet.
    EXPECT_EQ(first, (std::vector<int>{TS_SDT_PID, TS_PAT_PID, 0x1000})) << "video " << with_video;
  }
}

TEST(mpegts_pes, constant_rate_holds_the_output_back_with_null_and_pcr_packets) {
  struct row {
    const char* pcr_period;
    bool pcr_only_filler;  // filler packets carry a PCR (period 1) or are null packets
  } rows[] = {{"1", true}, {"20", false}};
  for (const row& r : rows) {
    ts_output ts;
    ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
    // max_delay of 2 s; this shows up as the 54000000 (2 s at 27 MHz) offset of the first PCR
    // below.
    ts.ctx->max_delay = 2000000;
    ASSERT_EQ(ts.open({{"muxrate", "3000000"}, {"pcr_period", r.pcr_period}}), 0);
    std::vector<uint8_t> frame = nal({0x65}, 1000);
    for (int i = 0; i < 5; ++i) {
      int64_t t = 1 + i * 3600;
      ASSERT_EQ(ts.write(0, frame.data(), static_cast<int>(frame.size()), t, t, i == 0), 0);
    }
    ts.finish();
    ASSERT_EQ(ts.out.bytes.size() % 188, 0u);
    int nulls = 0, pcr_only = 0;
    int64_t last_pcr = -1;
    std::vector<size_t> pes_starts;
    std::vector<ts_packet> all = packets_of(ts.out.bytes);
    for (size_t i = 0; i < all.size(); ++i) {
      const ts_packet& p = all[i];
      if (p.pid() == 0x1fff) ++nulls;
      if (p.pid() == 256 && p.start()) pes_starts.push_back(i);
      if (p.pid() == 256 && p.has_af() && (p.af_flags() & 0x10)) {
        if (!p.has_payload()) {
          ++pcr_only;
          // A PCR-only packet fills its 184 bytes after the header with the length byte and a
          // 183-byte adaptation field.
          EXPECT_EQ(p.af_length(), 183);
        }
        int64_t base =
            static_cast<int64_t>(p.p[6]) << 25 | p.p[7] << 17 | p.p[8] << 9 | p.p[9] << 1 | p.p[10] >> 7;
        // The full 27 MHz PCR is base × 300 plus the 9-bit extension.
        int64_t pcr = base * 300 + ((p.p[10] & 1) << 8 | p.p[11]);
        // PCR of the packet's own position at 3 Mbit/s after the first PCR.
        EXPECT_EQ(pcr, (static_cast<int64_t>(i) * 188 + 11) * 8 * 27000000 / 3000000 + 54000000);
        EXPECT_GT(pcr, last_pcr);
        last_pcr = pcr;
      }
    }
    // Frames 40 ms apart at 3 Mbit/s: 4 x 0.04 x 3000000 / 1504 = 319 packets
    // from the first frame's start to the fifth's.
    ASSERT_EQ(pes_starts.size(), 5u);
    EXPECT_NEAR(static_cast<double>(pes_starts[4] - pes_starts[0]), 319.0, 3.0);
    if (r.pcr_only_filler) {
      // With a PCR in every filler packet, all padding is PCR-only packets and there are no null
      // packets.
      EXPECT_EQ(nulls, 0);
      EXPECT_GT(pcr_only, 250);
    } else {
      EXPECT_GT(nulls, 250);
      // PCR every 39 packets (3000000 x 20 / 1504000): some fall on filler.
      EXPECT_GT(pcr_only, 0);
      EXPECT_LE(pcr_only, 9);
    }
  }
}

}  // namespace
