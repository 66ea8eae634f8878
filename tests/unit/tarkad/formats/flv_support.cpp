/*
 * Test helpers for both sides of FLV: flv_output drives a libavformat FLV muxer that writes into
 * an in-memory byte_output, and parse_flv with the metadata readers takes the bytes apart again.
 * The expected order is construct, add streams, open (writes the header), write packets, then
 * finish, which writes the trailer and flushes so out.bytes is complete. The destructor writes the
 * trailer only if finish was not reached. The readers report malformed input by returning false or
 * NaN.
 */
#include "flv_support.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/intfloat.h>
#include <libavutil/intreadwrite.h>
}

namespace muxtest {

flv_output::flv_output(int buffer_size) : out(buffer_size) {
  avformat_alloc_output_context2(&ctx, flv_output_format(), nullptr, nullptr);
  ctx->pb = out.pb;
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  ctx->flush_packets = 0;
}

flv_output::~flv_output() {
  // Writes the trailer only after a successful open that finish has not already closed.
  if (opened) av_write_trailer(ctx);
  avformat_free_context(ctx);
}

AVStream* flv_output::add_stream(const AVCodecParameters* par) {
  AVStream* st = avformat_new_stream(ctx, nullptr);
  avcodec_parameters_copy(st->codecpar, par);
  // The cleared tag lets the muxer choose the tag for the codec id instead of keeping a copied
  // one.
  st->codecpar->codec_tag = 0;
  // Starting time bases; avformat_write_header may replace them with the muxer's own.
  st->time_base = par->codec_type == AVMEDIA_TYPE_VIDEO ? AVRational{1, 25} : AVRational{1, par->sample_rate};
  return st;
}

static void set_extradata(AVCodecParameters* par, const std::vector<uint8_t>& extradata) {
  // Empty input leaves extradata unset; otherwise a zeroed copy is made with the padding
  // libavcodec expects after extradata.
  if (extradata.empty()) return;
  par->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  memcpy(par->extradata, extradata.data(), extradata.size());
  par->extradata_size = static_cast<int>(extradata.size());
}

AVStream* flv_output::add_video(AVCodecID codec, const std::vector<uint8_t>& extradata) {
  AVStream* st = avformat_new_stream(ctx, nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = codec;
  // Size and bitrate are fixed; only the codec and extradata come from the caller.
  st->codecpar->width = 1920;
  st->codecpar->height = 1080;
  st->codecpar->bit_rate = 4000000;
  set_extradata(st->codecpar, extradata);
  st->time_base = AVRational{1, 25};
  return st;
}

AVStream* flv_output::add_audio(AVCodecID codec, int sample_rate, int channels,
                                const std::vector<uint8_t>& extradata) {
  AVStream* st = avformat_new_stream(ctx, nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  st->codecpar->codec_id = codec;
  st->codecpar->sample_rate = sample_rate;
  av_channel_layout_default(&st->codecpar->ch_layout, channels);
  st->codecpar->bit_rate = 128000;
  set_extradata(st->codecpar, extradata);
  st->time_base = AVRational{1, sample_rate};
  return st;
}

int flv_output::open(const std::map<std::string, std::string>& options) {
  AVDictionary* dict = nullptr;
  // avformat_write_header removes the options it uses from dict; any left over are freed without
  // being reported.
  for (const auto& kv : options) av_dict_set(&dict, kv.first.c_str(), kv.second.c_str(), 0);
  int ret = avformat_write_header(ctx, &dict);
  av_dict_free(&dict);
  // opened records only a successful header, and the destructor and finish rely on it.
  opened = ret >= 0;
  return ret;
}

static AVPacket* make_packet(int stream, const std::vector<uint8_t>& data, int64_t pts, int64_t dts, bool key) {
  AVPacket* pkt = av_packet_alloc();
  av_new_packet(pkt, static_cast<int>(data.size()));
  // An empty payload still gets a packet, of size 0; the copy is skipped.
  if (!data.empty()) memcpy(pkt->data, data.data(), data.size());
  pkt->stream_index = stream;
  pkt->pts = pts;
  pkt->dts = dts;
  if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  return pkt;
}

int flv_output::write(int stream, const std::vector<uint8_t>& data, int64_t pts, int64_t dts, bool key,
                      int64_t duration) {
  AVPacket* pkt = make_packet(stream, data, pts, dts, key);
  pkt->duration = duration;
  // av_write_frame does no interleaving, so the caller's order is the order written.
  int ret = av_write_frame(ctx, pkt);
  av_packet_free(&pkt);
  return ret;
}

int flv_output::write_direct(int stream, const std::vector<uint8_t>& data, int64_t pts, int64_t dts, bool key) {
  AVPacket* pkt = make_packet(stream, data, pts, dts, key);
  int ret = ctx->oformat->write_packet(ctx, pkt);
  av_packet_free(&pkt);
  return ret;
}

int flv_output::finish() {
  // Clearing opened stops the destructor from writing a second trailer.
  int ret = av_write_trailer(ctx);
  opened = false;
  // The flush moves buffered bytes into out, so out.bytes is complete only after finish.
  avio_flush(ctx->pb);
  return ret;
}

bool parse_flv(const std::vector<uint8_t>& b, std::vector<flv_tag>& tags, uint8_t* header_flags) {
  tags.clear();
  // Header: the signature with version 1, the flags byte at 4, a data offset of 9 and a zero first
  // previous-tag-size.
  if (b.size() < 13 || memcmp(b.data(), "FLV\x01", 4) != 0 || AV_RB32(&b[5]) != 9 || AV_RB32(&b[9]) != 0)
    return false;
  if (header_flags) *header_flags = b[4];
  size_t pos = 13;
  while (pos < b.size()) {
    // Each tag has an 11-byte header: type, 24-bit size, 24-bit timestamp, a timestamp extension
    // byte and a 24-bit stream id that must be 0.
    if (pos + 11 > b.size()) return false;
    flv_tag t;
    t.type = b[pos];
    uint32_t size = AV_RB24(&b[pos + 1]);
    // The extension byte supplies the top 8 bits, so extension 1 with low bits 0 reads as
    // 16777216.
    t.timestamp = AV_RB24(&b[pos + 4]) | static_cast<uint32_t>(b[pos + 7]) << 24;
    // The 4-byte size field after the data must fit too, so a truncated last tag fails.
    if (AV_RB24(&b[pos + 8]) != 0 || pos + 11 + size + 4 > b.size()) return false;
    t.data.assign(b.begin() + static_cast<long>(pos) + 11, b.begin() + static_cast<long>(pos + 11 + size));
    t.previous_size = AV_RB32(&b[pos + 11 + size]);
    // A tag with 100 data bytes must be followed by 111, and the next tag starts 115 bytes later.
    // On false, tags keeps the tags parsed so far.
    if (t.previous_size != size + 11) return false;
    tags.push_back(t);
    pos += 11 + size + 4;
  }
  return true;
}

namespace {

// Walks the onMetaData mixed array; calls fn(name, value type, value bytes).
template <typename F>
bool walk_metadata(const flv_tag& script, uint32_t* count, F fn) {
  const std::vector<uint8_t>& d = script.data;
  size_t p = 0;
  auto str = [&](std::string& s) {
    if (p + 2 > d.size()) return false;
    size_t n = AV_RB16(&d[p]);
    if (p + 2 + n > d.size()) return false;
    s.assign(reinterpret_cast<const char*>(&d[p + 2]), n);
    p += 2 + n;
    return true;
  };
  std::string name;
  // AMF0 layout: a string marker (2) with the name onMetaData, then an ECMA array marker (8) and a
  // 32-bit count. The count is reported but not checked against the entries.
  if (d.empty() || d[p++] != 2 || !str(name) || name != "onMetaData") return false;
  if (p + 5 > d.size() || d[p] != 8) return false;
  if (count) *count = AV_RB32(&d[p + 1]);
  p += 5;
  for (;;) {
    // Each entry is a name with a 16-bit length and a type byte. An empty name with the object-end
    // marker 9 ends the array and is the only path that returns true.
    if (!str(name) || p >= d.size()) return false;
    int type = d[p++];
    if (name.empty() && type == 9) return true;
    // Only numbers (0, an 8-byte big-endian double), booleans (1 byte) and strings (2) are
    // understood; any other type fails the walk.
    if (type == 0) {
      if (p + 8 > d.size()) return false;
      fn(name, type, &d[p]);
      p += 8;
    } else if (type == 1) {
      fn(name, type, &d[p]);
      p += 1;
    } else if (type == 2) {
      std::string value;
      if (!str(value)) return false;
      // String values are skipped; fn gets their names with a null value pointer.
      fn(name, type, nullptr);
    } else {
      return false;
    }
  }
}

}  // namespace

std::vector<std::string> metadata_names(const flv_tag& script, uint32_t* count) {
  std::vector<std::string> names;
  if (!walk_metadata(script, count, [&](const std::string& n, int, const uint8_t*) { names.push_back(n); }))
    names.push_back("<malformed>");
  return names;
}

double metadata_number(const flv_tag& script, const std::string& name) {
  double v = NAN;
  walk_metadata(script, nullptr, [&](const std::string& n, int type, const uint8_t* value) {
    // Entries of the same name that are not numbers are ignored. With duplicates the last number
    // wins, and a number found before a malformed part is still returned.
    if (n == name && type == 0) v = av_int2double(AV_RB64(value));
  });
  return v;
}

}  // namespace muxtest
